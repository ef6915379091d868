// The kept picture: line effects draw their strokes over the picture shown before.
#include <mutex>

#include "core/EffectOptions.h"
#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {
std::mutex gOverrideLock;
// A null image means no override; setting one makes KeptPictureFor use the displayed picture
// again.
gfx::Image gKeptPictureOverride;
}  // namespace

void SetKeptPictureOverride(const gfx::Image& image) {
  std::lock_guard<std::mutex> g(gOverrideLock);
  gKeptPictureOverride = image;
}

gfx::Image KeptPictureOverride() {
  std::lock_guard<std::mutex> g(gOverrideLock);
  return gKeptPictureOverride;
}

bool PreviewKeepsPicture(bool preview) {
  IEffectHost* host = EffectHost();
  return preview && host && !host->EraseBackground() && !host->DisplayedImage().isNull();
}

// Without crop, rect is ignored. With it, rect is cut to the picture first: 100 columns from 0
// over a picture 80 wide give 80, and a rect wholly outside gives a null image.
gfx::Image DisplayedImageCrop(bool crop, const gfx::IRect& rect) {
  IEffectHost* host = EffectHost();
  if (!host) return {};
  gfx::Image image = host->DisplayedImage();
  if (!crop || image.isNull()) return image;
  gfx::IRect r = gfx::IRect::Intersection(rect, image.bounds());
  if (r.isEmpty()) return {};
  // Drawn over transparent, the part is a plain copy of its premultiplied pixels.
  gfx::Image part = image.asPremulBGRA().makeSubset(r);
  return part.isNull() ? part : part.makeCopy();
}

gfx::Image KeptPictureFor(int code, bool preview) {
  if (!KeepsPicture(code)) return {};
  // Copied before the hand-over, so the lambda uses the value the calling thread saw.
  const gfx::IRect rect = ThreadPreviewRect;
  gfx::Image kept;
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    if (!host || host->EraseBackground()) return;
    if (preview && !PreviewKeepsPicture(preview)) return;
    kept = KeptPictureOverride();
    // The override wins and is not cropped; otherwise a preview takes its rect and a full run the
    // whole picture.
    if (kept.isNull()) kept = DisplayedImageCrop(preview, rect);
  });
  return kept;
}

void MultiplyKeptPicture(const gfx::Image& kept, gfx::Surface& dst) {
  if (kept.isNull()) return;
  // Taken before the clear, which wipes the strokes from dst. Multiplying then leaves the kept
  // picture as it is under white and darkens it elsewhere: 0.5 over 0.5 gives 0.25.
  gfx::Image result = dst.makeImageSnapshot();
  if (result.isNull()) return;
  gfx::Canvas* canvas = dst.canvas();
  canvas->clear(gfx::kColorWhite);
  canvas->drawImage(kept, 0, 0);
  gfx::Paint multiply;
  multiply.setBlendMode(gfx::BlendMode::Multiply);
  canvas->drawImage(result, 0, 0, gfx::SamplingOptions(), &multiply);
  dst.flush();
}
