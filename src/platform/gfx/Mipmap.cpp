/*
 * Builds chains of successively halved images and picks the level that suits a draw's scale.
 * MipChainOf checks the request, fetches the store kept in the image's cache and, under that
 * store's lock, returns a kept chain or has BuildChain make one through HalvePlane. MipLevelFor is
 * independent of the store and works from the scale and level count alone.
 */
#include "platform/gfx/Mipmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "platform/Parallel.h"
#include "platform/gfx/Image.h"

namespace gfx {

void HalvePlane(const px::ConstView& src, MipLevel* dst) {
  const int w = std::max(1, src.width / 2), h = std::max(1, src.height / 2);
  dst->width = w;
  dst->height = h;
  dst->pixels.resize(size_t(w) * h * 4);
  // Rows are split into bands of 32, and each task writes only its own rows, so no lock is needed.
  // For h = 70 there are 3 bands, the last covering rows 64 to 69.
  plat::ParallelFor(0, (h + 31) / 32, [&](int t) {
    const int y1 = std::min(h, (t + 1) * 32);
    for (int y = t * 32; y < y1; ++y) {
      // The clamps matter only for a side of 1, where both samples fall on the same pixel. A width
      // of 5 gives 2 output pixels that read columns 0 to 3.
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

namespace {

constexpr size_t kKeptSubsetChains = 4;

std::atomic<uint64_t> gChainsBuilt{0};

std::shared_ptr<const MipChain> BuildChain(px::ConstView v) {
  try {
    auto chain = std::make_shared<MipChain>();
    // Runs until both sides are 1: 5 x 3 gives 2 x 1, then 1 x 1. A 1 x 1 source yields a valid
    // chain with no levels.
    while (v.width > 1 || v.height > 1) {
      MipLevel l;
      HalvePlane(v, &l);
      chain->levels.push_back(std::move(l));
      // The view must be taken from the stored level, since l has been moved from.
      v = chain->levels.back().view();
    }
    gChainsBuilt.fetch_add(1, std::memory_order_relaxed);
    return chain;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The chains of an image, kept in its cache: the whole image's, and those of the
// last few sub-rectangles asked for (strict source rectangles), newest last.
struct MipStore {
  std::mutex lock;
  std::shared_ptr<const MipChain> whole;
  struct Part {
    IRect rect;
    std::shared_ptr<const MipChain> chain;
  };
  std::vector<Part> parts;
};

std::shared_ptr<MipStore> StoreOf(const Image& image) {
  auto p = image.cached(Image::CacheSlot::MipChain, []() -> std::shared_ptr<const void> {
    // The store is created non-const, which is what makes casting away the cache's const below
    // legal.
    return std::shared_ptr<MipStore>(new (std::nothrow) MipStore);
  });
  return std::const_pointer_cast<MipStore>(std::static_pointer_cast<const MipStore>(p));
}

px::ConstView ViewOf(const Image& image, const IRect& r) {
  return px::ConstView(image.row(r.top) + size_t(r.left) * 4, r.width(), r.height(),
                       ptrdiff_t(image.rowBytes()));
}

}  // namespace

std::shared_ptr<const MipChain> MipChainOf(const Image& image) {
  return MipChainOf(image, image.bounds());
}

std::shared_ptr<const MipChain> MipChainOf(const Image& image, const IRect& subset) {
  if (!image || image.colorType() != ColorType::BGRA_8888 || subset.isEmpty() ||
      !image.bounds().contains(subset))
    return nullptr;
  const std::shared_ptr<MipStore> store = StoreOf(image);
  if (!store) return nullptr;
  // Held while building too, so a second thread asking for the same chain waits and then finds it.
  std::lock_guard<std::mutex> g(store->lock);
  if (subset == image.bounds()) {
    // A failed build leaves whole null, so the next call tries again.
    if (!store->whole) store->whole = BuildChain(ViewOf(image, subset));
    return store->whole;
  }
  auto& parts = store->parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].rect != subset) continue;
    // A hit moves to the back, which keeps the least recently used part at the front for eviction.
    // Callers share ownership, so an evicted chain lives on while it is in use.
    MipStore::Part hit = std::move(parts[i]);
    parts.erase(parts.begin() + ptrdiff_t(i));
    parts.push_back(std::move(hit));
    return parts.back().chain;
  }
  auto chain = BuildChain(ViewOf(image, subset));
  if (!chain) return nullptr;
  if (parts.size() >= kKeptSubsetChains) parts.erase(parts.begin());
  parts.push_back({subset, chain});
  return chain;
}

uint64_t MipChainsBuilt() { return gChainsBuilt.load(std::memory_order_relaxed); }

int MipLevelFor(double scale, int levelCount, float* frac) {
  if (frac) *frac = 0;
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  if (scale >= 1) return 0;
  const double l = -std::log2(scale);
  const int maxLevel = levelCount - 1;
  // With frac the level is rounded down and the rest reported; without it the nearest level is
  // taken. A scale of 0.3 gives l = 1.74: level 1 with frac 0.74, or level 2. On the last level
  // frac stays 0, as there is no next level to mix in.
  if (frac) {
    const int lo = std::min(int(std::floor(l)), maxLevel);
    if (lo < maxLevel) *frac = float(l - std::floor(l));
    return lo;
  }
  return std::min(int(std::floor(l + 0.5)), maxLevel);
}

}  // namespace gfx
