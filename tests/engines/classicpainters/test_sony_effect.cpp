// The camera-style watercolour and illustration filter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engines/classicpainters/SonyEffect.h"

using namespace sony;

namespace {

// Tests the building blocks of the filter alone (index mirroring, blur, edge tangents, seeds,
// colour conversion), then the slider mapping, then whole runs of SonyEffect. The blocks that need
// a TSonyRows get one from Serial, made for the picture width with null for the other two
// arguments. For a whole run SonyParamsApply first fills a TSonyParams, and SonyEffect then takes
// it with the same illustration flag. TwoTone supplies the picture for those runs, with one strong
// upright edge at half its width.
TSonyRows Serial(int w) { return TSonyRows(w, nullptr, nullptr); }

// Left half dark blue-ish, right half light orange, with a soft gradient inside.
TOPImage TwoTone(int w, int h) {
  TOPImage img;
  img.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Px.data() + (size_t(y) * w + x) * 3;
      const bool right = x >= w / 2;
      p[0] = right ? 40 : 120;
      // Green alone varies inside a half: 140 to 169 on the right, restarting every 30 rows, and
      // 40 to 59 on the left, restarting every 20.
      p[1] = uint8_t(right ? 140 + y % 30 : 40 + y % 20);
      p[2] = right ? 230 : 30;
    }
  return img;
}

}  // namespace

TEST(SonyEffect, MirrorIndexReflectsWithoutRepeatingTheEdge) {
  struct {
    int n, i, want;
  } cases[] = {{1, 0, 0}, {1, -3, 0}, {1, 5, 0}, {5, -1, 1}, {5, 5, 3},
               {5, 2, 2}, {2, -1, 1}, {2, 2, 0}, {3, -7, 1}, {3, 9, 1}};
  // With the edge not repeated the pattern has a period of 2(n - 1). For n = 3 that is 4, so -7
  // and 9 both land on 1; for n = 1 only index 0 exists.
  for (const auto& c : cases) EXPECT_EQ(MirrorIndex(c.n, c.i), c.want) << c.n << " " << c.i;
}

TEST(SonyEffect, KernelRadiusAndNormalisation) {
  std::vector<float> taps;
  int r = -1;
  BuildKernel(0.05f, taps, r);
  EXPECT_EQ(r, 0);
  BuildKernel(1.0f, taps, r);
  // Radius 4 means nine taps, so taps[0] and taps[8] below are the two ends and must match.
  EXPECT_EQ(r, 4);
  float sum = 0;
  for (float t : taps) sum += t;
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(taps[0], taps[8]);
}

TEST(SonyEffect, GaussLeavesPictureForTinyOrNoSigmaAndKeepsFlatAreasOnReducedPath) {
  const int w = 37, h = 23;
  TImageF a(size_t(w) * h);
  // A pattern that changes from pixel to pixel, so that even a slight blur would break the exact
  // comparison.
  for (size_t i = 0; i < a.size(); ++i) a[i] = float(i % 7) / 7.0f;
  auto rows = Serial(w);
  for (float sigma : {0.0f, -1.0f, 0.05f}) {
    TImageF b = a;
    Gauss(b, w, h, 1, sigma, rows);
    EXPECT_EQ(b, a) << sigma;
  }
  TImageF flat(size_t(w) * h * 3, 0.25f);
  Gauss(flat, w, h, 3, 14.0f, rows);
  for (float v : flat) ASSERT_NEAR(v, 0.25f, 1e-5f);
}

TEST(SonyEffect, TangentFollowsEdgesAndIsDownwardOnFlatAreas) {
  const int w = 24, h = 24;
  auto rows = Serial(w);
  TImageF tx, ty;
  TImageF flat(size_t(w) * h * 3, 0.5f);
  Flow(flat, w, h, 2.0f, tx, ty, rows);
  for (size_t i = 0; i < tx.size(); ++i) {
    // A flat picture has no gradient to take a direction from, so the result must be exactly the
    // unit vector (0, 1) and not a zero vector.
    ASSERT_EQ(tx[i], 0.0f);
    ASSERT_EQ(ty[i], 1.0f);
  }
  TImageF vertical(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) vertical[(size_t(y) * w + x) * 3 + c] = x < w / 2 ? 0.1f : 0.9f;
  Flow(vertical, w, h, 1.0f, tx, ty, rows);
  const size_t at = size_t(h / 2) * w + w / 2;
  // An edge runs both up and down, so the sign of the tangent is left open.
  EXPECT_NEAR(std::fabs(ty[at]), 1.0f, 1e-4f);
  EXPECT_NEAR(tx[at], 0.0f, 1e-4f);
}

TEST(SonyEffect, SeedsOfAPartEqualTheWholeAtTheSamePlace) {
  TSonyParams params;
  const float s = 1.7f;
  auto rows = Serial(80);
  TImageF whole, part;
  Seeds(whole, 80, 60, 0, 0, params, s, rows);
  // The part starts at (25, 33) of the whole, so its pixel (0, 0) is compared with whole (25, 33).
  // The rows made for width 80 serve the narrower part too.
  Seeds(part, 30, 20, 25, 33, params, s, rows);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_NEAR(part[size_t(y) * 30 + x], whole[size_t(y + 33) * 80 + x + 25], 1e-4f)
          << x << "," << y;
}

TEST(SonyEffect, SliderMapping) {
  TSonyParams p;
  SonyParamsApply(p, false, 50, 0, 50, 50, 50);
  EXPECT_EQ(p.Passes, 0);
  EXPECT_EQ(p.RangeSigma, 0.0f);
  EXPECT_FLOAT_EQ(p.PreBlur, 0.375f);
  EXPECT_EQ(p.BroadAmount, 0.0f);
  EXPECT_FLOAT_EQ(p.FineAmount, 1.58f);
  // The same p goes through all the calls, so a value left over from the call before would show up
  // here.
  SonyParamsApply(p, false, 50, 100, 50, 0, 50);
  EXPECT_FLOAT_EQ(p.PreBlur, 1.125f);
  EXPECT_EQ(p.FineAmount, 0.0f);
  EXPECT_FLOAT_EQ(p.BroadAmount, -0.6f);
  SonyParamsApply(p, true, 0, 50, 100, 0, 50);
  EXPECT_EQ(p.Ink, 0.0f);
  EXPECT_FLOAT_EQ(p.Scale, 0.5f);
  EXPECT_FLOAT_EQ(p.LineSigma, 2.2f);
  EXPECT_FLOAT_EQ(p.Sat, 1.15f);
  SonyParamsApply(p, true, 50, 50, 50, 20, 0);
  // The fourth slider gives full ink at 20 already, and none at 0.
  EXPECT_EQ(p.Ink, 1.0f);
  EXPECT_EQ(p.Sat, 0.0f);
  SonyParamsApply(p, true, 50, 50, 50, 100, 100);
  EXPECT_EQ(p.Eps, 0.0f);
  // The last slider gives a Sat of 0 at 0, 1.15 at 50 and 2.3 at 100.
  EXPECT_FLOAT_EQ(p.Sat, 2.3f);
}

TEST(SonyEffect, LabRoundTrip) {
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {0.2f, 0.5f, 0.9f}, {0.9f, 0.1f, 0.3f}};
  for (const auto& c : colours) {
    double l, a, b;
    PixelToLab(c, l, a, b);
    float back[3];
    LabToPixel(l, a, b, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c[k], 1e-4f);
  }
  double l, a, b;
  PixelToLab(colours[1], l, a, b);
  EXPECT_NEAR(l, 100.0, 1e-3);
}

TEST(SonyEffect, ZeroSaturationGivesGrey) {
  TSonyParams p;
  SonyParamsApply(p, false, 50, 50, 50, 50, 0);
  TOPImage out;
  SonyEffect(TwoTone(48, 32), out, false, p, 0, 0, 0, nullptr);
  ASSERT_EQ(out.W, 48);
  for (size_t i = 0; i < out.Px.size(); i += 3) {
    // Grey means three equal channels; one level of difference is allowed for rounding.
    ASSERT_NEAR(out.Px[i], out.Px[i + 1], 1);
    ASSERT_NEAR(out.Px[i + 1], out.Px[i + 2], 1);
  }
}

TEST(SonyEffect, InkOnlyWithLineStrength) {
  // Without ink the illustration differs from the inked one only by the lines.
  TSonyParams none, full;
  SonyParamsApply(none, true, 50, 50, 50, 0, 50);
  SonyParamsApply(full, true, 50, 50, 50, 100, 50);
  TOPImage a, b;
  const TOPImage src = TwoTone(64, 40);
  SonyEffect(src, a, true, none, 300, 0, 0, nullptr);
  SonyEffect(src, b, true, full, 300, 0, 0, nullptr);
  int darker = 0;
  for (size_t i = 0; i < a.Px.size(); ++i) {
    // Lines may only darken the picture, apart from one level of rounding.
    ASSERT_LE(b.Px[i], a.Px[i] + 1);
    // Counts bytes that are more than 20 levels darker, which proves that lines were drawn at all.
    darker += b.Px[i] + 20 < a.Px[i];
  }
  EXPECT_GT(darker, 0);
}

TEST(SonyEffect, ThinPicturesRunAndProgressNeverGoesDown) {
  // At a width of 1, TwoTone has only its right half, as x >= 0 holds everywhere.
  for (auto [w, h] : {std::pair{1, 30}, std::pair{30, 1}, std::pair{1, 1}}) {
    for (bool ill : {false, true}) {
      TSonyParams p;
      SonyParamsApply(p, ill, 50, 50, 50, 50, 50);
      std::vector<int> seen;
      TOPImage out;
      SonyEffect(TwoTone(w, h), out, ill, p, 0, 0, 0, [&](int pc) { seen.push_back(pc); });
      EXPECT_EQ(out.W, w);
      EXPECT_EQ(out.H, h);
      ASSERT_FALSE(seen.empty());
      for (size_t i = 1; i < seen.size(); ++i) ASSERT_GE(seen[i], seen[i - 1]);
      EXPECT_LE(seen.back(), 99);
    }
  }
}

TEST(SonyEffect, TeamAndSerialRunsAgree) {
  TSonyParams p;
  SonyParamsApply(p, true, 50, 50, 50, 50, 50);
  TOPImage a, b;
  const TOPImage src = TwoTone(70, 50);
  SonyEffect(src, a, true, p, 0, 0, 0, nullptr);
  // The limit is shared by the whole process. The old value is kept and put back before the
  // comparison, so later tests are not left on one core.
  const int limit = OPCoresLimit.exchange(1);
  SonyEffect(src, b, true, p, 0, 0, 0, nullptr);
  OPCoresLimit.store(limit);
  EXPECT_EQ(a.Px, b.Px);
}
