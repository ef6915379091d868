/*
 * Filters pictures strip by strip on several threads, remembers content rectangles, copies engine
 * pixels into surfaces and cuts brush sheets into tiles. Work that writes pixels first checks the
 * target's format: a matching surface is written in place, another goes through a temporary buffer
 * and writePixels. The strip code gives each worker its own surface and its own rows of the
 * target, so the workers need no lock between them.
 */
#include "core/SharedRaster.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/ContentRectCache.h"
#include "core/EffectProgress.h"
#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kStripRows = 128;
// Rows of the neighbours above and below that a strip renders.
constexpr int kStripHalo = 32;

}  // namespace

// A null img leaves dst as it is. The strips cover just the area that img and dst share.
void FilterInStrips(const gfx::Image& img, gfx::Surface& dst, const TMakeImageFilter& makeFilter,
                    int p0, int p1) {
  if (img.isNull()) return;
  gfx::PixelMap pm = dst.pixelMap();
  if (pm.isEmpty() || pm.info.colorType != gfx::ColorType::BGRA_8888 ||
      pm.info.alphaType == gfx::AlphaType::Unpremul) {
    // One draw, made on a premultiplied BGRA surface (the canvas draws into no other)
    // and converted into dst's format.
    auto whole = gfx::Surface::MakeRaster(dst.width(), dst.height());
    if (!whole) throw plat::EOutOfMemory("Out of memory");
    gfx::Paint paint;
    paint.setImageFilter(makeFilter());
    gfx::DrawImageFiltered(*whole->canvas(), img, 0, 0, gfx::SamplingOptions::Nearest(), paint);
    dst.writePixels(whole->pixelMap(), 0, 0);
    dst.flush();
    return;
  }
  const int w = std::min(img.width(), dst.width());
  const int h = std::min(img.height(), dst.height());
  const int strips = (h + kStripRows - 1) / kStripRows;
  int group = strips;
  // With progress wanted, strips run in groups worth about one step each: 100 strips over a span
  // of 50 make groups of 2. Fewer strips than steps give groups of 1. Without progress all strips
  // form one group.
  if (p0 < p1) group = std::max(1, strips / (p1 - p0));
  for (int start = 0; start < strips; start += group) {
    const int end = std::min(start + group, strips);
    // A worker records a failed allocation here, and the exception is thrown on the calling thread
    // once its group has finished.
    std::atomic<bool> failed{false};
    plat::ParallelFor(start, end, [&](int k) {
      WaitWhilePaused();
      const int y0 = k * kStripRows;
      const int rows = std::min(kStripRows, h - y0);
      // The strip is rendered with extra rows around it, cut at the picture's edges. For a height
      // of 300, strip 2 has y0 = 256 and rows = 44, and renders rows 224 to 299.
      const int top = std::max(0, y0 - kStripHalo);
      const int bottom = std::min(img.height(), y0 + rows + kStripHalo);
      auto strip = gfx::Surface::MakeRaster(
          gfx::ImageInfo::MakeBGRA(img.width(), bottom - top, pm.info.alphaType));
      if (!strip) {
        failed.store(true);
        return;
      }
      gfx::Paint paint;
      paint.setImageFilter(makeFilter());
      // Shifting the picture up by top puts its row top on row 0 of the strip.
      gfx::DrawImageFiltered(*strip->canvas(), img, 0, float(-top), gfx::SamplingOptions::Nearest(),
                             paint);
      strip->flush();
      gfx::Image shot = strip->makeImageSnapshot();
      // Copies the strip's own rows and skips the extra ones: in the example above, reading starts
      // at strip row 256 - 224 = 32.
      for (int r = 0; r < rows; ++r)
        std::memcpy(pm.row(y0 + r), shot.row(y0 - top + r), size_t(w) * 4);
    });
    if (failed.load()) throw plat::EOutOfMemory("Out of memory");
    // Reported between groups from the calling thread, and never below 1.
    if (p0 < p1) SafeUpdateProgress(std::max(1, p0 + (p1 - p0) * end / strips));
  }
  dst.flush();
}

void BlurInStrips(const gfx::Image& img, gfx::Surface& dst, float sigma, int p1) {
  FilterInStrips(
      img, dst, [sigma] { return gfx::MakeBlurImageFilter(sigma, sigma, gfx::TileMode::Clamp); }, 0,
      p1);
}

void KeepContentRect(const gfx::Image& image, const gfx::IRect& rect) {
  if (image.isNull()) return;
  ContentRectCache().Keep(image.uniqueID(), rect);
}

// The key is the picture's unique ID, so a rectangle belongs to that very image and not to another
// with equal pixels.
gfx::IRect KeptContentRect(const gfx::Image& image) {
  if (image.isNull()) return {};
  if (auto r = ContentRectCache().Lookup(image.uniqueID())) return *r;
  return image.bounds();
}

void BlitRgbWithAlpha(const TOPImage& img, const uint8_t* mask, int w, int h, gfx::Surface& dst) {
  // Sizes that do not fit return before the clear, so dst keeps its old content.
  if (w <= 0 || h <= 0 || img.W < w || img.H < h) return;
  auto convertRow = [&](int y, uint8_t* out) {
    const uint8_t* in = img.Row(y);
    const uint8_t* m = mask ? mask + size_t(y) * w : nullptr;
    for (int x = 0; x < w; ++x) {
      const unsigned a = m ? m[x] : 255;
      // Multiplying by alpha makes the colours premultiplied, and the division rounds down: 200
      // with mask 128 gives 25600 / 255 = 100.
      out[x * 4 + 0] = uint8_t(in[x * 3 + 0] * a / 255);
      out[x * 4 + 1] = uint8_t(in[x * 3 + 1] * a / 255);
      out[x * 4 + 2] = uint8_t(in[x * 3 + 2] * a / 255);
      out[x * 4 + 3] = uint8_t(a);
    }
  };
  // Drawn with nearest sampling at (0, 0) over the cleared surface: a plain copy, made
  // straight into the surface when it has the rows' format.
  dst.clear(gfx::kColorTransparent);
  const gfx::PixelMap pm = dst.pixelMap();
  // Besides the format, the surface must be at least w x h, because convertRow writes full rows
  // without clipping.
  if (!pm.isEmpty() && pm.info.colorType == gfx::ColorType::BGRA_8888 &&
      pm.info.alphaType == gfx::AlphaType::Premul && pm.width() >= w && pm.height() >= h) {
    for (int y = 0; y < h; ++y) convertRow(y, pm.row(y));
    dst.flush();
    return;
  }
  auto buf = std::make_unique<std::vector<uint8_t>>(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) convertRow(y, buf->data() + size_t(y) * w * 4);
  gfx::PixelMap src{gfx::ImageInfo::MakeBGRA(w, h), buf->data(), size_t(w) * 4};
  dst.writePixels(src, 0, 0);
  dst.flush();
}

std::vector<std::vector<uint8_t>> SplitBrushAtlas(const gfx::Image& sheet, int maxCount) {
  std::vector<std::vector<uint8_t>> planes;
  if (sheet.isNull()) return planes;
  // Whole tiles count, up to maxCount: a 2048 x 512 sheet holds 8 * 2 = 16.
  const int n = std::min((sheet.width() / 256) * (sheet.height() / 256), maxCount);
  if (n <= 0) return planes;
  gfx::Image px = sheet.asPremulBGRA();
  if (px.isNull()) return planes;
  planes.reserve(n);
  for (int i = 0; i < n; ++i) {
    const int x0 = (i % 8) * 256, y0 = (i / 8) * 256;
    std::vector<uint8_t> plane(256 * 256, 0);
    // A tile outside the sheet stays all zero but is still added, so plane i always belongs to
    // tile i.
    if (x0 + 256 <= px.width() && y0 + 256 <= px.height())
      for (int y = 0; y < 256; ++y) {
        const uint8_t* row = px.row(y0 + y) + size_t(x0) * 4;
        for (int x = 0; x < 256; ++x) plane[y * 256 + x] = row[x * 4 + 3];
      }
    planes.push_back(std::move(plane));
  }
  return planes;
}

std::vector<TOPBrush> BrushAtlasToBrushes(const gfx::Image& sheet, int maxCount) {
  std::vector<TOPBrush> brushes;
  for (const auto& plane : SplitBrushAtlas(sheet, maxCount)) {
    TOPBrush b;
    b.W = 256;
    b.H = 256;
    b.Px.resize(256 * 256 * 4);
    for (int i = 0; i < 256 * 256; ++i) {
      // Inverts the coverage: alpha 255 becomes black, alpha 0 white.
      const uint8_t g = uint8_t(255 - plane[i]);
      b.Px[i * 4 + 0] = g;
      b.Px[i * 4 + 1] = g;
      b.Px[i * 4 + 2] = g;
      b.Px[i * 4 + 3] = 255;
    }
    brushes.push_back(std::move(b));
  }
  return brushes;
}

bool HasNonOpaquePixel(const gfx::Image& img) {
  if (img.isNull()) return false;
  const gfx::Image px = img.asPremulBGRA();
  const int w = px.width(), h = px.height();
  for (int y = 0; y < h; ++y) {
    // A row's pixels ANDed: its alpha byte is 255 only where every alpha is.
    const uint32_t* row = px.row32(y);
    uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < w; ++x) all &= row[x];
    // One lower alpha clears at least one bit: 255 AND 254 is 254. The search ends at the first
    // such row.
    if ((all >> 24) != 255) return true;
  }
  return false;
}
