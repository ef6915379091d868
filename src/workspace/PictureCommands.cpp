/*
 * Runs three commands that replace the result picture through the host, then redraw the view if
 * there is one. Swapping and clearing finish within the call. Enhancing computes on a worker and
 * queues a closing step that touches the host only if this object still exists.
 */
#include "workspace/PictureCommands.h"

#include <vector>

#include "effects/photolab/AutoEnhance.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace {

// Adding 127 rounds to nearest, and no channel can exceed alpha: 255 at alpha 128 gives 128.
uint32_t Premultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
         mul(argb & 0xFF);
}

gfx::Image FilledImage(int w, int h, uint32_t argb) {
  // The sizes are widened before multiplying, so the pixel count is not computed in int.
  std::vector<uint32_t> pixels(size_t(w) * size_t(h), Premultiplied(argb));
  return gfx::Image::MakeCopyBGRA(w, h, pixels.data(), size_t(w) * 4);
}

}  // namespace

TPictureCommands::TPictureCommands(IWorkspaceHost& host)
    : host_(host), alive_(std::make_shared<TPictureCommands*>(this)) {}

// Queued steps share this pointer and find it null afterwards. No lock guards it, so the
// destructor must run on the same thread as those steps.
TPictureCommands::~TPictureCommands() { *alive_ = nullptr; }

void TPictureCommands::SwapMIClick() {
  const gfx::Image result = host_.ResultImage();
  const gfx::Image source = host_.SourcePicture();
  // A running effect writes the result it was started on.
  if (!result || !source || host_.IsEffectRunning()) return;
  // Both pictures were read before either is set, otherwise the second assignment would hand the
  // source back to itself.
  host_.SetResultImage(source);
  host_.SetSourcePicture(result);
  if (TCanvasView* view = host_.View()) view->RedrawAndSyncBrushFrame();
  host_.SourceImageChanged();
}

void TPictureCommands::LabelEnhanceClick() {
  const gfx::Image source = host_.SourcePicture();
  if (!source || !host_.ResultImage()) {
    host_.ShowMessage("no image loaded");
    return;
  }
  if (host_.IsEffectRunning()) {
    host_.ShowMessage("effect running");
    return;
  }
  // The hidden panel label is disabled meanwhile, so a second request waits too.
  if (enhancing_) return;
  enhancing_ = true;
  host_.SetBusyCursor(true);
  std::shared_ptr<TPictureCommands*> alive = alive_;
  plat::StartAnonymousThread([alive, source] {
    gfx::Image enhanced;
    try {
      enhanced = AutoEnhanceImage(source);
    } catch (...) {
      // A failed enhancement yields the unchanged source, which still becomes the result and a
      // history step.
      enhanced = source;
    }
    plat::Queue([alive, source, enhanced] {
      TPictureCommands* self = *alive;
      if (!self) return;
      IWorkspaceHost& host = self->host_;
      // The flag and the busy cursor are reset even when the host is being destroyed; only the
      // picture work is skipped.
      self->enhancing_ = false;
      if (!host.IsBeingDestroyed()) {
        host.SetResultImage(enhanced);
        if (TCanvasView* view = host.View()) view->RedrawAndSyncBrushFrame();
        if (TImageHistory* history = host.History()) history->Save(enhanced, host.SourcePicture());
      }
      host.SetBusyCursor(false);
    });
  });
}

void TPictureCommands::ClearCanvasClick() {
  host_.CloseMainMenu();
  const gfx::Image source = host_.SourcePicture();
  if (!source || host_.IsBackgroundWorkRunning()) return;
  uint32_t colour = 0xFFFFFFFF;
  // Declining the choice leaves everything as it was.
  if (!host_.ChooseCanvasColor(colour)) return;
  const gfx::Image cleared = FilledImage(source.width(), source.height(), colour);
  if (!cleared) return;
  host_.SetResultImage(cleared);
  if (TCanvasView* view = host_.View()) {
    // The old result may have had another size than the source, so the paint box is resized before
    // the redraw.
    view->UpdatePaintBoxSize();
    view->RedrawAndSyncBrushFrame();
  }
  if (TImageHistory* history = host_.History()) history->Save(cleared, source);
  host_.RequestEffectPreview();
}
