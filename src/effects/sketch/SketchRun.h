#pragma once
// What a sketch effect needs of its run: progress reports (which raise
// plat::EAbort when the run is cancelled or the preview superseded), the
// cancellation checks, the seed, and for the stroke drawings the main window's
// displays and paper. The runner's binding forwards to its routines; tests
// derive their own to count reports and cancel on cue.
#include <cstdint>

#include "effects/sketch/SketchPixels.h"
#include "platform/gfx/Image.h"

namespace sketch {

// What the strokes go on: white paper, or Base (when given) under them.
struct TDrawingGround {
  bool Clear = true;
  gfx::Image Base;
};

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

  // --- displays of the stroke drawings; none by default ---
  // Full runs: the main thread shows snapshot on the canvas and moves the bar when
  // percent >= 0; wait: synchronously, else queued, and then with skipWhenCancelled
  // not at all once the run is cancelled by the time it runs.
  virtual void ShowIntermediate(const gfx::Image& /*snapshot*/, int /*percent*/, bool /*wait*/,
                                bool /*skipWhenCancelled*/) {}
  // Whether a full run's partial pictures would be seen; unseen ones are not made.
  virtual bool PartialPicturesSeen() { return true; }
  // The progress bar set synchronously on the main thread (not throttled).
  virtual void UpdateProgressBar(int /*percent*/) {}
  // Previews: the preview box shows sheet, synchronously.
  virtual void ShowPreviewSheet(const gfx::Image& /*sheet*/) {}
  // "Erase background" read on the main thread and, when it is off, the picture
  // the strokes go over.
  virtual TDrawingGround ChooseGround() { return {}; }
  // The runner's millisecond clock.
  virtual uint32_t Tick() { return 0; }
};

}  // namespace sketch
