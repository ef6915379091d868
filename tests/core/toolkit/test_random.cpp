/*
 * Checks the toolkit's seeded random generator, from raw 64-bit draws up to uniform, normal,
 * gamma, Poisson and integer values and picks without repetition. Many tests seed two generators
 * with the same name, so that one can replay the base draws the other consumed and the results can
 * be compared bit for bit. The statistical tests use fixed seed names too, so their samples repeat
 * from run to run. Calls on one generator share its counter, so adding or moving a call shifts the
 * values of the calls after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/toolkit/Toolkit.h"

using namespace U_WC4Base;

namespace {

// Installs a worker team as CurrentTeam for the length of a scope.
struct TeamOf {
  explicit TeamOf(int size) {
    // The pretended processor count must be set before DefaultWorkerCount() is called and is put
    // back to 0 once the team exists. Sizes 1 and 2 give 4 processors, size 8 gives 10.
    SetOPProcessorCountForTest(size + 2 < 4 ? 4 : size + 2);
    team = std::make_unique<TOPTeam>(DefaultWorkerCount() - size);
    SetOPProcessorCountForTest(0);
    CurrentTeam = team.get();
  }
  // The destructor body runs before the member team is destroyed, so CurrentTeam does not point at
  // a dead team.
  ~TeamOf() { CurrentTeam = nullptr; }
  std::unique_ptr<TOPTeam> team;
};

TWC4Rng Seeded(const char* name) {
  TWC4Rng r;
  r.Seed(name);
  return r;
}

}  // namespace

TEST(WC4Rng, SeedAndNextFollowTheMixingRule) {
  // FNV-1a of the empty name is its offset basis; mix of it is the key.
  TWC4Rng r = Seeded("");
  EXPECT_EQ(r.Key, WC4Mix(0xCBF29CE484222325ull));
  EXPECT_EQ(r.Counter, 0u);
  // SplitMix64 finaliser of 1 (known value of the reference generator).
  EXPECT_EQ(WC4Mix(0x9E3779B97F4A7C15ull), 0xE220A8397B1DCDAFull);
  const uint64_t key = r.Key;
  // The first draw, from counter 0, mixes the value 1 and not 0.
  EXPECT_EQ(r.Next(), WC4Mix(WC4Mix(1) ^ key));
  EXPECT_EQ(r.Counter, 1u);
  // The step is signed: -1 takes back one draw.
  r.Advance(-1);
  EXPECT_EQ(r.Counter, 0u);
  TWC4Rng a = Seeded("paper|42"), b = Seeded("paper|42"), c = Seeded("paper|43");
  for (int i = 0; i < 5; ++i) {
    const uint64_t va = a.Next();
    EXPECT_EQ(va, b.Next());
    EXPECT_NE(va, c.Next());
  }
}

TEST(WC4Rng, UniformsFromOneBaseDraw) {
  TWC4Rng r = Seeded("u");
  // The copy holds the same key and counter, so it reveals the base draw without moving r.
  TWC4Rng copy = r;
  const uint64_t base = copy.Next();
  const TDoubleArray u = r.U(3);
  ASSERT_EQ(u.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The top 53 bits times 2^-53 give an exact double in [0, 1), which is why plain equality
    // works here. The 64-bit product and sum wrap by design.
    const double want =
        static_cast<double>(WC4Mix(base + (i + 1) * 0x9E3779B97F4A7C15ull) >> 11) * 0x1p-53;
    EXPECT_EQ(u[i], want);
  }
  // An array costs one counter step whatever its length, even when it is empty.
  EXPECT_EQ(r.Counter, 1u);
  EXPECT_TRUE(r.U(0).empty());
  EXPECT_EQ(r.Counter, 2u);
  TWC4Rng s = Seeded("u");
  const TDoubleArray first = s.U(5), second = s.U(5);
  EXPECT_NE(first, second);
  EXPECT_EQ(s.Counter, 2u);
}

TEST(WC4Rng, ArraysAreTheSameForAnyTeamSize) {
  auto draw = [] {
    // One generator serves all the arrays, so a call that moved the counter wrongly would also
    // change the arrays drawn after it.
    TWC4Rng r = Seeded("granulation|7");
    TDoubleArray all = r.U(70000);
    const TDoubleArray n = r.StdNormal(140001);
    const TDoubleArray g = r.Gamma(2.5, 1.5, 1000);
    // Over two blocks: the rejected draws of every block go to the next round in order.
    const TDoubleArray gb = r.Gamma(2, 0.5, 150000);
    const TDoubleArray u = r.URange(-3, 5, 140000), nm = r.Normal(1, 0.3, 140000);
    const TIntArray k = r.Integers(7, 140000);
    for (const TDoubleArray* a : {&n, &g, &gb, &u, &nm})
      all.insert(all.end(), a->begin(), a->end());
    all.insert(all.end(), k.begin(), k.end());
    return all;
  };
  const TDoubleArray inline0 = draw();
  for (int size : {1, 2, 8}) {
    TeamOf team(size);
    EXPECT_EQ(draw(), inline0) << size;
  }
}

TEST(WC4Rng, NormalsAreBoxMullerCosines) {
  TWC4Rng r = Seeded("n"), q = Seeded("n");
  const TDoubleArray v = q.U(8);
  // Four normals use up eight uniforms in pairs. Since u < 1, the logarithm gets 1 - u, which is
  // above 0.
  const TDoubleArray z = r.StdNormal(4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(z[i], std::sqrt(-2 * std::log(1 - v[2 * i])) * std::cos(2 * M_PI * v[2 * i + 1]));
  // The single-precision draws are the same values rounded, and leave the stream alike.
  TWC4Rng d = Seeded("s"), f = Seeded("s");
  const TDoubleArray zd = d.StdNormal(70000);
  const TSingleArray zf = f.StdNormalS(70000);
  ASSERT_EQ(zf.size(), zd.size());
  for (size_t i = 0; i < zd.size(); ++i) ASSERT_EQ(zf[i], static_cast<float>(zd[i])) << i;
  EXPECT_TRUE(f.StdNormalS(0).empty());
  // Matches the empty single-precision draw above, so that both counters have seen the same number
  // of calls.
  d.StdNormal(0);
  EXPECT_EQ(f.Counter, d.Counter);
  TWC4Rng big = Seeded("stats");
  const TDoubleArray m = big.Normal(3, 2, 200000);
  double mean = 0, sq = 0;
  for (double x : m) mean += x;
  mean /= m.size();
  for (double x : m) sq += (x - mean) * (x - mean);
  // The standard error of the mean is 2 / sqrt(200000), about 0.0045, so 0.02 is more than four of
  // them.
  EXPECT_NEAR(mean, 3, 0.02);
  EXPECT_NEAR(std::sqrt(sq / m.size()), 2, 0.02);
}

TEST(WC4Rng, GammaMomentsAndTheShapeAssertion) {
  TWC4Rng r = Seeded("gamma");
  for (double shape : {1.0, 3.0}) {
    const TDoubleArray g = r.Gamma(shape, 2.0, 100000);
    double mean = 0;
    for (double x : g) {
      ASSERT_GT(x, 0);
      mean += x;
    }
    // The mean of a gamma distribution is shape times scale: 3 x 2 = 6 for the second shape, with
    // 0.15 allowed.
    EXPECT_NEAR(mean / g.size(), shape * 2, 0.05 * shape);
  }
  EXPECT_THROW(r.Gamma(0.5, 1, 10), EAssertionFailed);
  // NaN fails every ordered comparison, so the assertion has to be one that NaN cannot pass.
  EXPECT_THROW(r.Gamma(std::nan(""), 1, 10), EAssertionFailed);
  EXPECT_TRUE(r.Gamma(2, 1, 0).empty());
}

TEST(WC4Rng, PoissonSmallAndLargeMeans) {
  TWC4Rng r = Seeded("poisson");
  EXPECT_EQ(r.Poisson(0), 0);
  EXPECT_EQ(r.Poisson(-100), 0);
  EXPECT_EQ(r.Poisson(std::nan("")), 0);
  for (double mean : {3.0, 30.0, 400.0}) {
    double s = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
      const int k = r.Poisson(mean);
      ASSERT_GE(k, 0);
      s += k;
    }
    // Four standard errors of the mean and a little more: for 400 that is 4 x sqrt(0.1) + 0.01,
    // about 1.27.
    EXPECT_NEAR(s / n, mean, 4 * std::sqrt(mean / n) + 0.01);
  }
}

TEST(WC4Rng, IntegersAndChoices) {
  TWC4Rng r = Seeded("int"), q = Seeded("int");
  const TIntArray v = r.Integers(6, 1000);
  const TDoubleArray u = q.U(1000);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(v[i], static_cast<int>(std::floor(u[i] * 6)));

  TWC4Rng c = Seeded("choice"), cu = Seeded("choice");
  // With no weights, each item's key is its own uniform, and the picks come in falling order of
  // the keys.
  const TIntArray all = c.ChoiceNoRep(5, 9, {});
  const TDoubleArray keys = cu.U(5);
  ASSERT_EQ(all.size(), 5u);
  for (int i = 0; i + 1 < 5; ++i) EXPECT_GT(keys[all[i]], keys[all[i + 1]]);

  // Zero weights come last; a two-of-four pick with two positive weights takes both.
  TWC4Rng w = Seeded("weighted");
  for (int trial = 0; trial < 20; ++trial) {
    TIntArray pick = w.ChoiceNoRep(4, 2, {0, 1, 0, 5});
    // The order of the picks is random; only the set is certain, hence the sort.
    std::sort(pick.begin(), pick.end());
    EXPECT_EQ(pick, (TIntArray{1, 3}));
  }
  // Heavier weights are picked first more often.
  int first3 = 0;
  for (int trial = 0; trial < 2000; ++trial)
    if (w.ChoiceNoRep(4, 1, {1, 1, 1, 7})[0] == 3) ++first3;
  // Item 3 holds 7 of the total weight of 10.
  EXPECT_NEAR(first3 / 2000.0, 0.7, 0.05);
  EXPECT_TRUE(w.ChoiceNoRep(4, 0, {}).empty());
  EXPECT_EQ(w.ChoiceNoRep(3, 3, {1}).size(), 3u);  // missing weights count as 0
}
