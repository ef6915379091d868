/*
 * Turns the result and the source by 90 degrees on a worker thread and publishes both in a step
 * queued to the main thread. A turn is marked as pending until that step clears the mark, and
 * requests in between are dropped. The alive_ cell, shared with the closures and emptied by the
 * destructor, tells the step whether the tool still exists.
 */
#include "workspace/U_QuarterTurns.h"

#include "effects/photolab/U_Rotate.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/ImageHistory.h"
#include "workspace/U_CanvasView.h"
#include "workspace/U_WorkspaceHost.h"

TQuarterTurns::TQuarterTurns(IWorkspaceHost& host)
    : host_(host), alive_(std::make_shared<TQuarterTurns*>(this)) {}

TQuarterTurns::~TQuarterTurns() { *alive_ = nullptr; }

void TQuarterTurns::RotateQuarter(bool clockwise) {
  const gfx::Image result = host_.ResultImage();
  const gfx::Image source = host_.SourcePicture();
  if (!result || !source || FQuarterTurnPending) return;
  // Turning under a running effect would hand it pictures of another shape.
  if (host_.IsEffectRunning()) return;
  host_.SetBusyCursor(true);
  FQuarterTurnPending = true;
  host_.BeginBackgroundWorker();
  std::shared_ptr<TQuarterTurns*> alive = alive_;
  IWorkspaceHost* host = &host_;
  plat::StartAnonymousThread([alive, host, result, source, clockwise] {
    gfx::Image newSource, newResult;
    try {
      newSource = RotateImage90(source, clockwise);
      // When both are the same picture it is turned once and the two stay equal.
      newResult = result == source ? newSource : RotateImage90(result, clockwise);
    } catch (...) {
      // Marks the failure even when only the second turn threw; the queued step then resets the
      // busy state and publishes nothing.
      newSource = {};
    }
    plat::Queue([alive, host, newSource, newResult] {
      TQuarterTurns* self = *alive;
      if (!self) return;  // the window's teardown is past waiting for its workers
      self->FQuarterTurnPending = false;
      host->SetBusyCursor(false);
      host->EndBackgroundWorker();
      if (host->IsBeingDestroyed() || !newSource || !newResult) return;
      host->SetSourcePicture(newSource);
      host->SetResultImage(newResult);
      if (TCanvasView* view = host->View()) {
        view->RedrawAndSyncBrushFrame();
        view->CenterImageInPaintBox();
      }
      if (TImageHistory* history = host->History()) history->Save(newResult, newSource);
      host->SourceImageChanged();
    });
  });
}
