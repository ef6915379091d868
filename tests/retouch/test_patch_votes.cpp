/*
 * Tests the three steps that turn patch matches into pixels. SolvePoissonPlane is compared with an
 * exact solution of the same equations, ModeVote with hand-placed candidates whose winner is
 * known, and SmoothSeams with a single step between two flat copies. ModeVote writes its colours
 * in place and records in src where each came from, and SmoothSeams takes such a source map as its
 * input. Random inputs use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/Parallel.h"
#include "retouch/PatchVotes.h"

namespace {

// The discrete equations SolvePoisson relaxes, solved directly (dense elimination).
std::vector<double> DirectSolve(const std::vector<uint8_t>& mask, int w, int h,
                                const std::vector<float>& gx, const std::vector<float>& gy,
                                const std::vector<float>& v) {
  // Numbers the unknown pixels in row order; -1 marks a known pixel, whose value goes to the
  // right-hand side.
  std::vector<int> index(mask.size(), -1), cells;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) {
      index[i] = int(cells.size());
      cells.push_back(int(i));
    }
  const size_t n = cells.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (size_t r = 0; r < n; ++r) {
    const int p = cells[r], x = p % w, y = p / w;
    // Adds one neighbour's equation, v[p] - v[q] = step, to the row of p. An unknown q gets a
    // coefficient of -1; a known q has its value moved to the last column.
    auto link = [&](int q, double step) {
      a[r][r] += 1;
      if (index[size_t(q)] >= 0)
        a[r][size_t(index[size_t(q)])] -= 1;
      else
        a[r][n] += v[size_t(q)];
      a[r][n] += step;
    };
    // gx and gy hold forward differences: gx[p] is the wanted v[p + 1] - v[p]. Seen from p, the
    // left neighbour therefore adds gx[p - 1] and the right one subtracts gx[p]. Neighbours beyond
    // the picture add no equation.
    if (x > 0) link(p - 1, gx[size_t(p - 1)]);
    if (x + 1 < w) link(p + 1, -gx[size_t(p)]);
    if (y > 0) link(p - w, gy[size_t(p - w)]);
    if (y + 1 < h) link(p + w, -gy[size_t(p)]);
  }
  // Gauss-Jordan elimination with the largest pivot of each column. Clearing the rows above as
  // well as below leaves a diagonal matrix, so no back substitution is needed.
  for (size_t c = 0; c < n; ++c) {
    size_t piv = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    for (size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c] / a[c][c];
      for (size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> out(v.begin(), v.end());
  for (size_t r = 0; r < n; ++r) out[size_t(cells[r])] = a[r][n] / a[r][r];
  return out;
}

}  // namespace

TEST(SolvePoisson, MatchesADirectSolve) {
  struct TCase {
    int w, h, depth;
    double tolerance;
  } cases[] = {// coarsest grids relax to the solution; the two-level one comes near it
               {10, 9, 30, 0.02},
               {11, 7, 4, 0.05},
               {24, 20, 16, 1.0}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-3, 3), val(0, 100);
  for (const TCase& c : cases) {
    // The trace packs the size into one number: 10 x 9 shows as 1009.
    SCOPED_TRACE(c.w * 100 + c.h);
    const size_t n = size_t(c.w * c.h);
    std::vector<uint8_t> mask(n, 0);
    std::vector<float> gx(n), gy(n), v(n);
    for (size_t i = 0; i < n; ++i) {
      gx[i] = u(rng);
      gy[i] = u(rng);
      v[i] = val(rng);
    }
    // The rim stays known and gives the solver its fixed values. The 10 x 9 grid has columns 2-8
    // and rows 2-6 masked, which makes 35 unknowns.
    for (int y = 2; y < c.h - 2; ++y)
      for (int x = 2; x < c.w - 1; ++x) mask[size_t(y * c.w + x)] = 1;
    const std::vector<double> want = DirectSolve(mask, c.w, c.h, gx, gy, v);
    // The solver works in place, so v supplies both the fixed values and the first guess.
    std::vector<float> got = v;
    SolvePoissonPlane(mask.data(), c.w, c.h, gx.data(), gy.data(), got.data(), c.depth);
    double worst = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!mask[i]) {
        // Known pixels must come back bit for bit, hence the exact comparison.
        EXPECT_EQ(got[i], v[i]);
      }
      worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
    EXPECT_LT(worst, c.tolerance);
  }
}

TEST(ModeVote, TakesTheNearestRealCandidateAndBreaksTiesUpAndLeft) {
  const int w = 24, h = 24;
  std::vector<uint32_t> px(size_t(w * h), 0xFF808080u);
  std::vector<uint8_t> hole(px.size(), 0);
  std::vector<int> nn(px.size(), -1);
  std::vector<float> wt(px.size(), 1.0f);
  const int p = 12 * w + 12;
  hole[size_t(p)] = 1;
  // two candidates, black from the patch centred up-left and white from down-right:
  // both lie far from their mean, so the kernel leaves no weight and the tie stays
  const int black = 4 * w + 4, white = 18 * w + 18;
  px[size_t(black)] = 0xFF000000u;
  px[size_t(white)] = 0xFFFFFFFFu;
  // A match maps patch centres, and the pixel beside the centre keeps its offset. The patch
  // centred one up and left of p matches the one centred up and left of black, so its vote for p
  // is black itself.
  nn[size_t(p - w - 1)] = black - w - 1;
  nn[size_t(p + w + 1)] = white + w + 1;
  std::vector<int> src;
  ModeVote(px.data(), nn, wt, hole.data(), w, h, src);
  EXPECT_EQ(px[size_t(p)], 0xFF000000u);
  EXPECT_EQ(src[size_t(p)], black);
  // a third candidate near the mean of the others wins
  px[size_t(p)] = 0xFF808080u;
  // Grey 0x7A is 122 and the mean of 0, 255 and 122 is about 126, so this candidate lies 4 away
  // and the others more than 120.
  const int grey = 6 * w + 18;
  px[size_t(grey)] = 0xFF7A7A7Au;
  nn[size_t(p)] = grey;
  ModeVote(px.data(), nn, wt, hole.data(), w, h, src);
  EXPECT_EQ(src[size_t(p)], grey);
}

TEST(ModeVote, SameResultForAnyWorkerCount) {
  const int w = 300, h = 200;  // 60,000 pixels: split into bands
  std::mt19937 rng(3);
  std::vector<uint32_t> base(size_t(w * h));
  for (uint32_t& c : base) c = 0xFF000000u | (rng() & 0xFFFFFFu);
  std::vector<uint8_t> hole(base.size(), 0);
  std::vector<int> nn(base.size(), -1);
  std::vector<float> wt(base.size());
  for (int y = 60; y < 140; ++y)
    for (int x = 100; x < 200; ++x) hole[size_t(y * w + x)] = 1;
  // Matches extend 3 pixels beyond the hole, so its rim also gets votes from patches centred
  // outside it.
  for (int y = 57; y < 143; ++y)
    for (int x = 97; x < 203; ++x) {
      // Sources lie in rows 5-44 and columns 10-259. A shift of 3 pixels still stays inside the
      // picture and above the hole, which starts at row 60.
      nn[size_t(y * w + x)] = int((rng() % 40) + 5) * w + int(rng() % 250) + 10;
      wt[size_t(y * w + x)] = float(rng() % 100) / 100.0f;
    }
  std::vector<uint32_t> results[2];
  const int workers[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    plat::SetParallelWorkers(workers[k]);
    // Each run needs a fresh copy, because ModeVote overwrites the pixels it is given.
    results[k] = base;
    std::vector<int> src;
    ModeVote(results[k].data(), nn, wt, hole.data(), w, h, src);
  }
  plat::SetParallelWorkers(0);
  EXPECT_EQ(results[0], results[1]);
  // Without this, a vote that changed nothing would pass the comparison above.
  EXPECT_NE(results[0], base);
}

TEST(SmoothSeams, CorrectsSmallStepsBetweenUnrelatedCopies) {
  // hole columns 20-39; its left half copied from a flat area of 100, its right half
  // from one of 100 + step, side by side within each half
  struct TCase {
    // A step of 10 almost vanishes, one of 32 is roughly halved, and one of 60 counts as a real
    // edge and must stay exactly as it is.
    int step;
    double seamAfter, tolerance;
  } cases[] = {{10, 0.5, 1.5}, {32, 16.8, 2.0}, {60, 60.0, 0.0}};
  const int w = 60, h = 12;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.step);
    std::vector<uint32_t> px(size_t(w * h));
    std::vector<uint8_t> hole(px.size(), 0);
    std::vector<int> src(px.size(), -1);
    auto grey = [](int v) { return 0xFF000000u | uint32_t(v) * 0x010101u; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y * w + x);
        px[i] = grey(x < 40 ? 100 : 100 + c.step);
      }
    // A second pass, since the right half copies from columns that the first pass must already
    // have painted.
    for (int y = 0; y < h; ++y)
      for (int x = 20; x < 40; ++x) {
        const size_t i = size_t(y * w + x);
        hole[i] = 1;
        // Columns 20-29 come from 5-14 and columns 30-39 from 45-54. The sources run on smoothly
        // within each half and jump from 14 to 45 at the seam.
        src[i] = x < 30 ? y * w + x - 15 : y * w + x + 15;
        px[i] = px[size_t(src[i])];
      }
    SmoothSeams(px.data(), hole.data(), w, h, src, 20);
    const int y = 6;
    const double left = double(px[size_t(y * w + 29)] & 0xFF);
    const double right = double(px[size_t(y * w + 30)] & 0xFF);
    EXPECT_NEAR(right - left, c.seamAfter, c.tolerance);
    EXPECT_EQ(px[size_t(y * w + 19)], grey(100));
  }
}
