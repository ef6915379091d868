// The painter raster routines: noise, banded loops, box, Gaussian and span blurs, the
// domain transform and the resampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/PainterRaster.h"
#include "platform/CpuFeatures.h"

namespace {

using namespace cpaint;

// Each sample is a step of 0 to 1 in sixteenths plus a slope of 0.01 per column, so sample (1, 0)
// is 7/16 + 0.01 = 0.4475. The slope keeps a row from repeating itself every 17 columns, and wide
// planes rise well above 1.
TPlane Ramp(int w, int h) {
  TPlane p(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[size_t(y) * w + x] = float((x * 7 + y * 13) % 17) / 16.0f + 0.01f * float(x);
  return p;
}

// The reference for one whole box pass, rows first and then columns. The comparisons made with it
// are exact, so swapping the two passes could change the last bits.
TPlane Box2D(const TPlane& a, int w, int h, int r) {
  TPlane t(a.size()), o(a.size());
  BoxBlurH(a.data(), t.data(), w, h, r, nullptr);
  BoxBlurV(t.data(), o.data(), w, h, r, nullptr);
  return o;
}

TEST(PainterRaster, GaussBlurPasses) {
  const int w = 40, h = 30;
  const TPlane a = Ramp(w, h);
  TPlane b = a;
  // Sigma 0.39 is small enough that no pass has a radius, so the plane must come back bit for bit.
  GaussBlur(b, w, h, 0.39f, nullptr);
  EXPECT_EQ(a, b);
  // Sigma 1: only the third pass blurs, radius 1.
  TPlane s1 = a;
  // A box of width n has variance (n * n - 1) / 12, so the single width of 3 gives 0.67 against
  // the wanted 1.
  GaussBlur(s1, w, h, 1.0f, nullptr);
  EXPECT_EQ(s1, Box2D(a, w, h, 1));
  // Sigma 3: radii 2, 2, 3.
  TPlane s3 = a;
  GaussBlur(s3, w, h, 3.0f, nullptr);
  // The innermost call is the first pass. Widths 5, 5 and 7 have variances 2, 2 and 4, together 8
  // against the wanted 9.
  EXPECT_EQ(s3, Box2D(Box2D(Box2D(a, w, h, 2), w, h, 2), w, h, 3));
  EXPECT_EQ(GaussBlurCopy(a, w, h, 3.0f, nullptr), s3);
  // Pictures no taller or wider than the box window blur as the two-plane passes do.
  for (const auto& [sw, sh] : {std::pair{7, 3}, {1, 1}, {5, 40}, {3, 2}, {70, 4}}) {
    const TPlane q = Ramp(sw, sh);
    TPlane g = q;
    GaussBlur(g, sw, sh, 3.0f, nullptr);
    EXPECT_EQ(g, Box2D(Box2D(Box2D(q, sw, sh, 2), sw, sh, 2), sw, sh, 3)) << sw << " x " << sh;
  }
}

TEST(PainterRaster, BoxWiderThanThePicture) {
  const int w = 5, h = 3;
  TPlane a = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5}, d(a.size());
  // The last two arguments are the first and last row, both inclusive. The window of 15 samples
  // reaches past both ends of a 5-sample row at every x.
  BoxRows(a.data(), d.data(), w, 7, 0, h - 1);
  // x = 0: samples clamp(k) for k = -7..7: eight 1s, then 2, 3, 4 and four 5s.
  EXPECT_NEAR(d[0], (8 * 1 + 2 + 3 + 4 + 4 * 5) / 15.0, 1e-6);
  // At x = 4, k runs from -3 to 11: four samples clamp to the 1, then come 2, 3, 4, and eight land
  // on the 5, which makes 53 / 15.
  EXPECT_NEAR(d[4], (4 * 1 + 2 + 3 + 4 + 8 * 5) / 15.0, 1e-5);
  TPlane c(a.size());
  // All three rows of a are alike, so averaging down a column must give the input back, even with
  // a window of 19 over 3 rows. The range here is of columns, again inclusive.
  BoxCols(a.data(), c.data(), w, h, 9, 0, w - 1);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(c[i], a[i], 1e-6);
}

TEST(PainterRaster, TeamGivesTheSameResult) {
  const int w = 300, h = 120;
  const TPlane a = Ramp(w, h);
  TOPTeam team(0);
  TPlane s = a, t = a;
  GaussBlur(s, w, h, 4.5f, nullptr);
  GaussBlur(t, w, h, 4.5f, &team);
  // Equality is exact on purpose: a running sum started at a band's edge could round differently
  // from one started at the picture's edge.
  EXPECT_EQ(s, t);
  TPlane p[2][3];
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) p[k][c] = Ramp(w, h);
  // The middle plane is halved in both sets so that the planes of a set are not all alike. The
  // transform works in place, so each run needs its own set with the same contents.
  for (float& v : p[0][1]) v *= 0.5f;
  for (float& v : p[1][1]) v *= 0.5f;
  DomainTransform({p[0][0].data(), p[0][1].data(), p[0][2].data()}, w, h, 12, 0.2f, nullptr);
  DomainTransform({p[1][0].data(), p[1][1].data(), p[1][2].data()}, w, h, 12, 0.2f, &team);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p[0][c], p[1][c]);
}

TEST(PainterRaster, PlanesBlurredTogetherAsEachAlone) {
  // One team run a pass over all the planes gives each plane's own one-thread blur, on
  // sizes whose bands do not divide evenly and below the team's column-split width.
  TOPTeam team(0);
  for (const auto& [w, h] : {std::pair{301, 97}, {63, 400}, {250, 81}, {20, 20}}) {
    // Sigma 0.3 leaves the planes as they are, 1.0 blurs in the last pass alone, and 4.5 is a wide
    // blur.
    for (const float sigma : {0.3f, 1.0f, 4.5f}) {
      TPlane p[3];
      float* ptr[3];
      for (int c = 0; c < 3; ++c) {
        p[c] = Ramp(w, h);
        // Factors 1, 1.25 and 1.5 make the planes differ, so a pass that mixed up its planes would
        // show.
        for (float& v : p[c]) v *= 1.0f + 0.25f * float(c);
        ptr[c] = p[c].data();
      }
      // These copies must be taken before the joint blur, which overwrites p through ptr.
      TPlane alone[3] = {p[0], p[1], p[2]};
      for (auto& a : alone) GaussBlur(a, w, h, sigma, nullptr);
      GaussBlur(ptr, 3, w, h, sigma, &team);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(p[c], alone[c]) << w << " x " << h << " sigma " << sigma;
    }
  }
}

TEST(PainterRaster, DomainTransformKeepsFlatPlanesAndEdges) {
  const int w = 64, h = 32;
  TPlane a(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a[size_t(y * w + x)] = x < 32 ? 0.1f : 0.9f;
  // The flat plane is filtered together with the plane that has the step. Any weighted mean of
  // equal samples is that sample, so it must stay 0.4 as long as the weights are normalised.
  TPlane flat(size_t(w * h), 0.4f);
  DomainTransform({a.data(), flat.data()}, w, h, 20, 0.05f, nullptr);
  for (float v : flat) EXPECT_NEAR(v, 0.4f, 1e-5);
  EXPECT_NEAR(a[size_t(10 * w + 5)], 0.1f, 0.01);
  EXPECT_NEAR(a[size_t(10 * w + 60)], 0.9f, 0.01);
  // Columns 31 and 32 touch the step from 0.1 to 0.9. The bounds let at most 0.2 leak across it,
  // while the samples further off, at 5 and 60, must hold to 0.01.
  EXPECT_LT(a[size_t(10 * w + 31)], 0.3f);
  EXPECT_GT(a[size_t(10 * w + 32)], 0.7f);
}

TEST(PainterRaster, ParBandsCoverEveryIndexOnce) {
  TOPTeam team(0);
  for (int count : {0, 1, 2, 7, 1000}) {
    for (TOPTeam* t : {static_cast<TOPTeam*>(nullptr), &team}) {
      // Bands may run at the same time on several threads, hence the atomic counters. The vector
      // has at least one element, so a count of 0 still gives a valid one.
      std::vector<std::atomic<int>> seen(size_t(std::max(count, 1)));
      std::atomic<int> calls{0};
      ParBands(t, count, [&](int a, int b) {
        ++calls;
        // A band includes both its ends. A body written for a half-open range would miss the last
        // index of each band.
        for (int i = a; i <= b; ++i) ++seen[size_t(i)];
      });
      // Exactly 1 rules out both a gap between bands and an overlap of two.
      for (int i = 0; i < count; ++i) EXPECT_EQ(seen[size_t(i)].load(), 1);
      if (count == 0) {
        EXPECT_EQ(calls.load(), 0);
      }
      // Without a team, or with a single index, the whole range comes in one call.
      if (count == 1 || t == nullptr) {
        EXPECT_EQ(calls.load(), count > 0 ? 1 : 0);
      }
      // A team gets three bands per worker but never more bands than indices: a team of 8 makes 24
      // calls for 1000. With one worker the number of calls is left open.
      if (count == 1000 && t != nullptr && team.Size() >= 2) {
        EXPECT_EQ(calls.load(), std::min(count, 3 * team.Size()));
      }
    }
  }
}

TEST(PainterRaster, SpanBlursMatchTheBoxFilterInsideFullSpans) {
  const int w = 23, h = 17, r = 2;
  const TPlane a = Ramp(w, h);
  // Spans hold an inclusive first and last column for each row, so 0 to w - 1 is the full row.
  std::vector<int32_t> l(size_t(h), 0), rr(size_t(h), w - 1);
  TPlane hs(a.size()), hb(a.size());
  SpanBlurH(a.data(), hs.data(), w, h, r, l.data(), rr.data());
  BoxRows(a.data(), hb.data(), w, r, 0, h - 1);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(hs[i], hb[i], 1e-6);
  // The caller owns this scratch buffer and may pass it empty. The column blur grows it to at
  // least one sum per column, as checked below.
  std::vector<double> sums;
  TPlane vs(a.size()), vb(a.size());
  SpanBlurV(a.data(), vs.data(), w, h, r, l.data(), rr.data(), sums);
  BoxCols(a.data(), vb.data(), w, h, r, 0, w - 1);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(vs[i], vb[i], 1e-6);
  EXPECT_GE(int(sums.size()), w);
  // Narrow spans: zeros outside, an empty row all zeros.
  l[3] = 5;
  rr[3] = 9;
  // A last column before the first, here 1 and 0, marks the row as empty.
  l[4] = 1;
  rr[4] = 0;
  SpanBlurH(a.data(), hs.data(), w, h, r, l.data(), rr.data());
  for (int x = 0; x < w; ++x) {
    // A span limits where results are written, not what the window reads. Inside 5..9 the value is
    // still that of the full-row blur, with samples from outside the span counted in.
    const float expect = (x < 5 || x > 9) ? 0.0f : hb[size_t(3 * w + x)];
    EXPECT_NEAR(hs[size_t(3 * w + x)], expect, 1e-6);
    EXPECT_EQ(hs[size_t(4 * w + x)], 0.0f);
  }
}

// One row at a time, the running sum as a plain loop takes it.
void PlainSpanRows(const TPlane& a, TPlane& d, int w, int h, int r, const std::vector<int32_t>& l,
                   const std::vector<int32_t>& rr) {
  // The weight is rounded to float before it multiplies the double sum. A double weight or a
  // division could change the last bit, and the results are compared exactly.
  const float wgt = float(1.0 / double(2 * r + 1));
  for (int y = 0; y < h; ++y) {
    const float* s = a.data() + size_t(y) * w;
    float* o = d.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) o[x] = 0;
    // The row has been cleared by now, so an empty span leaves it all zeros.
    if (rr[size_t(y)] < l[size_t(y)]) continue;
    double sum = 0;
    // The sum starts as the window of the column before the span, so that the loop below can treat
    // the first column like the others. With l = 5 and r = 2 it holds samples 2..6; the first step
    // adds 7 and drops 2, leaving 3..7.
    for (int k = l[size_t(y)] - r - 1; k <= l[size_t(y)] + r - 1; ++k)
      sum += s[std::clamp(k, 0, w - 1)];
    for (int x = l[size_t(y)]; x <= rr[size_t(y)]; ++x) {
      // Adding before dropping is part of the reference, since the order of the steps can affect
      // how the double sum rounds.
      sum += s[std::min(x + r, w - 1)];
      sum -= s[std::clamp(x - r - 1, 0, w - 1)];
      o[x] = float(sum * wgt);
    }
  }
}

// A ramp with small hashed noise, so that no two neighbours sum alike.
TPlane NoisyRamp(int w, int h) {
  TPlane a = Ramp(w, h);
  // The hash adds between 0 and 0.999 in thousandths; sample 1 gets 0.761.
  for (size_t i = 0; i < a.size(); ++i) a[i] += 1e-3f * float((i * 2654435761u) % 1000);
  return a;
}

TEST(PainterRaster, RowBlursInGroupsGiveTheOneRowBits) {
  struct TCase {
    int W, H, R;
  };
  // Heights around the group of rows, windows wider than the rows, rows long enough for
  // the steps in lanes.
  for (const TCase& c : {TCase{23, 17, 2},
                         {5, 3, 7},
                         {1, 6, 1},
                         {31, 4, 5},
                         {9, 9, 3},
                         {101, 21, 3},
                         {70, 12, 9},
                         {64, 9, 1}}) {
    for (int lanes = 0; lanes < 2; ++lanes) {
      // The switch outlives the loop and the test, so it has to be turned on again at the end or
      // later tests would run without the lanes.
      plat::EnableAvx2(lanes == 1);
      const TPlane a = NoisyRamp(c.W, c.H);
      std::vector<int32_t> full(size_t(c.H), 0), last(size_t(c.H), c.W - 1);
      TPlane want(a.size()), got(a.size());
      // With full spans the plain loop is an ordinary box blur of rows, so it can serve as the
      // reference for BoxRows too.
      PlainSpanRows(a, want, c.W, c.H, c.R, full, last);
      BoxRows(a.data(), got.data(), c.W, c.R, 0, c.H - 1);
      EXPECT_EQ(got, want) << c.W << " x " << c.H << " r " << c.R;
      // Rows from an odd start, as the team's bands call it.
      if (c.H > 2) {
        // The fill of -1 shows whether rows outside the asked range are left alone. A height above
        // 2 is needed for the range 1..H - 2 to hold a row.
        TPlane part(a.size(), -1.0f);
        BoxRows(a.data(), part.data(), c.W, c.R, 1, c.H - 2);
        for (int y = 1; y <= c.H - 2; ++y)
          for (int x = 0; x < c.W; ++x)
            EXPECT_EQ(part[size_t(y * c.W + x)], want[size_t(y * c.W + x)]) << y << " " << x;
        EXPECT_EQ(part[0], -1.0f);
      }
      // Spans of every length, empty rows among them.
      std::vector<int32_t> l(size_t(c.H)), rr(size_t(c.H));
      for (int y = 0; y < c.H; ++y) {
        l[size_t(y)] = (y * 3) % c.W;
        // Every fifth row, from row 2, is empty. The others are 1 to 7 columns long, cut at the
        // right edge: with W = 23, row 9 spans 4..6.
        rr[size_t(y)] = y % 5 == 2 ? l[size_t(y)] - 1 : std::min(c.W - 1, l[size_t(y)] + y % 7);
      }
      PlainSpanRows(a, want, c.W, c.H, c.R, l, rr);
      // The target is refilled with -1, so the blur must itself write the zeros outside the spans
      // and in empty rows.
      std::fill(got.begin(), got.end(), -1.0f);
      SpanBlurH(a.data(), got.data(), c.W, c.H, c.R, l.data(), rr.data());
      EXPECT_EQ(got, want) << c.W << " x " << c.H << " r " << c.R;
      // Long spans at uneven starts.
      for (int y = 0; y < c.H; ++y) {
        l[size_t(y)] = (y * 7) % std::max(1, c.W / 3);
        // These spans cover roughly the middle of the row: with W = 101, row 4 runs from 28 to 80.
        rr[size_t(y)] = y % 6 == 5 ? l[size_t(y)] - 1 : c.W - 1 - (y * 5) % std::max(1, c.W / 4);
      }
      PlainSpanRows(a, want, c.W, c.H, c.R, l, rr);
      std::fill(got.begin(), got.end(), -1.0f);
      SpanBlurH(a.data(), got.data(), c.W, c.H, c.R, l.data(), rr.data());
      EXPECT_EQ(got, want) << c.W << " x " << c.H << " r " << c.R << " lanes " << lanes;
    }
  }
  plat::EnableAvx2(true);
}

// The column sums of a span blur as a plain loop keeps them: a column restarts from
// nothing where a row leaves it.
void PlainSpanCols(const TPlane& a, TPlane& d, int w, int h, int r, const std::vector<int32_t>& l,
                   const std::vector<int32_t>& rr) {
  std::vector<double> sums(size_t(w), 0.0);
  // Columns divide by a double, whereas the rows multiply by a float weight. The two round
  // differently, so each reference must keep its own form.
  const double div = double(2 * r + 1);
  // Row 0's columns start with the window of the row above the picture, rows -r - 1 to r - 1
  // clamped, so that row 0 can add and drop like any other.
  if (rr[0] >= l[0])
    for (int k = -r - 1; k <= r - 1; ++k)
      for (int x = l[0]; x <= rr[0]; ++x)
        sums[size_t(x)] += a[size_t(std::clamp(k, 0, h - 1) * w + x)];
  // Taking row 0's own span as the previous one means that nothing just set up is cleared in the
  // first step.
  int pl = l[0], pr = rr[0];
  for (int y = 0; y < h; ++y) {
    const int a0 = l[size_t(y)], b0 = rr[size_t(y)];
    // Columns of the previous row's span that this row does not cover go back to zero. An empty
    // row clears all of them.
    for (int x = pl; x <= pr; ++x)
      if (b0 < a0 || x < a0 || x > b0) sums[size_t(x)] = 0;
    pl = a0;
    pr = b0;
    for (int x = 0; x < w; ++x) d[size_t(y * w + x)] = 0;
    const int ya = std::min(y + r, h - 1), ys = std::max(y - r - 1, 0);
    for (int x = a0; x <= b0; ++x) {
      // A column that joins after row 0 starts at zero, so its sum holds just the samples added
      // and dropped since then.
      sums[size_t(x)] += a[size_t(ya * w + x)];
      sums[size_t(x)] -= a[size_t(ys * w + x)];
      d[size_t(y * w + x)] = float(sums[size_t(x)] / div);
    }
  }
}

TEST(PainterRaster, ColumnBlursGiveTheSameBitsWithAndWithoutLanes) {
  struct TCase {
    int W, H, R;
  };
  for (const TCase& c : {TCase{23, 17, 2}, {5, 3, 7}, {1, 6, 1}, {37, 9, 3}, {13, 30, 4}}) {
    const TPlane a = NoisyRamp(c.W, c.H);
    // Spans that grow, shrink, move and vanish from row to row.
    std::vector<int32_t> l(size_t(c.H)), rr(size_t(c.H));
    for (int y = 0; y < c.H; ++y) {
      l[size_t(y)] = (y * 5) % c.W;
      // Every fourth row is empty and the others are 1 to 11 columns long before the cut at the
      // edge: with W = 23, row 5 spans 2..4.
      rr[size_t(y)] =
          y % 4 == 3 ? l[size_t(y)] - 1 : std::min(c.W - 1, l[size_t(y)] + (y * 7) % 11);
    }
    TPlane want(a.size());
    PlainSpanCols(a, want, c.W, c.H, c.R, l, rr);
    TPlane got[2], cols[2], gauss[2];
    for (int lanes = 0; lanes < 2; ++lanes) {
      plat::EnableAvx2(lanes == 1);
      // A fresh buffer for each run keeps the sums of one mode from reaching the other.
      std::vector<double> sums;
      got[lanes].assign(a.size(), -1.0f);
      SpanBlurV(a.data(), got[lanes].data(), c.W, c.H, c.R, l.data(), rr.data(), sums);
      cols[lanes].assign(a.size(), 0.0f);
      BoxCols(a.data(), cols[lanes].data(), c.W, c.H, c.R, 0, c.W - 1);
      gauss[lanes] = GaussBlurCopy(a, c.W, c.H, 2.5f, nullptr);
    }
    plat::EnableAvx2(true);
    EXPECT_EQ(got[0], want) << c.W << " x " << c.H << " r " << c.R;
    EXPECT_EQ(got[1], want) << c.W << " x " << c.H << " r " << c.R;
    // The box and Gaussian results are only compared between the two modes, while the span blur
    // above is held to the plain loop as well.
    EXPECT_EQ(cols[0], cols[1]) << c.W << " x " << c.H << " r " << c.R;
    EXPECT_EQ(gauss[0], gauss[1]) << c.W << " x " << c.H << " r " << c.R;
  }
}

TEST(PainterRaster, UpsampleDirBytes) {
  const struct {
    float C, S;
    int Byte;
  } cases[] = {{1, 0, 0}, {-1, 0, 128}, {0, 1, 64}, {1, -0.0001f, 0}, {0, 0, 0}, {0, -1, 192}};
  // The byte is half the angle of (C, S) with 256 steps to pi. (0, -1) gives -pi/4, moved up by pi
  // to 3pi/4, which is 192; an angle just below the axis rounds to 256 and wraps to 0.
  for (const auto& c : cases) {
    // All four samples are equal, so interpolation cannot change the angle and every output byte
    // must be the same.
    const float cc[4] = {c.C, c.C, c.C, c.C}, ss[4] = {c.S, c.S, c.S, c.S};
    const TBytes b = UpsampleDir(cc, ss, 2, 2, 3, 3, nullptr);
    for (uint8_t v : b) EXPECT_EQ(int(v), c.Byte) << c.C << "," << c.S;
  }
}

TEST(PainterRaster, UpsampleBytesIsBilinear) {
  const float p[4] = {0, 1, 0, 1};
  const TBytes b = UpsampleBytes(p, 2, 2, 4, 1, 1, nullptr);
  // Sample x = clamp((x + 0.5) / 2 - 0.5, 0, 0.999): 0, 0.25, 0.75, 0.999.
  EXPECT_EQ(int(b[0]), 0);
  // 0.25 * 255 = 63.75 rounds to 64, 191.25 rounds to 191 and 254.745 to 255, so the cap at 0.999
  // does not show in the last byte.
  EXPECT_EQ(int(b[1]), 64);
  EXPECT_EQ(int(b[2]), 191);
  EXPECT_EQ(int(b[3]), 255);
  const TBytes s = UpsampleBytes(p, 2, 2, 2, 2, 2.0f, nullptr);
  EXPECT_EQ(int(s[1]), 255);  // clamped after scaling
}

// The resampling by rows (each source row interpolated along x once per band, bands on a
// team) against the plain per-pixel formula, for sizes that shrink, grow by uneven
// factors, or hold a single source row or column.
TEST(PainterRaster, UpsampleRowsMatchPerPixelFormula) {
  // Gives the lower source index and the fraction towards the next. The cap at a - 1.001 keeps
  // that index at a - 2 or less: for 7 to 19, x = 18 falls at 6.32 and becomes index 5 with 0.999.
  // With a single source sample the cap is negative and the outer max brings it to 0.
  auto positions = [](int a, int n) {
    std::vector<std::pair<int, float>> pos;
    for (int x = 0; x < n; ++x) {
      const double v = (x + 0.5) * double(a) / double(n) - 0.5;
      const float s = float(std::max(0.0, std::min(double(a) - 1.001, v)));
      pos.push_back({int(s), s - float(int(s))});
    }
    return pos;
  };
  // Interpolates along x in both rows and then along y, in float. The neighbour indices are
  // clamped for planes of one row or column, where there is no next sample.
  auto lerp2 = [](const float* p, int aw, int ah, std::pair<int, float> sx,
                  std::pair<int, float> sy) {
    const int x1 = std::min(sx.first + 1, aw - 1), y1 = std::min(sy.first + 1, ah - 1);
    const float* r0 = p + size_t(sy.first) * aw;
    const float* r1 = p + size_t(y1) * aw;
    const float a = r0[sx.first] + (r0[x1] - r0[sx.first]) * sx.second;
    const float b = r1[sx.first] + (r1[x1] - r1[sx.first]) * sx.second;
    return a + (b - a) * sy.second;
  };
  const struct {
    int Aw, Ah, W, H;
  } sizes[] = {{7, 5, 19, 13}, {13, 11, 5, 7}, {1, 1, 3, 4},
               {1, 6, 9, 17},  {9, 1, 23, 3},  {40, 31, 97, 101}};
  TOPTeam team(0);
  for (const auto& z : sizes) {
    TPlane c = Ramp(z.Aw, z.Ah), s = Ramp(z.Ah, z.Aw);
    for (size_t i = 0; i < c.size(); ++i) {
      // Stretching the ramp to start near -1.2 gives both signs for the angles, and values below 0
      // and above 1 for the byte clamp.
      c[i] = c[i] * 2.4f - 1.2f;
      s[i] = std::sin(float(i) * 0.7f);
    }
    const auto px = positions(z.Aw, z.W), py = positions(z.Ah, z.H);
    TBytes wantB, wantD;
    for (int y = 0; y < z.H; ++y)
      for (int x = 0; x < z.W; ++x) {
        const float v = lerp2(c.data(), z.Aw, z.Ah, px[size_t(x)], py[size_t(y)]) * 0.8f;
        // The product is rounded in float first; nearbyint then takes exact halves to the even
        // number in the default rounding mode.
        wantB.push_back(uint8_t(std::nearbyint(double(std::clamp(v, 0.0f, 1.0f) * 255.0f))));
        const float cv = lerp2(c.data(), z.Aw, z.Ah, px[size_t(x)], py[size_t(y)]);
        const float sv = lerp2(s.data(), z.Aw, z.Ah, px[size_t(x)], py[size_t(y)]);
        uint8_t d = 0;
        // Below this length the direction counts as undefined and the byte is 0.
        if (std::fabs(cv) + std::fabs(sv) >= 0.000001f) {
          double t = std::atan2(double(sv), double(cv)) / 2;
          if (t < 0) t += M_PI;
          d = uint8_t(int(std::nearbyint(t * 256.0 / M_PI)) & 255);
        }
        wantD.push_back(d);
      }
    for (TOPTeam* t : {static_cast<TOPTeam*>(nullptr), &team}) {
      EXPECT_EQ(UpsampleBytes(c.data(), z.Aw, z.Ah, z.W, z.H, 0.8f, t), wantB)
          << z.Aw << "x" << z.Ah << " to " << z.W << "x" << z.H;
      EXPECT_EQ(UpsampleDir(c.data(), s.data(), z.Aw, z.Ah, z.W, z.H, t), wantD)
          << z.Aw << "x" << z.Ah << " to " << z.W << "x" << z.H;
    }
  }
}

// Directions all round the circle, many within a hair of a byte's rounding boundary,
// at several lengths: the bytes are those of the exact angle.
TEST(PainterRaster, UpsampleDirNearRoundingBoundaries) {
  std::vector<float> c, s;
  for (int k = 0; k < 512; ++k)
    for (int j = -40; j <= 40; ++j)
      for (const double len : {1.0, 0.37, 2e-6}) {
        // q is the byte before rounding, so k + 0.5 is a boundary: for k = 0, 0.5001 gives 1 and
        // 0.4999 gives 0. The extra 1e-7 moves the middle point off the exact tie.
        const double q = k + 0.5 + j * 0.0001 + (j == 0 ? 1e-7 : 0);
        const double th = q * M_PI / 128;
        c.push_back(float(len * std::cos(th)));
        s.push_back(float(len * std::sin(th)));
      }
  // Signed zeros pick the side of the cut in atan2: with s = -0 and c = -1 the angle is -pi, half
  // of it plus pi is pi/2, and the byte is 128. The 3e-7 entries fall under the length limit.
  for (const float v : {0.0f, -0.0f, 1.0f, -1.0f, 3e-7f}) {
    c.push_back(v);
    s.push_back(-0.0f);
    c.push_back(-0.0f);
    s.push_back(v);
  }
  c.push_back(0);  // the last column is mixed with its neighbour
  s.push_back(0);
  const int n = int(c.size());
  const TBytes got = UpsampleDir(c.data(), s.data(), n, 1, n, 1, nullptr);
  // At equal sizes each column but the last lands exactly on its source sample, so the wanted byte
  // can be worked out from the stored floats.
  for (int x = 0; x + 1 < n; ++x) {
    uint8_t want = 0;
    if (std::fabs(c[size_t(x)]) + std::fabs(s[size_t(x)]) >= 0.000001f) {
      double t = std::atan2(double(s[size_t(x)]), double(c[size_t(x)])) / 2;
      if (t < 0) t += M_PI;
      want = uint8_t(int(std::nearbyint(t * 256.0 / M_PI)) & 255);
    }
    // ASSERT stops at the first wrong byte; there are more than a hundred thousand to check.
    ASSERT_EQ(int(got[size_t(x)]), int(want)) << c[size_t(x)] << "," << s[size_t(x)];
  }
}

// Bands of output rows on a team give the picture of one thread.
TEST(PainterRaster, DownsampleOnTeamMatchesOneThread) {
  TOPImage src;
  src.SetSize(101, 67);
  for (size_t i = 0; i < src.Px.size(); ++i) src.Px[i] = uint8_t((i * 37 + i / 7) % 251);
  TOPTeam team(0);
  // The last size is that of the source itself.
  for (const auto& [w, h] : {std::pair{13, 9}, std::pair{50, 33}, std::pair{101, 67}}) {
    const TOPImage one = DownsampleImage(src, w, h), many = DownsampleImage(src, w, h, &team);
    EXPECT_EQ(one.Px, many.Px) << w << "x" << h;
  }
}

TEST(PainterRaster, DownsampleAveragesUnevenRectangles) {
  TOPImage src;
  src.SetSize(5, 5);
  // Pixel i holds 10 * i plus the channel, at most 242, so nothing wraps in a byte and a mixed-up
  // channel shows.
  for (int i = 0; i < 25; ++i)
    for (int c = 0; c < 3; ++c) src.Px[size_t(i * 3 + c)] = uint8_t(i * 10 + c);
  const TOPImage d = DownsampleImage(src, 2, 2);
  auto mean = [&](int y0, int y1, int x0, int x1, int c) {
    int s = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x, ++n) s += src.Px[size_t((y * 5 + x) * 3 + c)];
    // Adding n / 2 rounds the integer mean to nearest, with halves going up.
    return (s + n / 2) / n;
  };
  for (int c = 0; c < 3; ++c) {
    // Five pixels split into 0..1 and 2..4, so each source pixel counts once. The first output
    // averages 0, 10, 50 and 60 to 30 in channel 0, the second averages six pixels to 55.
    EXPECT_EQ(d.Px[size_t(c)], mean(0, 1, 0, 1, c));
    EXPECT_EQ(d.Px[size_t(3 + c)], mean(0, 1, 2, 4, c));
    EXPECT_EQ(d.Px[size_t(6 + c)], mean(2, 4, 0, 1, c));
    EXPECT_EQ(d.Px[size_t(9 + c)], mean(2, 4, 2, 4, c));
  }
}

TEST(PainterRaster, Noise) {
  for (int i = -3; i <= 3; ++i)
    for (int j = -2; j <= 2; ++j) {
      EXPECT_EQ(ValueNoise(float(i), float(j), 5), LatticeValue(i, j, 5));
      // Periodic noise repeats every period for non-negative coordinates.
      if (i >= 0 && j >= 0) {
        // The shift is two periods of 4 in x and one in y. Fractions of 0.25 and 0.5 are exact in
        // float, so the results can be compared exactly.
        EXPECT_EQ(PeriodicNoise(i + 0.25f, j + 0.5f, 4, 9),
                  PeriodicNoise(i + 8.25f, j + 4.5f, 4, 9));
      }
    }
  // The hash, recomputed by hand for (1, 2) and seed 3.
  uint32_t h = 1u * 0x165667B1u + 2u * 0x27D4EB2Fu + 3u * 0x85EBCA77u;
  h ^= h >> 13;
  h *= 0x4BF19F61u;
  h ^= h >> 16;
  // The low 24 bits over 2^24 fit a float exactly and stay below 1.
  EXPECT_EQ(LatticeValue(1, 2, 3), float(h & 0xFFFFFF) / 16777216.0f);
  for (int k = 0; k < 200; ++k) {
    const float v = ValueNoise(k * 0.37f - 20, k * 0.11f, 1);
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
}

TEST(PainterRaster, NoiseLineWalksGiveTheNoiseOfEachPoint) {
  struct TWalk {
    float Y;
    int32_t Seed;
    std::vector<float> X;
  };
  // Within a cell, into the next cell (whose shared side is kept), two cells on, back one
  // cell, across zero, onto lattice lines and back to a cell seen before.
  const TWalk walks[] = {
      {0.3f, 7, {0.1f, 0.5f, 0.9f, 1.2f, 2.0f, 2.99f, 3.0f, 5.5f, 4.5f, 6.5f, 5.0f}},
      {-2.75f, -11, {-3.5f, -2.9f, -2.0f, -1.01f, -0.5f, 0.0f, 0.25f, 1.75f, -0.25f}},
      {4.0f, 2147483000, {10.0f, 11.0f, 12.5f, 12.49f, 13.0f, 100.0f, 101.5f, 99.5f}},
  };
  for (const TWalk& w : walks) {
    // One line object serves the whole walk, so whatever it keeps from earlier cells is put to the
    // test by the next point.
    TNoiseLine line(w.Y, w.Seed);
    for (const float x : w.X)
      EXPECT_EQ(line.At(x), ValueNoise(x, w.Y, w.Seed)) << w.Y << " " << w.Seed << " " << x;
  }
}

TEST(PainterRaster, NoiseLineOfManyPointsGivesTheNoiseOfEachPoint) {
  struct TCase {
    float Y;
    int32_t Seed;
    std::vector<float> X;
  };
  // Lengths that leave a part of a group of eight, points out of order, negative ones
  // (floored, not truncated), lattice lines, just below them and far out.
  std::vector<float> ramp;
  // 21 points from -3.1 to 4.3 make two groups of eight with five left over.
  for (int k = 0; k < 21; ++k) ramp.push_back(float(k) * 0.37f - 3.1f);
  const TCase cases[] = {
      {0.3f, 7, {0.1f, 0.5f, 0.9f, 1.2f, 2.0f, 2.99f, 3.0f, 5.5f, 4.5f, 6.5f, 5.0f}},
      {-2.75f, -11, {-3.5f, -2.9f, -2.0f, -1.01f, -0.0001f, 0.0f, -0.0f, 1.75f, -0.25f}},
      {4.0f, 2147483000, {1e5f + 0.5f, -3e4f, 12.5f, 0.99999994f, -1.0f}},
      {1.5f, 12368, ramp},
      {9.5f, 3, {}},
  };
  for (const bool avx2 : {true, false}) {
    plat::EnableAvx2(avx2);
    for (const TCase& c : cases) {
      const TNoiseLine line(c.Y, c.Seed);
      // The one extra slot keeps its -1 only if nothing is written past the last point. For the
      // empty case it is the sole check.
      std::vector<float> out(c.X.size() + 1, -1.0f), inPlace = c.X;
      line.AtEach(c.X.data(), out.data(), c.X.size());
      // Source and target may be the same array, so a point must be read before its result is
      // stored over it.
      line.AtEach(inPlace.data(), inPlace.data(), inPlace.size());
      for (size_t i = 0; i < c.X.size(); ++i) {
        const float want = ValueNoise(c.X[i], c.Y, c.Seed);
        EXPECT_EQ(out[i], want) << avx2 << " " << c.Y << " " << c.X[i];
        EXPECT_EQ(inPlace[i], want) << avx2 << " " << c.Y << " " << c.X[i];
      }
      EXPECT_EQ(out.back(), -1.0f) << "wrote past the points";
    }
  }
  plat::EnableAvx2(true);
}

TEST(PainterRaster, FractalNoiseOfThreeSeedsMatchesOneByOne) {
  struct TCase {
    float X, Y;
    int32_t Seed;
  };
  // Points inside cells, on lattice lines, just below them, negative and far out.
  const TCase cases[] = {{0.3f, 0.7f, 12345 + 201}, {0, 0, 0},
                         {-0.0001f, 2.9999f, -7},   {-13.5f, -2.25f, 40},
                         {1e5f + 0.5f, 3e4f, 99},   {0.99999994f, -1.0f, 2147483000}};
  for (const TCase& c : cases) {
    float out[3];
    // The three results belong to seeds Seed, Seed + 1 and Seed + 2. Even the largest seed here
    // leaves room for that in int32_t.
    CPFractalNoise3(c.X, c.Y, c.Seed, out);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(out[k], CPFractalNoise(c.X, c.Y, c.Seed + k)) << c.X << " " << c.Y << " " << k;
  }
}

TEST(PainterRaster, LabOfWhiteAndBlack) {
  float l, a, b;
  CPRgbToLab(1, 1, 1, l, a, b);
  EXPECT_NEAR(l, 100, 0.05);
  EXPECT_NEAR(a, 0, 0.1);
  EXPECT_NEAR(b, 0, 0.1);
  CPRgbToLab(0, 0, 0, l, a, b);
  EXPECT_NEAR(l, 0, 1e-4);
  CPRgbToLab(0.2f, 0.2f, 0.2f, l, a, b);
  // Grey 0.2 goes into the cube root as it is, giving about 51.8. The inputs are therefore linear
  // values; decoding them as sRGB first would give about 21.
  EXPECT_NEAR(l, 116 * std::cbrt(0.2) - 16, 0.01);
}

}  // namespace
