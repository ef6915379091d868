#pragma once
// "Pencil Sketch 2" (effect 101): a grey pencil drawing on white paper built
// from short straight strokes, each the best of many random candidates at
// bringing the drawing closer to the grey picture along its path; strokes run
// along the edges, strong edges are darkened at the end, and "color intensity"
// tints the drawing with the picture's hue and saturation.
#include "effects/sketch/SketchRun.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

struct TPencil2Settings {
  int MinLength = 10;  // Lmin = P1, at most Lmax
  int MaxLength = 45;  // Lmax = P2 + 5
  int Strokes = 30;    // P3
  int Tint = 0;        // P4
  int Quality = 75;    // Q = Round(P5 x 2.5)

  static TPencil2Settings FromSliders(int p1, int p2, int p3, int p4, int p5);
  // 20 P3 + 100, and in a full run one such unit per 200 x 200 pixels, plus one.
  int64_t LastIteration(int w, int h, bool preview) const;
};

// The whole effect into dst (the source's size, transparent); draws from the
// process-wide generator as it stands.
void RenderPencilSketch2(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, TSketchRun& run);

}  // namespace sketch

void Pencil6(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
             bool preview);
