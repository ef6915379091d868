#pragma once
// "Vintage / Sepia" (402) and "Retro film" (403): aged looks with grain tied to the
// pixel position and a vignette placed on the whole picture, also in previews.
#include <cstdint>
#include <functional>
#include <vector>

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

// The film grain and scratch picture of the vintage look (the resource repository's
// OldFilmTexture). Until the repository installs its own, a generated stand-in of
// the same size is used; an empty image drops the texture part of the grain.
using TFilmTextureSource = std::function<gfx::Image()>;
void SetOldFilmTextureSource(TFilmTextureSource source);
gfx::Image OldFilmTexture();
// The stand-in: 2904 x 2064 opaque grey grain with scratches and dust, the same on
// every call.
gfx::Image GeneratedOldFilmTexture();

// The luma plane of a texture picture, (77 R + 150 G + 29 B) shr 8 a pixel, and its mean.
struct TTextureLuma {
  int Width = 0, Height = 0, Mean = 0;
  std::vector<uint8_t> Values;
  bool Empty() const { return Values.empty(); }
};
TTextureLuma TextureLumaOf(const gfx::Image& texture);
