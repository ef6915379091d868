#include "effects/sketch/BallpointEffects.h"

#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/U_EffectOptions.h"
#include "core/U_EffectProgress.h"
#include "effects/sketch/Ballpoint.h"
#include "effects/sketch/BallpointRun.h"
#include "effects/sketch/Crosshatch2.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// A pen effect's run reaching the runner's routines.
class TRunnerPenRun final : public sketch::TPenRun {
 public:
  explicit TRunnerPenRun(bool preview) : TPenRun(preview) {}

  void CheckCancellation() override { ::CheckCancellation(); }
  void Report(gfx::Surface* surface, int percent) override {
    if (Preview)
      SafeUpdatePreview(surface, percent);
    else
      SafeUpdateProgress(percent);
  }
  void ShowIntermediate(const gfx::Image& snapshot, int percent, bool skipWhenCancelled) override {
    if (Preview) return;
    plat::Queue([snapshot, percent, skipWhenCancelled] {
      if (skipWhenCancelled) {
        IEffectHost* host = EffectHost();
        if (host && host->GetCancel()) return;
      }
      ShowIntermediateResult(snapshot, percent);
    });
  }
  void CloseReport(gfx::Surface* dst) override {
    if (Preview) {
      ResetProgressThrottle(0);
      SafeUpdatePreview(dst, 101);
    } else {
      SafeUpdateProgress(101);
    }
  }
  void FinishFullRun() override {
    SafeUpdateProgress(100);
    plat::Queue([] {
      if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(101);
    });
  }
  int32_t ResolveEffectSeed(int32_t seed) override { return ::ResolveEffectSeed(seed); }
  sketch::TPaper ChoosePaper() override { return Setup(false).Paper; }

  sketch::TPenSetup Setup(bool maskTileScales) override {
    sketch::TPenSetup setup;
    if (EffectHost() == nullptr) return setup;
    const gfx::IRect rect = GetPreviewRect();
    const bool preview = Preview;
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (!host) return;
      const gfx::Image tile = KeptPictureOverride();
      if (preview || (maskTileScales && !tile.isNull())) {
        const gfx::Image whole = host->SourceImage();
        if (!whole.isNull()) {
          setup.FullW = whole.width();
          setup.FullH = whole.height();
        }
      }
      if (!preview) setup.Feedback = tile.isNull();
      if (!preview || PreviewKeepsPicture(true)) {
        setup.Paper.Clear = host->EraseBackground();
        if (!setup.Paper.Clear)
          setup.Paper.Base = !tile.isNull() ? tile : DisplayedImageCrop(preview, rect);
      }
    });
    return setup;
  }
};

}  // namespace

void PenHatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
              bool preview) {
  TRunnerPenRun run(preview);
  sketch::RenderCrosshatch2(src, dst, p1, p2, p3, p4, p5, run);
}

void PenSketch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview) {
  TRunnerPenRun run(preview);
  sketch::RenderBallpoint(src, dst, p1, p2, p3, p4, p5, run);
}

void RegisterPenEffects() {
  RegisterEffectRoutine(104, PenHatch);
  RegisterEffectRoutine(204, PenSketch);
}
