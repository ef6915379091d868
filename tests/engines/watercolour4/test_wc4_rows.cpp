#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "WC4TestTeam.h"
#include "WC4Wash.h"
#include "engines/watercolour4/WC4Rows.h"
#include "platform/CpuFeatures.h"

using namespace U_WC4Sim;

namespace {

bool SameBits(const float* a, const float* b, int n) {
  return std::memcmp(a, b, sizeof(float) * size_t(n)) == 0;
}

// The same, a NaN matching any NaN: the compiler may swap the operands of a sum, which
// changes the sign a NaN ends with.
bool SameBitsOrNaN(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i)
    if (std::memcmp(a + i, b + i, sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
      return false;
  return true;
}

// Three rows of a sheet W wide: rates, a wet mask with dry holes and a dry stretch of
// columns 8..23 (whole vectors of cells that do not diffuse), values with zeros,
// negative zeros and small negatives (the clamp), and a row in the middle to work on.
struct TRows {
  explicit TRows(int w, unsigned seed) : W(w), Dm(3 * w), Y1(3 * w), Y2(3 * w), M(3 * w) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 3 * W; ++i) {
      Dm[i] = u(rng) * 0.3f;
      M[i] = u(rng) < 0.8f && !(i % W >= 8 && i % W < 24) ? 1 : 0;
      const float r = u(rng);
      Y1[i] = r < 0.1f ? 0.0f : r < 0.15f ? -0.0f : r < 0.2f ? -1e-3f * u(rng) : u(rng);
      Y2[i] = r < 0.5f ? u(rng) : 0.0f;
    }
  }
  int W;
  std::vector<float> Dm, Y1, Y2;
  std::vector<uint8_t> M;
};

struct TCoefBuf {
  explicit TCoefBuf(int w, bool edge) : F(4 * size_t(w), 0.0), On(w, 9) {
    C = {F.data(), F.data() + w, F.data() + 2 * w, F.data() + 3 * w, On.data(), edge};
  }
  std::vector<double> F;
  std::vector<uint8_t> On;
  TRklCoef C;
};

// Runs aBody with the AVX2 loops alone and, where the processor has them, with the
// AVX-512 loops too.
template <class F>
void ForVectorForms(F aBody) {
  for (bool wide : {false, true}) {
    plat::EnableAvx512(wide);
    if (wide && !plat::Avx512Enabled()) continue;
    SCOPED_TRACE(wide ? "AVX-512" : "AVX2");
    aBody();
  }
  plat::EnableAvx512(true);
}

// A row y of a W-wide plane and the span x0..x1 of it worked: spans at either end of the
// row or shorter than a vector, the first and last rows of a 4-row plane, and a long row
// (enough cells for a sum taken in another order to round differently somewhere).
struct TRowSpan {
  int W, Y, X0, X1;
};
const TRowSpan kRowSpans[] = {{37, 1, 0, 36}, {37, 2, 3, 29}, {37, 1, 5, 7},  {64, 1, 32, 63},
                              {70, 2, 1, 68}, {20, 0, 0, 19}, {20, 3, 0, 19}, {1500, 2, 0, 1499}};

}  // namespace

// The AVX2 and AVX-512 rows give the plain rows' bytes: every stage form, spans touching
// either end of the row or too short for a vector, edge rows, and the output written
// over y2.
TEST(WC4Rows, VectorRowsMatchPlainRows) {
  plat::EnableAvx2(true);
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2";
  struct TCase {
    int W, X0, X1;
    bool Edge, First, Clamp, InPlace;
  };
  const TCase cases[] = {
      {37, 0, 36, false, true, false, false}, {37, 0, 36, false, false, true, false},
      {37, 3, 29, false, false, false, true}, {37, 5, 7, false, false, true, true},
      {64, 0, 63, false, true, true, false},  {64, 32, 63, false, false, true, true},
      {9, 0, 8, true, false, true, false},    {70, 1, 68, false, false, false, false},
  };
  ForVectorForms([&] {
    unsigned seed = 1;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "W " << c.W << " span " << c.X0 << ".." << c.X1);
      const TRows r(c.W, seed++);
      const int W = c.W;
      const float* dm = r.Dm.data() + W;
      const uint8_t* m = r.M.data() + W;
      TCoefBuf plain(W, c.Edge), fast(W, c.Edge);
      RklCoefRowPlain(dm, m, W, c.X0, c.X1, plain.C);
      RklCoefRow(dm, m, W, c.X0, c.X1, fast.C);
      for (int x = c.X0; x <= c.X1; ++x) {
        ASSERT_EQ(plain.On[x], fast.On[x]) << x;
        if (!plain.On[x]) continue;
        for (int d = 0; d < 4; ++d)
          ASSERT_EQ(plain.F[d * W + x], fast.F[d * W + x]) << x << " " << d;
      }
      TRklStage st;
      st.B = 0.4;
      st.Mu = 5.0 / 3;
      st.Nu = -2.0 / 3;
      st.First = c.First;
      st.Clamp = c.Clamp;
      std::vector<float> outP = r.Y2, outF = r.Y2;
      const float* y1 = r.Y1.data() + W;
      const float* y2P = c.InPlace ? outP.data() + W : r.Y2.data() + W;
      const float* y2F = c.InPlace ? outF.data() + W : r.Y2.data() + W;
      RklStageRowPlain(y1, y2P, outP.data() + W, plain.C, W, c.X0, c.X1, st);
      RklStageRow(y1, y2F, outF.data() + W, plain.C, W, c.X0, c.X1, st);
      EXPECT_TRUE(SameBits(outP.data(), outF.data(), 3 * W));
      for (int x = c.X0; x <= c.X1; ++x)
        if (c.Clamp) {
          EXPECT_FALSE(outP[W + x] < 0) << x;
        }
    }
  });
}

// A wash stepped with the AVX2 rows, with the AVX-512 rows and with the plain rows ends
// in the same planes, on one worker and on several.
TEST(WC4Rows, WashIsTheSameWithAndWithoutAvx2) {
  plat::EnableAvx2(true);
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2";
  auto run = [](bool avx2, int workers) {
    WC4TeamOf team(workers);
    plat::EnableAvx2(avx2);
    // Large enough for the rows to run on the team.
    WC4Wash w(192, 160, false);
    w.PaintDisc(96, 80, 64);
    w.Glaze->Step(5);
    plat::EnableAvx2(true);
    return std::vector<TSingleArray>{w.Glaze->G[0], w.Glaze->G[1], w.Glaze->Wt, w.Glaze->D[0]};
  };
  const auto plain = run(false, 1);
  ForVectorForms([&] {
    for (int workers : {1, 4}) {
      const auto fast = run(true, workers);
      for (size_t k = 0; k < plain.size(); ++k)
        EXPECT_TRUE(SameBits(plain[k].data(), fast[k].data(), int(plain[k].size())))
            << "plane " << k << " workers " << workers;
    }
  });
}

// The AVX2 and AVX-512 spreading rows give the plain rows' bytes: weights that are 0 or
// -0 add nothing even where the sum is -0, copy marks (whole vectors of them in columns
// 8..23), and spans at either end of the row.
TEST(WC4Rows, VectorSpreadRowsMatchPlainRows) {
  plat::EnableAvx2(true);
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2";
  struct TCase {
    int W, X0, X1;
  };
  const TCase cases[] = {{37, 0, 36}, {37, 3, 29}, {37, 5, 7}, {64, 32, 63}, {70, 1, 68}};
  ForVectorForms([&] {
    unsigned seed = 11;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "W " << c.W << " span " << c.X0 << ".." << c.X1);
      const TRows r(c.W, seed);
      const int W = c.W;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<double> u(0, 1);
      std::vector<double> k(5 * size_t(W));
      std::vector<uint8_t> copy(W);
      for (int x = 0; x < W; ++x) {
        for (int d = 0; d < 5; ++d) {
          const double p = u(rng);
          k[d * W + x] = p < 0.3 ? 0.0 : p < 0.4 ? -0.0 : u(rng) * (d == 0 ? 1 : 0.2);
        }
        copy[x] = u(rng) < 0.2 || (x >= 8 && x < 24) ? 1 : 0;
      }
      const TSpreadCoef co = {
          k.data(),    k.data() + W, k.data() + 2 * W, k.data() + 3 * W, k.data() + 4 * W,
          copy.data(), false};
      std::vector<float> outP(W, 7.0f), outF(W, 7.0f);
      SpreadRowPlain(r.Y1.data() + W, outP.data(), co, W, c.X0, c.X1);
      SpreadRow(r.Y1.data() + W, outF.data(), co, W, c.X0, c.X1);
      EXPECT_TRUE(SameBits(outP.data(), outF.data(), W));
    }
  });
}

// The AVX2 and AVX-512 relaxation rows give the plain rows' bytes and maxima: dry holes,
// dry columns 8..23 (whole vectors of dry cells), spans from the first column or too
// short for a vector, the top row, and a NaN that must show in the maximum.
TEST(WC4Rows, VectorRelaxRowsMatchPlainRows) {
  plat::EnableAvx2(true);
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2";
  struct TCase {
    int W, X0, X1;
    bool Top, NaN;
  };
  const TCase cases[] = {{37, 0, 36, false, false},
                         {37, 3, 29, false, false},
                         {37, 5, 7, false, true},
                         {64, 1, 63, false, true},
                         {21, 0, 20, true, false}};
  ForVectorForms([&] {
    unsigned seed = 21;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "W " << c.W << " span " << c.X0 << ".." << c.X1);
      const int W = c.W, W1 = W + 1;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(-1, 1);
      std::vector<uint8_t> m(3 * W);
      std::vector<float> uf(3 * W1), vf(4 * W), pr(3 * W);
      std::vector<double> div(3 * W);
      for (size_t i = 0; i < m.size(); ++i)
        m[i] = u(rng) < 0.5f && !(i % W >= 8 && i % W < 24) ? 1 : 0;
      for (auto* p : {&uf, &vf, &pr})
        for (float& v : *p) v = u(rng);
      for (double& d : div) d = u(rng);
      if (c.NaN) uf[W1 + c.X0 + 1] = NAN, m[W + c.X0] = m[W + c.X0 + 1] = 1;
      auto run = [&](bool plain, auto& uo, auto& vo, auto& po, auto& dv, double& md, double& mv) {
        uo = uf, vo = vf, po = pr, dv = div;
        const TRelaxRow r = {m.data() + W,  uo.data() + W1, vo.data() + W, po.data() + W,
                             dv.data() + W, 0.37,           c.Top};
        md = plain ? RelaxDivRowPlain(r, W, c.X0, c.X1) : RelaxDivRow(r, W, c.X0, c.X1);
        mv = plain ? RelaxVelRowPlain(r, W, c.X0, c.X1) : RelaxVelRow(r, W, c.X0, c.X1);
      };
      std::vector<float> uP, vP, pP, uF, vF, pF;
      std::vector<double> dP, dF;
      double mdP, mvP, mdF, mvF;
      run(true, uP, vP, pP, dP, mdP, mvP);
      run(false, uF, vF, pF, dF, mdF, mvF);
      EXPECT_TRUE(SameBits(uP.data(), uF.data(), int(uP.size())));
      EXPECT_TRUE(SameBits(vP.data(), vF.data(), int(vP.size())));
      EXPECT_TRUE(SameBits(pP.data(), pF.data(), int(pP.size())));
      EXPECT_EQ(std::memcmp(dP.data(), dF.data(), dP.size() * sizeof(double)), 0);
      EXPECT_EQ(std::isnan(mdP), c.NaN);
      EXPECT_TRUE(mdP == mdF || (std::isnan(mdP) && std::isnan(mdF)));
      EXPECT_TRUE(mvP == mvF || (std::isnan(mvP) && std::isnan(mvF)));
    }
  });
}

// The AVX2 and AVX-512 velocity rows give the plain rows' faces: dry holes, spans from the first
// column, to the last or too short for a vector, and rows next to the first and last.
TEST(WC4Rows, VectorVelocityRowsMatchPlainRows) {
  plat::EnableAvx2(true);
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2";
  const int H = 4;
  ForVectorForms([&] {
    unsigned seed = 31;
    for (const TRowSpan& c : kRowSpans) {
      SCOPED_TRACE(testing::Message()
                   << "W " << c.W << " y " << c.Y << " span " << c.X0 << ".." << c.X1);
      const int W = c.W, W1 = W + 1;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(-1, 1);
      std::vector<uint8_t> m(size_t(W) * H);
      std::vector<float> uf(size_t(W1) * H), vf(size_t(W) * (H + 1)), wt(size_t(W) * H),
          pr(size_t(W) * H), hx(size_t(W1) * H), hy(size_t(W) * (H + 1));
      for (auto& b : m) b = u(rng) < 0.6f ? 1 : 0;
      for (auto* p : {&uf, &vf, &wt, &pr, &hx, &hy})
        for (float& v : *p) v = u(rng);
      auto run = [&](bool plain) {
        std::vector<float> bu(uf.size(), 7.0f), bv(vf.size(), 7.0f);
        const TVelRow r = {m.data(),  uf.data(), vf.data(), wt.data(), pr.data(), hx.data(),
                           hy.data(), bu.data(), bv.data(), 0.9f,      0.3,       0.1,
                           0.01,      0.2,       W,         H};
        const int x0 = std::max(c.X0, 1);
        if (plain) {
          VelRowUPlain(r, c.Y, x0, c.X1);
          if (c.Y > 0) VelRowVPlain(r, c.Y, c.X0, c.X1);
        } else {
          VelRowU(r, c.Y, x0, c.X1);
          if (c.Y > 0) VelRowV(r, c.Y, c.X0, c.X1);
        }
        bu.insert(bu.end(), bv.begin(), bv.end());
        return bu;
      };
      const std::vector<float> p = run(true), f = run(false);
      EXPECT_TRUE(SameBits(p.data(), f.data(), int(p.size())));
    }
  });
}

// The AVX2 and AVX-512 transport rows give the plain rows' planes and maxima: dry holes, cells
// with no wet neighbour, zeros, negative zeros and negatives, spans at either end of
// the row or too short for a vector, the first and last rows, and a NaN velocity and an
// infinite value that must show as the plain rows show them (as NaN, whatever its sign).
TEST(WC4Rows, VectorMoveRowsMatchPlainRows) {
  struct TCase {
    int W, Y, X0, X1;
    bool Odd;
  };
  const TCase cases[] = {{37, 1, 0, 36, false}, {37, 2, 3, 29, false}, {37, 1, 5, 7, false},
                         {64, 1, 32, 63, true}, {70, 2, 1, 68, true},  {20, 0, 0, 19, false},
                         {20, 3, 0, 19, false}};
  constexpr int H = 4, NQ = 3;
  ForVectorForms([&] {
    unsigned seed = 31;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "W " << c.W << " row " << c.Y << " span " << c.X0 << ".." << c.X1);
      const int W = c.W;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(0, 1);
      std::vector<uint8_t> m(size_t(W) * H);
      std::vector<float> uf(size_t(W + 1) * H), vf(size_t(W) * (H + 1)), out(m.size());
      for (auto& b : m) b = u(rng) < 0.6f ? 1 : 0;
      // A dry corner wider than a vector: cells with no wet neighbour keep their values,
      // negatives too.
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < 12; ++x) m[size_t(y) * W + x] = 0;
      for (auto* p : {&uf, &vf})
        for (float& v : *p) v = 2 * u(rng) - 1;
      for (float& v : out) v = 0.3f + 0.7f * u(rng);
      std::vector<std::vector<float>> src(NQ, std::vector<float>(m.size()));
      for (auto& q : src)
        for (float& v : q) {
          const float p = u(rng);
          v = p < 0.2f ? 0.0f : p < 0.3f ? -0.0f : p < 0.35f ? -1e-3f * u(rng) : u(rng);
        }
      if (c.Odd) {
        uf[size_t(c.Y) * (W + 1) + c.X0 + 9] = NAN;
        m[size_t(c.Y) * W + c.X0 + 9] = 1;
        src[NQ - 1][size_t(c.Y) * W + c.X0 + 9] = 0.5f;
        src[1][size_t(c.Y) * W + c.X0 + 17] = INFINITY;
        m[size_t(c.Y) * W + c.X0 + 17] = 0;
      }
      auto run = [&](bool plain, std::vector<std::vector<float>>& dst) {
        dst.assign(NQ, std::vector<float>(m.size(), 7.0f));
        const float* s[NQ];
        float* d[NQ];
        for (int j = 0; j < NQ; ++j) s[j] = src[j].data(), d[j] = dst[j].data();
        const TMoveRow r = {m.data(), uf.data(), vf.data(), out.data(), s, d, NQ, 0.7, W, H};
        return plain ? MoveRowPlain(r, c.Y, c.X0, c.X1) : MoveRow(r, c.Y, c.X0, c.X1);
      };
      std::vector<std::vector<float>> dP, dF;
      const double mP = run(true, dP), mF = run(false, dF);
      for (int j = 0; j < NQ; ++j)
        EXPECT_TRUE(SameBitsOrNaN(dP[j].data(), dF[j].data(), int(m.size()))) << "plane " << j;
      EXPECT_EQ(std::isnan(mP), c.Odd);
      EXPECT_TRUE(mP == mF || (std::isnan(mP) && std::isnan(mF))) << mP << " " << mF;
    }
  });
}

// The AVX2 and AVX-512 adsorption loops give the plain loop's planes: dry cells untouched, spans
// shorter than, equal to and longer than a vector, water at or below 0 or under the
// floor of the rate, pigment sums past 1 (both clamps) and paper with no room left.
TEST(WC4Rows, VectorAbsorbCellsMatchPlainCells) {
  struct TCase {
    size_t C0, C1;
  };
  const TCase cases[] = {{0, 0}, {3, 17}, {5, 20}, {16, 31}, {1, 62}};
  constexpr size_t N = 64;
  constexpr int NQ = 2;
  ForVectorForms([&] {
    unsigned seed = 41;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "cells " << c.C0 << ".." << c.C1);
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(0, 1);
      std::vector<uint8_t> m(N);
      std::vector<float> wt(N), sat(N), cap(N), hh(N);
      std::vector<std::vector<float>> gq(NQ, std::vector<float>(N)), dq = gq;
      for (size_t i = 0; i < N; ++i) {
        m[i] = u(rng) < 0.8f ? 1 : 0;
        const float p = u(rng);
        wt[i] = p < 0.1f ? 0.0f : p < 0.15f ? -0.01f : p < 0.25f ? 1e-4f : 2 * u(rng);
        sat[i] = u(rng), cap[i] = u(rng), hh[i] = u(rng);
        for (int k = 0; k < NQ; ++k) {
          gq[k][i] = u(rng) < 0.3f ? 0.9f + 0.1f * u(rng) : u(rng);
          dq[k][i] = u(rng) < 0.3f ? 0.9f + 0.1f * u(rng) : u(rng);
        }
      }
      const float rho[NQ] = {0.8f, 0.3f}, gam[NQ] = {0.5f, 0.9f}, om[NQ] = {0.4f, 1.7f};
      auto run = [&](bool plain) {
        std::vector<float> w = wt, s = sat;
        std::vector<std::vector<float>> g2 = gq, d2 = dq;
        float* gp[NQ] = {g2[0].data(), g2[1].data()};
        float* dp[NQ] = {d2[0].data(), d2[1].data()};
        const TAbsorbCells r = {m.data(), w.data(), s.data(), cap.data(), hh.data(), gp,   dp,
                                rho,      gam,      om,       NQ,         0.6f,      0.7f, 0.05f};
        if (plain)
          AbsorbCellsPlain(r, c.C0, c.C1);
        else
          AbsorbCells(r, c.C0, c.C1);
        std::vector<float> all = w;
        for (auto* p : {&s, &g2[0], &g2[1], &d2[0], &d2[1]})
          all.insert(all.end(), p->begin(), p->end());
        return all;
      };
      const auto p = run(true), f = run(false);
      EXPECT_TRUE(SameBits(p.data(), f.data(), int(p.size())));
    }
  });
}

// The AVX2 and AVX-512 capillary rows give the plain rows' saturation, wet mask and water: cells
// that give, take or neither, dry cells that turn wet, spans at either end of the row
// or shorter than a vector, and the first and last rows.
TEST(WC4Rows, VectorCapillaryRowsMatchPlainRows) {
  constexpr int H = 4;
  ForVectorForms([&] {
    unsigned seed = 51;
    for (const TRowSpan& c : kRowSpans) {
      SCOPED_TRACE(testing::Message()
                   << "W " << c.W << " row " << c.Y << " span " << c.X0 << ".." << c.X1);
      const size_t n = size_t(c.W) * H;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(0, 1);
      std::vector<float> sat(n), cap(n), wt(n);
      std::vector<uint8_t> m(n);
      for (size_t i = 0; i < n; ++i) {
        const float p = u(rng);
        sat[i] = p < 0.2f ? 0.0f : p < 0.3f ? 0.05f * u(rng) : u(rng);
        cap[i] = u(rng) < 0.2f ? 0.1f * u(rng) : u(rng);
        wt[i] = u(rng) < 0.5f ? 0.0f : 0.3f * u(rng);
        m[i] = u(rng) < 0.4f ? 1 : 0;
      }
      auto run = [&](bool plain) {
        std::vector<float> out(n, 7.0f), w = wt;
        std::vector<uint8_t> mm = m;
        const TCapillaryRow r = {sat.data(), cap.data(), out.data(), w.data(), mm.data(),
                                 0.1f,       0.02f,      0.15f,      c.W,      H};
        if (plain)
          CapillaryRowPlain(r, c.Y, c.X0, c.X1);
        else
          CapillaryRow(r, c.Y, c.X0, c.X1);
        out.insert(out.end(), w.begin(), w.end());
        for (uint8_t b : mm) out.push_back(b);
        return out;
      };
      const auto p = run(true), f = run(false);
      EXPECT_TRUE(SameBits(p.data(), f.data(), int(p.size())));
    }
  });
}

// The AVX2 and AVX-512 drying rows give the plain rows' water, saturation, wet mask, pigment and
// candidate columns: creeping cells, wet masks of 0, 1 and 2, water that evaporates past
// 0 or is NaN, saturation left at -0, suspended pigment of 0, -0 and NaN, and spans at
// either end of the row or shorter than a vector.
TEST(WC4Rows, VectorEvapRowsMatchPlainRows) {
  constexpr int H = 4, NQ = 2;
  ForVectorForms([&] {
    unsigned seed = 61;
    for (const TRowSpan& c : kRowSpans) {
      SCOPED_TRACE(testing::Message()
                   << "W " << c.W << " row " << c.Y << " span " << c.X0 << ".." << c.X1);
      const size_t n = size_t(c.W) * H;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(0, 1);
      std::vector<float> nv(n), eta(n), mb(n), wt(n), sat(n);
      std::vector<uint8_t> m(n);
      std::vector<std::vector<float>> gq(NQ, std::vector<float>(n)), dq = gq;
      for (size_t i = 0; i < n; ++i) {
        const float p = u(rng);
        nv[i] = p < 0.15f ? 0.2f * u(rng) : p < 0.2f ? 0.0f : -1.0f;
        eta[i] = 2 * u(rng), mb[i] = u(rng);
        const float q = u(rng);
        m[i] = q < 0.45f ? 1 : q < 0.9f ? 0 : 2;
        const float r = u(rng);
        wt[i] = r < 0.05f ? std::nanf("") : r < 0.3f ? 0.01f * u(rng) : 0.5f * u(rng);
        sat[i] = u(rng) < 0.2f ? 0.01f : 0.4f * u(rng);
        for (int k = 0; k < NQ; ++k) {
          const float g = u(rng);
          gq[k][i] = g < 0.3f ? 0.0f : g < 0.4f ? -0.0f : g < 0.45f ? std::nanf("") : u(rng);
          dq[k][i] = u(rng) < 0.2f ? -0.0f : u(rng);
        }
      }
      auto run = [&](bool plain, std::vector<int>& cand) {
        std::vector<float> w = wt, s = sat;
        std::vector<uint8_t> mm = m;
        std::vector<std::vector<float>> g2 = gq, d2 = dq;
        float* gp[NQ] = {g2[0].data(), g2[1].data()};
        float* dp[NQ] = {d2[0].data(), d2[1].data()};
        const TEvapRow r = {nv.data(), eta.data(), mb.data(), mm.data(), w.data(), s.data(), gp,
                            dp,        NQ,         0.01f,     0.6f,      0.02f,    0.15f};
        cand = {-1};
        const size_t row = size_t(c.Y) * c.W;
        if (plain)
          EvapRowPlain(r, row, c.X0, c.X1, cand);
        else
          EvapRow(r, row, c.X0, c.X1, cand);
        std::vector<float> all = w;
        for (auto* p : {&s, &g2[0], &g2[1], &d2[0], &d2[1]})
          all.insert(all.end(), p->begin(), p->end());
        for (uint8_t b : mm) all.push_back(b);
        return all;
      };
      std::vector<int> pc, fc;
      const auto p = run(true, pc), f = run(false, fc);
      EXPECT_TRUE(SameBitsOrNaN(p.data(), f.data(), int(p.size())));
      EXPECT_EQ(pc, fc);
      EXPECT_GT(pc.size(), 1u);
    }
  });
}

// The AVX2 and AVX-512 weighted sums give the plain sums' floats over float and byte cells, along
// a row and down a column, for one tap and for many.
TEST(WC4Rows, VectorTapSumsMatchPlainSums) {
  struct TCase {
    int R, Step;
  };
  const TCase cases[] = {{0, 1}, {3, 1}, {14, 1}, {2, 40}, {14, 40}};
  ForVectorForms([&] {
    unsigned seed = 61;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "R " << c.R << " step " << c.Step);
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<double> u(0, 1);
      std::vector<double> k(2 * c.R + 1);
      for (double& v : k) v = u(rng) / (c.R + 1);
      const size_t n = size_t(2 * c.R) * c.Step + 8;
      std::vector<float> f(n);
      std::vector<uint8_t> b(n);
      for (size_t i = 0; i < n; ++i) {
        const double p = u(rng);
        f[i] = p < 0.2 ? 0.0f : p < 0.3 ? -0.0f : float(2 * u(rng) - 1);
        b[i] = u(rng) < 0.5 ? 1 : 0;
      }
      float pf[8], ff[8], pb[8], fb[8];
      TapSums8Plain(f.data(), c.Step, k.data(), c.R, pf);
      TapSums8(f.data(), c.Step, k.data(), c.R, ff);
      TapSums8Plain(b.data(), c.Step, k.data(), c.R, pb);
      TapSums8(b.data(), c.Step, k.data(), c.R, fb);
      EXPECT_TRUE(SameBits(pf, ff, 8));
      EXPECT_TRUE(SameBits(pb, fb, 8));
    }
  });
}

// The AVX2 and AVX-512 spreading fluxes give the plain fluxes: dry cells and dry neighbours left
// alone, flows either way, donors at or below the floor, the fifth-of-the-water cap, spans
// at either end of the row or shorter than a vector, no right faces, and the last row.
TEST(WC4Rows, VectorFluxRowsMatchPlainRows) {
  struct TCase {
    int W, Y, X0, X1;
    bool Right;
  };
  const TCase cases[] = {{37, 1, 0, 36, true},  {37, 2, 3, 29, true},  {37, 1, 5, 7, true},
                         {64, 1, 32, 63, true}, {70, 2, 1, 68, false}, {20, 3, 0, 19, true}};
  constexpr int H = 4;
  ForVectorForms([&] {
    unsigned seed = 71;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "W " << c.W << " row " << c.Y << " span " << c.X0 << ".." << c.X1);
      const size_t n = size_t(c.W) * H;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<float> u(0, 1);
      std::vector<float> wt(n), mob(n);
      std::vector<uint8_t> m(n);
      for (size_t i = 0; i < n; ++i) {
        const float p = u(rng);
        wt[i] = p < 0.15f ? 0.0f : p < 0.25f ? 5e-7f : p < 0.3f ? -1e-3f : 3 * u(rng);
        mob[i] = u(rng);
        m[i] = u(rng) < 0.75f ? 1 : 0;
      }
      const TFluxRow r = {wt.data(), mob.data(), m.data(), 0.8, c.W, H};
      std::vector<double> frP(c.W, 9.0), fbP(c.W, 9.0), frF = frP, fbF = fbP;
      FluxRowPlain(r, c.Y, c.X0, c.X1, c.Right ? frP.data() : nullptr, fbP.data());
      FluxRow(r, c.Y, c.X0, c.X1, c.Right ? frF.data() : nullptr, fbF.data());
      EXPECT_EQ(std::memcmp(frP.data(), frF.data(), frP.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(fbP.data(), fbF.data(), fbP.size() * sizeof(double)), 0);
    }
  });
}

// The AVX2 and AVX-512 spreading shares give the plain shares, new water and copy marks: faces
// without flux (every face of columns 8..23, whose water holds zeros and negative zeros),
// flows in and out over each face, spans at either end of the row or shorter than a
// vector, and the first and last rows.
TEST(WC4Rows, VectorShareRowsMatchPlainRows) {
  constexpr int H = 4;
  ForVectorForms([&] {
    unsigned seed = 81;
    for (const TRowSpan& c : kRowSpans) {
      SCOPED_TRACE(testing::Message()
                   << "W " << c.W << " row " << c.Y << " span " << c.X0 << ".." << c.X1);
      const int W = c.W;
      std::mt19937 rng(seed++);
      std::uniform_real_distribution<double> u(0, 1);
      std::vector<float> wt(size_t(W) * H);
      // No flux crosses a face of columns 8..23.
      auto still = [W](size_t i) { return i % W >= 7 && i % W < 25; };
      for (size_t i = 0; i < wt.size(); ++i) {
        const double p = u(rng);
        const bool dry = i % W >= 8 && i % W < 24;
        wt[i] = dry && p < 0.2 ? 0.0f : dry && p < 0.4 ? -0.0f : float(0.05 + u(rng));
      }
      std::vector<double> faces(3 * size_t(W));
      for (size_t i = 0; i < faces.size(); ++i) {
        const double p = u(rng);
        faces[i] = still(i)   ? (p < 0.5 ? 0.0 : -0.0)
                   : p < 0.4  ? 0.0
                   : p < 0.45 ? -0.0
                              : 0.02 * (2 * u(rng) - 1);
      }
      // No face leads out of the sheet: none right of the last column, none below the
      // last row (the fluxes give none there).
      faces[size_t(W) - 1] = 0.0;
      if (c.Y == H - 1) std::fill(faces.begin() + W, faces.begin() + 2 * W, 0.0);
      auto run = [&](bool plain) {
        std::vector<float> nw(wt.size(), 7.0f);
        std::vector<double> co(5 * size_t(W), 9.0);
        std::vector<uint8_t> cp(W, 9);
        const TShareRow r = {wt.data(),
                             nw.data(),
                             faces.data(),
                             faces.data() + W,
                             faces.data() + 2 * W,
                             co.data(),
                             cp.data(),
                             W,
                             H};
        if (plain)
          ShareRowPlain(r, c.Y, c.X0, c.X1);
        else
          ShareRow(r, c.Y, c.X0, c.X1);
        std::vector<uint8_t> all(reinterpret_cast<const uint8_t*>(nw.data()),
                                 reinterpret_cast<const uint8_t*>(nw.data() + nw.size()));
        all.insert(all.end(), reinterpret_cast<const uint8_t*>(co.data()),
                   reinterpret_cast<const uint8_t*>(co.data() + co.size()));
        all.insert(all.end(), cp.begin(), cp.end());
        return all;
      };
      EXPECT_EQ(run(true), run(false));
    }
  });
}
