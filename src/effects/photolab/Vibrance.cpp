/*
 * Recolours the picture row by row on the worker pool into a surface of its own, then copies the
 * finished result into dest on the main thread. Working apart from dest means that each early
 * return leaves dest as it was. A pixel is split into luma and chroma: contrast moves the luma,
 * while vibrance, saturation and hue protection combine into one gain for the chroma.
 */
#include "effects/photolab/Vibrance.h"

#include <algorithm>
#include <cmath>

#include "core/EffectProgress.h"
#include "core/IEffectHost.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

void VibrancePop(const gfx::Image& src, gfx::Surface& dest, int vibrance, int saturation,
                 int contrast, int hueProtect, int amount, bool) {
  const float vib = float(std::clamp(vibrance, -100, 100)) / 100.0f;
  const float sat = float(std::clamp(saturation, -100, 100)) / 100.0f;
  const float con = float(std::clamp(contrast, -100, 100)) / 100.0f;
  const float prot = float(std::clamp(hueProtect, 0, 100)) / 100.0f;
  const float amt = float(std::clamp(amount, 0, 100)) / 100.0f;
  if (src.isNull() || src.width() <= 0 || src.height() <= 0) return;
  const gfx::Image in = src.asPremulBGRA();
  if (in.isNull() || in.pixels() == nullptr) return;
  const int w = in.width(), h = in.height();
  auto out = gfx::Surface::MakeRaster(w, h);
  if (!out) return;
  // The surface's pixel access counts writes: asked once here, never from the rows.
  const gfx::PixelMap outPixels = out->pixelMap();
  if (outPixels.isEmpty()) return;
  // Saturation -100 gives 0 and removes the chroma; +100 gives 2.
  const float satK = std::max(0.0f, sat + 1);

  plat::ParallelFor(0, h, [&](int y) {
    WaitWhilePaused();
    const uint32_t* s = in.row32(y);
    uint32_t* d = outPixels.row32(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = s[x];
      const uint32_t a = ChA(p);
      float c[3];  // r, g, b
      const uint32_t bytes[3] = {ChR(p), ChG(p), ChB(p)};
      // Undoes the alpha premultiplication; alpha 0 takes the plain branch, which avoids a
      // division by zero.
      for (int i = 0; i < 3; ++i)
        c[i] = a > 0 && a < 255 ? float(bytes[i]) * 255.0f / float(a) / 255.0f
                                : float(bytes[i]) / 255.0f;
      const float lum = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
      const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
      const float sd = mx - mn;
      // The weight falls as colours get stronger: a channel spread of 0.19 gives 0.81 to the power
      // 1.5 = 0.729, a spread of 1 gives 0.
      const float w0 = std::max(0.0f, 1 - sd);
      const float wv = w0 * std::sqrt(w0);
      float k = (vib * 2 * wv + 1) * satK;
      const float base = con != 0 ? (lum - 0.5f) * (con * 0.8f + 1) + 0.5f : lum;
      if (prot > 0) {
        float hue = 0;
        if (sd != 0) {
          if (mx == c[0])
            hue = (c[1] - c[2]) / sd * 60;
          else if (mx == c[1])
            hue = ((c[2] - c[0]) / sd + 2) * 60;
          else
            hue = ((c[0] - c[1]) / sd + 4) * 60;
          if (hue < 0) hue += 360;
        }
        // Distance from hue 35 round the circle: hue 359 gives 324, hence 36. Greys keep hue 0, 35
        // away and so outside the 30 degree band.
        float dh = std::fabs(hue - 35);
        if (dh > 180) dh = 360 - dh;
        float f = std::max(0.0f, 1 - dh / 30);
        f *= f;
        // Pulls the gain towards 1, which means no change. At hue 35 with full protection 30
        // percent of the change remains.
        k = (k - 1) * (1 - prot * 0.7f * f) + 1;
      }
      int v[3];
      for (int i = 0; i < 3; ++i) {
        const float adj = std::clamp(base + k * (c[i] - lum), 0.0f, 1.0f);
        const float o = std::clamp((1 - amt) * c[i] + amt * adj, 0.0f, 1.0f);
        v[i] = RoundEven(o * 255);
        if (a < 255) v[i] = v[i] * int(a) / 255;
      }
      d[x] = PackBGRA(ClampByte(v[2]), ClampByte(v[1]), ClampByte(v[0]), a);
    }
  });
  out->flush();

  // The lambda uses out by reference, so this call has to finish before the function returns.
  plat::Synchronize([&] {
    const gfx::Image snap = out->makeImageSnapshot();
    if (!snap.isNull()) {
      gfx::Canvas* c = dest.canvas();
      c->clear(gfx::kColorTransparent);
      c->drawImage(snap, 0, 0);
      dest.flush();
    }
    if (IEffectHost* host = EffectHost()) host->RedrawCanvas();
  });
}
