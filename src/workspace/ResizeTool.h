#pragma once
// The "Resize" command: opens the resize frame in the overlay layer and, on OK,
// resamples source and result on a worker to the new size; the finished pair replaces
// the current one with one history step. Main thread.
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "workspace/Resize.h"
#include "workspace/ResizePicture.h"

class IWorkspaceHost;

using TResizeFn =
    std::function<gfx::Image(const gfx::Image&, int, int, TUpscaleMethod,
                             const std::function<void(int)>&, const std::function<bool()>&)>;

class TResizeTool {
 public:
  // resize: the resampler (ResizePicture unless a test gives its own).
  explicit TResizeTool(IWorkspaceHost& host, TResizeFn resize = ResizePicture);
  ~TResizeTool();

  // Ctrl+R and the tools panel's "Resize".
  void ShowResizeFrame();
  void DoResizeImage(QObject* sender, int newWidth, int newHeight);
  void CloseResizeFrame();
  void FinishResizeImage(const gfx::Image& newImage, const gfx::Image& newSource);

  // The frame while a resize runs (progress goes there).
  TResizeFrame* ResizeFrame() const { return FResizeFrame; }
  bool Running() const { return running_; }

 private:
  IWorkspaceHost& host_;
  TResizeFn resize_;
  QPointer<TResizeFrame> FResizeFrame;
  std::shared_ptr<std::atomic<bool>> stop_;
  bool running_ = false;
  std::shared_ptr<TResizeTool*> alive_;
};
