/*
 * Checks the upscaler from its parts up to its entry points: kernel weights, border index rules
 * and box taps first, then float planes, then whole images. The image tests draw their input with
 * Picture, so runs are repeatable and results can be compared byte for byte. Upscale reports
 * cancellation by throwing, TryUpscale by its return value, and both are driven here with the same
 * cancel callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "platform/Exceptions.h"
#include "retouch/Upscale.h"

namespace {

using namespace U_Upscale;

// The red ramp wraps at 256 and green alternates between 20 and 220 in 5 by 7 cells, giving both
// slopes and hard edges. With transparent set, the left half has alpha 128; the result is
// premultiplied.
gfx::Image Picture(int w, int h, bool transparent = false) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t r = (x * 7 + y * 3) & 255, g = ((x / 5 + y / 7) & 1) * 200 + 20,
                     b = (x * y) & 255, a = transparent ? (x < w / 2 ? 128 : 255) : 255;
      px[size_t(y) * w + x] = b | g << 8 | r << 16 | a << 24;
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4, gfx::AlphaType::Unpremul)
      .asPremulBGRA();
}

TEST(Upscale, CubicWeightsAndBorderRules) {
  EXPECT_FLOAT_EQ(CubicWeight(0), 1);
  EXPECT_FLOAT_EQ(CubicWeight(1), 0);
  EXPECT_FLOAT_EQ(CubicWeight(0.5f), 0.59375f);
  EXPECT_FLOAT_EQ(CubicWeight(-1.5f), CubicWeight(1.5f));
  EXPECT_FLOAT_EQ(CubicWeight(2), 0);
  // Reflect101 does not repeat the border sample, so -1 gives 1; Reflect repeats it, so -1 gives
  // 0. Indexes several lengths outside must still land in range, even for length 1.
  EXPECT_EQ(Reflect101(-1, 5), 1);
  EXPECT_EQ(Reflect101(5, 5), 3);
  EXPECT_EQ(Reflect101(-3, 1), 0);
  EXPECT_EQ(Reflect(-1, 5), 0);
  EXPECT_EQ(Reflect(5, 5), 4);
  EXPECT_EQ(Reflect(-7, 2), 1);
}

TEST(Upscale, BoxTapsCoverTheSourceOnce) {
  const TTaps t = BoxTaps(3, 7);
  std::vector<double> cover(7, 0);
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int k = t.First[i]; k < t.First[i] + t.Count[i]; ++k) {
      s += t.Wt[k];
      // Weights are normalised per output, so multiplying by 7/3 restores the source width
      // covered. Sample 2 gets 1/3 from output 0 and 2/3 from output 1.
      cover[t.Idx[k]] += t.Wt[k] * 7 / 3;
    }
    EXPECT_NEAR(s, 1, 1e-6);
  }
  for (double c : cover) EXPECT_NEAR(c, 1, 1e-5);
}

TEST(Upscale, DcciKeepsSourceSamplesAndFlatPlanes) {
  TPlane p(6, 5);
  for (int i = 0; i < 30; ++i) p.P[i] = float(i % 7) / 7;
  const TPlane d = Dcci2x(p);
  ASSERT_EQ(d.W, 12);
  ASSERT_EQ(d.H, 10);
  // Source samples sit at even rows and columns of the doubled plane and must be bit-exact, hence
  // no tolerance.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(d.at(2 * y, 2 * x), p.at(y, x));
  TPlane flat(9, 7);
  std::fill(flat.P.begin(), flat.P.end(), 0.25f);
  for (float v : DcciResize(flat, 31, 20).P) EXPECT_NEAR(v, 0.25f, 1e-5);
  for (float v : BackProject(DcciResize(flat, 20, 14), flat).P) EXPECT_NEAR(v, 0.25f, 1e-5);
}

TEST(Upscale, SharpPlaneSteps) {
  TPlane p(100, 100);
  for (int i = 0; i < 10000; ++i) p.P[i] = float((i * 37) % 101) / 100;
  std::vector<int> widths;
  TPlane out = SharpUpscalePlane(p, 200, 200, {}, {}, &widths);
  // Doubling takes three steps of about the cube root of 2: 100, 126, 159, 200.
  EXPECT_EQ(widths, (std::vector<int>{126, 159, 200}));
  EXPECT_EQ(out.W, 200);
  widths.clear();
  out = SharpUpscalePlane(p, 1000, 1000, {}, {}, &widths);
  // At tenfold enlargement the recorded steps still end at 200, yet the plane returned is 1000
  // wide.
  EXPECT_EQ(widths.back(), 200);
  EXPECT_EQ(out.W, 1000);
  EXPECT_EQ(out.H, 1000);
}

// A 3 x 3 source, a target that shrinks one side (100 to 50) and umSmooth itself must all equal
// the plain smooth resize exactly.
TEST(Upscale, SmoothPathCases) {
  struct Case {
    int w, h, nw, nh;
    TUpscaleMethod m;
  } cases[] = {{3, 3, 9, 9, TUpscaleMethod::umSharp},
               {3, 3, 9, 9, TUpscaleMethod::umAI},
               {200, 100, 300, 50, TUpscaleMethod::umAI},
               {40, 30, 80, 60, TUpscaleMethod::umSmooth}};
  for (const Case& c : cases) {
    const gfx::Image src = Picture(c.w, c.h);
    const gfx::Image got = Upscale(src, c.nw, c.nh, c.m, {}, {});
    const gfx::Image smooth = ResizeImageSmooth(src, c.nw, c.nh);
    ASSERT_TRUE(got);
    ASSERT_EQ(got.width(), c.nw);
    ASSERT_EQ(got.height(), c.nh);
    for (int y = 0; y < c.nh; ++y)
      ASSERT_EQ(0, memcmp(got.row(y), smooth.row(y), size_t(c.nw) * 4)) << c.w << "->" << c.nw;
  }
}

TEST(Upscale, NeuralWithoutModelIsExactlySharp) {
  const gfx::Image src = Picture(24, 20);
  const gfx::Image sharp = Upscale(src, 48, 40, TUpscaleMethod::umSharp, {}, {});
  const gfx::Image ai = Upscale(src, 48, 40, TUpscaleMethod::umAI, {}, {});
  ASSERT_TRUE(sharp && ai);
  for (int y = 0; y < 40; ++y) ASSERT_EQ(0, memcmp(sharp.row(y), ai.row(y), 48 * 4));
}

TEST(Upscale, AlphaAndOpaqueness) {
  const gfx::Image opaque = Upscale(Picture(20, 16), 40, 32, TUpscaleMethod::umSharp, {}, {});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(opaque.row(y)[x * 4 + 3], 255);
  const gfx::Image clear = Upscale(Picture(20, 16, true), 40, 32, TUpscaleMethod::umSharp, {}, {});
  // Columns 2 and 38 lie far from the alpha seam near column 20, so filtering across it cannot
  // disturb them.
  EXPECT_NEAR(clear.row(16)[2 * 4 + 3], 128, 2);
  EXPECT_EQ(clear.row(16)[38 * 4 + 3], 255);
}

TEST(Upscale, CancelAndProgress) {
  std::vector<int> seen;
  const gfx::Image img = Upscale(Picture(30, 30), 60, 60, TUpscaleMethod::umSharp,
                                 [&](int p) { seen.push_back(p); }, {});
  ASSERT_TRUE(img);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 5);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  std::atomic<int> polls{0};
  // The first two polls let work begin and the third cancels it; polls must be reset before the
  // second run.
  auto cancel = [&] { return ++polls > 2; };
  EXPECT_THROW(Upscale(Picture(30, 30), 60, 60, TUpscaleMethod::umSharp, {}, cancel), plat::EAbort);
  polls = 0;
  EXPECT_FALSE(TryUpscale(Picture(30, 30), 60, 60, TUpscaleMethod::umSharp, {}, cancel));
}

}  // namespace
