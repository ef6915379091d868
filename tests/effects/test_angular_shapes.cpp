/*
 * Checks the helpers under the segmentation against values worked out by hand: cached worker
 * pools, the split of rows into bands, Gaussian smoothing, Sobel gradients and the conversion of
 * bytes to Lab planes. Planes are flat arrays read as y * w + x. The smoothing and Lab tests also
 * ask for exactly equal planes from different worker counts. Reads past a border mirror around the
 * edge pixel, so index -1 stands for 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "core/WorkerTeam.h"
#include "effects/AngularTestSupport.h"
#include "effects/painting/AngularLab.h"
#include "effects/painting/AngularShapes.h"

namespace {

using bl::TPlane;

// Counts of 0 and 1 need no pool and give null. Asking twice for 3 must give one and the same
// pool, and 100 shares the pool of 64.
TEST(AngularPools, CachedPerWorkerCount) {
  EXPECT_EQ(bl::ThreadPoolFor(0), nullptr);
  EXPECT_EQ(bl::ThreadPoolFor(1), nullptr);
  ASSERT_NE(bl::ThreadPoolFor(3), nullptr);
  EXPECT_EQ(bl::ThreadPoolFor(3), bl::ThreadPoolFor(3));
  EXPECT_NE(bl::ThreadPoolFor(3), bl::ThreadPoolFor(4));
  EXPECT_EQ(bl::ThreadPoolFor(100), bl::ThreadPoolFor(64));
}

TEST(AngularBands, SixteenRowsABand) {
  std::mutex m;
  std::set<std::tuple<int, int, int>> calls;
  // Bands can arrive from several workers at once and in no fixed order, so the lock guards the
  // set and the set sorts them before the comparison.
  auto record = [&](int b, int y0, int y1) {
    std::lock_guard<std::mutex> g(m);
    calls.insert({b, y0, y1});
  };
  bl::TBLRun::Bands(bl::ThreadPoolFor(4), 33, record);
  EXPECT_EQ(calls, (std::set<std::tuple<int, int, int>>{{0, 0, 16}, {1, 16, 32}, {2, 32, 33}}));
  // Up to 16 rows: one call on the calling thread.
  calls.clear();
  const auto self = std::this_thread::get_id();
  bl::TBLRun::Bands(bl::ThreadPoolFor(4), 16, [&](int b, int y0, int y1) {
    EXPECT_EQ(std::this_thread::get_id(), self);
    record(b, y0, y1);
  });
  EXPECT_EQ(calls, (std::set<std::tuple<int, int, int>>{{0, 0, 16}}));
}

TEST(AngularGauss, KernelSizeAndWeights) {
  // The sizes fit 8 * sigma + 1, rounded, with the low bit set so that there is a centre weight:
  // sigma 0.25 gives 3 and 1.0 gives 9.
  EXPECT_EQ(bl::GaussKernelSize(1.0), 9);
  EXPECT_EQ(bl::GaussKernelSize(0.25), 3);
  EXPECT_EQ(bl::GaussKernelSize(0.4375), 5);  // 4.5 rounds to 4, then the low bit
  // sigma 0.5: exp(-i^2 / 0.5) for i = 0, 1, 2, normalised.
  const std::vector<float> w = bl::GaussWeights(0.5);
  ASSERT_EQ(w.size(), 5u);
  const double sum = 1 + 2 * std::exp(-2.0) + 2 * std::exp(-8.0);
  EXPECT_NEAR(w[2], 1 / sum, 1e-7);
  EXPECT_NEAR(w[1], std::exp(-2.0) / sum, 1e-7);
  EXPECT_NEAR(w[0], std::exp(-8.0) / sum, 1e-7);
  EXPECT_EQ(w[0], w[4]);
}

TEST(AngularGauss, ImpulseGivesTheOuterProductAndBordersReflect) {
  const int w = 7, h = 7;
  TPlane src(w * h, 0.0f), dst;
  src[3 * w + 3] = 1.0f;
  // The kernel reaches 2 pixels, so from (3, 3) it fills rows and columns 1 to 5 and no mirrored
  // read meets the impulse there.
  bl::GaussS(nullptr, src, w, h, 0.5, dst);
  const std::vector<float> k = bl::GaussWeights(0.5);
  for (int y = 1; y <= 5; ++y)
    for (int x = 1; x <= 5; ++x)
      EXPECT_NEAR(dst[y * w + x], k[y - 1] * k[x - 1], 1e-7) << x << "," << y;
  // An impulse on the left edge: reflection adds the mirror of column 1 (not 0).
  TPlane edge(w * h, 0.0f);
  edge[3 * w + 1] = 1.0f;
  bl::GaussS(nullptr, edge, w, h, 0.5, dst);
  EXPECT_NEAR(dst[3 * w + 0], k[2] * k[1] * 2, 1e-7);  // from x = 1 and its mirror at -1
  // Here the impulse is the centre tap with k[2], and the tap two to the left lands on -1, which
  // mirrors back to 1 and adds k[0].
  EXPECT_NEAR(dst[3 * w + 1], k[2] * (k[2] + k[0]), 1e-7);
}

TEST(AngularGauss, SameOnAnyPoolAndThinPlanes) {
  const int w = 37, h = 41;
  TPlane src(w * h);
  for (int i = 0; i < w * h; ++i) src[i] = float((i * 7919) % 101);
  TPlane one, many;
  bl::GaussSmooth(src, w, h, 2.3, one, 1);
  bl::GaussSmooth(src, w, h, 2.3, many, 6);
  EXPECT_EQ(one, many);
  // Width 1 and height 1: reflection folds onto index 0, the plane stays constant.
  TPlane col(9, 5.0f), out;
  // By the size rule sigma 3 makes a kernel of 25, wider than the 9 pixels of the long side, so
  // one mirror step may not bring an outer tap back inside: -12 becomes 12, then 4.
  bl::GaussSmooth(col, 1, 9, 3.0, out, 2);
  for (float v : out) EXPECT_NEAR(v, 5.0f, 1e-5);
  bl::GaussSmooth(col, 9, 1, 3.0, out, 2);
  for (float v : out) EXPECT_NEAR(v, 5.0f, 1e-5);
}

TEST(AngularSobel, RampsAndReflectedBorders) {
  const int w = 6, h = 5;
  TPlane rx(w * h), ry(w * h), gx, gy;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      rx[y * w + x] = float(x);
      ry[y * w + x] = float(3 * y);
    }
  bl::BLSobel(rx, w, h, gx, gy, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Interior: (1 + 2 + 1) x 2 per pixel; the border columns mirror to 0.
      EXPECT_EQ(gx[y * w + x], (x == 0 || x == w - 1) ? 0.0f : 8.0f) << x << "," << y;
      EXPECT_EQ(gy[y * w + x], 0.0f);
    }
  bl::BLSobel(ry, w, h, gx, gy, 1);
  // Weights 1, 2, 1 times the difference of 6 between rows 1 and 3 give 24; on row 0 both
  // neighbours are row 1 and cancel.
  EXPECT_EQ(gy[2 * w + 3], 24.0f);
  EXPECT_EQ(gy[0 * w + 3], 0.0f);
  EXPECT_EQ(gx[2 * w + 3], 0.0f);
  // One pixel of 1 at (2, 2): the classic kernel around it.
  TPlane dot(w * h, 0.0f);
  dot[2 * w + 2] = 1.0f;
  bl::BLSobel(dot, w, h, gx, gy, 1);
  // gx is right minus left and gy is lower minus upper. The dot is the right neighbour of (1, 2),
  // hence 2, and the lower left neighbour of (3, 1), hence -1.
  EXPECT_EQ(gx[2 * w + 1], 2.0f);
  EXPECT_EQ(gx[1 * w + 3], -1.0f);
  EXPECT_EQ(gy[1 * w + 2], 2.0f);
  EXPECT_EQ(gy[3 * w + 1], -1.0f);
  // A plane one pixel wide reads nothing outside.
  TPlane line(4, 1.0f);
  bl::BLSobel(line, 1, 4, gx, gy, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gx[i], 0.0f);
}

// Input bytes with the expected Lab values; Bv is the Lab b, as B is already the blue byte. Tol is
// one absolute tolerance for the three channels.
struct TLabCase {
  uint8_t R, G, B;
  float L, A, Bv, Tol;
};

TEST(AngularLab, KnownColours) {
  const TLabCase cases[] = {
      {0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},  // exactly
      {255, 255, 255, 100.0f, 0.0f, 0.0f, 0.02f},
      {255, 0, 0, 53.24f, 80.09f, 67.20f, 0.05f},
      {0, 255, 0, 87.73f, -86.18f, 83.18f, 0.05f},
      {0, 0, 255, 32.30f, 79.19f, -107.86f, 0.05f},
      {128, 128, 128, 53.59f, 0.0f, 0.0f, 0.1f},  // between table cells
      {200, 150, 100, 65.76f, 12.76f, 33.56f, 0.3f},
      {64, 64, 64, 27.09f, 0.0f, 0.0f, 0.2f},
  };
  TOPImage img;
  img.SetSize(int(std::size(cases)), 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    img.Row(0)[3 * i] = cases[i].B;
    img.Row(0)[3 * i + 1] = cases[i].G;
    img.Row(0)[3 * i + 2] = cases[i].R;
  }
  TPlane l, a, b;
  bl::ImageToLab(img, l, a, b, 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_NEAR(l[i], c.L, c.Tol) << int(c.R) << "," << int(c.G) << "," << int(c.B);
    EXPECT_NEAR(a[i], c.A, c.Tol) << int(c.R) << "," << int(c.G) << "," << int(c.B);
    EXPECT_NEAR(b[i], c.Bv, c.Tol) << int(c.R) << "," << int(c.G) << "," << int(c.B);
  }
  EXPECT_EQ(l[0], 0.0f);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_EQ(b[0], 0.0f);
}

TEST(AngularLab, TablesAndWorkerCounts) {
  const std::vector<int>& q = bl::LabByteTable();
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[255], 16384);
  // 128 * 16384 / 255 is 8224.25, so the entry is the rounded share of 16384.
  EXPECT_EQ(q[128], 8224);
  EXPECT_EQ(bl::LabTable().size(), 107811u);
  const TOPImage img = angulartest::ShapesPicture(40, 37);
  TPlane l1, a1, b1, l8, a8, b8;
  bl::ImageToLab(img, l1, a1, b1, 1);
  bl::ImageToLab(img, l8, a8, b8, 8);
  EXPECT_EQ(l1, l8);
  EXPECT_EQ(a1, a8);
  EXPECT_EQ(b1, b8);
}

}  // namespace
