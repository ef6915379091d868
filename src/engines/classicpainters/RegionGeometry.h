#pragma once
// Regions of a label map and the polygon geometry of the flat-colour planes: outlines,
// their simplification, corner cutting, area, half-plane clipping and scan filling.
#include <cstdint>
#include <functional>
#include <vector>

#include "engines/classicpainters/Painter.h"

namespace cpaint {

using TPolygon = std::vector<TPointF>;

// 4-connected regions of equal label, numbered in scan order of their first pixel.
struct TRegions {
  int W = 0, H = 0, Count = 0;
  std::vector<int32_t> Id;  // per pixel
  std::vector<int32_t> Label, Size, First;
  bool In(int x, int y, int r) const {
    return x >= 0 && y >= 0 && x < W && y < H && Id[size_t(y) * W + x] == r;
  }
};

TRegions LabelRegions(const std::vector<int32_t>& labels, int w, int h);
// The simplified outer boundary of region r (pixel corners), or empty.
TPolygon TraceOutline(const TRegions& g, int r, float tol);
void SimplifyOutline(const TPolygon& p, int s, int e, float tol, std::vector<uint8_t>& keep);
TPolygon CornerCut(const TPolygon& p);
float PolyArea(const TPolygon& p);
TPolygon ClipHalfPlane(const TPolygon& p, float ax, float ay, float c, float d, bool positive);
// Calls span(y, x0, x1) for the pixels whose centres lie inside p, by rows.
void ScanPolygon(const TPolygon& p, int w, int h, const std::function<void(int, int, int)>& span);

}  // namespace cpaint
