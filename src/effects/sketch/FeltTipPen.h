#pragma once
// "Felt-tip pen" (effect 202): short rectangular marker strokes along the
// picture's edges in a brightened, more saturated copy of the colour under
// them, multiplied over white paper or the displayed picture; thin grey curved
// strokes along the strongest edges; the drawing kept where the source is
// opaque.
#include <cstdint>

#include "effects/sketch/SketchRun.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

struct TFeltTipSettings {
  int Density = 65;      // d = P1 clamped to 0..100
  float Opacity = 0.7f;  // o = (P2 clamped to 0..100) / 100
  int BaseLength = 30;   // Lb = max(P3, 2)
  float Width = 1.25f;   // wb = P4 / 4 clamped to 1..25
  int Edge = 40;         // e = P5 clamped to 0..100
  int EdgeLimit = 60;    // Et = max(100 - e, 5)
  int EdgeRepeats = 2;   // Er = max(Round(e / 20), 1)
  int Spacing = 5;       // sp = max(Round((20 - 0.19 d) / 1.5), 1)

  static TFeltTipSettings FromSliders(int p1, int p2, int p3, int p4, int p5);
  // Units of progress for a picture of h rows: the gradient rows, the marker
  // rows and, with an edge pass, its rows.
  int WorkUnits(int h) const;
};

// The colour with its strongest channels raised and its weakest lowered, when
// it has colour enough.
uint32_t BoostColor(uint32_t bgra);

// The whole effect into dst (the source's size); draws from the process-wide
// generator as it stands. A run stopped by the cancel flag ends with the abort
// exception once its closing step is done.
void RenderFeltTipPen(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TSketchRun& run);

}  // namespace sketch

void MarkerRenderingEffect(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                           int p5, bool preview);
