#pragma once
// The effect routine of "Line halftone" (506): parallel lines whose width grows with
// the darkness, bent by a flow field and a wave, inked grey or in the picture's
// colours; drawn as raster lines or, with the window's vector switch, as vector shapes
// that can become the current vector result.
#include <vector>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

struct TLineHalftoneState;

void LineHalftone(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);

// One separable box blur of radius r in place, edges repeated; nothing for r <= 0.
void LHBoxBlur(std::vector<float>& plane, int w, int h, int r);
// Three passes, with the caller's scratch plane (grown to w x h when smaller).
void LHBoxBlur3(std::vector<float>& plane, std::vector<float>& tmp, int w, int h, int r);

// Fills the geometry of the working state from the sliders.
void LineHalftoneSettings(TLineHalftoneState& st, int p1, int p2, int p3, int p4, int p5);

// Enters 506 into the dispatch table; called once at start-up.
void RegisterLineHalftone();
