#pragma once
// One painting (or one tile of a large one) prepared for cutting brush marks out of
// it: scaled to a long side of 2000 over white, cleaned of varnish cracks when asked,
// with grey and Lab planes, the stroke-orientation field, a texture plane, the edges
// sorted by feature distance and a fine graph segmentation.
#include <cstdint>
#include <vector>

#include "engines/oldpaintings/MCExtractKit.h"
#include "platform/gfx/Image.h"

namespace U_MCExtract {

// A region of the painting: top-left (X0, Y0), W x H bytes, non-zero inside.
struct TMask {
  int X0 = 0, Y0 = 0, W = 0, H = 0;
  TMaskBytes M;
};

// A candidate mark: its pixels (0xAARRGGBB, straight alpha) and measures.
struct TCand {
  int Kind = 0;  // 0 swirl, 1 band, 2 stroke
  int W = 0, H = 0;
  TPixels Px;
  float L = 0, A = 0, B = 0;
  int Area = 0;
  int Parts = 0;
  float Std = 0;
  float Solid = 0;
  float Elong = 0;
  float Score = 0;
  float Tex = 0;
};

struct TPoint {
  float X, Y;
};

class TPainting {
 public:
  TPainting(const gfx::Image& image, bool cracks);

  int W = 0, H = 0;
  TPixels Px;
  TPlane Lab[3];
  TPlane Gray;
  TPlane Zr, Zi;
  TPlane Tex;
  std::vector<int32_t> Fine, FineSize, FineCnt;
  std::vector<uint32_t> EdgeIds;
  std::vector<float> EdgeCost;
  bool Cracks = false;
  bool Loose = false;

  void Uncrack();
  void SortEdges();
  std::vector<int32_t> Segment(int scale, int minSize, int& count) const;

  // Candidate cutting.
  TMask Snap(const TMask& mask);
  float Upright(const TMask& mask) const;
  bool Unmark(const TMaskBytes& m, int w, int h, TPixels& px) const;
  bool Cut(const TMask& mask, int kind, float score, TCand& c) const;

  // Finders; each appends to out in the order found.
  void Swirls(std::vector<TCand>& out);
  std::vector<TPoint> Trace(int x, int y) const;
  void Bands(std::vector<TCand>& out, TRng& r);
  void Strokes(std::vector<TCand>& out);

 private:
  float Coherence(size_t i) const;
};

// Removes thin dark or light lines (varnish cracks) from BGRA pixels.
void UncrackPixels(TPixels& px, int w, int h);

}  // namespace U_MCExtract
