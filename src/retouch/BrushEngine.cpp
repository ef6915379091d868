/*
 * Finds the painted part of a mask, runs an effect on source pixels around it and returns a
 * picture the size of the display rectangle. ApplyEffectUnderMask either hands the whole crop to
 * RunEffectOnCrop or marks painted cells, plans tiles with PlanMaskTiles and runs the effect on
 * each tile plus a margin. With a key, finished tiles go to one process-wide cache surface, from
 * which the result is assembled. The display and source rectangles must differ by one fixed
 * offset, as MaskCropRect makes them, and the reach and key should come from one
 * MaskEffectCacheKey call.
 */
#include "retouch/BrushEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// Band heights in cells, tried in turn; the cheapest plan wins.
constexpr int kBandHeights[] = {1, 2, 4, 8, 16, 32, 64};
// Large enough to lose against real distances, yet small enough that adding 16 or 22 to it cannot
// overflow an int.
constexpr int kUnreached = 536870911;

// Holds results for one key at a time: a new key replaces the surface and clears Done. Surface has
// the base's size, and Done has one byte per kMaskCell cell, row by row.
struct TMaskTileCache {
  std::mutex Lock;
  std::string Key;
  std::shared_ptr<gfx::Surface> Surface;
  std::vector<uint8_t> Done;
};
TMaskTileCache& Cache() {
  static TMaskTileCache cache;
  return cache;
}

// Throws instead of returning null, so callers use the result unchecked.
std::shared_ptr<gfx::Surface> NewSurface(int w, int h) {
  auto s = gfx::Surface::MakeRaster(w, h);
  if (!s) throw plat::Exception(plat::Format("Could not create %dx%d surface", w, h));
  return s;
}

// Copies rect r of src (premultiplied BGRA) to (x, y) of dst, replacing its pixels.
void CopyPixels(const gfx::Image& src, const gfx::IRect& r, gfx::Surface& dst, int x, int y) {
  if (r.isEmpty()) return;
  const gfx::Image s = src.asPremulBGRA();
  if (!dst.prepareWrite()) throw plat::Exception("Out of memory");
  for (int row = 0; row < r.height(); ++row)
    std::memcpy(dst.row32(y + row) + x, s.row32(r.top + row) + r.left, size_t(r.width()) * 4);
}

// The same from a surface's pixels, without a snapshot (which would make the next write
// to the cache surface copy it whole).
void CopySurfacePixels(const gfx::Surface& src, const gfx::IRect& r, gfx::Surface& dst, int x,
                       int y) {
  // The early return also keeps a negative width from turning into a huge size_t in the copy.
  if (r.isEmpty()) return;
  const auto* base = static_cast<const uint8_t*>(src.peekPixels());
  if (!dst.prepareWrite()) throw plat::Exception("Out of memory");
  for (int row = 0; row < r.height(); ++row)
    std::memcpy(
        dst.row32(y + row) + x,
        reinterpret_cast<const uint32_t*>(base + size_t(r.top + row) * src.rowBytes()) + r.left,
        size_t(r.width()) * 4);
}

// The result may reach past the picture, so callers intersect it with their clip.
gfx::IRect Grow(const gfx::IRect& r, int d) {
  return {r.left - d, r.top - d, r.right + d, r.bottom + d};
}

}  // namespace

// Each row is scanned inwards from both ends and only up to the first painted pixel, so the inside
// of a stroke is not read. Right and bottom are exclusive: a single painted pixel at (5, 7) gives
// {5, 7, 6, 8}.
gfx::IRect AlphaBoundsInRect(const gfx::Image& image, const gfx::IRect& rect) {
  if (image.isNull()) return {};
  const gfx::IRect r = gfx::IRect::Intersection(rect, image.bounds());
  if (r.isEmpty()) return {};
  const gfx::Image img = image.asPremulBGRA();
  if (img.isNull()) return {};
  int minX = r.right, minY = r.bottom, maxX = -1, maxY = -1;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t* row = img.row32(y);
    int first = -1, last = -1;
    // Alpha is the top byte of the 32-bit pixel, so any value above 0xFFFFFF has an alpha of at
    // least 1.
    for (int x = r.left; x < r.right; ++x)
      if (row[x] > 0xFFFFFFu) {
        first = x;
        break;
      }
    if (first < 0) continue;
    for (int x = r.right - 1; x >= first; --x)
      if (row[x] > 0xFFFFFFu) {
        last = x;
        break;
      }
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    minY = std::min(minY, y);
    maxY = y;
  }
  // Clipped coordinates are not negative, so -1 can only mean that no row had a painted pixel.
  if (maxX < 0) return {};
  return {minX, minY, maxX + 1, maxY + 1};
}

gfx::IRect AlphaBounds(const gfx::Image& image) {
  return image.isNull() ? gfx::IRect() : AlphaBoundsInRect(image, image.bounds());
}

bool MaskCropRect(gfx::ISize base, gfx::ISize source, const gfx::IRect& maskBounds,
                  gfx::IRect& display, gfx::IRect& sourceRect) {
  // Negative when the source is larger than the base: widths 100 and 140 give ox = -20, and
  // display column 0 is then source column 20.
  const int ox = (base.width - source.width) / 2, oy = (base.height - source.height) / 2;
  const gfx::IRect area = gfx::IRect::Intersection(
      gfx::IRect::MakeXYWH(ox, oy, source.width, source.height), gfx::IRect::MakeSize(base));
  const gfx::IRect r0 = gfx::IRect::Intersection(maskBounds, area);
  if (r0.isEmpty() || area.isEmpty()) return false;
  double l = r0.left, t = r0.top, r = r0.right, b = r0.bottom;
  // The margin is 1% of the source plus 4 pixels on each side. For a 1000x800 source, bounds {500,
  // 400, 510, 410} grow to {486, 388, 524, 422}, and widening then gives {441, 341, 569, 469}.
  const double gx = source.width * 0.01 + 4, gy = source.height * 0.01 + 4;
  l = std::max<double>(l - gx, area.left);
  r = std::min<double>(r + gx, area.right);
  t = std::max<double>(t - gy, area.top);
  b = std::min<double>(b + gy, area.bottom);
  // Grows a span to 128 about its centre, then slides it back inside the area. In an area of 0 to
  // 1000, the span 0 to 40 becomes -44 to 84 and then 0 to 128.
  auto widen = [](double& lo, double& hi, double areaLo, double areaHi) {
    if (hi - lo >= 128) return;
    const double g = (128 - (hi - lo)) / 2;
    lo -= g;
    hi += g;
    const double shift = std::max(0.0, areaLo - lo) - std::max(0.0, hi - areaHi);
    lo += shift;
    hi += shift;
  };
  widen(l, r, area.left, area.right);
  widen(t, b, area.top, area.bottom);
  // Still needed after the shift: an area narrower than 128 cannot hold the widened span, which is
  // cut to the area here.
  l = std::max<double>(l, area.left);
  r = std::min<double>(r, area.right);
  t = std::max<double>(t, area.top);
  b = std::min<double>(b, area.bottom);
  // Rounding outwards keeps partly covered pixels, and cannot leave the area because its edges are
  // whole numbers.
  const gfx::IRect out{int(std::floor(l)), int(std::floor(t)), int(std::ceil(r)),
                       int(std::ceil(b))};
  if (out.width() <= 0 || out.height() <= 0) return false;
  display = out;
  sourceRect = {out.left - ox, out.top - oy, out.right - ox, out.bottom - oy};
  return true;
}

uint64_t LutContentHash(const std::vector<uint8_t>& data) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t c : data) h = (h ^ c) * 1099511628211ull;
  return h ^ data.size();
}

std::string MaskEffectCacheKey(int effect, const std::array<int, 5>& p, uint64_t sourceID,
                               const TMaskLutKey& lut, int& reach) {
  // Only these two cases are tiled. Effect 401 with p[4] = 49 gets reach 0 and an empty key, with
  // p[4] = 50 it gets 48.
  reach = ((effect == 401 && p[4] >= 50) || effect == 404) ? 48 : 0;
  if (reach == 0) return {};
  std::string key = plat::Format("%d|%d,%d,%d,%d,%d|%llu", effect, p[0], p[1], p[2], p[3], p[4],
                                 static_cast<unsigned long long>(sourceID));
  // Only effect 404 has the LUT in its key, so changing the LUT leaves cached tiles of 401 valid.
  if (effect == 404)
    key += plat::Format("|%s|%s|%016llx", lut.Name.c_str(), lut.Path.c_str(),
                        static_cast<unsigned long long>(lut.ContentHash));
  return key;
}

TBrushWork BuildBrushWork(const gfx::Image& mask, const gfx::IRect& rect) {
  TBrushWork w;
  if (mask.isNull() || rect.isEmpty()) return w;
  const int cols = (rect.width() + 15) / 16, rows = (rect.height() + 15) / 16;
  std::vector<int> dist(size_t(cols) * size_t(rows), kUnreached);
  const gfx::Image m = mask.asPremulBGRA();
  const gfx::IRect r = gfx::IRect::Intersection(rect, m.bounds());
  bool any = false;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t* row = m.row32(y);
    // Cells are counted from the corner of rect, not of the clipped r, so the grid stays aligned
    // with the crop even where rect extends past the mask.
    int* cells = dist.data() + size_t((y - rect.top) / 16) * size_t(cols);
    for (int x = r.left; x < r.right; ++x)
      if (row[x] > 0xFFFFFFu) {
        cells[(x - rect.left) / 16] = 0;
        any = true;
      }
  }
  if (!any) return w;
  auto at = [&](int c, int rr) -> int& { return dist[size_t(rr) * size_t(cols) + size_t(c)]; };
  // First pass: distances spread right and down from the left and upper neighbours. From a painted
  // cell (0, 0), cell (1, 1) gets 22 and cell (2, 1) gets 22 + 16 = 38.
  for (int rr = 0; rr < rows; ++rr)
    for (int c = 0; c < cols; ++c) {
      int v = at(c, rr);
      if (c > 0) v = std::min(v, at(c - 1, rr) + 16);
      if (rr > 0) {
        v = std::min(v, at(c, rr - 1) + 16);
        if (c > 0) v = std::min(v, at(c - 1, rr - 1) + 22);
        if (c + 1 < cols) v = std::min(v, at(c + 1, rr - 1) + 22);
      }
      at(c, rr) = v;
    }
  // The second pass runs in reverse order over the first one's results; without it, cells to the
  // left of a painted cell in the same row, or above it, would stay too far away.
  for (int rr = rows - 1; rr >= 0; --rr)
    for (int c = cols - 1; c >= 0; --c) {
      int v = at(c, rr);
      if (c + 1 < cols) v = std::min(v, at(c + 1, rr) + 16);
      if (rr + 1 < rows) {
        v = std::min(v, at(c, rr + 1) + 16);
        if (c + 1 < cols) v = std::min(v, at(c + 1, rr + 1) + 22);
        if (c > 0) v = std::min(v, at(c - 1, rr + 1) + 22);
      }
      at(c, rr) = v;
    }
  w.Dist = std::move(dist);
  w.Cols = cols;
  w.Rows = rows;
  return w;
}

// Cell indices count from the base's top left corner, and the last column and row are inclusive. A
// band's column counts as occupied if any of its cells is to do, so tall bands give fewer but
// looser tiles.
std::vector<gfx::IRect> PlanMaskTiles(const std::vector<uint8_t>& todo, int cols, int firstCol,
                                      int firstRow, int lastCol, int lastRow, int bandHeight,
                                      int mergeGap, int reach, const gfx::IRect& clip,
                                      int64_t& cost) {
  std::vector<gfx::IRect> tiles;
  cost = 0;
  for (int bandStart = firstRow; bandStart <= lastRow; bandStart += bandHeight) {
    const int bandEnd = std::min(bandStart + bandHeight - 1, lastRow);
    int runFirst = -1, runLast = -1;
    auto closeRun = [&] {
      const gfx::IRect inner =
          gfx::IRect::Intersection({runFirst * kMaskCell, bandStart * kMaskCell,
                                    (runLast + 1) * kMaskCell, (bandEnd + 1) * kMaskCell},
                                   clip);
      // Reset before the empty check, so that a run lying outside the clip is dropped and the next
      // occupied column starts afresh.
      runFirst = -1;
      if (inner.isEmpty()) return;
      const gfx::IRect outer = gfx::IRect::Intersection(Grow(inner, reach), clip);
      // The fixed 16384 makes many small tiles expensive. With reach 48, one lone cell away from
      // the edges has a 128x128 outer area and costs 16384 + 16384 = 32768.
      cost += int64_t(outer.width()) * outer.height() + 16384;
      tiles.push_back(inner);
    };
    for (int c = firstCol; c <= lastCol; ++c) {
      bool occupied = false;
      for (int r = bandStart; r <= bandEnd && !occupied; ++r)
        occupied = todo[size_t(r) * size_t(cols) + size_t(c)] != 0;
      if (!occupied) continue;
      if (runFirst >= 0 && c - runLast > mergeGap) closeRun();
      if (runFirst < 0) runFirst = c;
      runLast = c;
    }
    if (runFirst >= 0) closeRun();
  }
  return tiles;
}

gfx::Image RunEffectOnCrop(const gfx::Image& base, const gfx::Image& source,
                           const gfx::IRect& display, const gfx::IRect& sourceRect, int effect,
                           const std::array<int, 5>& p, const gfx::Image& mask) {
  const gfx::Image crop = source.asPremulBGRA().makeSubset(sourceRect);
  if (crop.isNull()) throw plat::Exception("The crop lies outside the source picture.");
  auto surface = NewSurface(display.width(), display.height());
  surface->canvas()->drawImage(crop, 0, 0);
  // Clears the three settings on every exit, including a throw from the effect, so they do not
  // leak into the next run. It sets them to empty, not to earlier values, so runs must not be
  // nested.
  struct TRestore {
    ~TRestore() {
      SetKeptPictureOverride(gfx::Image());
      ThreadEffectCropOrigin = {};
      SetBrushWork(TBrushWork());
    }
  } restore;
  SetKeptPictureOverride(base.asPremulBGRA().makeSubset(display));
  ThreadEffectCropOrigin = {sourceRect.left, sourceRect.top};
  if (!mask.isNull()) SetBrushWork(BuildBrushWork(mask, display));
  ProcessEffectOnSurface(crop, *surface, effect, p[0], p[1], p[2], p[3], p[4], false);
  return surface->makeImageSnapshot();
}

gfx::Image ApplyEffectUnderMask(const gfx::Image& base, const gfx::Image& source,
                                const gfx::Image& mask, const gfx::IRect& display,
                                const gfx::IRect& sourceRect, int effect,
                                const std::array<int, 5>& p, int reach, const std::string& key,
                                int64_t& processed) {
  processed = int64_t(display.width()) * display.height();
  // Recovers the source's offset under the base from the two rectangles.
  const int ox = display.left - sourceRect.left, oy = display.top - sourceRect.top;
  const int bw = base.width(), bh = base.height();
  const gfx::IRect clip = gfx::IRect::Intersection(
      gfx::IRect::MakeXYWH(ox, oy, source.width(), source.height()), gfx::IRect::MakeWH(bw, bh));
  const gfx::Image m = mask.isNull() ? gfx::Image() : mask.asPremulBGRA();
  // A mask of another size cannot be read on the base's grid, so it also takes the untiled route.
  // processed already holds the full area here.
  if (reach <= 0 || m.isNull() || m.width() != bw || m.height() != bh)
    return RunEffectOnCrop(base, source, display, sourceRect, effect, p, mask);

  // Painted cells of the display rectangle.
  const int cols = (bw + kMaskCell - 1) / kMaskCell, rows = (bh + kMaskCell - 1) / kMaskCell;
  const int c0 = display.left / kMaskCell, r0 = display.top / kMaskCell;
  const int c1 = (display.right - 1) / kMaskCell, r1 = (display.bottom - 1) / kMaskCell;
  std::vector<uint8_t> painted(size_t(cols) * size_t(rows), 0);
  for (int y = display.top; y < display.bottom; ++y) {
    const uint32_t* row = m.row32(y);
    uint8_t* cells = painted.data() + size_t(y / kMaskCell) * size_t(cols);
    for (int x = display.left; x < display.right; ++x)
      if (row[x] > 0xFFFFFFu) cells[x / kMaskCell] = 1;
  }

  const bool caching = !key.empty();
  // The base size belongs to the key because the cache surface and the Done grid are laid out for
  // it.
  const std::string extKey = caching ? plat::Format("%s|%dx%d", key.c_str(), bw, bh) : "";
  std::shared_ptr<gfx::Surface> cacheSurface;
  std::vector<uint8_t> todo = painted;
  if (caching) {
    TMaskTileCache& cache = Cache();
    // The lock is released before the effects run. The shared pointer taken here keeps the surface
    // alive if the cache is cleared or given a new key meanwhile.
    std::lock_guard<std::mutex> g(cache.Lock);
    if (cache.Key != extKey || !cache.Surface) {
      cache.Key = extKey;
      cache.Surface = NewSurface(bw, bh);
      cache.Done.assign(size_t(cols) * size_t(rows), 0);
    }
    cacheSurface = cache.Surface;
    for (size_t i = 0; i < todo.size(); ++i)
      if (cache.Done[i]) todo[i] = 0;
  }

  // For reach 48 this is 4: occupied columns 3 and 7 join, since their 48-pixel margins would
  // meet, while 3 and 8 stay apart.
  const int gap = (2 * reach) / kMaskCell + 1;
  std::vector<gfx::IRect> plan;
  int64_t best = 0;
  bool havePlan = false;
  for (int band : kBandHeights) {
    int64_t cost = 0;
    std::vector<gfx::IRect> tiles =
        PlanMaskTiles(todo, cols, c0, r0, c1, r1, band, gap, reach, clip, cost);
    if (!havePlan || cost < best) {
      best = cost;
      plan = std::move(tiles);
      havePlan = true;
    }
  }
  // Without a cache, tiling must save over 15% to be used. A 640x512 display has a limit of
  // 278528, so eight lone-cell tiles at 32768 stay tiled and nine do not. With a cache, tiles are
  // kept regardless, since they serve later strokes.
  if (!caching && best >= int64_t(display.width()) * display.height() * 85 / 100)
    return RunEffectOnCrop(base, source, display, sourceRect, effect, p, mask);

  auto out = NewSurface(display.width(), display.height());
  // Unpainted cells keep these source pixels, as only tiles or painted cells are copied over them.
  CopyPixels(source, sourceRect, *out, 0, 0);
  processed = 0;
  const std::array<int, 5> values = p;
  for (const gfx::IRect& inner : plan) {
    // The effect sees reach extra pixels around the tile, and only the inner part is kept, because
    // pixels near the outer edge lack their real neighbours.
    const gfx::IRect outer = gfx::IRect::Intersection(Grow(inner, reach), clip);
    const gfx::IRect outerSrc{outer.left - ox, outer.top - oy, outer.right - ox, outer.bottom - oy};
    // No mask is passed, so the tile does not depend on the current stroke and can be reused for
    // later ones.
    const gfx::Image tile = RunEffectOnCrop(base, source, outer, outerSrc, effect, values, {});
    processed += int64_t(outer.width()) * outer.height();
    if (caching) {
      // The whole inner rectangle is stored, even beyond the display, because a cell marked done
      // must be complete for later crops.
      CopyPixels(tile, inner.makeOffset(-outer.left, -outer.top), *cacheSurface, inner.left,
                 inner.top);
    } else {
      const gfx::IRect part = gfx::IRect::Intersection(inner, display);
      CopyPixels(tile, part.makeOffset(-outer.left, -outer.top), *out, part.left - display.left,
                 part.top - display.top);
    }
  }

  if (caching) {
    const gfx::IRect area = gfx::IRect::Intersection(display, clip);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        // Covers cells from earlier calls as well as new ones; if all were done, the plan was
        // empty and processed stays 0.
        if (!painted[size_t(r) * size_t(cols) + size_t(c)]) continue;
        const gfx::IRect cell = gfx::IRect::Intersection(
            gfx::IRect::MakeXYWH(c * kMaskCell, r * kMaskCell, kMaskCell, kMaskCell), area);
        CopySurfacePixels(*cacheSurface, cell, *out, cell.left - display.left,
                          cell.top - display.top);
      }
    TMaskTileCache& cache = Cache();
    std::lock_guard<std::mutex> g(cache.Lock);
    // Cells are marked only after all tiles succeeded, so a throw leaves them to be computed
    // again. If the cache changed hands meanwhile, nothing is marked. Unpainted cells inside
    // joined tiles stay unmarked too.
    if (cache.Key == extKey && cache.Surface == cacheSurface)
      for (size_t i = 0; i < painted.size(); ++i)
        if (painted[i]) cache.Done[i] = 1;
  }
  return out->makeImageSnapshot();
}

// Both pictures are aligned at their top left corners, so the mask must already be cropped to the
// image's area.
gfx::Image MaskImageByAlpha(const gfx::Image& image, const gfx::Image& mask) {
  auto s = NewSurface(image.width(), image.height());
  gfx::Canvas* c = s->canvas();
  c->drawImage(image, 0, 0);
  gfx::Paint p;
  p.setBlendMode(gfx::BlendMode::DstIn);
  c->drawImage(mask, 0, 0, gfx::SamplingOptions(), &p);
  return s->makeImageSnapshot();
}

// The result has the base's size, so parts of the image outside it are cut off.
gfx::Image CompositeOver(const gfx::Image& base, const gfx::Image& image, int x, int y,
                         float opacity) {
  auto s = NewSurface(base.width(), base.height());
  gfx::Canvas* c = s->canvas();
  c->drawImage(base, 0, 0);
  gfx::Paint p;
  p.setAlphaf(opacity);
  c->drawImage(image, float(x), float(y), gfx::SamplingOptions(), &p);
  return s->makeImageSnapshot();
}

// A call still running keeps its own surface, but finds the key changed and marks no cells in the
// emptied cache.
void ClearMaskTileCache() {
  TMaskTileCache& cache = Cache();
  std::lock_guard<std::mutex> g(cache.Lock);
  cache.Key.clear();
  cache.Surface.reset();
  cache.Done.clear();
}

int MaskTileCacheDoneCells() {
  TMaskTileCache& cache = Cache();
  std::lock_guard<std::mutex> g(cache.Lock);
  return int(std::count(cache.Done.begin(), cache.Done.end(), uint8_t(1)));
}
