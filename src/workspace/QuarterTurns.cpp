/*
 * Turns source and result by a quarter off the main thread and installs both in the host together.
 * RotateQuarter first lets the vector output turn, then a worker rotates the pixels, and a queued
 * step on the main thread swaps the pictures in. FQuarterTurnPending covers that whole trip, and a
 * turn requested meanwhile is dropped, not queued. The later steps reach this object only through
 * alive_, whose pointer the destructor nulls, so a late step finds null instead of a dead object.
 */
#include "workspace/QuarterTurns.h"

#include "effects/photolab/Rotate.h"
#include "effects/vector/VectorAsync.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/CanvasView.h"
#include "workspace/FineRotation.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

TQuarterTurns::TQuarterTurns(IWorkspaceHost& host)
    : host_(host), alive_(std::make_shared<TQuarterTurns*>(this)) {}

TQuarterTurns::~TQuarterTurns() { *alive_ = nullptr; }

void TQuarterTurns::RotateQuarter(bool clockwise) {
  if (!host_.ResultImage() || !host_.SourcePicture() || FQuarterTurnPending) return;
  // Turning under a running effect would hand it pictures of another shape.
  if (host_.IsEffectRunning()) return;
  // A fine rotation in progress: the turn applies to the pictures of the window's opening.
  float carried = 0;
  const bool fine = fine_ && fine_->BeginQuarterTurn(carried);
  // Read after BeginQuarterTurn, so any change it makes to the host's pictures is part of the
  // turn.
  const gfx::Image result = host_.ResultImage();
  const gfx::Image source = host_.SourcePicture();
  host_.SetBusyCursor(true);
  FQuarterTurnPending = true;
  std::shared_ptr<TQuarterTurns*> alive = alive_;
  IWorkspaceHost* host = &host_;
  // The vector output turns as shapes; its re-rendered picture becomes the new result.
  RotateVectorizeResultAsync(
      result, clockwise ? 90.0f : -90.0f, false,
      [alive, host, result, source, clockwise, fine, carried](gfx::Image vectorResult) {
        if (!*alive) return;
        host->BeginBackgroundWorker();
        plat::StartAnonymousThread(
            [alive, host, result, source, clockwise, fine, carried, vectorResult] {
              gfx::Image newSource, newResult;
              try {
                newSource = RotateImage90(source, clockwise);
                // A vector picture takes precedence over rotated pixels. When result and source
                // are equal, one rotation serves both.
                newResult = vectorResult       ? vectorResult
                            : result == source ? newSource
                                               : RotateImage90(result, clockwise);
              } catch (...) {
                // An empty source makes the queued step drop the turn: pictures and history stay
                // as they were, but the pending flag, cursor and worker count are still released.
                newSource = {};
              }
              plat::Queue([alive, host, newSource, newResult, fine, carried] {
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
                // fine_ is tested again because SetFineRotation may have cleared it while the
                // worker ran.
                if (fine && self->fine_) self->fine_->EndQuarterTurn(carried);
              });
            });
      });
}
