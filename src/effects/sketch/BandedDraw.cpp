/*
 * Sorts shape numbers into horizontal bands and draws the bands in parallel straight into the
 * caller's pixels. Add files a number under each band its rows touch, and Draw gives each band
 * with shapes a canvas over its own rows, so no two workers write the same row. A shape crossing a
 * band edge is drawn once per band, clipped to it. Draw leaves the lists filled, so Clear has to
 * precede a new set of shapes.
 */
#include "effects/sketch/BandedDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace sketch {

TBandedDraw::TBandedDraw(uint32_t* pixels, int w, int h, ptrdiff_t stride, int bandRows)
    : Pixels(pixels), W(w), H(h), Stride(stride), BandRows(std::max(1, bandRows)) {
  // Rounds up: 130 rows in bands of 64 give three bands, the last of two rows.
  Lists.resize(h > 0 ? (h + BandRows - 1) / BandRows : 0);
}

void TBandedDraw::Add(int index, float top, float bottom) {
  if (Lists.empty() || !(bottom >= top)) return;  // also drops NaN extents
  if (bottom < 0.0f || top >= static_cast<float>(H)) return;
  const int b0 = std::max(0, static_cast<int>(std::floor(top)) / BandRows);
  // A bottom at or below the last row edge is cut to H, which can divide to one band too many (128
  // / 64 = 2 with bands 0 and 1), hence the second limit.
  const int b1 = std::min(Bands() - 1, static_cast<int>(std::min(bottom, float(H))) / BandRows);
  for (int b = b0; b <= b1; ++b) Lists[b].push_back(index);
}

void TBandedDraw::Clear() {
  for (auto& l : Lists) l.clear();
}

void TBandedDraw::Draw(const TDrawFn& draw, const TBetweenFn& between) const {
  const int total = Bands();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  int callerSaw = 0;  // written by the calling thread only
  // The bands with the most shapes first, so that no long band is left to the end.
  std::vector<int> order(static_cast<size_t>(total));
  for (int b = 0; b < total; ++b) order[static_cast<size_t>(b)] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return Lists[a].size() > Lists[b].size(); });
  plat::ParallelFor(0, total, [&](int k) {
    if (stop.load(std::memory_order_relaxed)) return;
    const int b = order[static_cast<size_t>(k)];
    const std::vector<int>& list = Lists[b];
    if (!list.empty()) {
      const int y0 = b * BandRows, rows = std::min(BandRows, H - y0);
      auto surface = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(W, rows),
                                                    Pixels + ptrdiff_t(y0) * Stride,
                                                    static_cast<size_t>(Stride) * 4);
      if (!surface) throw plat::EOutOfMemory("Out of memory");
      gfx::Canvas& canvas = *surface->canvas();
      // Shapes keep picture coordinates; the shift puts row y0 at the top of the band's surface.
      canvas.translate(0.0f, -static_cast<float>(y0));
      for (int index : list) draw(canvas, index);
    }
    // Counts empty bands as well, so that done reaches total.
    const int d = done.fetch_add(1) + 1;
    if (between && std::this_thread::get_id() == caller) {
      try {
        between(d, total);
        callerSaw = d;
      } catch (...) {
        stop.store(true);
        throw;
      }
    }
  });
  // The other workers may have drawn every band after the caller's last one: the
  // finished draw is still reported once.
  if (between && callerSaw < total) between(total, total);
}

}  // namespace sketch
