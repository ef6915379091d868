// The kept picture: line effects draw their strokes over the picture shown before.
#include <mutex>

#include "core/IEffectHost.h"
#include "core/U_EffectOptions.h"
#include "core/U_EffectThreadState.h"
#include "core/U_PixelBlend.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {
std::mutex gOverrideLock;
gfx::Image gKeptPictureOverride;
}  // namespace

// A null image removes the override, since KeptPictureFor then falls back to the displayed
// picture.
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

// With crop set, rect is first clipped to the picture; a rect wholly outside gives a null image.
// Without crop the picture comes back whole.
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
  // Copied on the calling thread, because the lambda below runs on the main thread.
  const gfx::IRect rect = ThreadPreviewRect;
  gfx::Image kept;
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    if (!host || host->EraseBackground()) return;
    // For a preview this adds the need for a displayed picture, even when an override is set.
    if (preview && !PreviewKeepsPicture(preview)) return;
    kept = KeptPictureOverride();
    // The override is used whole; the crop applies to the displayed picture, and there only for a
    // preview.
    if (kept.isNull()) kept = DisplayedImageCrop(preview, rect);
  });
  return kept;
}

void MultiplyKeptPicture(const gfx::Image& kept, gfx::Surface& dst) {
  if (kept.isNull()) return;
  gfx::Image result = dst.makeImageSnapshot().asPremulBGRA();
  gfx::Image base = kept.asPremulBGRA();
  gfx::PixelMap pm = dst.pixelMap();
  if (result.isNull() || base.isNull() || pm.isEmpty() ||
      pm.info.colorType != gfx::ColorType::BGRA_8888)
    return;
  // White, the kept picture over it, then the result with the multiply blend.
  const int w = dst.width(), h = dst.height();
  plat::ParallelFor(0, h, [&](int y) {
    uint32_t* out = pm.row32(y);
    const uint32_t* res = result.row32(y);
    const uint32_t* k = y < base.height() ? base.row32(y) : nullptr;
    for (int x = 0; x < w; ++x) {
      // Beyond the kept picture's edges the result is multiplied with plain white. As d is always
      // opaque, a transparent result pixel leaves d unchanged, and an opaque 128 over a kept 200
      // gives about 100.
      gfx::PMColor d = gfx::PackPM(255, 255, 255, 255);
      if (k && x < base.width()) d = PixelSrcOver(k[x], d);
      out[x] = PixelMultiply(res[x], d);
    }
  });
  dst.flush();
}
