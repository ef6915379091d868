/*
 * Moves the image history one step and hands the restored result, eraser mask, source and vector
 * stamp to the host. A step of a huge picture takes two passes: the first starts the decoding and
 * returns, and the queued completion sets prepared_ and calls Step again, which then restores
 * without preparing. The shared alive_ cell tells that completion when this object is gone.
 */
#include "workspace/UndoCommands.h"

#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

TUndoCommands::TUndoCommands(IWorkspaceHost& host, bool threaded)
    : host_(host), threaded_(threaded), alive_(std::make_shared<TUndoCommands*>(this)) {}

TUndoCommands::~TUndoCommands() { *alive_ = nullptr; }

void TUndoCommands::Step(bool undo) {
  if (host_.IsEffectRunning()) return;
  if (PrepareHistoryStep(undo)) return;
  TImageHistory* history = host_.History();
  if (!history) return;
  // Read before SetResultImage replaces it; the view is recentred only when the step changes the
  // size.
  const gfx::Image before = host_.ResultImage();
  const gfx::ISize oldSize = before ? before.dimensions() : gfx::ISize{};
  gfx::Image display, source;
  const bool restored = undo ? history->Undo(display, source) : history->Redo(display, source);
  bool sourceChanged = false;
  if (restored) {
    host_.SetResultImage(display);
    host_.RestoreEraserMask(display, history->LastRestoredEraserMask());
    // Compared before the source is replaced, since afterwards the two would be equal.
    sourceChanged = !(source == host_.SourcePicture());
    host_.SetSourcePicture(source);
    host_.RestoreVectorOutput(display, history->LastRestoredVectStamp());
    const gfx::ISize newSize = display ? display.dimensions() : gfx::ISize{};
    TCanvasView* view = host_.View();
    if (view && newSize != oldSize) view->CenterImageInPaintBox();
    if (view) view->RedrawAndSyncBrushFrame();
  }
  UpdateUndoRedoIcons();
  if (sourceChanged) host_.SourceImageChanged();
}

bool TUndoCommands::PrepareHistoryStep(bool undo) {
  // The flag is used up here, so one preparation serves one step.
  if (prepared_) {
    prepared_ = false;
    return false;
  }
  TImageHistory* history = host_.History();
  const gfx::Image result = host_.ResultImage();
  if (!history || !result || !history->IsHugeHistoryImage(result) ||
      !history->StepNeedsDecode(undo))
    return false;
  host_.LoadPending() = true;
  host_.BeginBackgroundWorker();
  host_.SetBusyCursor(true);
  std::shared_ptr<TUndoCommands*> alive = alive_;
  auto done = [alive, undo] {
    TUndoCommands* self = *alive;
    if (!self) return;
    IWorkspaceHost& host = self->host_;
    host.LoadPending() = false;
    host.SetBusyCursor(false);
    host.EndBackgroundWorker();
    if (host.IsBeingDestroyed()) return;
    self->prepared_ = true;
    self->Step(undo);
  };
  if (!threaded_) {
    // A failed preparation must still reach done, or the pending flag and busy cursor would stay
    // set.
    try {
      history->PrepareStep(undo);
    } catch (...) {
    }
    plat::ForceQueue(done);
    return true;
  }
  host_.BeginDetachedWorker();
  IWorkspaceHost* host = &host_;
  plat::StartAnonymousThread([host, history, undo, done] {
    try {
      history->PrepareStep(undo);
    } catch (...) {
    }
    plat::Queue(done);
    // Comes last, because the window's teardown waits for this call before its history may go.
    host->EndDetachedWorker();
  });
  return true;
}

void TUndoCommands::UpdateUndoRedoIcons() {
  if (TImageHistory* history = host_.History())
    host_.SetUndoRedoEnabled(history->CanUndo(), history->CanRedo());
}
