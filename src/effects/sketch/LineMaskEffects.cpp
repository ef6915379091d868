#include "effects/sketch/LineMaskEffects.h"

#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/U_EffectOptions.h"
#include "core/U_EffectProgress.h"
#include "effects/sketch/ComicPrint.h"
#include "effects/sketch/Crosshatch.h"
#include "effects/sketch/LineRun.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// A line effect's run reaching the runner's routines.
class TRunnerLineRun final : public sketch::TLineRun {
 public:
  explicit TRunnerLineRun(bool preview) : TLineRun(preview) {}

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
  sketch::TPaper ChoosePaper() override {
    sketch::TPaper paper;
    const gfx::IRect rect = GetPreviewRect();
    const bool preview = Preview;
    plat::Synchronize([&] {
      if (preview && !PreviewKeepsPicture(preview)) return;
      IEffectHost* host = EffectHost();
      if (!host) return;
      paper.Clear = host->EraseBackground();
      if (paper.Clear) return;
      paper.Base = KeptPictureOverride();
      if (paper.Base.isNull()) paper.Base = DisplayedImageCrop(preview, rect);
    });
    return paper;
  }
};

}  // namespace

void Crosshatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview) {
  TRunnerLineRun run(preview);
  sketch::RenderCrosshatch(src, dst, p1, p2, p3, p4, p5, run);
}

void ComicPrintHalftone(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview) {
  TRunnerLineRun run(preview);
  sketch::RenderComicPrint(src, dst, p1, p2, p3, p4, p5, run);
}

void RegisterLineMaskEffects() {
  RegisterEffectRoutine(103, Crosshatch);
  RegisterEffectRoutine(203, ComicPrintHalftone);
}
