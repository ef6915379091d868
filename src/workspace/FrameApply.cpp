/*
 * Puts a frame or a brush-stroke border around the current result and source. The main thread
 * marks the effect and the worker as begun, an anonymous thread renders both pictures, and
 * Synchronize brings the finished pair back to the main thread. There the result, the source and
 * one history entry are set in a single block, so the two pictures stay in step. A queued last
 * step ends the effect and the worker, also after a caught failure.
 */
#include "workspace/FrameApply.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/SharedRaster.h"
#include "effects/photolab/BrushstrokesFrame.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/CanvasView.h"
#include "workspace/FramePicture.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace {

std::string Failure(const std::exception& e) {
  return TranslateText("Could not apply the frame.") + " " + TranslateText(e.what());
}

}  // namespace

void TFrameApplyTool::ApplySelectedFrame(const gfx::Image& frame, int margin,
                                         gfx::Color marginColor, int shadow) {
  if (!frame || frame.width() <= 0 || frame.height() <= 0) return;
  const gfx::Image result = host_.ResultImage(), source = host_.SourcePicture();
  if (!result || !source) return;

  DebugLog("Frame.Apply: capturing raster");
  // Shared ownership lets the thread's by-value capture keep the words alive after this method
  // returns, without copying the buffer.
  auto pixels = std::make_shared<std::vector<uint32_t>>();
  try {
    *pixels = ReadFramePixels(frame);
    // ReadFramePixels reports failure by an empty vector; throwing sends it down the same log and
    // message path. No effect or worker has begun yet, so the early return owes no End calls.
    if (pixels->empty()) throw std::runtime_error("Could not read the selected frame pixels.");
    DebugLog("Frame.Apply: captured frame=" + std::to_string(frame.width()) + "x" +
             std::to_string(frame.height()) + " image=" + std::to_string(result.width()) + "x" +
             std::to_string(result.height()) + " source=" + std::to_string(source.width()) + "x" +
             std::to_string(source.height()) + " margin=" + std::to_string(margin));
  } catch (const std::exception& e) {
    DebugLogException("Frame.Apply.Capture", e);
    host_.ShowMessage(Failure(e));
    return;
  }

  // The worker captures this pointer and not the tool, so it does not depend on how long the tool
  // lives. The host must still exist when the queued step runs.
  IWorkspaceHost* host = &host_;
  host_.BeginToolEffect(kFrameEffectCode);
  host_.BeginBackgroundWorker();
  plat::StartAnonymousThread([=] {
    try {
      const TFrameOpening o = FindFrameOpening(pixels->data(), frame.width(), frame.height());
      // An opaque centre pixel also ends here: both scans stop on it and Left lands one past
      // Right.
      if (o.Empty())
        throw std::runtime_error("The selected frame has no transparent opening at its center.");
      DebugLog("Frame.Apply: rendering display");
      const gfx::Image framedResult =
          RenderFramedImage(result, frame, o, margin, marginColor, shadow);
      DebugLog("Frame.Apply: rendering source");
      const gfx::Image framedSource =
          RenderFramedImage(source, frame, o, margin, marginColor, shadow);
      // The rect marks where the bare picture sits in the framed one: with left and top borders of
      // 30 and a margin of 10 it starts at (40, 40). It is attached before the pictures are
      // published.
      KeepContentRect(framedResult, FramedContentRect(o, margin, result.width(), result.height()));
      KeepContentRect(framedSource, FramedContentRect(o, margin, source.width(), source.height()));
      DebugLog("Frame.Apply: waiting to publish");
      // The by-reference captures rely on Synchronize returning only after the block has run.
      plat::Synchronize([&] {
        DebugLog("Frame.Apply: publishing");
        if (host->IsBeingDestroyed() || !framedResult || !framedSource) return;
        host->SetResultImage(framedResult);
        host->SetSourcePicture(framedSource);
        if (TImageHistory* history = host->History()) history->Save(framedResult, framedSource);
        if (TCanvasView* view = host->View()) {
          view->RedrawAndSyncBrushFrame();
          view->CalculateBestFitAndCenter();
        }
        host->SourceImageChanged();
        DebugLog("Frame.Apply: complete");
      });
    } catch (const std::exception& e) {
      DebugLogException("Frame.Apply.Worker", e);
      const std::string text = Failure(e);
      plat::Synchronize([&] {
        if (!host->IsBeingDestroyed()) host->ShowMessage(text);
      });
    }
    plat::Queue([host] {
      host->EndToolEffect(kFrameEffectCode);
      host->EndBackgroundWorker();
    });
  });
}

void TFrameApplyTool::AddBrushstrokesFrame(const gfx::Image& atlas, gfx::Color color, int width,
                                           int brushSize) {
  IWorkspaceHost* host = &host_;
  host_.BeginToolEffect(kBrushstrokesFrameEffectCode);
  host_.BeginBackgroundWorker();
  plat::StartAnonymousThread([=] {
    try {
      gfx::Image display, source;
      // The host's pictures are fetched on the main thread, at the time the worker runs and not
      // when the method was called.
      plat::Synchronize([&] {
        display = host->ResultImage();
        source = host->SourcePicture();
      });
      if (display && source && atlas) {
        const TBrushstrokesFrame frame =
            PaintBrushstrokesFrame(display, atlas, color, width, brushSize);
        const gfx::Image framedSource = ComposeOverMat(source, frame);
        // Both pictures must exist before either is set; otherwise the result would have a border
        // that the source lacks.
        if (frame.Framed && framedSource)
          plat::Synchronize([&] {
            if (host->IsBeingDestroyed()) return;
            host->SetResultImage(frame.Framed);
            host->SetSourcePicture(framedSource);
            if (TCanvasView* view = host->View()) {
              view->CalculateBestFitAndCenter();
              view->RedrawAndSyncBrushFrame();
            }
            if (TImageHistory* history = host->History()) history->Save(frame.Framed, framedSource);
            host->EndToolEffect(kBrushstrokesFrameEffectCode);
            host->SourceImageChanged();
          });
      }
    } catch (const std::exception& e) {
      DebugLogException("BrushstrokesFrame", e);
    }
    plat::Queue([host] {
      host->EndToolEffect(kBrushstrokesFrameEffectCode);
      host->EndBackgroundWorker();
    });
  });
}
