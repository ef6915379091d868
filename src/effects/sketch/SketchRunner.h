#pragma once
// The sketch effects' binding to the effect runner: a run that reaches the
// runner's progress, cancellation, display and option routines, and the source
// picture as premultiplied pixels.
#include "effects/sketch/SketchRun.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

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
