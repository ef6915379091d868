#pragma once
// Reading the system's own SVG files back into a vector result: the writer's fixed
// tags and attributes only, no SVG in general.
#include <string>
#include <string_view>
#include <vector>

#include "core/PendingVectorView.h"
#include "core/TVectorizeRegion.h"
#include "effects/vector/VectorResult.h"

// Builds the closed loops of one region from moves, lines, curves and closes.
class TLoopBuilder {
 public:
  void Start(gfx::Point p);
  void Add(const TVectorizeSegment& seg);
  void LineTo(gfx::Point p);
  void CubicTo(gfx::Point c1, gfx::Point c2, gfx::Point p);
  void QuadTo(gfx::Point p0, gfx::Point p1, gfx::Point p2);
  void Close();
  std::vector<TVectorizeLoop> Loops;

 private:
  TVectorizeLoop Loop;
  bool InLoop = false;
};

struct TVectorizeSvgContent {
  std::vector<TVectorizeRegion> Regions;
  std::vector<TVectorizePatch> Patches;
  int Width = 0, Height = 0;
  gfx::Color Backdrop = 0;
  float Stroke = 1.0f;
  TVectorizeDrawMode Mode;
};

// True when the text held a usable vector result (a size and regions or patches).
// Touches no shared state.
bool ReadVectorizeSvg(std::string_view text, TVectorizeSvgContent& out);
