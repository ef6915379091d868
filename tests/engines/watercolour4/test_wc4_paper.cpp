#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>

#include "WC4TestTeam.h"
#include "engines/watercolour4/WC4Paint.h"
#include "engines/watercolour4/WC4Paper.h"

using namespace U_WC4Paper;

namespace {

constexpr double kPPMM = 8;

void ExpectSamePlane(const TPlane& a, const TPlane& b, const char* what) {
  ASSERT_EQ(bool(a), bool(b)) << what;
  if (a) {
    EXPECT_TRUE(*a == *b) << what;
  }
}

void ExpectSamePaper(const TWC4Paper& a, const TWC4Paper& b) {
  ExpectSamePlane(a.H01, b.H01, "H01");
  ExpectSamePlane(a.Height, b.Height, "Height");
  ExpectSamePlane(a.Sizing, b.Sizing, "Sizing");
  for (int k = 0; k < 3; ++k) ExpectSamePlane(a.Albedo[k], b.Albedo[k], "Albedo");
}

}  // namespace

TEST(WC4Paper, SameOnOneAndEightWorkers) {
  TWC4Paper one, eight;
  {
    WC4TeamOf t(1);
    one = MakeColdPressPaper(190, 150, kPPMM, 7, true, wpSizing | wpColour);
  }
  {
    WC4TeamOf t(8);
    eight = MakeColdPressPaper(190, 150, kPPMM, 7, true, wpSizing | wpColour);
  }
  ExpectSamePaper(one, eight);
  {
    WC4TeamOf t(8);
    const TWC4Paper full = MakeColdPressPaper(90, 70, kPPMM, 3, false, wpColour);
    WC4TeamOf t1(1);
    ExpectSamePaper(full, MakeColdPressPaper(90, 70, kPPMM, 3, false, wpColour));
  }
}

TEST(WC4Paper, OptionalPartsShareTheirCommonPlanes) {
  WC4TeamOf t(4);
  const TWC4Paper s = MakeColdPressPaper(120, 90, kPPMM, 5, true, wpSizing);
  const TWC4Paper sc = MakeColdPressPaper(120, 90, kPPMM, 5, true, wpSizing | wpColour);
  const TWC4Paper c = MakeColdPressPaper(120, 90, kPPMM, 5, true, wpColour);
  const TWC4Paper none = MakeColdPressPaper(120, 90, kPPMM, 5, true, 0);
  EXPECT_TRUE(*s.H01 == *sc.H01);
  EXPECT_TRUE(*s.Sizing == *sc.Sizing);
  EXPECT_TRUE(*c.H01 == *s.H01);
  EXPECT_TRUE(*none.H01 == *s.H01);
  EXPECT_FALSE(s.Height);
  EXPECT_FALSE(s.Albedo[0]);
  EXPECT_FALSE(c.Sizing);
  ASSERT_TRUE(c.Height && c.Albedo[2]);
  const auto [lo, hi] = std::minmax_element(s.H01->begin(), s.H01->end());
  EXPECT_EQ(*lo, 0.0f);
  EXPECT_LE(*hi, 1.0f);  // just under 1 in Double, 1 once stored as Single
  EXPECT_GT(*hi, 0.999f);
  for (float v : *sc.Sizing) EXPECT_NEAR(v, 1.0f, 0.8f);
  double mean[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    for (float v : *c.Albedo[k]) mean[k] += v;
    mean[k] /= double(c.Albedo[k]->size());
  }
  EXPECT_NEAR(mean[0], 0.952, 0.02);
  EXPECT_NEAR(mean[2], 0.905, 0.02);
  // Another seed, another sheet.
  EXPECT_FALSE(*MakeColdPressPaper(120, 90, kPPMM, 6, true, 0).H01 == *s.H01);
}

TEST(WC4Paper, SplatBumpsMatchesTheGaussian) {
  const int w = 40, h = 40;
  TDoubleArray d(w * h, 0.0);
  const double x0 = 19.3, y0 = 21.7, sx = 4, sy = 2, th = 0.6, a = 1.5;
  SplatBumps(d, w, h, {x0}, {y0}, {sx}, {sy}, {th}, {a});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - x0, dy = y - y0;
      const double u = std::cos(th) * dx + std::sin(th) * dy,
                   v = -std::sin(th) * dx + std::cos(th) * dy;
      const double q = u * u / (sx * sx) + v * v / (sy * sy);
      const double want = q < 9 ? a * std::exp(-q / 2) : 0.0;
      // Points on the q = 9 rim may fall either side.
      if (std::abs(q - 9) > 1e-6) {
        EXPECT_NEAR(d[y * w + x], want, 1e-9) << x << "," << y;
      }
    }
  // No angles lays every bump unrotated, as zero angles do.
  TDoubleArray flat(w * h, 0.0), zero(w * h, 0.0);
  const TDoubleArray xs = {5.5, 30.2, 18}, ys = {7, 33.9, 0.5}, ss = {1.2, 3, 0.7};
  SplatBumps(flat, w, h, xs, ys, ss, ss, {}, {1, -2, 0.5});
  SplatBumps(zero, w, h, xs, ys, ss, ss, {0, 0, 0}, {1, -2, 0.5});
  EXPECT_TRUE(flat == zero);
  // A bump wholly outside adds nothing.
  TDoubleArray e(w * h, 0.0);
  SplatBumps(e, w, h, {-50}, {5}, {2}, {2}, {0}, {1});
  EXPECT_EQ(*std::max_element(e.begin(), e.end()), 0.0);
}

// Many bumps, so that they are binned in several chunks, over several bands each and
// across the sheet's borders: on a team, each pixel's sum in bump order, as when the
// bumps are laid one call each.
TEST(WC4Paper, SplatBumpsOnATeamSumsInBumpOrder) {
  const int w = 157, h = 203, n = 30011;
  uint32_t st = 5;
  auto u = [&](double a, double b) {
    st = st * 1664525u + 1013904223u;
    return a + (b - a) * (st >> 8) / double(1 << 24);
  };
  TDoubleArray xs(n), ys(n), sx(n), sy(n), ang(n), amp(n);
  for (int k = 0; k < n; ++k) {
    xs[k] = u(-15, w + 15), ys[k] = u(-15, h + 15);
    sx[k] = u(0.3, k % 50 == 0 ? 9 : 2), sy[k] = u(0.3, 2);
    ang[k] = u(0, 3.2), amp[k] = u(-1, 1);
  }
  for (bool rotated : {false, true}) {
    const TDoubleArray& a = rotated ? ang : TDoubleArray();
    TDoubleArray one(size_t(w) * h, 0.0), team = one;
    for (int k = 0; k < n; ++k)
      SplatBumps(one, w, h, {xs[k]}, {ys[k]}, {sx[k]}, {rotated ? sy[k] : sx[k]},
                 rotated ? TDoubleArray{ang[k]} : TDoubleArray(), {amp[k]});
    {
      WC4TeamOf t(8);
      SplatBumps(team, w, h, xs, ys, sx, rotated ? sy : sx, a, amp);
    }
    EXPECT_TRUE(one == team) << rotated;
    EXPECT_NE(*std::max_element(one.begin(), one.end()), 0.0);
  }
}

TEST(WC4Paper, CacheLimitAndReplacement) {
  ClearKeptPapers();
  WC4TeamOf t(8);
  // The limit counts pixels: 3,000,000 is kept, 3,000,001 is not (a tall thin paper
  // at a high resolution keeps the generation quick).
  struct Case {
    int w, h;
    bool kept;
  } cases[] = {{3000000, 1, true}, {3000001, 1, false}};
  for (const Case& c : cases) {
    const TWC4Paper a = KeptPaper(c.w, c.h, 40, 1, true, 0);
    const TWC4Paper b = KeptPaper(c.w, c.h, 40, 1, true, 0);
    EXPECT_EQ(a.H01 == b.H01, c.kept) << c.w;
    EXPECT_TRUE(*a.H01 == *b.H01);
  }
  ClearKeptPapers();
  const TWC4Paper A = KeptPaper(30, 20, kPPMM, 1, true, 0);
  const TWC4Paper B = KeptPaper(30, 20, kPPMM, 2, true, 0);
  EXPECT_EQ(KeptPaper(30, 20, kPPMM, 1, true, 0).H01, A.H01);  // hit: A is now the newer
  const TWC4Paper C = KeptPaper(30, 20, kPPMM, 3, true, 0);    // replaces B
  EXPECT_EQ(KeptPaper(30, 20, kPPMM, 1, true, 0).H01, A.H01);
  EXPECT_EQ(KeptPaper(30, 20, kPPMM, 3, true, 0).H01, C.H01);
  EXPECT_NE(KeptPaper(30, 20, kPPMM, 2, true, 0).H01, B.H01);
  // Another resolution is another slot; another part set too.
  EXPECT_NE(KeptPaper(30, 20, kPPMM * 2, 1, true, 0).H01, A.H01);
  ClearKeptPapers();
}

TEST(WC4Paper, LightOfFlatAndTiltedPaper) {
  TWC4Paper p;
  p.W = 3;
  p.H = 1;
  p.PPMM = 1;
  // Flat, then a slope rising towards +y on the middle pixel's neighbours only.
  p.Height = std::make_shared<TSingleArray>(TSingleArray{0, 0, 0});
  TSingleArray l = PaperLight(p, 90, 30, 0.78, 1.0, 0.95, 1.03);
  for (float v : l) EXPECT_NEAR(v, 0.95 + 0.08 * std::tanh(0.625), 1e-6);
  l = PaperLight(p, 90, 30, 0.78, 0.9, 0.95, 1.03);
  for (float v : l) EXPECT_FLOAT_EQ(v, 0.9f);
  // A steep wall facing away from the light (azimuth 90 is +y): only ambient.
  TWC4Paper q;
  q.W = 1;
  q.H = 3;
  q.PPMM = 1;
  q.Height = std::make_shared<TSingleArray>(TSingleArray{0, 10, 20});
  l = PaperLight(q, 90, 30, 0.78, 1.0, 0.95, 1.03);
  for (float v : l) EXPECT_FLOAT_EQ(v, 0.78f);
  q.Height = std::make_shared<TSingleArray>(TSingleArray{20, 10, 0});
  for (float v : PaperLight(q, 90, 30, 0.78, 1.0, 0.95, 1.03)) {
    EXPECT_LE(v, 1.03f);
    EXPECT_GT(v, 0.99f);
  }
}

// Writes a relief and lit paper to the build folder, to be looked at.
TEST(WC4Paper, ReliefPicture) {
  WC4TeamOf t(8);
  const TWC4Paper p = MakeColdPressPaper(400, 300, 6, 7, true, wpColour);
  const TSingleArray light = PaperLight(p, 90, 30, 0.78, 1.0, 0.95, 1.03);
  QImage img(400, 600, QImage::Format_RGB32);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      const int v = int((*p.H01)[y * 400 + x] * 255);
      img.setPixel(x, y, qRgb(v, v, v));
      auto b = [&](int k) {
        return std::clamp(int((*p.Albedo[k])[y * 400 + x] * light[y * 400 + x] * 255), 0, 255);
      };
      img.setPixel(x, y + 300, qRgb(b(0), b(1), b(2)));
    }
  EXPECT_TRUE(img.save(QStringLiteral(MQ_BINARY_DIR "/wc4_paper.png")));
}

TEST(WC4Paper, FibresBelowTheAlbedoLimitAreSkipped) {
  const int w = 60, h = 150;
  for (double alb : {0.003, -0.0039, 0.01, -0.02}) {
    TDoubleArray hd(w * h, 0.0), ad(w * h, 0.0);
    // A long fibre, starting in the first of three 64-row bands.
    SplatFibres(hd, &ad, w, h, {30}, {5}, {M_PI / 2}, {0.0}, {120}, {0.0008}, {alb}, 0.8);
    double sh = 0, sa = 0;
    for (int i = 0; i < w * h; ++i) sh += hd[i], sa += ad[i];
    if (std::abs(alb) < 0.004) {
      EXPECT_EQ(sh, 0.0);
      EXPECT_EQ(sa, 0.0);
    } else {
      EXPECT_GT(sh, 0.0);
      EXPECT_NEAR(sa / sh, alb / 0.0008, 1e-9);
    }
  }
}

TEST(WC4Paper, ColourAndReliefKeepTheirStreams) {
  // The colour noise is drawn from where the stream stands after the fibres and the
  // sizing, though it is made before the fibres are drawn.
  WC4TeamOf t(4);
  const TWC4Paper p = MakeColdPressPaper(96, 64, kPPMM, 11, true, wpSizing | wpColour);
  const U_Watercolor4::TPlanes planes = {*p.Albedo[0], *p.Albedo[1], *p.Albedo[2],
                                         *p.H01,       *p.Height,    *p.Sizing};
  EXPECT_EQ(U_Watercolor4::HashPlanes(planes), 0xa81c9d3357ff8b44ull);
}
