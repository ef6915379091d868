#pragma once
// What a sketch effect needs of its run: progress reports (which raise
// plat::EAbort when the run is cancelled or the preview superseded), the
// cancellation checks and the seed. The runner's binding forwards to its
// routines; tests derive their own to count reports and cancel on cue.
#include "effects/sketch/SketchPixels.h"

namespace sketch {

class TSketchRun {
 public:
  explicit TSketchRun(bool preview) : Preview(preview) {}
  virtual ~TSketchRun() = default;

  const bool Preview;

  // The destination's pixels, the size of the source, premultiplied, transparent
  // at the start. Asked for right before writing: a report's snapshot may move them.
  virtual TPixels Destination() = 0;

  // A report of p: in a preview the destination's snapshot goes with it.
  virtual void Report(int percent) = 0;
  // The closing report: 101, the throttle tick reset first in a preview.
  virtual void CloseReport() = 0;
  // The full run's ending of black and white: 100, then the queued bar reset (101).
  virtual void FinishFullRun() = 0;
  virtual void CheckCancellation() = 0;
  virtual bool IsEffectCancelled() = 0;
  // The main window's cancel flag, polled without raising.
  virtual bool GetCancel() = 0;
  virtual int ResolveEffectSeed(int seed) = 0;
};

}  // namespace sketch
