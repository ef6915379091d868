/*
 * Drives one run of the filter from the host's images: the source is unpacked into three-byte
 * pixels plus an alpha plane, filtered by SonyEffect, then joined with that alpha again on the way
 * into dst. Two thin wrappers, differing only in the illustration flag, are registered under the
 * effect numbers and lead into the same driver.
 */
#include "engines/classicpainters/SonyEffectRun.h"

#include <algorithm>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/SharedRaster.h"
#include "engines/classicpainters/SonyEffect.h"
#include "engines/classicpainters/SourcePixels.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

void RunSonyEffect(const gfx::Image& src, gfx::Surface& dst, bool preview, bool illustration,
                   int p1, int p2, int p3, int p4, int p5) {
  if (src.isNull() || dst.canvas() == nullptr) return;
  CheckCancellation();
  TOPImage img;
  std::vector<uint8_t> alpha;
  if (!ReadSourceRgb(src, img, alpha)) return;
  const int w = img.W, h = img.H;

  // A preview or a masked-brush tile is filtered at the whole picture's scale, its dab
  // pattern keyed by its place in the whole picture, so that tiles meet without seams.
  int refLong = std::max(w, h), offX = 0, offY = 0;
  // With no host or no whole picture, the part keeps its own long side and a zero offset.
  // Otherwise a 300 x 200 part of a 4000 x 3000 picture gets refLong 4000.
  if (preview || !KeptPictureOverride().isNull()) {
    // Read outside the lambda, so the value is the calling thread's whichever thread runs the
    // body.
    const gfx::IPoint tileOrigin = ThreadEffectCropOrigin;
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (host == nullptr) return;
      const gfx::Image whole = host->SourceImage();
      if (whole.isNull()) return;
      refLong = std::max({refLong, whole.width(), whole.height()});
      if (!preview) {
        offX = tileOrigin.x;
        offY = tileOrigin.y;
      } else if (IEffectRunHost* rh = EffectRunHost()) {
        const gfx::IPoint start = rh->PreviewStart();
        offX = start.x;
        offY = start.y;
      }
    });
  }

  sony::TSonyParams params;
  sony::SonyParamsApply(params, illustration, p1, p2, p3, p4, p5);
  params.Seed = ResolveEffectSeed(params.Seed);
  TOPImage out;
  // Cancellation is polled at each progress report, for previews too; only a full run shows the
  // percentage, with 0 raised to 1.
  sony::SonyEffect(img, out, illustration, params, refLong, offX, offY, [preview](int percent) {
    CheckCancellation();
    if (!preview) SafeUpdateProgress(std::max(percent, 1));
  });
  // An empty plane means a fully opaque source and is handed on as null.
  FinishEngineRun(out, alpha.empty() ? nullptr : alpha.data(), w, h, dst, preview);
}

namespace {

void SonyWatercolor(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                    int p5, bool preview) {
  RunSonyEffect(src, dst, preview, false, p1, p2, p3, p4, p5);
}

void SonyIllustration(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, bool preview) {
  RunSonyEffect(src, dst, preview, true, p1, p2, p3, p4, p5);
}

}  // namespace

void RegisterSonyEffects() {
  RegisterEffectRoutine(612, SonyWatercolor);
  RegisterEffectRoutine(613, SonyIllustration);
}
