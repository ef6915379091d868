/*
 * Carries a resize from the frame's OK to the replaced picture. DoResizeImage takes both pictures
 * on the main thread, a vector re-render calls back, and a worker resamples and queues the pair to
 * FinishResizeImage, which installs it and closes the frame. Work that may outlive the tool holds
 * alive_, a shared cell the destructor nulls, and tests it on the main thread before touching the
 * tool.
 */
#include "workspace/ResizeTool.h"

#include "core/DebugLog.h"
#include "effects/vector/VectorAsync.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

TResizeTool::TResizeTool(IWorkspaceHost& host, TResizeFn resize)
    : host_(host), resize_(std::move(resize)), alive_(std::make_shared<TResizeTool*>(this)) {}

TResizeTool::~TResizeTool() { *alive_ = nullptr; }

void TResizeTool::ShowResizeFrame() {
  const gfx::Image source = host_.SourcePicture();
  if (!source || host_.OverlayShowing() || host_.IsEffectRunning()) return;
  auto* frame = new TResizeFrame();
  frame->SetInitialSize(source.width(), source.height());
  frame->OnConfirm = [this](QObject* sender, int w, int h) { DoResizeImage(sender, w, h); };
  frame->OnCancel = [this] { CloseResizeFrame(); };
  host_.ShowToolFrame(frame);
  frame->FocusPercentBox();
}

void TResizeTool::CloseResizeFrame() {
  std::shared_ptr<TResizeTool*> alive = alive_;
  // Queued, since OK and Cancel call this from the frame's own handlers, which should return
  // before the overlay goes.
  plat::ForceQueue([alive] {
    if (TResizeTool* self = *alive) self->host_.CloseOverlay();
  });
}

void TResizeTool::DoResizeImage(QObject* sender, int newWidth, int newHeight) {
  const gfx::Image source = host_.SourcePicture();
  if (newWidth <= 0 || newHeight <= 0 || !source || running_) {
    CloseResizeFrame();
    return;
  }
  // A fresh flag for each run, shared by the frame's OnStop and the worker, so it lives as long as
  // either needs it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  TUpscaleMethod method = TUpscaleMethod::umSharp;
  if (auto* frame = dynamic_cast<TResizeFrame*>(sender)) {
    method = frame->Method();
    frame->OnStop = [stop] { *stop = true; };
    frame->ShowProgress(0);
    FResizeFrame = frame;
  }
  host_.SetBusyCursor(true);
  const gfx::Image result = host_.ResultImage();
  running_ = true;
  // The teardown waits for it; closing does not.
  host_.BeginDetachedWorker();
  IWorkspaceHost* host = &host_;
  std::shared_ptr<TResizeTool*> alive = alive_;
  TResizeFn resize = resize_;
  DebugLog("Resize: " + std::to_string(newWidth) + "x" + std::to_string(newHeight));
  // The vector output is re-rendered from its shapes at the new size; the other
  // pictures are resampled.
  ResizeVectorizeResultAsync(result, newWidth, newHeight, [=](gfx::Image vector) {
    plat::StartAnonymousThread([=] {
      // Two passes are needed only when the result differs from the source and has no vector form.
      // Each then fills half the bar: 60 reports as 30 in the first pass and as 80 in the second.
      const bool twoPasses = !vector && result && !(result == source);
      auto report = [alive](int p) {
        plat::Queue([alive, p] {
          TResizeTool* self = *alive;
          if (self && self->FResizeFrame) self->FResizeFrame->ShowProgress(p);
        });
      };
      auto stopped = [stop] { return stop->load(); };
      gfx::Image newSource, newResult;
      try {
        if (vector && result == source) {
          newSource = vector;
          report(100);
        } else {
          newSource = resize(
              source, newWidth, newHeight, method, [&](int p) { report(twoPasses ? p / 2 : p); },
              stopped);
        }
        if (newSource) {
          if (vector)
            newResult = vector;
          else if (!twoPasses)
            newResult = newSource;
          else
            newResult = resize(
                result, newWidth, newHeight, method, [&](int p) { report(50 + p / 2); }, stopped);
        }
      } catch (...) {
        newSource = newResult = {};
      }
      // Both pictures or neither: a stop that arrives after the last band, or a failed second
      // pass, drops the first one too.
      if (stop->load() || !newResult) newSource = newResult = {};
      // The host is captured beside the cell because EndDetachedWorker must run even when the tool
      // no longer exists.
      plat::Queue([alive, host, newSource, newResult] {
        if (TResizeTool* self = *alive) self->FinishResizeImage(newResult, newSource);
        host->EndDetachedWorker();
      });
    });
  });
}

void TResizeTool::FinishResizeImage(const gfx::Image& newImage, const gfx::Image& newSource) {
  // The busy state is cleared before the checks, so a stopped or failed run leaves the tool ready
  // for the next one.
  host_.SetBusyCursor(false);
  FResizeFrame = nullptr;
  running_ = false;
  if (host_.IsBeingDestroyed()) return;
  if (newImage && newSource) {
    host_.SetSourcePicture(newSource);
    host_.SetResultImage(newImage);
    if (TCanvasView* view = host_.View()) {
      view->RedrawAndSyncBrushFrame();
      view->CenterImageInPaintBox();
    }
    if (TImageHistory* history = host_.History()) history->Save(newImage, newSource);
    host_.SourceImageChanged();
  }
  CloseResizeFrame();
}
