#pragma once
// "Pencil Sketch 3" (effect 102): short-lived pencil walkers on a white sheet.
// Each starts at a random pixel, dark ones more often, sets off along the local
// edge, darkens the sheet where it is lighter than the picture and lightens it
// where it has become too dark, and fades out; a local-contrast boost may
// precede the walk and a colour pass may tint the drawing.
#include <cstdint>

#include "effects/sketch/SketchRun.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

struct TPencil3Settings {
  int Iterations = 51;  // I = Round(P1 x 2.55)
  int Length = 204;     // Ls
  int Blending = 76;    // Bl
  int Contrast = 64;    // Ct
  int Colour = 0;       // Co

  static TPencil3Settings FromSliders(int p1, int p2, int p3, int p4, int p5);
  // The index of the last walker: (100 I + 1000) x min(35, w/200) x min(35, h/200).
  int64_t LastWalker(int w, int h) const;
};

// The working source in place (w x h BGRA words, composited over white): each
// pixel but the last row and column pushed away from a mix of its 9 x 9
// neighbourhood and the picture's mean by strength percent.
void BoostLocalContrast(const TPixels& s, int strength, TSketchRun& run);

// The whole effect into dst (the source's size, transparent); draws from the
// process-wide generator as it stands.
void RenderPencilSketch3(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, TSketchRun& run);

}  // namespace sketch

void DynamicPencil(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview);
