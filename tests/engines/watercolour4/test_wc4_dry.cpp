/*
 * Holds the fast settling and distance passes to slow reference filters, cell for cell and without
 * tolerance. Masks and deposits come from one integer hash, so they look random yet a failing size
 * can be rerun exactly. One test derives nearness and erosion from shared column distances and
 * compares them with a distance transform and a plain erosion. The other settles copies of one
 * deposit with and without a reusable room, under teams of one and eight workers, and compares
 * both with the filters written out step by step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "WC4TestTeam.h"
#include "core/toolkit/Blur.h"
#include "core/toolkit/Morphology.h"
#include "engines/watercolour4/WC4Dry.h"

using namespace U_WC4Sim;
using namespace U_WC4Base;

namespace {

// Mixes by shifts and odd multipliers, relying on unsigned wrap-around. Each step can be reversed,
// so different inputs give different values.
uint32_t Hash(uint32_t a) {
  a ^= a >> 16;
  a *= 0x7feb352dU;
  a ^= a >> 15;
  a *= 0x846ca68bU;
  return a ^ (a >> 16);
}

// A deposit of a few blobs with holes and a speckled rim, zero elsewhere; or one over
// the whole plane, uneven up to its edges.
TDoubleArray Deposit(int w, int h, uint32_t seed, bool whole) {
  TDoubleArray x(static_cast<size_t>(w) * h, 0.0);
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < w; ++c) {
      const double dx = c - 0.4 * w, dy = y - 0.55 * h;
      const double r = std::sqrt(dx * dx + dy * dy), big = 0.35 * std::min(w, h) + 1;
      const uint32_t q = Hash(seed * 7919u + static_cast<uint32_t>(y * w + c));
      double v = 0;
      if (r < big) v = 0.2 + 0.3 * (q % 1000) / 1000.0;
      if (r < 0.3 * big) v *= 2.5;
      if (r >= big && r < big + 3 && q % 3 == 0) v = 0.05;
      if (q % 97 == 0) v = 0.4;
      // Replaces the blob values by 0.05 to about 1.05 over the whole plane. The holes are cut
      // afterwards, so about one cell in 89 is still 0.
      if (whole) v = 0.05 + (q % 1000) / 1000.0;
      if (q % 89 == 0) v = 0;
      x[static_cast<size_t>(y) * w + c] = v;
    }
  return x;
}

// The settle and stain as whole-plane filters, one after the other.
void PlainSettle(TDoubleArray& X, int w, int h, double gamma, double omega) {
  auto clamp = [](double v, double a, double b) { return Min(Max(v, a), b); };
  const size_t n = X.size();
  TByteArray sb(n);
  TDoubleArray s(n);
  for (size_t i = 0; i < n; ++i) sb[i] = X[i] > 1e-4, s[i] = sb[i];
  // Gamma 0.4 gives a strength of 0.68; gamma 3 gives -0.1 and the settle is skipped.
  const double sm = 0.8 - 0.3 * gamma;
  if (sm > 0) {
    const TDoubleArray m4 = GaussIsoD(s, w, h, 4.0);
    TDoubleArray db = GaussIsoD(X, w, h, 4.0), feat(n);
    for (size_t i = 0; i < n; ++i) {
      // Dividing by the blurred mask keeps empty cells near the rim from pulling the mean down;
      // 1e-6 avoids 0 / 0 far from the deposit.
      db[i] = db[i] / (m4[i] + 1e-6);
      // A deviation of up to 25 % from the local mean counts as smooth, 45 % or more as a full
      // feature; 35 % gives 0.5.
      feat[i] = clamp((std::abs(X[i] - db[i]) / (db[i] + 1e-6) - 0.25) / 0.2, 0, 1);
    }
    const TByteArray inner = BinErode(sb, w, h, 4);
    feat = MaxFilterD(feat, w, h, 3);
    // Smooth inner cells move toward the mean while features keep their value; the erosion leaves
    // the rim out.
    for (size_t i = 0; i < n; ++i)
      if (inner[i]) X[i] += sm * (1 - feat[i]) * (db[i] - X[i]);
  }
  const TDoubleArray m6 = GaussIsoD(s, w, h, 6.0);
  // Reads X after the settle, so the two steps cannot be swapped, while m6 comes from the mask
  // taken before it.
  TDoubleArray dl = GaussIsoD(X, w, h, 6.0);
  const TDoubleArray dsup = EDT(sb, w, h);
  TDoubleArray ex(n);
  for (size_t i = 0; i < n; ++i) {
    dl[i] = dl[i] / (m6[i] + 1e-6);
    ex[i] = dsup[i] < 10 ? clamp((X[i] - dl[i]) / (dl[i] + 1e-6), 0, 1.5) : 0.0;
  }
  // Omega up to 2 gives no stain, 6 gives 0.5, and 10 or more gives 1.
  const double stain = clamp((omega - 2) / 8, 0, 1);
  const TDoubleArray mx2 = MaxFilterD(ex, w, h, 2);
  for (size_t i = 0; i < n; ++i)
    if (ex[i] > 0.05) X[i] *= 1 + stain * mx2[i];
}

}  // namespace

TEST(WC4Dry, ColumnDistancesGiveTheNearnessAndTheErosion) {
  WC4TeamOf team(4);
  // Sizes around the disc's and the erosion's reach, single lines, masks without a clear
  // cell, and rows that end on and off the passes' 32-cell blocks.
  for (auto [w, h, clearEvery] : {std::tuple{1, 1, 2},
                                  {1, 40, 23},
                                  {40, 1, 17},
                                  {19, 21, 0},
                                  {21, 19, 1},
                                  {57, 43, 150},
                                  {130, 70, 997},
                                  {64, 64, 5},
                                  {72, 20, 7},
                                  {9, 9, 0},
                                  {12, 10, 40}}) {
    TByteArray mask(static_cast<size_t>(w) * h, 1);
    // A value of 1 clears every cell and 0 clears none; testing for 0 first also avoids a
    // remainder by zero.
    for (size_t i = 0; i < mask.size(); ++i)
      if (clearEvery > 0 && Hash(static_cast<uint32_t>(i) + 11) % clearEvery == 0) mask[i] = 0;
    const TDoubleArray d = EDT(mask, w, h);
    const TByteArray col = ColumnClearDistance(mask, w, h);
    const TByteArray near = NearClear(col, w, h);
    ASSERT_EQ(near.size(), mask.size());
    for (size_t i = 0; i < mask.size(); ++i)
      ASSERT_EQ(near[i], d[i] < 10 ? 1 : 0) << w << "x" << h << " at " << i;
    EXPECT_EQ(Eroded4(col, w, h), BinErode(mask, w, h, 4)) << w << "x" << h;
  }
}

TEST(WC4Dry, FlatSettleMatchesThePlainFilters) {
  // Odd sizes put the small windows at every edge; gamma 3 skips the settle, omega the
  // stain's strength.
  // A room passed from case to case grows and shrinks; its old values must not show.
  for (int workers : {1, 8}) {
    TSettleRoom room;
    for (auto [w, h, gamma, omega, whole] : {std::tuple{1, 30, 0.4, 6.0, false},
                                             {30, 1, 0.4, 6.0, true},
                                             {9, 9, 0.2, 9.0, true},
                                             {37, 23, 0.45, 4.0, false},
                                             {37, 23, 0.45, 4.0, true},
                                             {101, 67, 0.9, 12.0, false},
                                             {64, 48, 3.0, 7.0, true},
                                             {83, 91, 0.1, 1.0, false}}) {
      WC4TeamOf team(workers);
      const TDoubleArray x = Deposit(w, h, static_cast<uint32_t>(w * 131 + h), whole);
      TDoubleArray fast = x, plain = x, roomed = x;
      SettleFlatAll(fast, w, h, gamma, omega);
      SettleFlatAll(roomed, w, h, gamma, omega, &room);
      PlainSettle(plain, w, h, gamma, omega);
      ASSERT_EQ(fast, plain) << w << "x" << h << " gamma " << gamma << " on " << workers;
      ASSERT_EQ(roomed, plain) << w << "x" << h << " gamma " << gamma << " on " << workers
                               << " with a room";
    }
  }
}
