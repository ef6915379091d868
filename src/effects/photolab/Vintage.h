#pragma once
// "Vintage / Sepia" (402) and "Retro film" (403): aged looks with grain tied to the
// pixel position and a vignette placed on the whole picture, also in previews.
#include "effects/photolab/OldFilmTexture.h"
#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
}

void VintageSepia(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);
void RetroFilm(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview);

// Grain of both looks at (x, y): -256..255, a pure function of the position.
int GrainNoise(int x, int y);

// Where the rendered surface lies in the whole picture: the defaults (0, 0, w, h);
// in a preview the source picture's size and the previewed part's corner, asked of
// the main window on the main thread.
struct TPreviewFrame {
  int Ox = 0, Oy = 0, Fw = 0, Fh = 0;
};
TPreviewFrame PreviewFrame(bool preview, int width, int height);
