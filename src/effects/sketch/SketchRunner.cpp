/*
 * Connects a sketch run to the effect runner: the TRunnerSketchRun methods pass their calls on,
 * many through free routines that TRunnerLineBinding uses as well, so both kinds of run report,
 * close and pick their paper alike. Display work goes to the main thread, by Synchronize when the
 * caller has to wait for it and by Queue when it goes on at once. Closures that use the host look
 * it up when they run, since it may be null by then.
 */
#include "effects/sketch/SketchRunner.h"

#include "core/EffectClock.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch {

TPixels TRunnerSketchRun::Destination() {
  // The surface is made writable before its row address is taken. The stride is counted in 32-bit
  // pixels, so rows of 448 bytes give 112.
  if (!Dst.prepareWrite()) throw plat::EOutOfMemory("Out of memory");
  return {Dst.row32(0), Dst.width(), Dst.height(), static_cast<ptrdiff_t>(Dst.rowBytes() / 4)};
}

void RunnerReport(bool preview, gfx::Surface* surface, int percent) {
  if (preview)
    SafeUpdatePreview(surface, percent);
  else
    SafeUpdateProgress(percent);
}

void RunnerCloseReport(bool preview, gfx::Surface* dst) {
  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void RunnerFinishFullRun() {
  SafeUpdateProgress(100);
  plat::Queue([] {
    if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(101);
  });
}

void QueueIntermediate(const gfx::Image& snapshot, int percent, bool skipWhenCancelled) {
  // The closure outlives this call, so it holds its own copies of the picture handle and the
  // values.
  plat::Queue([snapshot, percent, skipWhenCancelled] {
    if (skipWhenCancelled) {
      IEffectHost* host = EffectHost();
      // The flag is tested when the closure runs, so pictures queued before a cancel are dropped
      // too.
      if (host && host->GetCancel()) return;
    }
    ShowIntermediateResult(snapshot, percent);
  });
}

void ReadGround(IEffectHost& host, bool preview, const gfx::IRect& rect, const gfx::Image& kept,
                TDrawingGround& ground) {
  ground.Clear = host.EraseBackground();
  if (ground.Clear) return;
  ground.Base = !kept.isNull() ? kept : DisplayedImageCrop(preview, rect);
}

TDrawingGround RunnerGround(bool preview) {
  TDrawingGround ground;
  const gfx::IRect rect = GetPreviewRect();
  // Capturing by reference works because Synchronize returns only after the closure has run. Each
  // early return leaves the defaults: a clear ground without a base picture.
  plat::Synchronize([&] {
    if (preview && !PreviewKeepsPicture(preview)) return;
    IEffectHost* host = EffectHost();
    if (host == nullptr) return;
    ReadGround(*host, preview, rect, KeptPictureOverride(), ground);
  });
  return ground;
}

void RunnerCheckCancellation() { ::CheckCancellation(); }
int RunnerResolveSeed(int seed) { return ::ResolveEffectSeed(seed); }

void TRunnerSketchRun::Report(int percent) { RunnerReport(Preview, &Dst, percent); }
void TRunnerSketchRun::CloseReport() { RunnerCloseReport(Preview, &Dst); }
void TRunnerSketchRun::FinishFullRun() { RunnerFinishFullRun(); }

void TRunnerSketchRun::CheckCancellation() { RunnerCheckCancellation(); }
bool TRunnerSketchRun::IsEffectCancelled() { return ::IsEffectCancelled(); }

bool TRunnerSketchRun::GetCancel() {
  IEffectHost* host = EffectHost();
  if (host == nullptr) return false;
  // A paused run is held here. The flag is read after the wait, so a cancel made during the pause
  // is seen at once.
  WaitWhilePaused();
  return host->GetCancel();
}

int TRunnerSketchRun::ResolveEffectSeed(int seed) { return RunnerResolveSeed(seed); }

void TRunnerSketchRun::ShowIntermediate(const gfx::Image& snapshot, int percent, bool wait,
                                        bool skipWhenCancelled) {
  if (Preview || EffectHost() == nullptr) return;
  if (wait) {
    plat::Synchronize([&] { ShowIntermediateResult(snapshot, percent); });
    return;
  }
  QueueIntermediate(snapshot, percent, skipWhenCancelled);
}

bool TRunnerSketchRun::PartialPicturesSeen() { return IntermediateResultsShown(); }

void TRunnerSketchRun::UpdateProgressBar(int percent) {
  plat::Synchronize([percent] {
    if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(percent);
  });
}

void TRunnerSketchRun::ShowPreviewSheet(const gfx::Image& sheet) {
  if (!Preview || sheet.isNull()) return;
  plat::Synchronize([&] {
    if (IEffectHost* host = EffectHost()) host->ShowPreviewBox(sheet, host->ProgressPercent());
  });
}

TDrawingGround TRunnerSketchRun::ChooseGround() { return RunnerGround(Preview); }

uint32_t TRunnerSketchRun::Tick() { return EffectTick(); }

// The returned view points into keep, which must outlive it. An empty view stands for a null or
// zero-sized source or a failed conversion.
TPixels SourcePixels(const gfx::Image& src, gfx::Image& keep) {
  if (src.isNull() || src.width() <= 0 || src.height() <= 0) return {};
  keep = src.asPremulBGRA();
  if (keep.isNull() || keep.pixels() == nullptr) return {};
  return {const_cast<uint32_t*>(keep.row32(0)), keep.width(), keep.height(),
          static_cast<ptrdiff_t>(keep.rowBytes() / 4)};
}

}  // namespace sketch
