// Edge smoothing: what it leaves alone, what it keeps, and the Gaussian plane.
#include <cmath>
#include <numeric>

#include "effects/PhotoLabTestSupport.h"
#include "effects/photolab/EdgeSmoothing.h"

using namespace phototest;

namespace {

// Draws into a fresh raster surface, because the filter works in place: the image passed in keeps
// its pixels and can serve as the expected value.
std::vector<uint32_t> Smoothed(const gfx::Image& img) {
  auto s = gfx::Surface::MakeRaster(img.width(), img.height());
  s->writePixels(img.pixelMap(), 0, 0);
  SmoothEdgesOnSurface(*s);
  return Pixels(*s);
}

}  // namespace

TEST_F(PhotoLab, EdgeSmoothingLeavesFlatStraightAndTinyPictures) {
  const gfx::Image cases[] = {
      Uniform(40, 30, 0xFF336699u),                             // flat
      linetest::VerticalStep(40, 30, 17, Grey(20), Grey(230)),  // straight hard edge
      Photo(2, 40),                                             // two pixels wide
      Photo(40, 2),                                             // two pixels high
  };
  // Exact equality, not a tolerance: for these shapes the filter must not move a single channel by
  // one.
  for (const gfx::Image& img : cases) EXPECT_EQ(Smoothed(img), PixelsOf(img)) << img.width();
}

TEST_F(PhotoLab, EdgeSmoothingSoftensAStaircaseAndKeepsColourWithinAlpha) {
  // Dark cells lie below a diagonal built from blocks of four columns: columns 4 to 7 turn dark
  // from y = 5, columns 8 to 11 from y = 9. These corners are what the filter has to find.
  sketch::TPixelBuffer p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p.View.Row(y)[x] = (x / 4) * 4 < y ? Grey(20) : Grey(235);
  const gfx::Image stairs = ImageOf(p);
  EXPECT_NE(Smoothed(stairs), PixelsOf(stairs));
  EXPECT_TRUE(ColourWithinAlpha(Smoothed(PhotoWithAlpha(80, 60))));
}

TEST_F(PhotoLab, EdgeSmoothingSameWithOneAndEightWorkers) {
  const gfx::Image src = PhotoWithAlpha(150, 110);
  std::vector<uint32_t> one, eight;
  sketchtest::WithWorkers(1, [&] { one = Smoothed(src); });
  sketchtest::WithWorkers(8, [&] { eight = Smoothed(src); });
  EXPECT_EQ(one, eight);
}

TEST_F(PhotoLab, GaussPlaneImpulseIsSymmetricAndSumsToOne) {
  for (float sigma : {1.0f, 3.0f, 5.0f}) {
    const int w = 41, h = 41;
    std::vector<float> plane(w * h, 0.0f);
    // The impulse sits in the middle with 20 pixels on each side. The largest radius is 15 (sigma
    // 5), so no weight reaches the border and the sum stays at one.
    plane[20 * w + 20] = 1.0f;
    GaussPlane(plane, w, h, sigma);
    EXPECT_NEAR(std::accumulate(plane.begin(), plane.end(), 0.0), 1.0, 1e-4) << sigma;
    EXPECT_FLOAT_EQ(plane[20 * w + 17], plane[20 * w + 23]) << sigma;
    // Three rows up must equal three columns left, so the vertical and horizontal passes have to
    // use the same kernel.
    EXPECT_FLOAT_EQ(plane[17 * w + 20], plane[20 * w + 17]) << sigma;
    // Radius ceil(3 sigma): nothing beyond it.
    const int r = int(std::ceil(3 * sigma));
    EXPECT_GT(plane[20 * w + 20 + r], 0.0f) << sigma;
    if (20 + r + 1 < w) {
      EXPECT_EQ(plane[20 * w + 20 + r + 1], 0.0f) << sigma;
    }
  }
}
