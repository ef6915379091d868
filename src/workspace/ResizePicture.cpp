/*
 * Scales a picture to an exact pixel size and returns a new image, or an empty one on bad input,
 * failed allocation or a stop request. Large reductions start from a smaller mip level, and the
 * rest is resampled in horizontal bands, between which progress is reported and stop is asked.
 */
#include "workspace/ResizePicture.h"

#include <algorithm>
#include <memory>

#include "platform/gfx/Mipmap.h"
#include "platform/gfx/Resample.h"
#include "platform/gfx/Surface.h"

gfx::Image ResizePicture(const gfx::Image& picture, int width, int height, TUpscaleMethod method,
                         const std::function<void(int)>& progress,
                         const std::function<bool()>& stop) {
  if (!picture || width <= 0 || height <= 0) return {};
  const gfx::Image src = picture.asPremulBGRA();
  if (!src) return {};
  gfx::px::ConstView view(static_cast<const uint8_t*>(src.pixels()), src.width(), src.height(),
                          ptrdiff_t(src.rowBytes()));
  // Point-sampling filters alias when reducing: begin at the smallest mip level that
  // is still at least the new size.
  std::shared_ptr<const gfx::MipChain> chain;
  if (width * 2 <= src.width() && height * 2 <= src.height()) {
    chain = gfx::MipChainOf(src);
    if (chain)
      for (const gfx::MipLevel& level : chain->levels) {
        // Relies on levels running from large to small. Reducing 4000 x 3000 to 900 x 675 passes
        // 2000 x 1500, settles on 1000 x 750 and breaks at 500 x 375.
        if (level.width < width || level.height < height) break;
        view = level.view();
      }
  }
  auto surface = gfx::Surface::MakeRaster(width, height);
  if (!surface) return {};
  const gfx::PixelMap map = surface->pixelMap();
  if (!map.addr) return {};
  const gfx::px::ResampleFilter filter = method == TUpscaleMethod::umSmooth
                                             ? gfx::px::ResampleFilter::Mitchell
                                             : gfx::px::ResampleFilter::Keys;
  // Source rows per new row, kept fractional so that bands meet exactly: 750 / 675 = 1.11, so the
  // second band starts at source row 568.9.
  const double scaleY = double(view.height) / height;
  constexpr int kBand = 512;
  if (progress) progress(0);
  for (int y0 = 0; y0 < height; y0 += kBand) {
    if (stop && stop()) return {};
    const int rows = std::min(kBand, height - y0);
    gfx::px::View band{static_cast<uint8_t*>(map.addr) + size_t(y0) * map.rowBytes, width, rows,
                       ptrdiff_t(map.rowBytes), 4};
    gfx::px::ResampleRect(view, 0, y0 * scaleY, view.width, rows * scaleY, band, filter);
    if (progress) progress(int(int64_t(y0 + rows) * 100 / height));
  }
  // Catches a stop that arrived during the last band.
  if (stop && stop()) return {};
  return surface->makeImageSnapshot();
}
