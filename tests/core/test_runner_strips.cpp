#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/SharedRaster.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilter.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "runner_test_support.h"

namespace runner_test {
namespace {

// A picture with structure everywhere: stripes, a gradient and noise.
gfx::Image Pattern(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t s = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 134775813u + 1u;
      const unsigned r = (x * 7 + y) & 255, g = ((y / 3) & 1) ? 230 : 20, b = s >> 24;
      px[size_t(y) * w + x] = gfx::PackPM(255, r, g, b);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// One draw of the whole picture through the filter.
gfx::Image SingleDraw(const gfx::Image& img, float sigma) {
  auto surface = gfx::Surface::MakeRaster(img.width(), img.height());
  gfx::Paint paint;
  paint.setImageFilter(gfx::MakeBlurImageFilter(sigma, sigma, gfx::TileMode::Clamp));
  gfx::DrawImageFiltered(*surface->canvas(), img, 0, 0, gfx::SamplingOptions::Nearest(), paint);
  return surface->makeImageSnapshot();
}

bool SameRows(const gfx::Image& a, gfx::Surface& b, int* firstBad) {
  gfx::Image bi = b.makeImageSnapshot();
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), bi.row(y), size_t(a.width()) * 4) != 0) {
      *firstBad = y;
      return false;
    }
  return true;
}

void ExpectStripsEqualOneDraw(const gfx::Image& img, float sigma) {
  auto dst = gfx::Surface::MakeRaster(img.width(), img.height());
  ASSERT_TRUE(dst);
  BlurInStrips(img, *dst, sigma, 0);
  gfx::Image whole = SingleDraw(img, sigma);
  int bad = -1;
  EXPECT_TRUE(SameRows(whole, *dst, &bad)) << "sigma " << sigma << " row " << bad;
}

TEST(FilterInStrips, TwentyMegapixelBlurEqualsOneDraw) {
  gfx::Image img = Pattern(5000, 4000);
  for (float sigma : {2.0f, 24.0f}) ExpectStripsEqualOneDraw(img, sigma);
}

TEST(FilterInStrips, SmallSigmaBlurEqualsOneDraw) {
  ExpectStripsEqualOneDraw(Pattern(300, 400), 1.5f);
}

// Records the rows each strip renders (the picture's offset and the strip's height)
// and moves the clock so every group reports.
class RecordingFilter : public gfx::ImageFilter {
 public:
  gfx::FilterResult filterImage(const gfx::Image& src, gfx::IPoint off,
                                const gfx::ImageFilterContext& ctx) const override {
    std::lock_guard<std::mutex> g(lock);
    // The input is the part of the picture the strip needs; its first row tells which,
    // since the pattern's red channel at x = 0 is the row number.
    const int top = gfx::PMGetR(src.getPMColor(0, 0)) - off.y;
    strips.push_back(
        gfx::IRect::MakeLTRB(0, top, ctx.clipBounds.width(), top + ctx.clipBounds.height()));
    gNow.fetch_add(100);
    return {src, off};
  }
  static inline std::mutex lock;
  static inline std::vector<gfx::IRect> strips;
};

using StripProgressTest = RunnerTest;

TEST_F(StripProgressTest, StripsOf128RowsReportBetweenGroups) {
  RecordingFilter::strips.clear();
  gfx::Image img = Pattern(20, 300);
  auto dst = gfx::Surface::MakeRaster(20, 300);
  FilterInStrips(
      img, *dst, [] { return std::make_shared<RecordingFilter>(); }, 10, 90);
  auto strips = RecordingFilter::strips;
  std::sort(strips.begin(), strips.end(), [](auto& a, auto& b) { return a.top < b.top; });
  // Strips of 128, 128 and 44 rows, each with up to 32 rows of its neighbours.
  EXPECT_EQ(strips, (std::vector<gfx::IRect>{gfx::IRect::MakeLTRB(0, 0, 20, 160),
                                             gfx::IRect::MakeLTRB(0, 96, 20, 288),
                                             gfx::IRect::MakeLTRB(0, 224, 20, 300)}));
  EXPECT_EQ(host.ProgressBarValues(), (std::vector<int>{36, 63, 90}));
  int bad = -1;
  EXPECT_TRUE(SameRows(img, *dst, &bad)) << bad;
}

TEST_F(StripProgressTest, WithoutAProgressRangeAllStripsRunAsOneGroup) {
  gfx::Image img = Pattern(8, 600);
  auto dst = gfx::Surface::MakeRaster(8, 600);
  FilterInStrips(
      img, *dst, [] { return std::make_shared<RecordingFilter>(); }, 50, 50);
  EXPECT_TRUE(host.ProgressBarValues().empty());
}

TEST_F(StripProgressTest, CancelStopsBetweenGroups) {
  gfx::Image img = Pattern(8, 600);
  auto dst = gfx::Surface::MakeRaster(8, 600);
  host.SetCancel(true);
  EXPECT_THROW(FilterInStrips(
                   img, *dst, [] { return std::make_shared<RecordingFilter>(); }, 0, 5),
               plat::EAbort);
}

// Surfaces the canvas cannot draw into strip by strip get one converted draw.
TEST(FilterInStrips, SurfaceWithoutPremultipliedBgraPixelsGetsOneDraw) {
  gfx::Image img = Pattern(16, 300);
  gfx::Image whole = SingleDraw(img, 2.0f);
  for (const gfx::ImageInfo& info : {gfx::ImageInfo::MakeRGBA(16, 300, gfx::AlphaType::Premul),
                                     gfx::ImageInfo::MakeBGRA(16, 300, gfx::AlphaType::Unpremul)}) {
    auto dst = gfx::Surface::MakeRaster(info);
    ASSERT_TRUE(dst);
    BlurInStrips(img, *dst, 2.0f, 50);
    gfx::Image got = dst->makeImageSnapshot();
    for (int y : {0, 127, 128, 299})
      for (int x : {0, 7, 15})
        EXPECT_EQ(got.getPMColor(x, y), whole.getPMColor(x, y))
            << int(info.colorType) << " " << x << "," << y;
  }
}

}  // namespace
}  // namespace runner_test
