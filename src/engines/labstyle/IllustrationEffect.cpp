/*
 * Runs the illustration on one picture: reads the pixels, splits colour from alpha, fills the
 * settings from the sliders, paints, and draws the result to the target. Alpha bypasses the
 * painting and is joined to the new colours at the end. Cancellation is checked between the stages
 * and on each progress call.
 */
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
#include "engines/labstyle/LabStylePixels.h"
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

  TIlluPlanes rgb = WordPlanes(px);
  const std::vector<uint8_t> alpha = WordAlpha(px);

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
      // Without a source picture the reference size keeps its default.
      if (whole.isNull()) return;
      s.RefW = whole.width();
      s.RefH = whole.height();
    });
  }

  TIlluPlanes res;
  {
    U_WC4Base::TWC4TeamScope team;
    res = IlluPaint(rgb, W, H, s, [preview](int p) {
      // Progress is held to 1..99, leaving 101 to mark the end; previews report nothing until
      // then.
      CheckCancellation();
      if (!preview) SafeUpdateProgress(std::clamp(p, 1, 99));
    });
  }
  // The input planes are dropped before the output words are built, which lowers peak memory.
  rgb = {};
  CheckCancellation();

  px = PlaneWords(res, alpha);
  res = {};
  // The image is made over px, so px has to stay unchanged until the flush.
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
