#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx2_fixture.h"
#include "platform/gfx/Blur.h"

using gfx::px::BlurEdge;
using gfx::px::ConstView;
using gfx::px::View;
using gfx2test::LoadFixture;

namespace {

// A plane of opaque-white-or-transparent pixels from one value per pixel.
std::vector<uint8_t> GreyPlane(const std::vector<double>& a) {
  std::vector<uint8_t> p(a.size() * 4);
  for (size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 4; ++c) p[i * 4 + c] = uint8_t(a[i]);
  return p;
}

double MaxError(const std::vector<uint8_t>& px, const gfx2test::Fixture& ref) {
  double e = 0;
  for (size_t i = 0; i < ref.v.size(); ++i)
    for (int c = 0; c < 4; ++c) e = std::max(e, std::fabs(px[i * 4 + c] - ref.v[i]));
  return e;
}

}  // namespace

TEST(Gfx2Blur, DeltaMatchesTheSampledGaussian) {
  auto ref = LoadFixture("blur_delta_s1.5.txt");
  ASSERT_EQ(ref.w, 25);
  std::vector<double> d(25 * 25, 0.0);
  d[12 * 25 + 12] = 255;
  for (BlurEdge edge : {BlurEdge::Clamp, BlurEdge::Decal}) {
    auto src = GreyPlane(d);
    std::vector<uint8_t> dst(src.size());
    gfx::px::GaussianBlur(ConstView(src.data(), 25, 25, 100), View{dst.data(), 25, 25, 100, 4},
                          1.5f, 1.5f, edge);
    // one rounding after each pass
    EXPECT_LE(MaxError(dst, ref), 1.0);
  }
}

TEST(Gfx2Blur, StepAtTheBorderClampVersusDecal) {
  struct Case {
    float sigma;
    int w;
    double tolerance;  // levels
  };
  // Exact kernel below sigma 2; the three boxes from 2 on, coarsest at 2 (their
  // sigma is 2.12 there), closer for larger sigmas.
  const Case cases[] = {
      {1.5f, 40, 1.0}, {2.0f, 40, 7.0}, {6.0f, 80, 4.0}, {40.0f, 400, 3.0}, {100.0f, 800, 5.0}};
  // The step along x in 1 and 16 equal rows, and along y in 32 equal columns:
  // narrow planes and full blocks of lanes take different code paths.
  for (const Case& c : cases) {
    for (BlurEdge edge : {BlurEdge::Clamp, BlurEdge::Decal}) {
      char name[64];
      std::snprintf(name, sizeof name, "blur_step_s%g_%s.txt", c.sigma,
                    edge == BlurEdge::Clamp ? "clamp" : "decal");
      auto ref = LoadFixture(name);
      ASSERT_EQ(ref.w, c.w) << name;
      for (int layout = 0; layout < 3; ++layout) {
        const bool vertical = layout == 2;
        const int across = layout == 0 ? 1 : (vertical ? 32 : 16);
        const int w = vertical ? across : c.w, h = vertical ? c.w : across;
        std::vector<double> a(size_t(w) * h, 0.0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = (vertical ? y : x) < c.w / 2 ? 255 : 0;
        auto src = GreyPlane(a);
        std::vector<uint8_t> dst(src.size());
        gfx::px::GaussianBlur(ConstView(src.data(), w, h, w * 4), View{dst.data(), w, h, w * 4, 4},
                              vertical ? 0 : c.sigma, vertical ? c.sigma : 0, edge);
        double e = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 4; ++ch)
              e = std::max(e,
                           std::fabs(dst[(size_t(y) * w + x) * 4 + ch] - ref.v[vertical ? y : x]));
        EXPECT_LE(e, c.tolerance) << name << " layout " << layout;
        // clamp keeps the opaque border, decal fades it
        if (edge == BlurEdge::Clamp)
          EXPECT_EQ(dst[3], 255) << name;
        else
          EXPECT_LT(dst[3], 250) << name;
      }
    }
  }
}

TEST(Gfx2Blur, StripsEqualTheFullBlur) {
  // 300 rows in strips of 128, 128 and 44: each strip reads the whole source
  const int w = 37, h = 300;
  std::vector<uint8_t> src(size_t(w) * h * 4);
  uint32_t s = 7;
  for (size_t i = 0; i < src.size(); i += 4) {
    s = s * 134775813u + 1u;
    const uint8_t a = uint8_t(s >> 24);
    src[i + 3] = a;
    for (int c = 0; c < 3; ++c) src[i + c] = uint8_t(((s >> (8 * c)) & 255) * a / 255);
  }
  for (float sigma : {1.0f, 12.0f, 60.0f}) {
    for (BlurEdge edge : {BlurEdge::Clamp, BlurEdge::Decal}) {
      std::vector<uint8_t> full(src.size()), strips(src.size());
      ConstView in(src.data(), w, h, w * 4);
      gfx::px::GaussianBlur(in, View{full.data(), w, h, w * 4, 4}, sigma, sigma, edge);
      for (int y0 = 0; y0 < h; y0 += 128) {
        const int rows = std::min(128, h - y0);
        gfx::px::GaussianBlur(in, View{strips.data() + size_t(y0) * w * 4, w, rows, w * 4, 4}, 0,
                              y0, sigma, sigma, edge);
      }
      EXPECT_EQ(full, strips) << sigma;
    }
  }
}

TEST(Gfx2Blur, KeepsColourUnderAlphaAndWorksInPlace) {
  const int w = 64, h = 50;
  std::vector<uint8_t> src(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &src[(size_t(y) * w + x) * 4];
      p[3] = uint8_t((x * 4) ^ (y * 5));
      p[0] = p[1] = p[2] = p[3];  // colour equal to alpha: the tightest case
    }
  for (float sigma : {0.7f, 3.0f, 25.0f, 160.0f}) {
    std::vector<uint8_t> a = src, b(src.size());
    gfx::px::GaussianBlur(ConstView(a.data(), w, h, w * 4), View{b.data(), w, h, w * 4, 4}, sigma,
                          sigma, BlurEdge::Decal);
    gfx::px::GaussianBlur(ConstView(a.data(), w, h, w * 4), View{a.data(), w, h, w * 4, 4}, sigma,
                          sigma, BlurEdge::Decal);
    EXPECT_EQ(a, b) << sigma;
    for (size_t i = 0; i < b.size(); i += 4)
      for (int c = 0; c < 3; ++c) ASSERT_LE(b[i + c], b[i + 3]) << sigma;
  }
}

TEST(Gfx2Blur, HugeSigmaOnATinyPlane) {
  // sigma far beyond the plane: clamp gives the plane's flat colour back at
  // every pixel, decal spreads it thin
  std::vector<uint8_t> src(3 * 2 * 4, 200), dst(src.size());
  ConstView in(src.data(), 3, 2, 12);
  gfx::px::GaussianBlur(in, View{dst.data(), 3, 2, 12, 4}, 160, 160, BlurEdge::Clamp);
  for (uint8_t v : dst) EXPECT_EQ(v, 200);
  gfx::px::GaussianBlur(in, View{dst.data(), 3, 2, 12, 4}, 160, 160, BlurEdge::Decal);
  for (uint8_t v : dst) EXPECT_LE(v, 1);
}

TEST(Gfx2Blur, AlphaPlane) {
  std::vector<uint8_t> src(20 * 20, 0), dst(src.size());
  src[10 * 20 + 10] = 255;
  gfx::px::GaussianBlur(ConstView(src.data(), 20, 20, 20, 1), View{dst.data(), 20, 20, 20, 1}, 1.0f,
                        1.0f, BlurEdge::Decal);
  float w[7];
  gfx::px::GaussianWeights(1.0f, 3, w);
  EXPECT_NEAR(dst[10 * 20 + 10], 255 * w[3] * w[3], 1.0);
  EXPECT_NEAR(dst[10 * 20 + 12], 255 * w[3] * w[5], 1.0);
}
