/*
 * Checks the blur, min/max, morphology, distance, quantile, bilateral, resampling and noise
 * routines against stored reference numbers, against small results worked out by hand, and against
 * a second run of the same routine on another path. The second runs depend on three global
 * settings: the team in CurrentTeam, the WC4Fast flag and the AVX2 switch. Small guard objects
 * change these and set them back when their scope ends, so a result meant for the other path has
 * to be computed outside the guard's lifetime. Comparisons between paths often demand equal bytes,
 * while a comparison with stored numbers carries its own tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Fixtures.h"
#include "core/toolkit/Blur.h"
#include "core/toolkit/Toolkit.h"
#include "platform/CpuFeatures.h"

using namespace U_WC4Base;

namespace {

// Installs a worker team of exactly the given size for the object's lifetime. The destructor
// clears CurrentTeam before the member team is destroyed, so no later loop finds a dead team. Two
// of these must not overlap, because the inner one would leave CurrentTeam null for the outer one.
struct TeamOf {
  explicit TeamOf(int size) {
    // The faked processor count must give at least size workers, and the surplus is passed on as a
    // reserve. Size 3 fakes 5 processors, giving 3 workers and a reserve of 0; size 1 is lifted to
    // 4 processors, giving 2 workers and a reserve of 1.
    SetOPProcessorCountForTest(size + 2 < 4 ? 4 : size + 2);
    team = std::make_unique<TOPTeam>(DefaultWorkerCount() - size);
    SetOPProcessorCountForTest(0);
    CurrentTeam = team.get();
  }
  ~TeamOf() { CurrentTeam = nullptr; }
  std::unique_ptr<TOPTeam> team;
};

// Switches the AVX2 code off for a scope. The destructor sets it to on rather than to its former
// state, so a nested guard would end the outer one's effect early.
struct Avx2Off {
  Avx2Off() { plat::EnableAvx2(false); }
  ~Avx2Off() { plat::EnableAvx2(true); }
};

// Selects the exact paths for a scope. It relies on WC4Fast being true beforehand, since the
// destructor sets true without having saved the old value.
struct FastOff {
  FastOff() { WC4Fast = false; }
  ~FastOff() { WC4Fast = true; }
};

// Converts element by element: doubles from a fixture are rounded to single for float, and an
// integer target drops the fraction.
template <class T>
std::vector<T> As(const std::vector<double>& v) {
  return std::vector<T>(v.begin(), v.end());
}

}  // namespace

// The first sigma acts down the columns and the second along the rows. Sigmas 1.5 and 2.0 use the
// sampled kernel; 4.0 and 5.0 use three box passes while WC4Fast is on.
TEST(Blur, KernelAndBoxesMatchTheReferences) {
  auto f = LoadFixture("blur.txt");
  struct Plane {
    const char* name;
    int w, h;
  };
  for (const Plane p : {Plane{"delta", 21, 17}, Plane{"step", 30, 12}}) {
    const std::string n = p.name;
    std::vector<double> src(p.w * p.h, 0.0);
    if (n == "delta") {
      // The full impulse sits at the centre, x 10 and y 8. The half impulse at x 1, y 2 is close
      // enough to the left and top edges for its blur to depend on the edge handling.
      src[8 * 21 + 10] = 1;
      src[2 * 21 + 1] = 0.5;
    } else {
      for (int y = 0; y < p.h; ++y)
        for (int x = 13; x < p.w; ++x) src[y * p.w + x] = 1;
    }
    ExpectNear(GaussD(src, p.w, p.h, 1.5, 2.0), f[n + "_kernel_1.5_2.0"], 1e-14, n + " kernel");
    ExpectNear(GaussS(As<float>(src), p.w, p.h, 1.5, 2.0), f[n + "_kernel_1.5_2.0"], 1e-6,
               n + " kernel single");
    // Size 0 leaves CurrentTeam null, so the loops run on the calling thread; size 3 repeats the
    // check on a team.
    for (int size : {0, 3}) {
      std::unique_ptr<TeamOf> team;
      if (size) team = std::make_unique<TeamOf>(size);
      ExpectNear(GaussD(src, p.w, p.h, 4.0, 5.0), f[n + "_box_4_5"], 1e-14, n + " boxes");
    }
    // The three boxes stay close to the true Gaussian.
    ExpectNear(GaussD(src, p.w, p.h, 4.0, 5.0), f[n + "_gauss_4_5"],
               0.06 * (n == "delta" ? 0.01 : 1), n + " boxes vs gauss");
    // The same sigmas now take the kernel, so only rounding separates the result from the true
    // Gaussian. The box check above allows the impulse just 0.0006, because a unit impulse blurred
    // by 4 and 5 peaks near 1 / (2 * pi * 20) = 0.008.
    FastOff off;
    ExpectNear(GaussD(src, p.w, p.h, 4.0, 5.0), f[n + "_gauss_4_5"], 1e-14, n + " kernel 4 5");
  }
}

// Into a plane, in place, over a plane of the right size holding other values and over
// one of another size, the blurs give the returned planes' bytes on either path.
template <class T, class Blur, class Into>
void ExpectIntoMatches(Blur blur, Into into) {
  struct Size {
    int w, h;
  };
  for (const Size sz : {Size{37, 23}, Size{70, 5}, Size{1, 9}}) {
    std::vector<T> src(static_cast<size_t>(sz.w) * sz.h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>(std::sin(0.7 * i) + 0.01 * i);
    // 0.6 and 2.9 use the kernel either way; 3.0 and 6.5 use the boxes when fast is true and the
    // kernel when it is false.
    for (const double sigma : {0.6, 2.9, 3.0, 6.5})
      for (const bool fast : {true, false})
        for (const int size : {0, 3}) {
          std::unique_ptr<TeamOf> team;
          if (size) team = std::make_unique<TeamOf>(size);
          WC4Fast = fast;
          const std::vector<T> want = blur(src, sz.w, sz.h, sigma);
          // The destinations are the source itself, a plane of stale 7s, a plane of 3 elements
          // that has to be resized, and an empty one. A blur that read source samples it had
          // already overwritten, or let old contents through, would differ from want.
          std::vector<T> same = src, other(src.size(), T(7)), wrong(3, T(1)), empty;
          into(same, same, sz.w, sz.h, sigma);
          into(src, other, sz.w, sz.h, sigma);
          into(src, wrong, sz.w, sz.h, sigma);
          into(src, empty, sz.w, sz.h, sigma);
          // Restored before the assertions, because ASSERT_EQ returns from the function at once
          // and would leave the flag changed for later tests.
          WC4Fast = true;
          const std::vector<T>* targets[] = {&same, &other, &wrong, &empty};
          for (int t = 0; t < 4; ++t) {
            ASSERT_EQ(targets[t]->size(), want.size());
            // Comparing bytes also tells -0 from 0, which == treats as equal.
            EXPECT_EQ(std::memcmp(targets[t]->data(), want.data(), want.size() * sizeof(T)), 0)
                << sz.w << "x" << sz.h << " sigma " << sigma << " fast " << fast << " team " << size
                << " target " << t;
          }
        }
  }
}

TEST(Blur, IntoGivesTheReturnedBlursBytes) {
  ExpectIntoMatches<float>(GaussIsoS, GaussIsoSInto);
  ExpectIntoMatches<double>(GaussIsoD, GaussIsoDInto);
}

TEST(Blur, Avx2KernelsGiveThePlainBytes) {
  // Widths whose rows end in runs of eight, four and single values, and one narrower
  // than the kernel.
  for (const int w : {45, 40, 5}) {
    const int h = 13;
    TWC4Rng r;
    r.Seed("blur-avx2");
    const TDoubleArray d = r.URange(-3, 5, w * h);
    const TSingleArray s = As<float>(d);
    // Both sigmas, and the largest sum 2.5 + 0.3 = 2.8, stay below 3.0, where the boxes would take
    // over and the kernel code would go unchecked.
    for (const double sigma : {0.7, 2.5}) {
      const TSingleArray fs = GaussS(s, w, h, sigma, sigma + 0.3);
      const TDoubleArray fd = GaussD(d, w, h, sigma, sigma);
      // Created after the AVX2 results and destroyed at the end of this pass, so the next sigma
      // starts with AVX2 on again.
      Avx2Off off;
      EXPECT_EQ(GaussS(s, w, h, sigma, sigma + 0.3), fs) << w << " " << sigma;
      EXPECT_EQ(GaussD(d, w, h, sigma, sigma), fd) << w << " " << sigma;
    }
  }
}

// The box passes take rows several at a time and columns in blocks: each row of a plane
// blurred along its rows has the bytes of that row blurred alone, and the plain passes
// give the AVX2 ones' bytes. Heights and widths leave partial groups of rows and blocks.
TEST(Blur, BoxRowsGroupedAndAvx2GiveTheLoneRowsBytes) {
  struct Size {
    int w, h;
  };
  for (const Size sz : {Size{45, 13}, Size{70, 8}, Size{33, 17}, Size{6, 3}}) {
    TWC4Rng r;
    r.Seed("blur-rows");
    const TDoubleArray d = r.URange(-3, 5, sz.w * sz.h);
    const TSingleArray s = As<float>(d);
    for (const double sigma : {3.0, 4.0, 6.5}) {
      // A first sigma of 0 skips the columns, so rows cannot mix and a row cut out as a plane of
      // height 1 has to agree exactly.
      const TDoubleArray rows = GaussD(d, sz.w, sz.h, 0, sigma);
      for (int y = 0; y < sz.h; ++y) {
        const TDoubleArray one(d.begin() + y * sz.w, d.begin() + (y + 1) * sz.w);
        const TDoubleArray alone = GaussD(one, sz.w, 1, 0, sigma);
        EXPECT_EQ(TDoubleArray(rows.begin() + y * sz.w, rows.begin() + (y + 1) * sz.w), alone)
            << sz.w << "x" << sz.h << " sigma " << sigma << " row " << y;
      }
      const TDoubleArray fd = GaussD(d, sz.w, sz.h, sigma, sigma);
      const TSingleArray fs = GaussS(s, sz.w, sz.h, sigma, sigma + 1);
      Avx2Off off;
      EXPECT_EQ(GaussD(d, sz.w, sz.h, sigma, sigma), fd) << sz.w << "x" << sz.h << " " << sigma;
      EXPECT_EQ(GaussS(s, sz.w, sz.h, sigma, sigma + 1), fs) << sz.w << "x" << sz.h << " " << sigma;
    }
  }
}

TEST(Blur, EdgeCases) {
  int r0, r1, r2;
  // Radii 2, 2 and 3 mean boxes 5, 5 and 7 samples wide. A box of width n has variance (n * n - 1)
  // / 12, so the three add up to 2 + 2 + 4 = 8, near the wanted 3 * 3 = 9.
  BoxSizesForGauss(3, r0, r1, r2);
  EXPECT_EQ(r0, 2);
  EXPECT_EQ(r1, 2);
  EXPECT_EQ(r2, 3);
  // A radius of 20 on each side of the centre makes 2 * 20 + 1 = 41 weights.
  EXPECT_EQ(GaussKernel(5).size(), 41u);
  const std::vector<float> plane = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(GaussS(plane, 4, 3, 0, 0), plane);
  // In a plane one sample wide, every mirrored neighbour along the row is the sample itself, so
  // neither the kernel at 2.0 nor the boxes at 7.0 may change it.
  const std::vector<float> column = {1, 5, 2, 8, 3};
  EXPECT_EQ(GaussS(column, 1, 5, 0, 2.0), column);
  EXPECT_EQ(GaussS(column, 1, 5, 0, 7.0), column);
  for (double sigma : {2.0, 6.0}) {
    const std::vector<float> flat(40 * 30, 0.25f);
    ExpectNear(GaussIsoS(flat, 40, 30, sigma), flat, 1e-6, "flat");
  }
  // 2.9 and 3.0 take different paths: kernel radius 12 vs boxes.
  std::vector<double> delta(41 * 41, 0.0);
  delta[20 * 41 + 20] = 1;
  // The impulse is at column 20 of row 20, and adding 9 to its index looks nine samples to the
  // right in the same row.
  const auto k29 = GaussIsoD(delta, 41, 41, 2.9), k30 = GaussIsoD(delta, 41, 41, 3.0);
  EXPECT_NEAR(k30[20 * 41 + 20 + 9], 0.0, 1e-15);  // boxes of radii 2, 2, 3 reach 7 samples
  EXPECT_GT(k29[20 * 41 + 20 + 9], 1e-5);
  // Fast paths off: sigma 5 uses the kernel of radius 20 on both axes.
  FastOff off;
  const auto k5 = GaussIsoD(delta, 41, 41, 5.0);
  // The last column is exactly 20 samples from the impulse, the farthest this kernel reaches.
  EXPECT_GT(k5[20 * 41 + 40], 0.0);
}

TEST(Blur, SigmaFarLargerThanThePlaneStaysInRange) {
  // Sigma 98 on 16 x 16: the mirrored edges wrap many times; the blur of a ramp is
  // finite, keeps the mean of a mirrored signal and is nearly flat.
  const int w = 16, h = 16;
  std::vector<float> ramp(w * h);
  // Each row runs from 0 to 15, whose mean is 120 / 16 = 7.5, the level a nearly flat result must
  // approach.
  for (int i = 0; i < w * h; ++i) ramp[i] = float(i % w);
  for (bool fast : {true, false}) {
    WC4Fast = fast;
    const std::vector<float> out = GaussIsoS(ramp, w, h, 98.0);
    WC4Fast = true;
    ASSERT_EQ(out.size(), ramp.size());
    for (float v : out) {
      ASSERT_TRUE(std::isfinite(v));
      EXPECT_NEAR(v, 7.5, 0.5) << fast;
    }
  }
}

TEST(MinMax, FiltersMatchTheReferences) {
  auto f = LoadFixture("shapes.txt");
  const std::vector<double> a = f["plane"];
  for (int size : {0, 2}) {
    std::unique_ptr<TeamOf> team;
    if (size) team = std::make_unique<TeamOf>(size);
    for (int k : {2, 3, 4, 7, 8}) {
      // The tolerance is 0 because these filters pick existing samples and compute no new ones.
      ExpectNear(MaxFilterD(a, 13, 11, k), f["max_" + std::to_string(k)], 0, "max");
      ExpectNear(MinFilterD(a, 13, 11, k), f["min_" + std::to_string(k)], 0, "min");
      ExpectNear(MaxFilterS(As<float>(a), 13, 11, k), As<float>(f["max_" + std::to_string(k)]), 0,
                 "max single");
    }
    // A window of 25 exceeds both the 13 columns and the 11 rows, so it crosses at least one edge
    // in each direction from every position.
    ExpectNear(MaxFilterD(a, 13, 11, 25), f["max_25"], 0, "wide window");
  }
  EXPECT_EQ(MaxFilterD(a, 13, 11, 1), a);
  // Closing never lowers a value and is idempotent.
  const auto c = CloseS(As<float>(a), 13, 11, 4);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_GE(c[i], static_cast<float>(a[i]));
  EXPECT_EQ(CloseS(c, 13, 11, 4), c);
}

TEST(MinMax, SingleFilterMatchesTheDoubleOne) {
  // Uneven windows, signed zeros, infinities and a NaN: the AVX2 columns and the float
  // filter pick the same values as the plain double filter.
  const int w = 17, h = 9;
  std::vector<float> a(size_t(w) * h);
  for (size_t i = 0; i < a.size(); ++i) a[i] = std::sin(0.7f * i) * (i % 5 == 0 ? 1e-30f : 3.0f);
  a[3] = -0.0f, a[4] = 0.0f, a[20] = INFINITY, a[40] = -INFINITY, a[77] = NAN;
  a[3 + w] = 0.0f, a[4 + w] = -0.0f;
  // A float converts to double exactly, so narrowing a picked value back gives the same float
  // again.
  const TDoubleArray d(a.begin(), a.end());
  // The four numbers are the samples taken above, below, left and right. The last window spans 6 +
  // 1 + 5 = 12 rows and 12 + 1 + 9 = 22 columns, more than the plane has.
  const int windows[][4] = {{0, 0, 0, 0}, {1, 2, 0, 3}, {3, 3, 3, 3}, {6, 5, 12, 9}};
  for (bool mx : {false, true})
    for (const auto& k : windows) {
      TDoubleArray r;
      {
        // The inner block ends the guard, so r keeps the plain result and the next call runs with
        // AVX2 on.
        Avx2Off off;
        r = MinMaxD(d, w, h, k[0], k[1], k[2], k[3], mx);
      }
      const TDoubleArray r2 = MinMaxD(d, w, h, k[0], k[1], k[2], k[3], mx);
      ASSERT_EQ(std::memcmp(r.data(), r2.data(), r.size() * sizeof(double)), 0);
      const TSingleArray s = MinMaxS(a, w, h, k[0], k[1], k[2], k[3], mx);
      for (size_t i = 0; i < a.size(); ++i) {
        // A NaN is not equal to itself, so its position is compared first and values only
        // elsewhere. The sign is checked separately because -0 == 0 holds.
        ASSERT_EQ(std::isnan(s[i]), std::isnan(r[i])) << i;
        if (!std::isnan(s[i])) {
          ASSERT_EQ(s[i], static_cast<float>(r[i])) << i;
        }
        ASSERT_EQ(std::signbit(s[i]), std::signbit(r[i])) << i;
      }
    }
}

TEST(Morphology, ErodeDilateOpen) {
  TByteArray full(5 * 4, 1);
  // Cells outside the plane count as empty, so the outer ring is eroded although the plane is
  // full.
  const TByteArray e = BinErode(full, 5, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(e[y * 5 + x], (x > 0 && x < 4 && y > 0 && y < 3) ? 1 : 0);
  TByteArray dot(5 * 5, 0);
  // A nonzero value counts as set whatever its size: the 7 grows into a cross of 1s, without the
  // diagonal cells.
  dot[12] = 7;
  const TByteArray d = BinDilate(dot, 5, 5, 1);
  const TByteArray plus = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1,
                           1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(d, plus);
  EXPECT_EQ(BinDilate(dot, 5, 5, 0), dot);  // values kept as they were
  // Erosion leaves only the centre, the one cell whose four neighbours are all set, and dilation
  // grows the cross back from it.
  EXPECT_EQ(BinOpen(plus, 5, 5, 1), plus);
  TByteArray line(5 * 5, 0);
  // A bar one cell high has no cell with set neighbours above and below, so erosion removes all of
  // it and dilation has nothing to grow.
  for (int x = 1; x < 4; ++x) line[10 + x] = 1;
  EXPECT_EQ(BinOpen(line, 5, 5, 1), TByteArray(25, 0));
  TByteArray corner(3 * 3, 0);
  corner[0] = 1;
  EXPECT_EQ(BinDilate(corner, 3, 3, 1), (TByteArray{1, 1, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(Distances, EdtAndLabelsMatchTheReferences) {
  auto f = LoadFixture("shapes.txt");
  const TByteArray mask = As<uint8_t>(f["mask"]);
  ExpectNear(EDT(mask, 12, 9), f["edt"], 1e-12, "edt");
  int count = 0;
  const TIntArray labels = LabelComponents(mask, 12, 9, count);
  EXPECT_EQ(count, static_cast<int>(f["label_count"][0]));
  ExpectNear(labels, f["labels"], 0, "labels");

  TByteArray one(6 * 4, 1);
  // The corner is the only zero cell, so the distance at x, y is the length of that vector: 5 at x
  // 4, y 3.
  one[0] = 0;
  const auto d = EDT(one, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(d[y * 6 + x], std::hypot(x, y), 1e-12);
  // With no zero cell to measure to, the result is a large finite number near 1e10, not infinity.
  const auto none = EDT(TByteArray(9, 1), 3, 3);
  EXPECT_NEAR(none[4], 1e10, 1e3);
  // The two set cells touch only at a corner, which does not join them, so they count as two
  // components.
  const TByteArray diag = {1, 0, 0, 1};
  LabelComponents(diag, 2, 2, count);
  EXPECT_EQ(count, 2);
}

TEST(Numeric, QuantilesAndInterpMatchNumpy) {
  auto f = LoadFixture("numeric.txt");
  for (size_t i = 0; i < f["q"].size(); ++i)
    EXPECT_NEAR(QuantileD(f["a"], f["q"][i]), f["quantiles"][i], 1e-14) << f["q"][i];
  // The input need not be sorted. Position 0.5 * (4 - 1) = 1.5 lies halfway between the sorted
  // values 2 and 3.
  EXPECT_EQ(QuantileD({4, 1, 3, 2}, 0.5), 2.5);
  EXPECT_EQ(QuantileD({4, 1, 3, 2}, 0), 1);
  EXPECT_EQ(QuantileD({4, 1, 3, 2}, 1), 4);
  const std::vector<float> s = {0.1f, 0.7f, 0.3f};
  const double qs = QuantileS(s, 0.3);
  // The returned double holds a value already rounded to single. In sorted order the position is
  // 0.3 * 2 = 0.6 between 0.1 and 0.3, which gives 0.22.
  EXPECT_EQ(qs, static_cast<double>(static_cast<float>(qs)));
  EXPECT_NEAR(qs, 0.1 + 0.2 * 0.6, 1e-7);
  std::vector<double> xs;
  for (size_t i = 0; i < f["x"].size(); ++i) xs.push_back(Interp(f["x"][i], f["xp"], f["fp"]));
  ExpectNear(xs, f["interp"], 1e-15, "interp");
  // One knot forms no segment to interpolate in, so its value also holds away from it.
  EXPECT_EQ(Interp(5, {1}, {7}), 7);
  const double inf = INFINITY;
  // Plain interpolation would form inf - inf, which is NaN, so two equal infinite ends have to
  // yield that value.
  EXPECT_EQ(Interp(0.5, {0, 1}, {inf, inf}), inf);
}

// Large single-precision planes take the bucket count; it must give what the selection
// over doubles gives, and leave NaN and negative zero to the selection.
TEST(Numeric, QuantilesOfLargePlanesMatchTheSelection) {
  // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on every run.
  uint32_t s = 9;
  auto next = [&] { return (s = s * 1664525u + 1013904223u); };
  std::vector<std::pair<const char*, std::vector<float>>> planes;
  std::vector<float> noise(100000), levels(4096), mixed(50001), flat(5000, 0.25f);
  // Dropping 8 bits leaves 24, which a float holds exactly, so the division by 2^24 gives values
  // in [0, 1) without rounding.
  for (float& v : noise) v = float(next() >> 8) / 16777216.0f;
  // Only seven distinct values, 0 to 3 in steps of 0.5, so quantiles fall inside long runs of
  // equal samples.
  for (float& v : levels) v = float(next() % 7) * 0.5f;
  // Adding 1e-30 to a nonzero multiple of 0.003 is lost to rounding. It survives only where the
  // first term is 0, which puts tiny positive values beside true zeros.
  for (float& v : mixed)
    v = float(int(next() % 2001) - 1000) * 0.003f + (next() % 5 == 0 ? 1e-30f : 0);
  planes.push_back({"noise", noise});
  planes.push_back({"few levels", levels});
  planes.push_back({"negative, zero, tiny", mixed});
  planes.push_back({"flat", flat});
  std::vector<float> withNaN = noise, withNegZero = levels;
  withNaN[777] = NAN;
  withNegZero[5] = -0.0f;
  planes.push_back({"a NaN", withNaN});
  planes.push_back({"a negative zero", withNegZero});
  for (const auto& [name, a] : planes)
    for (const double q : {0.0, 0.01, 0.02, 0.3, 0.5, 0.95, 0.98, 0.99, 1.0, 1.5}) {
      const double want = QuantileOf(TDoubleArray(a.begin(), a.end()), q, true);
      const double got = QuantileS(a, q);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << name << " " << q;
      } else {
        EXPECT_EQ(got, want) << name << " " << q;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << name << " " << q;
      }
    }
  // Two quantiles of a double plane at once, on the team, as QuantileD gives each; the
  // fine plane puts every value in one bucket.
  TeamOf team(8);
  std::vector<double> fine(9000);
  for (size_t i = 0; i < fine.size(); ++i) fine[i] = 1 + double(next() % 3000) * 1e-13;
  std::vector<std::pair<const char*, TDoubleArray>> doubles = {{"fine", fine}};
  for (const auto& [name, a] : planes) doubles.push_back({name, TDoubleArray(a.begin(), a.end())});
  // These cover the two extremes, a pair in descending order and a quantile above 1.
  const double pairs[][2] = {{0.005, 0.995}, {0.0, 1.0}, {0.5, 0.3}, {0.99, 1.5}};
  for (const auto& [name, a] : doubles)
    for (const auto& q : pairs) {
      double r0 = 0, r1 = 0;
      QuantilePairD(a, q[0], q[1], r0, r1);
      const double w0 = QuantileD(a, q[0]), w1 = QuantileD(a, q[1]);
      if (std::isnan(w0) || std::isnan(w1)) {
        EXPECT_EQ(std::isnan(r0), std::isnan(w0)) << name << " " << q[0];
        EXPECT_EQ(std::isnan(r1), std::isnan(w1)) << name << " " << q[1];
        continue;
      }
      EXPECT_EQ(r0, w0) << name << " " << q[0];
      EXPECT_EQ(r1, w1) << name << " " << q[1];
      EXPECT_EQ(std::signbit(r0), std::signbit(w0)) << name << " " << q[0];
    }
}

TEST(Numeric, GradientOfARamp) {
  // The plane is x + 3 * y * y, so its first column reads 0, 3, 12, 27 from top to bottom.
  std::vector<float> ramp(5 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) ramp[y * 5 + x] = static_cast<float>(x + 3 * y * y);
  TSingleArray gy, gx;
  GradientS(ramp, 5, 4, gy, gx);
  for (float g : gx) EXPECT_EQ(g, 1);
  // Inner rows use central differences, (12 - 0) / 2 = 6 and (27 - 3) / 2 = 12; the edge rows use
  // one-sided ones, 3 - 0 = 3 and 27 - 12 = 15.
  const float wantY[4] = {3, 6, 12, 15};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(gy[y * 5 + 2], wantY[y]);
}

TEST(Bilateral, ExactPathMatchesTheReference) {
  auto f = LoadFixture("bilateral.txt");
  const TSingleArray step = As<float>(f["step"]), ramp = As<float>(f["ramp"]);
  {
    FastOff off;
    ExpectNear(Bilateral({step}, 16, 10, 0.4, 2.0)[0], f["one_0.4_2.0"], 2e-7, "one exact");
  }
  // Two planes meet the exact reference although WC4Fast is on, so this call does not go through
  // the table.
  const auto two = Bilateral({step, ramp}, 16, 10, 0.3, 1.4);
  ExpectNear(two[0], f["two_0.3_1.4_a"], 2e-7, "two a");
  ExpectNear(two[1], f["two_0.3_1.4_b"], 2e-7, "two b");
  // The table path is close to the exact one but not equal.
  const auto fast = Bilateral({step}, 16, 10, 0.4, 2.0)[0];
  ExpectNear(fast, f["one_0.4_2.0"], 1e-3, "one table");
  // Shows that the table path really ran, since the tolerance above would accept the exact filter
  // too.
  EXPECT_NE(fast, As<float>(f["one_0.4_2.0"]));
  const TSingleArray flat(8 * 6, 0.6f);
  ExpectNear(Bilateral({flat}, 8, 6, 0.1, 0.5)[0], flat, 1e-6, "flat");
  TeamOf team(3);
  EXPECT_EQ(Bilateral({step}, 16, 10, 0.4, 2.0)[0], fast);
}

TEST(Bilateral, TableFollowsTheExactFilter) {
  const int w = 23, h = 17;
  TWC4Rng r;
  r.Seed("bilateral-table");
  std::vector<TSingleArray> planes(3);
  for (int c = 0; c < 3; ++c) {
    const TDoubleArray u = r.URange(-40, 60, w * h);
    planes[c].assign(u.begin(), u.end());
  }
  for (int c = 1; c <= 3; ++c) {
    const std::vector<TSingleArray> in(planes.begin(), planes.begin() + c);
    std::vector<TSingleArray> exact;
    {
      FastOff off;
      exact = Bilateral(in, w, h, 12, 2.5);
    }
    // Called directly because Bilateral itself keeps to the exact filter for two planes.
    const auto table = BilateralTable(in, w, h, 12, 2.5);
    ASSERT_EQ(table.size(), size_t(c));
    for (int ch = 0; ch < c; ++ch) ExpectNear(table[ch], exact[ch], 1e-4, "table");
    TeamOf team(3);
    EXPECT_EQ(BilateralTable(in, w, h, 12, 2.5), table);
  }
}

TEST(Bilateral, Avx2TableGivesThePlainBytes) {
  // Rows whose inside pixels end in runs of eight, four and single pixels; a plane
  // narrower and one shorter than the window; a range of values far beyond the table.
  struct Case {
    int w, h;
    double lo, hi, sigmaS;
  };
  for (const Case c : {Case{50, 19, 0, 1, 2.0}, Case{21, 9, -40, 60, 1.4}, Case{6, 30, 0, 1, 2.0},
                       Case{40, 5, 0, 1, 2.0}, Case{33, 12, 0, 1e6, 0.8}}) {
    TWC4Rng r;
    r.Seed("bilateral-avx2");
    const TDoubleArray u = r.URange(c.lo, c.hi, c.w * c.h);
    const TSingleArray in(u.begin(), u.end());
    // A single plane with WC4Fast on takes the table path, here with AVX2 still enabled.
    const TSingleArray fast = Bilateral({in}, c.w, c.h, 0.3, c.sigmaS)[0];
    Avx2Off off;
    EXPECT_EQ(Bilateral({in}, c.w, c.h, 0.3, c.sigmaS)[0], fast) << c.w << "x" << c.h;
  }
}

TEST(Resample, LanczosOfARampMatchesTheReference) {
  auto f = LoadFixture("resample.txt");
  const TSingleArray ramp = As<float>(f["ramp"]);
  ExpectNear(ResizeLanczos(ramp, 24, 9, 11, 4), f["ramp_11x4"], 2e-6, "shrink");
  ExpectNear(ResizeLanczos(ramp, 24, 9, 37, 20), f["ramp_37x20"], 2e-6, "enlarge");
  ExpectNear(ResizeLanczos(ramp, 24, 9, 24, 9), ramp, 1e-6, "same size");
  // Halving the size stretches the filter's reach from 3 to 6 input samples per side, hence 12
  // taps against 6 at equal size. Outputs 20 and 10 are far enough from the edges to keep all
  // their taps.
  const TTaps half = LanczosTaps(100, 50);
  EXPECT_EQ(half.Wt[20].size(), 12u);
  EXPECT_EQ(LanczosTaps(50, 50).Wt[10].size(), 6u);
  // sin(x) / x is 0 / 0 at this point, so the centre needs a case of its own.
  EXPECT_EQ(Lanczos3(0), 1);
  EXPECT_EQ(Lanczos3(3), 0);
}

TEST(Resample, UpBilinearInterpolatesBetweenCentres) {
  // The value at column gx and row gy is gx + 2 * gy. An output index i maps to (i + 0.5) / 2 -
  // 0.5, so index 1 lands on 0.25 and index 3 on 1.25, which is clamped to 1.
  const TSingleArray grid = {0, 1, 2, 3};  // 2 x 2
  const TSingleArray up = UpBilinear(grid, 2, 2, 4, 4, 2);
  // Output centre 1.5 maps to grid 0.25.
  EXPECT_FLOAT_EQ(up[1 * 4 + 1], 0.25f * 1 + 0.25f * 2);
  EXPECT_FLOAT_EQ(up[0], 0);  // clamped
  EXPECT_FLOAT_EQ(up[15], 3);
}

TEST(Noise, ZeroMeanUnitDeviationAndReproducible) {
  // Every call seeds a new generator, so two calls with the same argument start from the same
  // state and can be compared exactly.
  auto make = [](bool fast) {
    TWC4Rng r;
    r.Seed("paper|1");
    return fast ? FractalNoiseFast(r, 160, 120, {2, 12, 30}, {3, 12, 24}, {})
                : FractalNoise(r, 160, 120, {2, 12, 30}, {3, 12, 24}, {1, 0.5, 0.25});
  };
  for (bool fast : {false, true}) {
    const TSingleArray n = make(fast);
    double m = 0, s = 0;
    for (float v : n) m += v;
    m /= n.size();
    for (float v : n) s += (v - m) * (v - m);
    EXPECT_NEAR(m, 0, 1e-5);
    EXPECT_NEAR(std::sqrt(s / n.size()), 1, 1e-4);
    TeamOf team(8);
    EXPECT_EQ(make(fast), n);
  }
  // Octaves finer than 6 use full-size grids: both generators agree.
  TWC4Rng a, b;
  a.Seed("x");
  b.Seed("x");
  EXPECT_EQ(FractalNoise(a, 50, 40, {1, 5}, {2, 4}, {}),
            FractalNoiseFast(b, 50, 40, {1, 5}, {2, 4}, {}));
}

// A caller may move a stream past a noise it does not need by one draw an octave.
TEST(FractalNoise, FastNoiseTakesOneDrawAnOctave) {
  for (const TDoubleArray& sig : {TDoubleArray{2}, TDoubleArray{1, 40}, TDoubleArray{3, 9, 60}}) {
    TWC4Rng drawn, skipped;
    drawn.Seed("octaves");
    skipped.Seed("octaves");
    // The noise itself is discarded; only the position it leaves the stream at matters for the
    // comparison below.
    FractalNoiseFast(drawn, 90, 70, sig, sig, {});
    skipped.Advance(static_cast<int>(sig.size()));
    EXPECT_EQ(drawn.Next(), skipped.Next()) << sig.size();
  }
}

TEST(MinMax, AsymmetricWindowsMatchADirectScan) {
  const int w = 9, h = 7;
  TDoubleArray a(w * h);
  TWC4Rng r;
  r.Seed("minmax");
  a = r.U(w * h);
  struct Window {
    int loY, hiY, loX, hiX;
  };
  // The last window looks 7 rows up on a plane 7 high and 12 columns right on one 9 wide, so
  // MirrorRepeat gets indices from -7 up to 8 + 12 = 20.
  for (const Window win : {Window{0, 3, 2, 0}, Window{4, 5, 1, 9}, Window{7, 0, 0, 12}}) {
    for (bool isMax : {false, true}) {
      const TDoubleArray got = MinMaxD(a, w, h, win.loY, win.hiY, win.loX, win.hiX, isMax);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // These starting values work only while the samples lie between -1 and 2, so that the
          // first one scanned replaces them.
          double want = isMax ? -1 : 2;
          for (int yy = y - win.loY; yy <= y + win.hiY; ++yy)
            for (int xx = x - win.loX; xx <= x + win.hiX; ++xx) {
              const double v = a[MirrorRepeat(yy, h) * w + MirrorRepeat(xx, w)];
              want = isMax ? std::max(want, v) : std::min(want, v);
            }
          ASSERT_EQ(got[y * w + x], want) << x << " " << y << " " << isMax;
        }
    }
  }
}
