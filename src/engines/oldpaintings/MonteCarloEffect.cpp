/*
 * Maps five sliders to painter settings, runs MonteCarloPaint and relays its progress to the host.
 * MonteCarlo first adapts the settings when the source is only part of a larger picture, then
 * picks the base image and the object pack. Host state is read inside plat::Synchronize, and the
 * progress callback also serves as the cancellation point.
 */
#include "engines/oldpaintings/MonteCarloEffect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "engines/oldpaintings/MonteCarloRun.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// A value out of range is replaced by the fallback, not clamped: 101 becomes 50 where the fallback
// is 50.
int Slider(int v, int fallback) { return v >= 0 && v <= 100 ? v : fallback; }

}  // namespace

TMCSettings MonteCarloSettings(int p1, int p2, int p3, int p4, int p5) {
  p1 = Slider(p1, 0);
  p2 = Slider(p2, 50);
  p3 = Slider(p3, 50);
  p4 = Slider(p4, 50);
  p5 = Slider(p5, 50);
  TMCSettings s;
  s.Opacity = float(p1 / 100.0);
  s.Quality = std::max(1, p2 / 5);
  s.MinGain = plat::RoundI(p3 * 0.12);
  s.Strictness = float(p3 / 50.0);
  // The scale is exponential around the middle: 0 gives 1/4, 50 gives 1 and 100 gives 4.
  s.Size = float(std::pow(4.0, (p4 - 50) / 50.0));
  s.MaxObjects = 24 * p5 + 300;
  s.Tint = 0.85f;
  s.StructPhase = 0.4f;
  s.StructGain = 60;
  s.SwirlZoom = 1.4f;
  s.Overlap = 8;
  s.Background = 0xFFFFFFFF;
  return s;
}

void ScaleToPart(TMCSettings& s, int w, int h, int refW, int refH) {
  if (std::max(refW, refH) <= std::max(w, h)) return;
  s.RefLong = std::max(refW, refH);
  // The object budget follows the area: 1500 objects for 1000 x 1000 become 375 for a 500 x 500
  // part, with a floor of 20.
  s.MaxObjects = std::max(20, plat::RoundI(double(s.MaxObjects) * w * h / (double(refW) * refH)));
}

void MonteCarlo(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview) {
  if (src.isNull() || dst.canvas() == nullptr) return;
  CheckCancellation();
  TMCSettings s = MonteCarloSettings(p1, p2, p3, p4, p5);
  s.Seed = ResolveEffectSeed(plat::Random(2147483647));

  const gfx::Image tile = KeptPictureOverride();
  int refW = src.width(), refH = src.height();
  // In these cases src may be just a part, so the full size comes from the host's source image.
  // Without one, src's own size stands.
  if (preview || !tile.isNull()) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      const gfx::Image whole = host ? host->SourceImage() : gfx::Image();
      if (!whole.isNull()) refW = whole.width(), refH = whole.height();
    });
  }
  ScaleToPart(s, src.width(), src.height(), refW, refH);
  if (preview) s.Quality = std::max(1, s.Quality / 5);

  const gfx::IRect pr = GetPreviewRect();
  if (!preview || PreviewKeepsPicture(preview)) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      // Base stays unset when the host erases the background or displays nothing.
      if (!host || host->EraseBackground() || host->DisplayedImage().isNull()) return;
      s.Base = !tile.isNull() ? tile : DisplayedImageCrop(preview, pr);
    });
  }
  std::string pack = MCPackName();
  if (pack.empty()) pack = std::string(kBuiltinPackName);

  MonteCarloPaint(src.makeRasterImage(), dst, pack, s, [&dst, preview](int percent, bool show) {
    CheckCancellation();
    if (!preview) {
      // Values stay within 1 to 99 while painting; 101 is sent once after MonteCarloPaint returns.
      SafeUpdateProgress(std::clamp(percent, 1, 99));
      if (show && EffectHost()) QueueIntermediateResult(dst.makeImageSnapshot(), -1);
    } else if (show && percent > 0) {
      SafeUpdatePreview(&dst, std::clamp(percent, 1, 99));
    }
  });

  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void RegisterMonteCarloEffects() { RegisterEffectRoutine(615, MonteCarlo); }
