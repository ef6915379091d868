/*
 * Computes and renders the visible part of a picture with a texture's relief laid on it.
 * ZoomTexturePreview changes the view, TexturePreviewPart turns the view into source and box
 * rectangles, and RenderTexturePreviewPart draws that source part and shades it through
 * LayPreviewRelief.
 */
#include "effectpanel/TexturePreview.h"

#include <algorithm>
#include <cmath>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Surface.h"

float ZoomTexturePreview(TTexturePreviewView& view, int wheelDelta, float boxW, float boxH) {
  const float f = wheelDelta > 0 ? 1.1f : 1.0f / 1.1f;
  const float z = view.Zoom;
  const float z2 = std::clamp(z * f, TTexturePreviewView::kMinZoom, TTexturePreviewView::kMaxZoom);
  const float cx = boxW / 2, cy = boxH / 2;
  // Keeps the picture point at the box's centre in place. In a box 200 wide, going from zoom 1 to
  // 1.1 with no pan gives 100 - 100 * 1.1 = -10.
  view.PanX = cx - (cx - view.PanX) * z2 / z;
  view.PanY = cy - (cy - view.PanY) * z2 / z;
  view.Zoom = z2;
  // This is the step asked for, even when the clamp made the actual change smaller.
  return f;
}

TTexturePreviewPart TexturePreviewPart(const TTexturePreviewView& view, float boxW, float boxH,
                                       int pictureW, int pictureH) {
  const float z = view.Zoom;
  // The box's edges in picture pixels: zoom 2, PanX -100 and a box of 200 show columns 50 to 150.
  const float vl = -view.PanX / z, vt = -view.PanY / z;
  const float vr = vl + boxW / z, vb = vt + boxH / z;
  TTexturePreviewPart p;
  const float sl = std::max(0.0f, vl), st = std::max(0.0f, vt);
  const float sr = std::min(float(pictureW), vr), sb = std::min(float(pictureH), vb);
  p.Source = gfx::Rect::MakeLTRB(sl, st, sr, sb);
  p.Dest = gfx::Rect::MakeLTRB((sl - vl) * z, (st - vt) * z, (sr - vl) * z, (sb - vt) * z);
  // Sized in source pixels, not box pixels, so the example above renders 100 columns for a 200
  // wide destination.
  p.Width = int(std::lround(sr - sl));
  p.Height = int(std::lround(sb - st));
  return p;
}

void LayPreviewRelief(uint8_t* pixels, size_t rowBytes, int w, int h, const THeightTable& table,
                      int mean, int strength, float scale) {
  const int texW = table.Cols, texH = table.Rows;
  if (!pixels || w <= 0 || h <= 0 || table.Empty() || texW <= 0 || texH <= 0 || scale <= 0) return;
  // Size of one repeated tile in output pixels, at least 1 because it is the divisor of the
  // remainders below.
  const int tw = std::max(1, int(std::lround(texW * scale)));
  const int th = std::max(1, int(std::lround(texH * scale)));
  const float s = float(strength) / 100.0f;
  const int* g = table.Heights.data();
  // Each row writes only its own pixels and the height table is only read, so rows can run in
  // parallel without locks.
  plat::ParallelFor(0, h, [&](int y) {
    const float fy = float(y % th) / scale;
    // The last table row blends into the first, which keeps the joins between tiles smooth;
    // columns do the same.
    const int y0 = int(fy) % texH, y1 = (y0 + 1) % texH;
    const float ty = fy - std::trunc(fy);
    const int* r0 = g + size_t(y0) * texW;
    const int* r1 = g + size_t(y1) * texW;
    uint8_t* row = pixels + size_t(y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      uint8_t* px = row + size_t(x) * 4;
      const int a = px[3];
      if (a == 0) continue;
      const float fx = float(x % tw) / scale;
      const int x0 = int(fx) % texW, x1 = (x0 + 1) % texW;
      const float tx = fx - std::trunc(fx);
      const float top = r0[x0] * (1 - tx) + r0[x1] * tx;
      const float bottom = r1[x0] * (1 - tx) + r1[x1] * tx;
      const int v = int(std::nearbyint(top * (1 - ty) + bottom * ty));
      // Heights above the mean darken and those below brighten: strength 50, mean 128 and height
      // 100 give 0.5 * 28 = +14.
      const int d = int(std::nearbyint(s * float(mean - v)));
      // Colours are capped at the pixel's alpha, as premultiplied pixels require.
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::clamp(px[c] + d, 0, a));
    }
  });
}

gfx::Image RenderTexturePreviewPart(const gfx::Image& picture, const TTexturePreviewPart& part,
                                    const THeightTable& table, int mean, int strength,
                                    float scale) {
  if (!picture || part.Empty() || table.Empty()) return {};
  auto surface = gfx::Surface::MakeRaster(part.Width, part.Height);
  if (!surface) return {};
  gfx::Canvas* canvas = surface->canvas();
  // Starts fully transparent, so spots the picture leaves clear keep alpha 0 and get no relief.
  canvas->clear(0);
  canvas->drawImageRect(picture, part.Source,
                        gfx::Rect::MakeWH(float(part.Width), float(part.Height)),
                        gfx::SamplingOptions::High(), nullptr);
  auto* pixels = static_cast<uint8_t*>(surface->pixels());
  LayPreviewRelief(pixels, surface->rowBytes(), part.Width, part.Height, table, mean, strength,
                   scale);
  // Taken last, so the image includes the relief written straight into the surface's pixels.
  return surface->makeImageSnapshot();
}
