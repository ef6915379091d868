/*
 * Runs the angular segmentation on drawn pictures, first directly and then inside a picture
 * effect. AngularLabels yields two label maps: labels with one entry per pixel, and a returned
 * fine map with four samples along each pixel side. The tests hold the two maps against each
 * other, across worker counts and with an option changed. The effect test gets there through the
 * runner and a parameter slot, and a table test pins the settings that follow from the strength S.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/EffectOptions.h"
#include "core/Graphics.h"
#include "core/TParameters.h"
#include "effects/AngularTestSupport.h"
#include "effects/RegisterEffects.h"
#include "effects/RunnerTestSupport.h"
#include "effects/painting/AngularLab.h"
#include "effects/painting/AngularPaint.h"

namespace {

using angulartest::MaxLabel;

TEST(AngularLabels, OneColourGivesOnePiece) {
  const TOPImage img = angulartest::SolidPicture(23, 17, 40, 120, 200);
  std::vector<int> labels;
  const std::vector<int> fine = bl::AngularLabels(img, 1.0f, 0.05f, 3.0f, 4, 7, labels);
  ASSERT_EQ(labels.size(), 23u * 17u);
  ASSERT_EQ(fine.size(), 16u * 23u * 17u);
  EXPECT_EQ(MaxLabel(labels), 0);
  EXPECT_EQ(MaxLabel(fine), 0);
  EXPECT_EQ(*std::min_element(fine.begin(), fine.end()), 0);
}

TEST(AngularLabels, MapsCoverEveryLabelAndAgreeOnBlockCentres) {
  const int w = 96, h = 72;
  const TOPImage img = angulartest::ShapesPicture(w, h);
  std::vector<int> labels;
  const std::vector<int> fine = bl::AngularLabels(img, 1.0f, 0.05f, 3.0f, 4, 99, labels);
  ASSERT_EQ(labels.size(), size_t(w) * h);
  ASSERT_EQ(fine.size(), size_t(16) * w * h);
  const int k = MaxLabel(labels) + 1;
  EXPECT_GE(k, 3);  // background, disc and bar at least
  // With k as the largest label plus one, k distinct values starting at 0 can only be 0 to k - 1
  // without a gap, so a label can index a table of pieces directly.
  std::set<int> present(labels.begin(), labels.end());
  EXPECT_EQ(int(present.size()), k);
  EXPECT_EQ(*present.begin(), 0);
  EXPECT_LT(MaxLabel(fine), k);
  EXPECT_GE(*std::min_element(fine.begin(), fine.end()), 0);
  // Away from the borders the fine map keeps the grid's pieces.
  int agree = 0;
  // Reads the fine map at offset (2, 2) in the pixel's 4 by 4 block. Pixel (1, 0) gives row 2,
  // column 6, so index 2 * 384 + 6 = 774.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      agree += fine[size_t(4 * y + 2) * 4 * w + 4 * x + 2] == labels[y * w + x];
  EXPECT_GT(agree, w * h * 9 / 10);
  // The disc's centre and the bar lie in different pieces.
  EXPECT_NE(labels[int(0.45 * h) * w + int(0.35 * w)], labels[int(0.5 * h) * w + int(0.7 * w)]);
}

TEST(AngularLabels, SameMapsOnAnyWorkerCount) {
  const TOPImage img = angulartest::ShapesPicture(70, 50);
  std::vector<int> l1, l8;
  for (float s : {0.3f, 2.0f, 8.0f}) {
    // The two powers meet at s = 1, where both give 0.05. Strength 0.3 gives about 0.019 and
    // strength 8 about 1.13, so both branches are run.
    const float lambda = 0.05f * (s > 1 ? std::pow(s, 1.5f) : std::pow(s, 0.8f));
    const auto f1 = bl::AngularLabels(img, s, lambda, 3 * s, 1, 5, l1);
    const auto f8 = bl::AngularLabels(img, s, lambda, 3 * s, 8, 5, l8);
    EXPECT_EQ(l1, l8) << s;
    EXPECT_EQ(f1, f8) << s;
  }
}

TEST(AngularSegment, WithASharpnessSource) {
  const int w = 60, h = 40;
  const TOPImage img = angulartest::ShapesPicture(w, h);
  const bl::TBL5Grid g = bl::MakeGrid(w, h, 3);
  std::vector<float> l, a, b;
  bl::ImageToLab(img, l, a, b, g.Threads);
  bl::TBL5SegmentOptions opt;
  opt.Lambda = 0.05;
  opt.Reach = 3;
  opt.CornerLen = 3;
  std::vector<int> plain, sharp;
  std::vector<float> centres;
  bl::TSplitMix64 rng;
  bl::SplitMixSeed(rng, 2);
  const std::vector<int> f0 = bl::BL5Segment(g, l, a, b, 1.0f, rng, opt, plain, centres);
  const int k = MaxLabel(plain) + 1;
  ASSERT_EQ(centres.size(), size_t(3 * k));
  opt.SharpSrc = l;
  opt.SharpFloor = 0.2f;
  // Back to seed 2, so both calls start from the same generator state; without it, different
  // labels could come from the random numbers and not from the sharpness.
  bl::SplitMixSeed(rng, 2);
  const std::vector<int> f1 = bl::BL5Segment(g, l, a, b, 1.0f, rng, opt, sharp, centres);
  EXPECT_EQ(sharp, plain);  // the sharpness only weighs the outline tolerance
  ASSERT_EQ(f1.size(), f0.size());
  EXPECT_LT(MaxLabel(f1), k);
}

TEST(AngularLabels, RejectsPicturesBelowTwoByTwo) {
  const TOPImage img = angulartest::SolidPicture(5, 1, 0, 0, 0);
  std::vector<int> labels;
  EXPECT_THROW(bl::AngularLabels(img, 1.0f, 0.05f, 3.0f, 1, 0, labels), std::invalid_argument);
}

// Pencil sketch 1 through the runner with its "Angularity" switch on: the real
// segmentation reshapes the source, reproducibly.
class AngularEffectRun : public runnertest::TRunnerTest<&RegisterAllEffects> {};

TEST_F(AngularEffectRun, SwitchOnChangesTheResultReproducibly) {
  const int w = 90, h = 64;
  const TOPImage img = angulartest::ShapesPicture(w, h);
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = img.Row(y) + 3 * x;
      // Source rows hold blue, green, red. Blue goes in the low byte, so bytes 1, 2, 3 become
      // 0xFF030201: BGRA order in little-endian memory, with full alpha.
      px[y * w + x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  const gfx::Image src = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  // The whole picture's shorter side maps to 1000 working pixels: a large whole
  // picture keeps this part's working grid small.
  std::vector<uint32_t> big(size_t(2000) * 1400, 0xFF808080u);
  // By that rule the scale is 1000 / 1400, so the 90 by 64 part works at about 64 by 46. Taken as
  // the whole picture, its side of 64 would be enlarged to 1000.
  host.SetSourceImage(gfx::Image::MakeCopyBGRA(2000, 1400, big.data(), size_t(2000) * 4));
  const runnertest::TEffectCase sketch{100, {50, 50, 50, 50, 50}};
  TParameters entry;
  entry.Angular = false;
  host.SetParameters(ParameterSlot(100), entry);
  const std::vector<uint32_t> off = runnertest::RunEffect(src, sketch);
  entry.Angular = true;
  entry.AngularLevel = 60;
  host.SetParameters(ParameterSlot(100), entry);
  const std::vector<uint32_t> on = runnertest::RunEffect(src, sketch);
  EXPECT_NE(on, off);
  EXPECT_EQ(runnertest::RunEffect(src, sketch), on);
}

}  // namespace

namespace {

// The settings that follow from the strength, with the caller's lambda and reach.
TEST(AngularSettings, FollowTheStrength) {
  // The rows fit simple rules in S: AreaTol 0.2 S, DevFloor 12 S, CornerLen 3 S, AreaLow 120 / S
  // and AreaHigh 1000 / S. Tol is 10.2 times the square root of S up to 1 and times S to the power
  // 1.5 above it, so S = 4 gives 10.2 * 8 = 81.6. MaxAngle stays at 66 up to S = 2 and then falls
  // as 132 / S.
  struct Row {
    float S, Lam;
    double Tol, AreaTol, MaxAngle, AreaLow, AreaHigh, DevFloor, CornerLen;
  } rows[] = {
      {0.5f, 0.02f, 7.21, 0.1, 66, 240, 2000, 6, 1.5},
      {1, 0.02f, 10.2, 0.2, 66, 120, 1000, 12, 3},
      {2, 0.02f, 28.85, 0.4, 66, 60, 500, 24, 6},
      {4, 0.04f, 81.6, 0.8, 33, 30, 250, 48, 12},
      {8, 0.08f, 230.8, 1.6, 16.5, 15, 125, 96, 24},
      {0.04f, 0.02f, 2.04, 0.008, 66, 3000, 25000, 0.48, 0.12},
  };
  for (const Row& r : rows) {
    const float lambda = 0.05f * (r.S > 1 ? std::pow(r.S, 1.5f) : std::pow(r.S, 0.8f));
    const bl::TBL5SegmentOptions opt = bl::AngularOptions(r.S, lambda, 3 * r.S);
    const bl::TOutlineParams p = bl::SegmentOutlineParams(r.S, opt);
    EXPECT_FLOAT_EQ(bl::AngularLam(r.S), r.Lam) << r.S;
    EXPECT_NEAR(p.Tol, r.Tol, 0.01) << r.S;
    EXPECT_NEAR(p.AreaTolFactor, r.AreaTol, 1e-6) << r.S;
    EXPECT_NEAR(p.SmoothMaxAngle, r.MaxAngle, 1e-9) << r.S;
    EXPECT_NEAR(p.AreaLow, r.AreaLow, 1e-3) << r.S;
    EXPECT_NEAR(p.AreaHigh, r.AreaHigh, 1e-2) << r.S;
    EXPECT_NEAR(p.DevFloor, r.DevFloor, 1e-5) << r.S;
    EXPECT_NEAR(p.CornerLen, r.CornerLen, 1e-5) << r.S;
    EXPECT_FLOAT_EQ(float(p.DevSlope), lambda) << r.S;
    EXPECT_EQ(p.DespikeRadius, 0) << r.S;
    // These settings keep one value over the six strengths, so they have no column in the table.
    EXPECT_EQ(p.ContrastLow, 4);
    EXPECT_EQ(p.ContrastHigh, 10);
    EXPECT_EQ(p.SmoothRun, 3);
    EXPECT_EQ(p.ElimFactor, 2.0);
    EXPECT_NEAR(p.TolJitter, 0.4, 1e-12);
  }
}

}  // namespace
