#pragma once
// The effect routine of "Line halftone" (506): parallel lines whose width grows with
// the darkness, bent by a flow field and a wave, inked grey or in the picture's
// colours; drawn as raster lines or, with the window's vector switch, as vector shapes
// that can become the current vector result.
#include <vector>

#include "effects/stylize/LineHalftoneRows.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void LineHalftone(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);

// One separable box blur of radius r in place over w x h values, edges repeated;
// nothing for r <= 0.
void LHBoxBlur(float* plane, int w, int h, int r);
inline void LHBoxBlur(std::vector<float>& plane, int w, int h, int r) {
  LHBoxBlur(plane.data(), w, h, r);
}
// Three passes, with the caller's scratch plane (grown to w x h when smaller).
void LHBoxBlur3(float* plane, TLHPlane<float>& tmp, int w, int h, int r);

// Fills the geometry of the working state from the sliders.
void LineHalftoneSettings(TLineHalftoneState& st, int p1, int p2, int p3, int p4, int p5);

// Enters 506 into the dispatch table; called once at start-up.
void RegisterLineHalftone();
