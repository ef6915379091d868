#pragma once
// "Pencil Sketch 1" (effect 100): the picture turned by 30 degrees, every pixel
// drawn as pencil hatching from the texture strip or, on edges, as a darkened
// copy of its colour, and turned back.
#include "effects/sketch/PencilTexture.h"
#include "effects/sketch/SketchPixels.h"
#include "effects/sketch/SketchRun.h"

namespace sketch {

struct TPencilSketchSettings {
  int EdgeThreshold = 20;  // T = P1
  int Darkening = 200;     // D = 4 P2
  int Brightness = 166;    // B = Round(P3 x 2.55)
  int Contrast = 6;        // K = Round(P4 x 1.28)
  int ColorMix = 80;       // M = P5 clamped to 0..100

  static TPencilSketchSettings FromSliders(int p1, int p2, int p3, int p4, int p5);
};

// The row scan over the turned, unpremultiplied picture a into o (same size),
// drawing from the process-wide generator; stops quietly when the main window's
// cancel flag is set.
void PencilScan(const TPixels& a, const TPixels& o, const TGreyTable& texture,
                const TPencilSketchSettings& s, TSketchRun& run);

// The whole effect on a premultiplied source into the run's destination.
// A null or empty texture, or one of fewer than 4 rows, stands for the flat
// 100 x 100 table of 128.
void RenderPencilSketch(const TPixels& src, int p1, int p2, int p3, int p4, int p5,
                        const TGreyTable* texture, TSketchRun& run);

}  // namespace sketch
