#include "engines/labstyle/IllustrationEffect.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/toolkit/Parallel.h"
#include "engines/EngineSliders.h"
#include "engines/labstyle/Illustration.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

void Illustration(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  RequireEffectTarget(dst);
  CheckCancellation();
  std::vector<uint32_t> px = ReadEffectPixels(src, gfx::AlphaType::Unpremul);
  const int W = src.width(), H = src.height();
  const size_t n = px.size();

  TIlluPlanes rgb;
  for (auto& p : rgb) p.resize(n);
  std::vector<uint8_t> alpha(n);
  bool opaque = true;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = px[i];
    rgb[0][i] = float(double((c >> 16) & 0xFF) / 255.0);
    rgb[1][i] = float(double((c >> 8) & 0xFF) / 255.0);
    rgb[2][i] = float(double(c & 0xFF) / 255.0);
    alpha[i] = uint8_t(c >> 24);
    opaque &= alpha[i] == 255;
  }
  if (opaque) alpha = {};

  TIlluSettings s = IlluDefaults();
  s.Seed = ResolveEffectSeed(1);
  const char* timing = std::getenv("ILLU_TIMING");
  SetIlluTimingPath(timing ? timing : "");
  s.Simplify = SliderOrDefault(p1);
  s.Colour = SliderOrDefault(p2);
  s.Shading = SliderOrDefault(p3);
  s.Contours = SliderOrDefault(p4);
  s.Texture = SliderOrDefault(p5);
  // A preview or a masked tile sees a part of the picture: size it as the whole.
  if (preview || !KeptPictureOverride().isNull()) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      const gfx::Image whole = host ? host->SourceImage() : gfx::Image();
      if (whole.isNull()) return;
      s.RefW = whole.width();
      s.RefH = whole.height();
    });
  }

  TIlluPlanes res;
  {
    U_WC4Base::TWC4TeamScope team;
    res = IlluPaint(rgb, W, H, s, [preview](int p) {
      CheckCancellation();
      if (!preview) SafeUpdateProgress(std::clamp(p, 1, 99));
    });
  }
  rgb = {};
  CheckCancellation();

  const auto byte = [](float v) {
    return uint32_t(plat::Trunc(std::clamp(double(v), 0.0, 1.0) * 255 + 0.5));
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t r = byte(res[0][i]), g = byte(res[1][i]), b = byte(res[2][i]), a = 255;
    if (!alpha.empty()) {
      a = alpha[i];
      r = r * a / 255;
      g = g * a / 255;
      b = b * a / 255;
    }
    px[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  res = {};
  const gfx::Image out = gfx::Image::MakeWrap(
      gfx::ImageInfo::MakeBGRA(W, H, gfx::AlphaType::Premul), px.data(), size_t(W) * 4);
  dst.canvas()->clear(gfx::kColorTransparent);
  if (!out.isNull()) dst.canvas()->drawImage(out, 0, 0);
  dst.flush();

  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}
