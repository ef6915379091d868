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

// Three rows of a sheet W wide: rates, a wet mask with dry holes, values with zeros,
// negative zeros and small negatives (the clamp), and a row in the middle to work on.
struct TRows {
  explicit TRows(int w, unsigned seed) : W(w), Dm(3 * w), Y1(3 * w), Y2(3 * w), M(3 * w) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 3 * W; ++i) {
      Dm[i] = u(rng) * 0.3f;
      M[i] = u(rng) < 0.8f ? 1 : 0;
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
  explicit TCoefBuf(int w, bool edge) : F(4 * size_t(w), 0.0f), On(w, 9) {
    C = {F.data(), F.data() + w, F.data() + 2 * w, F.data() + 3 * w, On.data(), edge};
  }
  std::vector<float> F;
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
// -0 add nothing even where the sum is -0, copy marks, and spans at either end of the row.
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
        copy[x] = u(rng) < 0.2 ? 1 : 0;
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

// The AVX2 relaxation rows give the plain rows' bytes and maxima: dry holes, spans from
// the first column or too short for a vector, the top row, and a NaN that must show in
// the maximum.
TEST(WC4Rows, Avx2RelaxRowsMatchPlainRows) {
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
  unsigned seed = 21;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "W " << c.W << " span " << c.X0 << ".." << c.X1);
    const int W = c.W, W1 = W + 1;
    std::mt19937 rng(seed++);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<uint8_t> m(3 * W);
    std::vector<float> uf(3 * W1), vf(4 * W), pr(3 * W);
    std::vector<double> div(3 * W);
    for (auto& b : m) b = u(rng) < 0.5f ? 1 : 0;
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
}
