/*
 * Filters a picture in bands of rows on several threads, and converts between raw pixel buffers,
 * images and brush tips. A banded draw goes from BlurInStrips through FilterInStrips to
 * FilterRowsInto, which gives the filter just the input it asks for and writes the band into the
 * destination. The bands cover separate rows, so they need no lock among themselves, and progress
 * is reported between groups of bands. Content rectangles are held in a cache beside the images,
 * keyed by image ID.
 */
#include "core/U_SharedRaster.h"

#include <algorithm>
#include <cstring>

#include "core/U_ContentRectCache.h"
#include "core/U_EffectProgress.h"
#include "platform/Parallel.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageFilter.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// A picture 300 rows high makes three strips, of 128, 128 and 44 rows.
constexpr int kStripRows = 128;

// Gaussian blur that repeats the edge pixels outward. It may be handed a mere part of the picture,
// so the part must reach far enough past the wanted rows for the clamping to act at the picture's
// own edges alone; inputBounds asks for that margin.
class TClampedBlurFilter : public gfx::ImageFilter {
 public:
  explicit TClampedBlurFilter(float sigma) : sigma_(sigma) {}

  gfx::FilterResult filterImage(const gfx::Image& src, gfx::IPoint srcOffset,
                                const gfx::ImageFilterContext& ctx) const override {
    gfx::Image in = src.asPremulBGRA();
    if (in.isNull()) return {};
    gfx::IRect srcBounds = in.bounds().makeOffset(srcOffset.x, srcOffset.y);
    // The output never grows past the source, unlike a blur that fades out into transparency.
    gfx::IRect out = gfx::IRect::Intersection(srcBounds, ctx.clipBounds);
    if (out.isEmpty()) return {};
    auto surface = gfx::Surface::MakeRaster(out.width(), out.height());
    if (!surface) return {};
    gfx::px::ConstView view(in.row(0), in.width(), in.height(), ptrdiff_t(in.rowBytes()));
    gfx::px::View dst{static_cast<uint8_t*>(surface->pixels()), out.width(), out.height(),
                      ptrdiff_t(surface->rowBytes()), 4};
    // The start position is given in the source's own pixels, so the offset is taken off again.
    gfx::px::GaussianBlur(view, dst, out.left - srcOffset.x, out.top - srcOffset.y, sigma_, sigma_,
                          gfx::px::BlurEdge::Clamp);
    return {surface->makeImageSnapshot(), {out.left, out.top}};
  }
  gfx::IRect inputBounds(const gfx::IRect& dstBounds, const gfx::Matrix&) const override {
    int r = gfx::px::BlurReach(sigma_);
    return dstBounds.makeOutset(r, r);
  }

 private:
  float sigma_;
};

// Rows [y0, y0 + rows) of one draw of img through filter, written into dst.
void FilterRowsInto(const gfx::Image& img, const gfx::ImageFilter& filter, int y0, int rows,
                    const gfx::PixelMap& dst) {
  const int w = std::min(img.width(), dst.width());
  const gfx::IRect want = gfx::IRect::MakeLTRB(0, y0, w, y0 + rows);
  gfx::ImageFilterContext ctx;
  ctx.clipBounds = want;
  // For rows 128 to 255 and a reach of 10, rows 118 to 265 are read, less whatever lies outside
  // the picture.
  gfx::IRect need = gfx::IRect::Intersection(filter.inputBounds(want, ctx.ctm), img.bounds());
  const gfx::ImageInfo rowInfo = gfx::ImageInfo::MakeBGRA(w, 1);
  // Cleared first, so that pixels the filter does not deliver end up transparent and the early
  // returns below leave a defined band.
  for (int y = y0; y < y0 + rows; ++y) std::memset(dst.row(y), 0, size_t(w) * 4);
  if (need.isEmpty()) return;
  // The subset's corner goes along as its offset, which keeps the filter's result in picture
  // coordinates.
  gfx::FilterResult res = filter.filterImage(img.makeSubset(need), {need.left, need.top}, ctx);
  if (res.image.isNull()) return;
  gfx::Image out = res.image.asPremulBGRA();
  gfx::IRect placed = out.bounds().makeOffset(res.offset.x, res.offset.y);
  gfx::IRect part = gfx::IRect::Intersection(placed, want);
  if (part.isEmpty()) return;
  // A full-width scratch row: columns outside part stay zero, and the conversion to dst's format
  // always handles w pixels.
  std::vector<uint32_t> line(w, 0);
  for (int y = part.top; y < part.bottom; ++y) {
    std::fill(line.begin(), line.end(), 0u);
    std::memcpy(&line[part.left], out.row(y - res.offset.y) + size_t(part.left - res.offset.x) * 4,
                size_t(part.width()) * 4);
    gfx::ConvertPixels(dst.info.makeWH(w, 1), dst.row(y), dst.rowBytes, rowInfo, line.data(),
                       size_t(w) * 4);
  }
}

}  // namespace

gfx::ImageFilterPtr MakeClampedBlurFilter(float sigma) {
  return std::make_shared<TClampedBlurFilter>(sigma);
}

void FilterInStrips(const gfx::Image& img, gfx::Surface& dst, const TMakeImageFilter& makeFilter,
                    int p0, int p1) {
  if (img.isNull()) return;
  gfx::PixelMap pm = dst.pixelMap();
  // Writing bands straight into the surface needs its pixels in memory as BGRA; otherwise the
  // picture is filtered in a buffer and handed over.
  if (pm.isEmpty() || pm.info.colorType != gfx::ColorType::BGRA_8888) {
    // One draw of the whole picture, converted into dst's format.
    gfx::ImageFilterPtr filter = makeFilter();
    const int w = img.width(), h = img.height();
    std::vector<uint32_t> buf(size_t(w) * h);
    gfx::PixelMap whole{gfx::ImageInfo::MakeBGRA(w, h), buf.data(), size_t(w) * 4};
    if (filter) FilterRowsInto(img, *filter, 0, h, whole);
    dst.writePixels(whole, 0, 0);
    dst.flush();
    return;
  }
  const int h = std::min(img.height(), dst.height());
  const int strips = (h + kStripRows - 1) / kStripRows;
  int group = strips;
  // About one group per progress step: 300 strips over 100 steps run three at a time, while 8
  // strips over 100 steps run one at a time. With p0 >= p1 a single group takes all strips and no
  // progress is reported.
  if (p0 < p1) group = std::max(1, strips / (p1 - p0));
  for (int start = 0; start < strips; start += group) {
    const int end = std::min(start + group, strips);
    plat::ParallelFor(start, end, [&](int k) {
      WaitWhilePaused();
      const int y0 = k * kStripRows;
      const int rows = std::min(kStripRows, h - y0);
      // Each strip makes its own filter, so makeFilter is called from several threads at once and
      // must allow that.
      gfx::ImageFilterPtr filter = makeFilter();
      if (filter) FilterRowsInto(img, *filter, y0, rows, pm);
    });
    // Sent after the whole group has finished, and never below 1. With 8 strips and a range of 0
    // to 40 the first report is 5.
    if (p0 < p1) SafeUpdateProgress(std::max(1, p0 + (p1 - p0) * end / strips));
  }
  dst.flush();
}

// A p1 of 0 or less blurs without progress reports.
void BlurInStrips(const gfx::Image& img, gfx::Surface& dst, float sigma, int p1) {
  FilterInStrips(
      img, dst, [sigma] { return MakeClampedBlurFilter(sigma); }, 0, p1);
}

void KeepContentRect(const gfx::Image& image, const gfx::IRect& rect) {
  if (image.isNull()) return;
  ContentRectCache().Keep(image.uniqueID(), rect);
}

// Falls back to the full bounds when no rectangle is cached, so a lost entry costs precision but
// not correctness of the extent.
gfx::IRect KeptContentRect(const gfx::Image& image) {
  if (image.isNull()) return {};
  if (auto r = ContentRectCache().Lookup(image.uniqueID())) return *r;
  return image.bounds();
}

// Needs img to be at least w by h. The mask holds w bytes a row without padding; a null mask means
// opaque.
void BlitRgbWithAlpha(const TOPImage& img, const uint8_t* mask, int w, int h, gfx::Surface& dst) {
  if (w <= 0 || h <= 0 || img.W < w || img.H < h) return;
  auto buf = std::make_unique<std::vector<uint8_t>>(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = img.Row(y);
    uint8_t* out = buf->data() + size_t(y) * w * 4;
    const uint8_t* m = mask ? mask + size_t(y) * w : nullptr;
    for (int x = 0; x < w; ++x) {
      const unsigned a = m ? m[x] : 255;
      // TOPImage already stores blue, green, red, so the bytes keep their order. The product is
      // premultiplied and cut off: 200 at alpha 128 gives 100.
      out[x * 4 + 0] = uint8_t(in[x * 3 + 0] * a / 255);
      out[x * 4 + 1] = uint8_t(in[x * 3 + 1] * a / 255);
      out[x * 4 + 2] = uint8_t(in[x * 3 + 2] * a / 255);
      out[x * 4 + 3] = uint8_t(a);
    }
  }
  // Drawn with nearest sampling at (0, 0) over the cleared surface: a plain copy.
  gfx::PixelMap src{gfx::ImageInfo::MakeBGRA(w, h), buf->data(), size_t(w) * 4};
  // Whatever part of dst lies outside w by h becomes transparent.
  dst.clear(gfx::kColorTransparent);
  dst.writePixels(src, 0, 0);
  dst.flush();
}

std::vector<std::vector<uint8_t>> SplitBrushAtlas(const gfx::Image& sheet, int maxCount) {
  std::vector<std::vector<uint8_t>> planes;
  if (sheet.isNull()) return planes;
  const int n = std::min((sheet.width() / 256) * (sheet.height() / 256), maxCount);
  if (n <= 0) return planes;
  gfx::Image px = sheet.asPremulBGRA();
  if (px.isNull()) return planes;
  planes.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Cells are 256 pixels square and read eight to a row: cell 9 starts at x 256, y 256.
    const int x0 = (i % 8) * 256, y0 = (i / 8) * 256;
    std::vector<uint8_t> plane(256 * 256, 0);
    // A cell reaching past the sheet keeps its zero plane instead of being dropped, so plane i
    // still belongs to cell i.
    if (x0 + 256 <= px.width() && y0 + 256 <= px.height())
      for (int y = 0; y < 256; ++y) {
        const uint8_t* row = px.row(y0 + y) + size_t(x0) * 4;
        // Only alpha counts; the sheet's colours are ignored.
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
      // Inverted: full alpha becomes black and an empty pixel white, in an opaque tip.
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
