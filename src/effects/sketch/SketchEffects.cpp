#include "effects/sketch/SketchEffects.h"

#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/U_EffectProgress.h"
#include "effects/sketch/BlackWhiteInk.h"
#include "effects/sketch/PencilSketch.h"
#include "effects/sketch/PencilTexture.h"
#include "effects/sketch/SketchRun.h"
#include "effects/sketch/Stippling.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using sketch::TPixels;

// A sketch effect's run reaching the runner's progress and cancellation routines.
class TRunnerSketchRun final : public sketch::TSketchRun {
 public:
  TRunnerSketchRun(gfx::Surface& dst, bool preview) : TSketchRun(preview), Dst(dst) {}

  TPixels Destination() override {
    if (!Dst.prepareWrite()) throw plat::EOutOfMemory("Out of memory");
    return {Dst.row32(0), Dst.width(), Dst.height(), static_cast<ptrdiff_t>(Dst.rowBytes() / 4)};
  }
  void Report(int percent) override {
    if (Preview)
      SafeUpdatePreview(&Dst, percent);
    else
      SafeUpdateProgress(percent);
  }
  void CloseReport() override {
    if (Preview) {
      ResetProgressThrottle(0);
      SafeUpdatePreview(&Dst, 101);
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
  void CheckCancellation() override { ::CheckCancellation(); }
  bool IsEffectCancelled() override { return ::IsEffectCancelled(); }
  bool GetCancel() override {
    IEffectHost* host = EffectHost();
    if (host == nullptr) return false;
    WaitWhilePaused();
    return host->GetCancel();
  }
  int ResolveEffectSeed(int seed) override { return ::ResolveEffectSeed(seed); }

 private:
  gfx::Surface& Dst;
};

// The source's pixels as premultiplied BGRA; keep holds them for the call.
TPixels SourcePixels(const gfx::Image& src, gfx::Image& keep) {
  if (src.isNull() || src.width() <= 0 || src.height() <= 0) return {};
  keep = src.asPremulBGRA();
  if (keep.isNull() || keep.pixels() == nullptr) return {};
  return {const_cast<uint32_t*>(keep.row32(0)), keep.width(), keep.height(),
          static_cast<ptrdiff_t>(keep.rowBytes() / 4)};
}

}  // namespace

void PencilSketch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty()) return;
  TRunnerSketchRun run(dst, preview);
  sketch::RenderPencilSketch(s, p1, p2, p3, p4, p5, &sketch::EmbeddedPencilTexture(), run);
}

void blackandwhiteInk(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int /*p5*/, bool preview) {
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty()) return;
  TRunnerSketchRun run(dst, preview);
  sketch::RenderBlackWhiteInk(s, p1, p2, p3, p4, run);
}

void Stippling(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int /*p4*/,
               int /*p5*/, bool preview) {
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty()) return;
  TRunnerSketchRun run(dst, preview);
  sketch::RenderStippling(s, p1, p2, p3, run);
}

void RegisterSketchEffects() {
  RegisterEffectRoutine(100, PencilSketch);
  RegisterEffectRoutine(200, blackandwhiteInk);
  RegisterEffectRoutine(201, Stippling);
}
