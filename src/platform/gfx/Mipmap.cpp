#include "platform/gfx/Mipmap.h"

#include <algorithm>
#include <cmath>

#include "platform/Parallel.h"
#include "platform/gfx/Image.h"

namespace gfx {

void HalvePlane(const px::ConstView& src, MipLevel* dst) {
  const int w = std::max(1, src.width / 2), h = std::max(1, src.height / 2);
  dst->width = w;
  dst->height = h;
  dst->pixels.resize(size_t(w) * h * 4);
  plat::ParallelFor(0, (h + 31) / 32, [&](int t) {
    const int y1 = std::min(h, (t + 1) * 32);
    for (int y = t * 32; y < y1; ++y) {
      const uint8_t* r0 = src.row(std::min(2 * y, src.height - 1));
      const uint8_t* r1 = src.row(std::min(2 * y + 1, src.height - 1));
      uint8_t* o = dst->pixels.data() + size_t(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        const int x0 = std::min(2 * x, src.width - 1) * 4;
        const int x1 = std::min(2 * x + 1, src.width - 1) * 4;
        for (int c = 0; c < 4; ++c)
          o[x * 4 + c] = uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) >> 2);
      }
    }
  });
}

std::shared_ptr<const MipChain> MipChainOf(const Image& image) {
  if (!image || image.colorType() != ColorType::BGRA_8888) return nullptr;
  auto p = image.cached(Image::CacheSlot::MipChain, [&]() -> std::shared_ptr<const void> {
    try {
      auto chain = std::make_shared<MipChain>();
      px::ConstView v(image.row(0), image.width(), image.height(), ptrdiff_t(image.rowBytes()));
      while (v.width > 1 || v.height > 1) {
        MipLevel l;
        HalvePlane(v, &l);
        chain->levels.push_back(std::move(l));
        v = chain->levels.back().view();
      }
      return chain;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  });
  return std::static_pointer_cast<const MipChain>(p);
}

int MipLevelFor(double scale, int levelCount, float* frac) {
  if (frac) *frac = 0;
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  if (scale >= 1) return 0;
  const double l = -std::log2(scale);
  const int maxLevel = levelCount - 1;
  if (frac) {
    const int lo = std::min(int(std::floor(l)), maxLevel);
    if (lo < maxLevel) *frac = float(l - std::floor(l));
    return lo;
  }
  return std::min(int(std::floor(l + 0.5)), maxLevel);
}

}  // namespace gfx
