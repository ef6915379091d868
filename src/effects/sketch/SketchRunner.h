#pragma once
// The sketch effects' binding to the effect runner: a run that reaches the
// runner's progress, cancellation, display and option routines, and the source
// picture as premultiplied pixels.
#include "effects/sketch/LineRun.h"
#include "effects/sketch/SketchRun.h"
#include "platform/gfx/Geometry.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

class IEffectHost;

namespace sketch {

// --- the runner's routines shared by every sketch binding ---
// A preview sends surface's picture with percent; a full run moves the bar.
void RunnerReport(bool preview, gfx::Surface* surface, int percent);
// 101: a preview resets the throttle first and sends dst.
void RunnerCloseReport(bool preview, gfx::Surface* dst);
// 100, then the queued bar reset (101).
void RunnerFinishFullRun();
// Queues snapshot for the canvas; with skipWhenCancelled it is dropped once the run is
// cancelled by the time it runs.
void QueueIntermediate(const gfx::Image& snapshot, int percent, bool skipWhenCancelled);
// On the main thread: "Erase background" and, when it is off, kept (when not null)
// or the displayed picture (its part inside rect in a preview).
void ReadGround(IEffectHost& host, bool preview, const gfx::IRect& rect, const gfx::Image& kept,
                TDrawingGround& ground);
// The ground, read on the main thread; a preview that does not keep the picture
// gets white paper.
TDrawingGround RunnerGround(bool preview);
void RunnerCheckCancellation();
int RunnerResolveSeed(int seed);

// A line or pen effect's run (Base: TLineRun or one derived from it) reaching the
// runner's routines.
template <class Base>
class TRunnerLineBinding : public Base {
 public:
  explicit TRunnerLineBinding(bool preview) : Base(preview) {}

  void CheckCancellation() override { RunnerCheckCancellation(); }
  void Report(gfx::Surface* surface, int percent) override {
    RunnerReport(this->Preview, surface, percent);
  }
  void ShowIntermediate(const gfx::Image& snapshot, int percent, bool skipWhenCancelled) override {
    if (!this->Preview) QueueIntermediate(snapshot, percent, skipWhenCancelled);
  }
  void CloseReport(gfx::Surface* dst) override { RunnerCloseReport(this->Preview, dst); }
  void FinishFullRun() override { RunnerFinishFullRun(); }
  int32_t ResolveEffectSeed(int32_t seed) override { return RunnerResolveSeed(seed); }
  TPaper ChoosePaper() override { return RunnerGround(this->Preview); }
};

class TRunnerSketchRun final : public TSketchRun {
 public:
  TRunnerSketchRun(gfx::Surface& dst, bool preview) : TSketchRun(preview), Dst(dst) {}

  TPixels Destination() override;
  void Report(int percent) override;
  void CloseReport() override;
  void FinishFullRun() override;
  void CheckCancellation() override;
  bool IsEffectCancelled() override;
  bool GetCancel() override;
  int ResolveEffectSeed(int seed) override;

  void ShowIntermediate(const gfx::Image& snapshot, int percent, bool wait,
                        bool skipWhenCancelled) override;
  bool PartialPicturesSeen() override;
  void UpdateProgressBar(int percent) override;
  void ShowPreviewSheet(const gfx::Image& sheet) override;
  TDrawingGround ChooseGround() override;
  uint32_t Tick() override;

 private:
  gfx::Surface& Dst;
};

// The source's pixels as premultiplied BGRA; keep holds them for the call.
TPixels SourcePixels(const gfx::Image& src, gfx::Image& keep);

}  // namespace sketch
