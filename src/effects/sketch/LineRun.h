#pragma once
// What Crosshatch and Comic print need of their run: progress reports (which
// raise plat::EAbort when the run is cancelled or the preview superseded),
// cancellation checks, intermediate pictures, the seed and the paper. The
// runner's binding forwards to its routines; tests derive their own.
#include <cstddef>
#include <cstdint>

#include "effects/sketch/SketchRun.h"

namespace gfx {
class Surface;
}

namespace sketch {

// The ground the strokes go on: white paper, or Base multiplied under them.
using TPaper = TDrawingGround;

class TLineRun {
 public:
  explicit TLineRun(bool preview) : Preview(preview) {}
  virtual ~TLineRun() = default;

  const bool Preview;

  virtual void CheckCancellation() = 0;
  // A preview sends the picture of surface with percent; a full run moves the bar.
  virtual void Report(gfx::Surface* surface, int percent) = 0;
  // Full runs: the main thread shows snapshot on the canvas (and moves the bar when
  // percent >= 0); with skipWhenCancelled it does not once the run is cancelled.
  virtual void ShowIntermediate(const gfx::Image& snapshot, int percent,
                                bool skipWhenCancelled) = 0;
  // The closing report: a preview resets the throttle and sends dst with 101, a full
  // run sends 101.
  virtual void CloseReport(gfx::Surface* dst) = 0;
  // A full run's ending that shows 100 first, then the queued bar reset (101).
  virtual void FinishFullRun() = 0;
  virtual int32_t ResolveEffectSeed(int32_t seed) = 0;
  // "Erase background" and the picture to draw over when it is off.
  virtual TPaper ChoosePaper() = 0;
};

}  // namespace sketch
