/*
 * Turns a missing picture, a failed pixel read or a surface without a canvas into an EInOutError
 * before an effect goes on with it.
 */
#include "core/EffectPixels.h"

#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

void RequireEffectSource(const gfx::Image& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    throw plat::EInOutError("The picture to process is missing.");
}

std::vector<uint32_t> ReadEffectPixels(const gfx::Image& image, gfx::AlphaType alpha) {
  RequireEffectSource(image);
  const int w = image.width(), h = image.height();
  // Multiplied as size_t, since the product could overflow int. Rows are packed at 4 bytes a
  // pixel.
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h, alpha), px.data(), size_t(w) * 4))
    throw plat::EInOutError("The pixels of the picture could not be read.");
  return px;
}

void RequireEffectTarget(gfx::Surface& dst) {
  if (dst.canvas() == nullptr) throw plat::EInOutError("The result picture could not be drawn.");
}
