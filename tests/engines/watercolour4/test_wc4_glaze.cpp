#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "WC4TestTeam.h"
#include "WC4Wash.h"
#include "engines/watercolour4/WC4Rows.h"
#include "platform/Exceptions.h"

using namespace U_WC4Sim;

namespace {

double Sum(const TSingleArray& a) { return std::accumulate(a.begin(), a.end(), 0.0); }

void ExpectInvariants(const TWC4Glaze& g) {
  for (size_t i = 0; i < g.Wt.size(); ++i) {
    ASSERT_GE(g.Wt[i], 0.0f) << i;
    ASSERT_TRUE(g.M[i] == 0 || g.M[i] == 1);
    ASSERT_LE(g.Sat[i], g.S_->C[i] + 1e-5f) << i;
    for (int k = 0; k < g.NP; ++k) {
      ASSERT_GE(g.G[k][i], 0.0f);
      ASSERT_LE(g.G[k][i], 1.0f + 1e-5f);
      ASSERT_LE(g.D[k][i], 1.0f + 1e-5f);
    }
  }
  for (int y = 0; y < g.H; ++y) {
    ASSERT_EQ(g.U[size_t(y) * (g.W + 1)], 0.0f);
    ASSERT_EQ(g.U[size_t(y) * (g.W + 1) + g.W], 0.0f);
  }
  for (int x = 0; x < g.W; ++x) {
    ASSERT_EQ(g.V[x], 0.0f);
    ASSERT_EQ(g.V[size_t(g.H) * g.W + x], 0.0f);
  }
}

}  // namespace

// A new glaze's planes, each its own size and all zero, with the team zeroing them and
// without a team.
TEST(WC4Glaze, NewPlanesAreSizedAndZero) {
  for (int workers : {0, 3, 8}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<WC4TeamOf> team;
    if (workers > 0) team = std::make_unique<WC4TeamOf>(workers);
    for (const std::vector<int>& pig : {std::vector<int>{6}, std::vector<int>{6, 9, 2, 4}}) {
      const WC4Wash w(37, 23, true, pig);
      const TWC4Glaze& g = *w.Glaze;
      const size_t n = size_t(37) * 23;
      ASSERT_EQ(g.NP, static_cast<int>(pig.size()));
      ASSERT_EQ(g.G.size(), pig.size());
      ASSERT_EQ(g.D.size(), pig.size());
      EXPECT_EQ(g.M, TByteArray(n, 0));
      for (const TSingleArray* p : {&g.Pr, &g.Wt, &g.Sat}) EXPECT_EQ(*p, TSingleArray(n, 0.0f));
      EXPECT_EQ(g.U, TSingleArray(size_t(38) * 23, 0.0f));
      EXPECT_EQ(g.V, TSingleArray(size_t(37) * 24, 0.0f));
      for (int k = 0; k < g.NP; ++k) {
        EXPECT_EQ(g.G[k], TSingleArray(n, 0.0f));
        EXPECT_EQ(g.D[k], TSingleArray(n, 0.0f));
      }
    }
  }
}

TEST(WC4Glaze, PaintingRules) {
  WC4Wash w(8, 4, true, {6});
  TWC4Glaze& g = *w.Glaze;
  TSingleArray foot(32, 0.0f);
  foot[0] = 0.1f;
  foot[1] = 0.11f;
  foot[2] = 1.0f;
  g.Wt[2] = 1.5f;  // deeper than the brush's water
  g.G[0][2] = 0.2f;
  TPlanes conc = {TSingleArray(32, 0.8f)};
  conc[0][1] = 20.0f;  // more than the suspension can hold
  g.Paint(foot, 0.9, conc);
  EXPECT_EQ(g.M[0], 0);
  EXPECT_GT(g.Wt[0], 0.0f);
  EXPECT_EQ(g.M[1], 1);
  EXPECT_EQ(g.G[0][1], 1.0f);
  EXPECT_EQ(g.Wt[2], 1.5f);
  EXPECT_EQ(g.Pr[2], 0.0f);
  EXPECT_FLOAT_EQ(g.G[0][2], 0.2f + 0.5f * (0.8f - 0.2f));
  EXPECT_FLOAT_EQ(g.Pr[0], 0.5f * 0.9f * 0.1f);
}

TEST(WC4Glaze, TrackingTilesAndSpans) {
  // Nothing painted: no rows, and a step only counts.
  {
    WC4Wash w(70, 40, true);
    w.Glaze->Step(3);
    EXPECT_TRUE(w.Glaze->Rows.empty());
    EXPECT_EQ(w.Glaze->T, 3);
  }
  // A wash in the last, narrower tile column: the span ends at W - 1.
  WC4Wash w(70, 40, true);
  w.PaintDisc(66, 20, 2);
  TWC4Glaze& g = *w.Glaze;
  g.Track();
  EXPECT_EQ(g.TW, 3);
  EXPECT_EQ(g.TH, 2);
  ASSERT_EQ(g.Sp[0].size(), 2u);
  EXPECT_EQ(g.Sp[0][0], 32);
  EXPECT_EQ(g.Sp[0][1], 69);
  EXPECT_EQ(g.Rows.size(), 40u);
  EXPECT_EQ(g.ActCells, 40 * 38);
  EXPECT_FALSE(g.Covered);
  g.Step(1);
  // Paint far from every active tile after the first step is not tracked.
  WC4Wash far(200, 40, true);
  far.PaintDisc(10, 20, 3);
  far.Glaze->Step(1);
  const std::vector<int> rows = far.Glaze->Rows;
  U_WC4Base::TSingleArray foot(200 * 40, 0.0f);
  foot[20 * 200 + 190] = 1;
  far.Glaze->Paint(foot, 0.9, TPlanes(2, U_WC4Base::TSingleArray(200 * 40, 0.3f)));
  const float before = far.Glaze->Wt[20 * 200 + 190];
  far.Glaze->Step(2);
  EXPECT_EQ(far.Glaze->Sp[0].back(), 63);
  EXPECT_EQ(far.Glaze->Wt[20 * 200 + 190], before);
}

TEST(WC4Glaze, WashKeepsItsInvariants) {
  WC4TeamOf team(4);
  for (bool flat : {true, false}) {
    WC4Wash w(96, 80, flat);
    w.PaintDisc(40, 38, 22);
    // Dry cells next to the wash take no water.
    const size_t far = 78 * 96 + 92;
    for (int s = 0; s < 12; ++s) {
      w.Glaze->Step(1);
      ExpectInvariants(*w.Glaze);
      ASSERT_EQ(w.Glaze->Wt[far], 0.0f);
      for (int k = 0; k < w.Glaze->NP; ++k) ASSERT_EQ(w.Glaze->G[k][far], 0.0f);
    }
  }
}

TEST(WC4Glaze, TransportConservesWaterAndPigment) {
  // Velocities far above the stable limit, so that some cells' outflow over their
  // four faces exceeds what they hold.
  WC4Wash w(64, 64, true);
  w.PaintDisc(30, 30, 20);
  TWC4Glaze& g = *w.Glaze;
  g.MakeStageBuffers();
  g.Track();
  uint32_t s = 12345;
  auto rnd = [&] {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1 << 24) - 0.5f;
  };
  for (int y = 0; y < 64; ++y)
    for (int x = 1; x < 64; ++x)
      if (g.M[y * 64 + x] && g.M[y * 64 + x - 1]) g.U[y * 65 + x] = 3 * rnd();
  for (int y = 1; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (g.M[y * 64 + x] && g.M[(y - 1) * 64 + x]) g.V[y * 64 + x] = 3 * rnd();
  const double w0 = Sum(g.Wt), p0 = Sum(g.G[0]), q0 = Sum(g.G[1]);
  for (int k = 0; k < 3; ++k) MoveAll(g, 1.0);
  EXPECT_NEAR(Sum(g.Wt), w0, 1e-4 * w0);
  EXPECT_NEAR(Sum(g.G[0]), p0, 1e-4 * p0);
  EXPECT_NEAR(Sum(g.G[1]), q0, 1e-4 * q0);
  // Spreading and capillary flow move, never make, water.
  const double w1 = Sum(g.Wt), g1 = Sum(g.G[0]);
  for (int k = 0; k < 5; ++k) SpreadStep(g, 1.0);
  EXPECT_NEAR(Sum(g.Wt), w1, 1e-4 * w1);
  EXPECT_NEAR(Sum(g.G[0]), g1, 1e-4 * g1);
  for (size_t i = 0; i < g.Sat.size(); ++i) g.Sat[i] = g.M[i] ? 0.3f + 0.1f * rnd() : 0.05f;
  const double s0 = Sum(g.Sat);
  for (int k = 0; k < 5; ++k) Capillary(g);
  EXPECT_NEAR(Sum(g.Sat), s0, 1e-4 * s0);
}

TEST(WC4Glaze, FlowStagesAtDryCellsAndEdges) {
  // Two wet cells beside a dry one, the pair touching the grid's left edge.
  WC4Wash w(40, 40, true, {6});
  TWC4Glaze& g = *w.Glaze;
  TSingleArray foot(1600, 0.0f);
  foot[20 * 40 + 0] = foot[20 * 40 + 1] = 1;
  g.Paint(foot, 0.9, {TSingleArray(1600, 0.5f)});
  g.Wt[20 * 40 + 0] = 0.9f;
  g.Wt[20 * 40 + 1] = 0.1f;
  g.MakeStageBuffers();
  g.Track();
  for (int k = 0; k < 4; ++k) UpdateVelocities(g, 0.25);
  EXPECT_NE(g.U[20 * 41 + 1], 0.0f);  // between the two wet cells
  EXPECT_EQ(g.U[20 * 41 + 2], 0.0f);  // to the dry cell
  EXPECT_EQ(g.U[20 * 41 + 0], 0.0f);  // the grid's border
  const float pr = g.Pr[20 * 40 + 1];
  EdgePull(g);
  EXPECT_LT(g.Pr[20 * 40 + 1], pr);
  EXPECT_LT(g.BMb[20 * 40 + 1], 0.5f);
  MoveAll(g, 1.0);
  EXPECT_EQ(g.Wt[20 * 40 + 2], 0.0f);
  EXPECT_EQ(g.G[0][20 * 40 + 2], 0.0f);
  // Relax with no wet cell.
  WC4Wash dry(40, 40, true, {6});
  dry.Glaze->MakeStageBuffers();
  dry.Glaze->Track();
  EXPECT_EQ(Relax(*dry.Glaze), 0.0);
}

// Steps that reuse the storage other stages left behind give what steps on new,
// zeroed buffers give.
TEST(WC4Glaze, StepsOnReusedBuffersMatchFreshOnes) {
  for (auto [w, h] : {std::pair{64, 40}, std::pair{40, 64}}) {
    WC4Wash a(w, h, false), b(w, h, false);
    for (WC4Wash* x : {&a, &b}) x->PaintDisc(w / 2, h / 2, 14);
    a.Glaze->Step(3);
    b.Glaze->Step(3);
    a.Glaze->ReleaseStageBuffers();
    a.Glaze->Step(3);
    b.Glaze->Step(3);
    const TWC4Glaze &ga = *a.Glaze, &gb = *b.Glaze;
    EXPECT_EQ(ga.U, gb.U) << w;
    EXPECT_EQ(ga.V, gb.V) << w;
    EXPECT_EQ(ga.Wt, gb.Wt) << w;
    EXPECT_EQ(ga.Sat, gb.Sat) << w;
    EXPECT_EQ(ga.G, gb.G) << w;
  }
}

// Storage a stage takes over may hold anything: the copy for the stage must set every
// cell outside the active tiles, whether the row has no span, one or several.
TEST(WC4Glaze, CopyOutsideSetsEveryInactiveCell) {
  for (int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    WC4TeamOf team(workers);
    WC4Wash w(400, 200, false);
    w.PaintDisc(60, 50, 40);
    w.PaintDisc(225, 145, 45);
    w.PaintDisc(330, 60, 40);
    TWC4Glaze& g = *w.Glaze;
    g.Track();
    ASSERT_FALSE(g.Covered);
    const size_t n = size_t(400) * 200, cap = size_t(401) * 201;
    TSingleArray from(n);
    for (size_t i = 0; i < n; ++i) from[i] = float(i % 977) + 0.5f;
    g.Spare.assign(1, TSingleArray(cap, std::numeric_limits<float>::quiet_NaN()));
    TSingleArray a;
    g.CopyOutside(a, from, cap);
    ASSERT_EQ(a.size(), n);
    EXPECT_GE(a.capacity(), cap);
    bool gap = false;
    for (const std::vector<int>& sp : g.Sp) gap = gap || sp.size() > 2;
    EXPECT_TRUE(gap);
    int inactive = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 400; ++x) {
        if (g.Act[size_t(y / 32) * g.TW + x / 32]) continue;
        ++inactive;
        ASSERT_EQ(a[size_t(y) * 400 + x], from[size_t(y) * 400 + x]) << x << "," << y;
      }
    EXPECT_GT(inactive, 0);
  }
}

TEST(WC4Glaze, CoarseWetMatchesTheWholeGridMeans) {
  // Discs in different tiles of a sheet of several tiles, with ragged right and bottom
  // blocks; far tiles stay inactive.
  WC4Wash a(150, 103, false);
  a.PaintDisc(40, 30, 12);
  a.PaintDisc(100, 75, 8, 0.6);
  a.Glaze->Step(2);
  const TWC4Glaze& g = *a.Glaze;
  ASSERT_FALSE(g.Covered);
  TCoarse pin, mask;
  CoarseWet(g, pin, mask);
  const TCoarse pin0 = CoarseBlurOf(
      [&](size_t k) { return double(g.Wt[k] * (g.M[k] ? 1.0f : 0.0f)); }, g.W, g.H, 4, g.P.Pin);
  const TCoarse mask0 =
      CoarseBlurOf([&](size_t k) { return double(g.M[k] ? 1.0f : 0.0f); }, g.W, g.H, 4, g.P.Pin);
  EXPECT_EQ(pin.A, pin0.A);
  EXPECT_EQ(mask.A, mask0.A);
  EXPECT_EQ(std::tie(pin.CW, pin.CH, mask.F), std::tie(pin0.CW, pin0.CH, mask0.F));
}

TEST(WC4Glaze, RklWithOneStageIsOneExplicitStep) {
  WC4Wash a(64, 48, false), b(64, 48, false);
  for (WC4Wash* w : {&a, &b}) {
    w->PaintDisc(30, 24, 15);
    w->Glaze->Step(2);
    w->Glaze->MakeStageBuffers();
    std::fill(w->Glaze->BDm.begin(), w->Glaze->BDm.end(), 0.7f);
  }
  Diffuse(*a.Glaze);
  DiffuseRKL(*b.Glaze, 1);
  for (size_t i = 0; i < a.Glaze->G[0].size(); ++i)
    ASSERT_NEAR(a.Glaze->G[0][i], b.Glaze->G[0][i], 1e-6) << i;
  // More stages keep the pigment non-negative and its total.
  const double before = Sum(b.Glaze->G[0]);
  DiffuseRKL(*b.Glaze, 6);
  for (float v : b.Glaze->G[0]) ASSERT_GE(v, 0.0f);
  EXPECT_NEAR(Sum(b.Glaze->G[0]), before, 1e-3 * before);
}

// The sweeps of two stages against one stage a pass, for odd and even stage counts, on
// a wash whose active rows have gaps and on one small enough for the calling thread;
// runs of rows too short to keep their meetings apart, just long enough, and longer.
TEST(WC4Glaze, RklSweepsMatchOneStageAPass) {
  struct TCase {
    int W, H, Workers;
  };
  for (const TCase& cs :
       {TCase{400, 200, 8}, TCase{400, 200, 5}, TCase{400, 200, 3}, TCase{90, 70, 8}})
    for (int stages : {1, 2, 3, 4, 7, 10, 13}) {
      SCOPED_TRACE(cs.W * 1000 + cs.Workers * 100 + stages);
      WC4TeamOf team(cs.Workers);
      auto make = [&] {
        auto w = std::make_unique<WC4Wash>(cs.W, cs.H, false);
        w->PaintDisc(cs.W * 0.15, cs.H * 0.25, cs.H * 0.2);
        w->PaintDisc(cs.W * 0.82, cs.H * 0.3, cs.H * 0.2);
        w->PaintDisc(cs.W * 0.55, cs.H * 0.72, cs.H * 0.22);
        w->Glaze->Step(1);
        w->Glaze->MakeStageBuffers();
        TSingleArray& dm = w->Glaze->BDm;
        for (size_t i = 0; i < dm.size(); ++i) dm[i] = 0.3f + 0.05f * float(i % 5);
        return w;
      };
      const auto a = make(), b = make();
      if (cs.W > 200) {
        EXPECT_GE(a->Glaze->ActCells, kSerialCells);
      }
      DiffuseRKL(*a->Glaze, stages);
      DiffuseRKLPlain(*b->Glaze, stages);
      EXPECT_EQ(a->Glaze->G, b->Glaze->G);
      EXPECT_EQ(a->Glaze->BG, b->Glaze->BG);
    }
}

TEST(WC4Glaze, TransferAndCreepRules) {
  WC4Wash w(40, 40, true, {7});
  TWC4Glaze& g = *w.Glaze;
  w.PaintDisc(20, 20, 8, 0.9, 0.9f);
  g.MakeStageBuffers();
  g.Track();
  for (size_t i = 0; i < g.D[0].size(); ++i) g.D[0][i] = g.M[i] ? 0.95f : 0.0f;
  TransferAbsorb(g);
  for (size_t i = 0; i < g.D[0].size(); ++i) {
    ASSERT_LE(g.D[0][i], 1.0f);
    ASSERT_LE(g.G[0][i], 1.0f);
    ASSERT_LE(g.Sat[i], g.S_->C[i] + 1e-6f);
  }
  const TByteArray m = g.M;
  const TSingleArray wt = g.Wt;
  std::fill(g.Sat.begin(), g.Sat.end(), 0.5f);
  Creep(g);
  EXPECT_EQ(g.M, m);
  EXPECT_EQ(g.Wt, wt);
  int proposed = 0;
  for (float v : g.BNv) proposed += v >= 0;
  EXPECT_GT(proposed, 0);
}

TEST(WC4Glaze, SameStateOnOneAndEightWorkers) {
  // A small wash runs its rows on the calling thread; the large one splits them
  // among the workers.
  struct TCase {
    int W, H, R;
  };
  for (const TCase& cs : {TCase{120, 90, 30}, TCase{220, 180, 80}}) {
    SCOPED_TRACE(cs.W);
    auto run = [&](int workers) {
      WC4TeamOf team(workers);
      auto w = std::make_unique<WC4Wash>(cs.W, cs.H, false);
      w->PaintDisc(cs.W / 2 - 5, cs.H / 2, cs.R);
      w->Glaze->Step(4);
      w->Glaze->Step(2);
      return w;
    };
    const auto a = run(1), b = run(8);
    if (cs.W > 200) {
      EXPECT_GE(b->Glaze->ActCells, kSerialCells);
    }
    EXPECT_EQ(a->Glaze->Wt, b->Glaze->Wt);
    EXPECT_EQ(a->Glaze->Sat, b->Glaze->Sat);
    EXPECT_EQ(a->Glaze->U, b->Glaze->U);
    EXPECT_EQ(a->Glaze->Pr, b->Glaze->Pr);
    EXPECT_EQ(a->Glaze->M, b->Glaze->M);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(a->Glaze->G[k], b->Glaze->G[k]);
      EXPECT_EQ(a->Glaze->D[k], b->Glaze->D[k]);
    }
    const TPlanes da = a->Glaze->Dry(0.07);
    WC4TeamOf team(8);
    EXPECT_EQ(da, b->Glaze->Dry(0.07));
  }
}

// The relaxation's single sweep against its two passes (every divergence, then every
// velocity), on washes whose active rows have gaps and differing spans.
TEST(WC4Glaze, RelaxSweepMatchesTwoPasses) {
  struct TCase {
    int W, H, Workers;
  };
  for (const TCase& cs : {TCase{300, 200, 8}, TCase{300, 200, 3}, TCase{90, 70, 8}}) {
    SCOPED_TRACE(cs.W * 100 + cs.Workers);
    WC4TeamOf team(cs.Workers);
    auto make = [&] {
      auto w = std::make_unique<WC4Wash>(cs.W, cs.H, false);
      w->PaintDisc(cs.W * 0.2, cs.H * 0.25, cs.W * 0.13);
      w->PaintDisc(cs.W * 0.75, cs.H * 0.72, cs.W * 0.15);
      w->Glaze->Step(1);
      TWC4Glaze& g = *w->Glaze;
      g.MakeStageBuffers();
      g.Track();
      for (int k = 0; k < 3; ++k) UpdateVelocities(g, 0.3);
      std::fill(g.BDiv.begin(), g.BDiv.end(), 0.0);
      return w;
    };
    const auto a = make(), b = make();
    TWC4Glaze &ga = *a->Glaze, &gb = *b->Glaze;
    ASSERT_EQ(ga.U, gb.U);
    if (cs.W > 200) {
      EXPECT_GE(ga.ActCells, kSerialCells);
      EXPECT_FALSE(ga.Covered);
    }
    const double va = Relax(ga);
    // The two passes.
    const int W = gb.W;
    double vb = 0;
    for (int it = 0; it < gb.P.RelaxIters; ++it) {
      double md = 0, mv = 0;
      auto row = [&](int y) {
        return TRelaxRow{gb.M.data() + size_t(y) * W,
                         gb.U.data() + size_t(y) * (W + 1),
                         gb.V.data() + size_t(y) * W,
                         gb.Pr.data() + size_t(y) * W,
                         gb.BDiv.data() + size_t(y) * W,
                         gb.P.Xi,
                         y == 0};
      };
      for (int y : gb.Rows) {
        const std::vector<int>& sp = gb.Sp[y / 32];
        for (size_t s = 0; s < sp.size(); s += 2)
          KeepMax(md, RelaxDivRow(row(y), W, sp[s], sp[s + 1]));
      }
      for (int y : gb.Rows) {
        const std::vector<int>& sp = gb.Sp[y / 32];
        for (size_t s = 0; s < sp.size(); s += 2)
          KeepMax(mv, RelaxVelRow(row(y), W, sp[s], sp[s + 1]));
      }
      vb = mv;
      if (md < gb.P.Tau) break;
    }
    EXPECT_GT(va, 0.0);
    EXPECT_EQ(va, vb);
    EXPECT_EQ(ga.U, gb.U);
    EXPECT_EQ(ga.V, gb.V);
    EXPECT_EQ(ga.Pr, gb.Pr);
    EXPECT_EQ(ga.BDiv, gb.BDiv);
  }
}

// The divergence plane starts undefined: no value left in it may reach the faces or the
// pressure, including the cells of inactive tiles and of the rows above a run.
TEST(WC4Glaze, RelaxIgnoresStaleDivergence) {
  for (int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    WC4TeamOf team(workers);
    auto make = [&](double aFill) {
      auto w = std::make_unique<WC4Wash>(300, 200, false);
      w->PaintDisc(60, 50, 39);
      w->PaintDisc(225, 144, 45);
      w->Glaze->Step(1);
      TWC4Glaze& g = *w->Glaze;
      g.MakeStageBuffers();
      g.Track();
      for (int k = 0; k < 3; ++k) UpdateVelocities(g, 0.3);
      std::fill(g.BDiv.begin(), g.BDiv.end(), aFill);
      return w;
    };
    const auto a = make(0.0), b = make(std::numeric_limits<double>::quiet_NaN());
    TWC4Glaze &ga = *a->Glaze, &gb = *b->Glaze;
    ASSERT_FALSE(ga.Covered);
    EXPECT_EQ(Relax(ga), Relax(gb));
    EXPECT_EQ(ga.U, gb.U);
    EXPECT_EQ(ga.V, gb.V);
    EXPECT_EQ(ga.Pr, gb.Pr);
  }
}

TEST(WC4Glaze, CancellationInsideAStep) {
  WC4Wash w(96, 96, false);
  w.PaintDisc(48, 48, 40);
  int calls = 0;
  w.Glaze->Poll = [&] {
    if (++calls == 3) throw plat::EAbort();
  };
  EXPECT_THROW(w.Glaze->Step(1000), plat::EAbort);
  EXPECT_LE(w.Glaze->T, 1);  // within the first step, not at its end
}

TEST(WC4Glaze, BlownUpStateIsAnError) {
  for (float bad : {1e30f, std::nanf("")}) {
    WC4Wash w(64, 64, true);
    w.PaintDisc(30, 30, 12);
    w.Glaze->Step(1);
    w.Glaze->U[30 * 65 + 30] = bad;
    EXPECT_THROW(w.Glaze->Step(3), EWC4Unstable) << bad;
  }
}

TEST(WC4Glaze, DryingPaths) {
  // No texture, no crest, no settle: suspension into the deposit, tear, flow cleared.
  WC4Wash w(80, 80, false);
  w.PaintDisc(40, 40, 25);
  TWC4Glaze& g = *w.Glaze;
  g.Step(4);
  g.P.Texture = 0;
  g.Crest = 0;
  g.Tear = false;
  TPlanes sum = g.D;
  for (int k = 0; k < g.NP; ++k)
    for (size_t i = 0; i < sum[k].size(); ++i) sum[k][i] += g.G[k][i];
  const size_t faces[2] = {g.U.size(), g.V.size()};
  const TPlanes d = g.Dry(0);
  EXPECT_EQ(d, sum);
  for (const TSingleArray* p : {&g.Wt, &g.Pr, &g.U, &g.V})
    for (float v : *p) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(g.Wt.size(), g.M.size());
  EXPECT_EQ(g.Pr.size(), g.M.size());
  EXPECT_EQ(g.U.size(), faces[0]);
  EXPECT_EQ(g.V.size(), faces[1]);
  for (uint8_t m : g.M) ASSERT_EQ(m, 0);
  for (const TSingleArray& p : g.G) EXPECT_TRUE(p.empty());
  EXPECT_FALSE(g.Tear);
  // The textured path clears the tear; the flat one keeps it.
  for (bool textured : {true, false}) {
    WC4Wash t(80, 80, false);
    t.PaintDisc(40, 40, 25);
    t.Glaze->Step(4);
    t.Glaze->P.Texture = textured ? 0.14 : 0;
    t.Glaze->Crest = textured ? 0.032 : 0;
    t.Glaze->Tear = true;
    const TPlanes dd = t.Glaze->Dry(0.07);
    EXPECT_EQ(t.Glaze->Tear, !textured);
    for (const TSingleArray& p : dd)
      for (float v : p) ASSERT_TRUE(std::isfinite(v) && v >= 0);
  }
}

// Writes depth and pigment frames of one wash to the build folder, to be looked at
// (edge darkening and creep).
TEST(WC4Glaze, WashFrames) {
  WC4TeamOf team(8);
  WC4Wash w(160, 120, false);
  w.PaintDisc(80, 60, 45);
  const int frames = 4;
  QImage img(160 * frames, 240, QImage::Format_RGB32);
  for (int f = 0; f < frames; ++f) {
    w.Glaze->Step(f == 0 ? 1 : 3);
    const TWC4Glaze& g = *w.Glaze;
    float wmax = 1e-6f, pmax = 1e-6f;
    for (size_t i = 0; i < g.Wt.size(); ++i) {
      wmax = std::max(wmax, g.Wt[i]);
      pmax = std::max(pmax, g.G[0][i] + g.D[0][i]);
    }
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        const size_t i = size_t(y) * 160 + x;
        const int d = int(255 * g.Wt[i] / wmax), p = int(255 * (g.G[0][i] + g.D[0][i]) / pmax);
        img.setPixel(f * 160 + x, y, qRgb(255 - d, 255 - d, 255));
        img.setPixel(f * 160 + x, 120 + y, qRgb(255 - p, 255 - p, 255 - p / 3));
      }
  }
  EXPECT_TRUE(img.save(QStringLiteral(MQ_BINARY_DIR "/wc4_wash.png")));
}
