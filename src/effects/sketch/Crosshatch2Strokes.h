#pragma once
// The hatch lines of "Crosshatch 2": per level, parallel scan lines at the level's
// angle over the dilated level map, cut into segments, each a polyline that
// follows a long wave and a short wobble, bends as a whole, stops before an edge
// leading into a lighter area, and takes its ink from the blurred picture.
#include <cstdint>
#include <vector>

namespace sketch {

struct TPHStroke {
  int P0;          // first point in the list's point array
  int N;           // number of points
  float W;         // width
  uint32_t Color;  // ARGB
};

struct TPHPoint {
  float X, Y;
};

struct TPHStrokeList {
  std::vector<TPHStroke> Items;
  int Count = 0;
  std::vector<TPHPoint> Pts;
  int PtCount = 0;
};

constexpr int kPHLevels = 4;
constexpr int kPHStrokeCap = 400000;

struct TPHInput {
  int W = 0, H = 0;
  float S = 1, Irr = 0, Sp0 = 7, W0 = 1.2f, MaxSeg = 120, MinRun = 3, SegGap = 2.5f, Ov = 0;
  float PtStep = 2.5f, LA = 5, CA = 0;
  const uint8_t* LevelMap = nullptr;    // dilated levels 0 ... 4
  const uint8_t* LevelUndil = nullptr;  // the levels before the dilation
  const uint8_t* EdgeMask = nullptr;    // 1 on edges
  const uint32_t* Colour = nullptr;     // the blurred picture, premultiplied; may be null
};

// The ink at a point: black at alpha 217 without colour, else the picture's colour
// saturated by 30 % and darkened to 0.85 CA.
uint32_t PHInkColorAt(const TPHInput& in, float x, float y);

// The four lists under the cap of 400,000 strokes (spacing widened and a log line
// written while exceeded, at most six passes from the seed). Returns the passes.
int GeneratePHHatching(const TPHInput& in, uint32_t seed, TPHStrokeList* lists);

}  // namespace sketch
