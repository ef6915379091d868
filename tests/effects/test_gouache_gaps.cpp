// Gouache gap filling on small fixtures, the ring smoothing and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/painting/GouacheRun.h"
#include "platform/CpuFeatures.h"

using namespace gouache;

namespace {

// A run over a picture drawn as text: '#' painted (Work and Flat the given colour,
// height 30), '.' unpainted opaque, ' ' transparent. The source is grey 100, or the
// given word where the text has 's'.
struct TFixture {
  TGouacheRun Run;
  TFixture(const std::vector<std::string>& rows, uint32_t paint, int mergeLimit,
           bool heights = true, uint32_t special = 0xFF102030u) {
    TGouacheRun& r = Run;
    r.h = int(rows.size());
    r.w = int(rows[0].size());
    const size_t area = size_t(r.w) * r.h;
    r.SrcPixels.assign(area, Opaque(100, 100, 100));
    r.Work.assign(area, 0xFFFFFFFFu);
    r.Flat.assign(area, 0xFFFFFFFFu);
    r.Coverage.assign(area, kUnpainted);
    r.BlobPix.assign(area, 0);
    r.MergeQueue.assign(size_t(mergeLimit), 0);
    r.S.MergeLimit = mergeLimit;
    if (heights) r.Hgt.assign(area, 0);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const size_t i = size_t(y) * r.w + x;
        switch (rows[size_t(y)][size_t(x)]) {
          case '#':
            r.Work[i] = r.Flat[i] = paint;
            r.Coverage[i] = kPainted;
            if (heights) r.Hgt[i] = 30;
            break;
          case ' ':
            r.SrcPixels[i] = 0;
            break;
          case 's':
            r.SrcPixels[i] = special;
            break;
          default:
            break;
        }
      }
    r.Src = r.SrcPixels;
  }
  uint32_t WorkAt(int x, int y) const { return Run.Work[size_t(y) * Run.w + x]; }
  uint32_t FlatAt(int x, int y) const { return Run.Flat[size_t(y) * Run.w + x]; }
  int HgtAt(int x, int y) const { return Run.Hgt[size_t(y) * Run.w + x]; }
  uint8_t CovAt(int x, int y) const { return Run.Coverage[size_t(y) * Run.w + x]; }
};

}  // namespace

TEST(GouacheGaps, ASingleGapTakesTheMeanOfItsPaintedNeighbours) {
  TFixture f({"###", "#.#", "###"}, Opaque(200, 40, 10), 8);
  // Give the four neighbours different paint, flat colours and heights.
  TGouacheRun& r = f.Run;
  const int n[4] = {1, 3, 5, 7};
  const uint32_t works[4] = {Opaque(0, 0, 0), Opaque(40, 80, 120), Opaque(80, 0, 0),
                             Opaque(0, 4, 8)};
  for (int k = 0; k < 4; ++k) {
    r.Work[size_t(n[k])] = works[k];
    r.Flat[size_t(n[k])] = Opaque(10 * k, 20, 30);
    r.Hgt[size_t(n[k])] = 100 * (k + 1);
  }
  r.FillGaps();
  EXPECT_EQ(f.WorkAt(1, 1), Opaque(120 / 4, 84 / 4, 128 / 4));
  EXPECT_EQ(f.FlatAt(1, 1), Opaque(60 / 4, 20, 30));
  EXPECT_EQ(f.HgtAt(1, 1), 1000 / 4);
  EXPECT_EQ(f.CovAt(1, 1), kPainted);
}

TEST(GouacheGaps, RegionsUpToTheMergeLimitGrowShutLargerOnesTakeTheirMeanColour) {
  // A gap row of 4 pixels below a painted row; the source is grey 100 with one
  // odd pixel, so the mean of the region is not grey.
  const std::vector<std::string> rows = {"######", "#s...#", "######"};
  const uint32_t paint = Opaque(200, 40, 10);
  const uint32_t special = Opaque(20, 60, 180);
  {
    TFixture f(rows, paint, 4, true, special);
    f.Run.FillGaps();
    for (int x = 1; x <= 4; ++x) {
      EXPECT_EQ(f.WorkAt(x, 1), paint) << x;
      EXPECT_EQ(f.HgtAt(x, 1), 30) << x;
      EXPECT_EQ(f.CovAt(x, 1), kPainted) << x;
    }
  }
  {
    TFixture f(rows, paint, 3, true, special);
    f.Run.FillGaps();
    const uint32_t mean = Opaque((20 + 300) / 4, (60 + 300) / 4, (180 + 300) / 4);
    for (int x = 1; x <= 4; ++x) {
      EXPECT_EQ(f.WorkAt(x, 1), mean) << x;
      EXPECT_EQ(f.FlatAt(x, 1), mean) << x;
      EXPECT_EQ(f.CovAt(x, 1), kPainted) << x;
    }
  }
}

TEST(GouacheGaps, WithoutPaintEachOpaqueRegionBecomesItsMeanAndTransparencyStays) {
  // Two regions split by a transparent column; no height plane.
  TFixture f({"s. ..", ".. .s"}, Opaque(0, 0, 0), 50, false, Opaque(0, 0, 200));
  f.Run.FillGaps();
  const uint32_t left = Opaque(300 / 4, 300 / 4, (200 + 300) / 4);
  const uint32_t right = left;
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(f.WorkAt(0, y), left);
    EXPECT_EQ(f.WorkAt(1, y), left);
    EXPECT_EQ(f.WorkAt(3, y), right);
    EXPECT_EQ(f.WorkAt(4, y), right);
    EXPECT_EQ(f.WorkAt(2, y), 0xFFFFFFFFu);  // transparent: left as it was
    EXPECT_EQ(f.CovAt(2, y), kUnpainted);
  }
}

TEST(GouacheGaps, TheFirstSweepCountsOnlyPaintBeforeTheMerge) {
  // The middle gap pixel of "#...#" has no painted neighbour before the merge; the
  // sweep paints the two end ones from the border paint, the growth the middle one
  // from both of them.
  TFixture f({"#...#"}, Opaque(0, 0, 0), 8, false);
  f.Run.Work[4] = f.Run.Flat[4] = Opaque(200, 100, 50);
  f.Run.FillGaps();
  EXPECT_EQ(f.WorkAt(1, 0), Opaque(0, 0, 0));
  EXPECT_EQ(f.WorkAt(3, 0), Opaque(200, 100, 50));
  EXPECT_EQ(f.WorkAt(2, 0), Opaque(100, 50, 25));
}

TEST(GouacheRing, SmoothingKeepsAFlatRingAndSpreadsASpikeEvenly) {
  std::vector<int> flat(16, 20);
  RingSmooth(flat.data(), 16, 1.0f);
  EXPECT_EQ(flat, std::vector<int>(16, 20));
  std::vector<int> spike(16, 0);
  spike[0] = 1000;
  RingSmooth(spike.data(), 16, 1.0f);
  EXPECT_GT(spike[0], spike[1]);
  EXPECT_GT(spike[1], spike[2]);
  EXPECT_EQ(spike[1], spike[15]);  // wraps round
  EXPECT_EQ(spike[3], spike[13]);
  EXPECT_EQ(spike[4], 0);
  // A ring of three reads entries more than once.
  std::vector<int> three = {30, 0, 0};
  RingSmooth(three.data(), 3, 0.9f);
  EXPECT_EQ(three[1], three[2]);
  EXPECT_GT(three[0], three[1]);
}

TEST(GouacheSettings, SlidersMapOntoPassesRadiiAndAmplitudes) {
  // 4000 x 3000: diagonal 5000.
  const TGouacheSettings d = MakeGouacheSettings(70, 25, 25, 50, 30, 4000, 3000, 4000, 3000);
  EXPECT_EQ(d.N, 6);
  EXPECT_EQ(d.Rmax, 588);  // Round(625 * 0.94), half to even
  EXPECT_EQ(d.Rmin, std::max(6, d.Rmax >> 5));
  EXPECT_EQ(d.SeedCap, 40000);
  EXPECT_EQ(d.EdgeThr, 475);
  EXPECT_EQ(d.ColDiv, 6);
  EXPECT_EQ(d.EdgeDiv, (450 / 100 + 4) * 475);
  EXPECT_EQ(d.StrokeAmp, 24);
  EXPECT_EQ(d.GrainAmp, 14);
  EXPECT_EQ(d.HeightAmp, 158);

  // A small crop of a large picture keeps the large picture's radius.
  const TGouacheSettings crop = MakeGouacheSettings(70, 25, 25, 50, 30, 40, 30, 4000, 3000);
  EXPECT_EQ(crop.Rmax, d.Rmax);
  EXPECT_EQ(crop.SeedCap, 1000);

  struct Case {
    int P4, StrokeAmp, HeightAmp;
  };
  for (const Case c : {Case{2, 0, 89}, Case{3, 1, 90}, Case{-100, 0, 0}, Case{150, 48, 240}}) {
    const TGouacheSettings s = MakeGouacheSettings(70, 25, 25, c.P4, 30, 100, 100, 100, 100);
    EXPECT_EQ(s.StrokeAmp, c.StrokeAmp) << c.P4;
    EXPECT_EQ(s.HeightAmp, c.HeightAmp) << c.P4;
  }
  const TGouacheSettings tiny = MakeGouacheSettings(100, 0, 100, 50, 0, 8, 8, 8, 8);
  EXPECT_EQ(tiny.N, 8);
  EXPECT_EQ(tiny.Rmax, 6);
  EXPECT_EQ(tiny.Rmin, 6);
  EXPECT_EQ(tiny.MergeLimit, 8 * 36);
}

TEST(GouachePolygon, TheFastScanAgreesWithTheExactAngleEverywhere) {
  // Rings of every spoke count, with neighbours far apart and equal, against the
  // interpolated length at the exact angle.
  uint32_t s = 12345;
  auto next = [&](int range) {
    s = s * 1664525u + 1013904223u;
    return int((uint64_t(s >> 8) * uint32_t(range)) >> 24);
  };
  const double pi = 3.14159265358979323846;
  for (int spokes : {16, 17, 31, 64}) {
    TGouacheRun r;
    r.QSpokes = spokes;
    r.QAngleStep = float(2 * pi / spokes);
    r.QInvStep = 1.0 / double(r.QAngleStep);
    r.SpokeR.resize(size_t(spokes));
    for (int k = 0; k < spokes; ++k) r.SpokeR[size_t(k)] = k % 5 == 0 ? 20 : 2 + next(60);
    int mismatches = 0;
    for (int dy = -64; dy <= 64; ++dy)
      for (int dx = -64; dx <= 64; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const double q = double(dx) * dx + double(dy) * dy;
        double ang = std::atan2(double(dy), double(dx));
        if (ang < 0) ang += 2 * pi;
        const double t = ang / double(r.QAngleStep);
        int i = int(t);
        if (i >= spokes) i = 0;
        const int a0 = r.SpokeR[size_t(i)], a1 = r.SpokeR[size_t((i + 1) % spokes)];
        const double len = a0 + (a1 - a0) * (t - i) + 0.5;
        mismatches += r.InsidePolygon(dx, dy, q, spokes) != (q <= len * len);
      }
    EXPECT_EQ(mismatches, 0) << spokes;
  }
}

TEST(GouachePolygon, TheVectorRowScanMarksThePixelsOfThePlainOne) {
  // Rows of odd lengths and starts, so groups of four end inside and past a row, over
  // rings whose neighbours are far apart, equal, or as short as 2, with and without
  // a shortest spoke that lets the nearest pixels in without a test; the angles
  // computed or looked up.
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 here";
  uint32_t s = 777;
  auto next = [&](int range) {
    s = s * 1664525u + 1013904223u;
    return int((uint64_t(s >> 8) * uint32_t(range)) >> 24);
  };
  const double pi = 3.14159265358979323846;
  struct TSpan {
    int Dx0, N;
  };
  constexpr int kReach = 70;  // the angle table's, for the rows' offsets
  const TSpan spans[] = {{-70, 141}, {-3, 1}, {5, 2}, {-1, 3}, {-40, 5}, {0, 7}, {-66, 70}};
  for (int spokes : {16, 19, 33, 64}) {
    std::vector<int> ring(size_t(spokes) + 1);
    for (int k = 0; k < spokes; ++k) ring[size_t(k)] = k % 7 == 0 ? 2 : 2 + next(66);
    ring[size_t(spokes)] = ring[0];
    const float step = float(2 * pi / spokes);
    std::vector<double> table;
    FastAngleTable(kReach, 1.0 / double(step), table);
    for (int64_t minQ : {int64_t(4), int64_t(400)}) {
      const int64_t maxQ = 68 * 68;
      for (const TSpan& sp : spans)
        for (int dy = -69; dy <= 69; ++dy) {
          const double* angles =
              table.data() + size_t(dy + kReach) * (2 * kReach + 1) + (sp.Dx0 + kReach);
          auto mask = [&](bool vector, bool looked, bool wide = false) {
            std::vector<uint8_t> m(size_t(sp.N), 9);
            plat::EnableAvx2(vector);
            plat::EnableAvx512(wide);
            PolygonRow(ring.data(), spokes, double(step), 1.0 / double(step), dy, sp.Dx0, sp.N,
                       minQ, maxQ, looked ? angles : nullptr, m.data());
            plat::EnableAvx2(true);
            plat::EnableAvx512(true);
            return m;
          };
          // Within the longest spoke, and within the shortest or the polygon at the
          // exact angle.
          std::vector<uint8_t> exact(size_t(sp.N));
          for (int j = 0; j < sp.N; ++j) {
            const int dx = sp.Dx0 + j;
            const int64_t q = int64_t(dx) * dx + int64_t(dy) * dy;
            double ang = std::atan2(double(dy), double(dx));
            if (ang < 0) ang += 2 * pi;
            const double t = ang / double(step);
            int i = int(t);
            if (i >= spokes) i = 0;
            const int a0 = ring[size_t(i)], a1 = ring[size_t(i) + 1];
            const double len = a0 + (a1 - a0) * (t - i) + 0.5;
            exact[size_t(j)] = q <= maxQ && (q <= minQ || double(q) <= len * len);
          }
          const std::vector<uint8_t> plain = mask(false, false);
          ASSERT_EQ(plain, exact) << spokes << " spokes, row " << dy << " from " << sp.Dx0;
          EXPECT_EQ(mask(false, true), plain) << spokes << " spokes, row " << dy;
          // The four-lane and, where the processor has them, the eight-lane forms.
          for (bool wide : {false, true}) {
            EXPECT_EQ(mask(true, true, wide), plain) << spokes << " spokes, row " << dy;
            const std::vector<uint8_t> lanes = mask(true, false, wide);
            ASSERT_EQ(lanes, plain) << spokes << " spokes, row " << dy << " from " << sp.Dx0
                                    << (wide ? ", eight lanes" : "");
          }
        }
    }
  }
}

TEST(GouacheGrain, TheDrawsAheadGiveTheSequenceOfOneDrawAtATime) {
  // Per pixel Int(3) != 0 ? amp : -Int(amp + 1) from the generator, one draw after
  // another, against the draws made and parsed eight at a time, vector and plain, for
  // lengths about the groups of eight and sixty-four and the tip's 54 x 56; the state
  // after them also without the offsets.
  auto reference = [](uint32_t& s, int n, int amp, std::vector<uint8_t>& out) {
    auto draw = [&](int range) {
      s = s * 134775813u + 1u;
      return int((uint64_t(s) * uint32_t(range)) >> 32);
    };
    for (int t = 0; t < n; ++t)
      out[size_t(t)] = uint8_t((draw(3) != 0 ? amp : -draw(amp + 1)) + amp);
  };
  for (bool lanes : {true, false}) {
    if (lanes && !plat::Avx2Enabled()) continue;
    for (int n : {1, 2, 7, 8, 9, 63, 64, 65, 130, 3024})
      for (int amp : {6, 14, 22})
        for (uint32_t seed : {0u, 12345u, 0xFFFFFFFFu, 2863311530u}) {
          std::vector<uint8_t> want(static_cast<size_t>(n)), got(static_cast<size_t>(n) + 1, 0xAB);
          uint32_t s = seed;
          reference(s, n, amp, want);
          plat::EnableAvx2(lanes);
          const uint32_t after = GrainDraws(seed, n, amp, got.data());
          const uint32_t afterOnly = GrainDraws(seed, n, amp, nullptr);
          plat::EnableAvx2(true);
          SCOPED_TRACE(testing::Message()
                       << "lanes " << lanes << ", n " << n << ", amp " << amp << ", seed " << seed);
          EXPECT_EQ(after, s);
          EXPECT_EQ(afterOnly, s) << "the state without the offsets";
          EXPECT_EQ(got[size_t(n)], 0xAB) << "written past the pixels";
          got.pop_back();
          EXPECT_EQ(got, want);
        }
  }
}

TEST(GouacheImprovement, TheVectorSumsAddTheDistancesOfThePlainOnes) {
  // Blob pixels in any order over a flat plane, colours with any alpha, and counts
  // about the groups of eight.
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 here";
  uint32_t s = 99;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return s;
  };
  std::vector<uint32_t> flat(500), col(40);
  std::vector<int> pix(40);
  for (uint32_t& f : flat) f = next();
  for (size_t i = 0; i < col.size(); ++i) {
    col[i] = next() | 0x01000000u;
    pix[i] = int(next() % flat.size());
  }
  for (int n : {0, 1, 7, 8, 9, 17, 40}) {
    auto sums = [&](bool lanes) {
      int64_t before = 5, after = 3;
      plat::EnableAvx2(lanes);
      ImprovementSums(pix.data(), col.data(), n, flat.data(), 0xFF80C020u, before, after);
      plat::EnableAvx2(true);
      return std::pair(before, after);
    };
    EXPECT_EQ(sums(true), sums(false)) << n;
  }
}
