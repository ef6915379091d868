/*
 * Pins the generator's arithmetic, state * 134775813 + 1 modulo 2^32, by seeding it and reading
 * state and results back, and checks rounding of halves.
 */
#include <gtest/gtest.h>

#include "platform/Random.h"
#include "platform/Rounding.h"

TEST(GlobalRandom, StateAdvancesAsTheLinearCongruence) {
  struct Case {
    uint32_t seed;
    uint32_t first;
    uint32_t second;
  };
  const Case cases[] = {{0u, 1u, 134775814u}, {1u, 134775814u, 134775814u * 134775813u + 1u}};
  for (const Case& c : cases) {
    plat::SetRandSeed(c.seed);
    plat::Random(10);
    EXPECT_EQ(plat::RandSeed(), c.first);
    plat::Random(10);
    EXPECT_EQ(plat::RandSeed(), c.second);
  }
}

TEST(GlobalRandom, BoundedIntegerTakesTheHighBitsOfTheProduct) {
  plat::SetRandSeed(0x7FFFFFFFu);
  // Wraps to 2012707836; times 1000 and shifted right by 32 bits, that gives 468.
  uint32_t next = 0x7FFFFFFFu * 134775813u + 1u;
  EXPECT_EQ(plat::Random(1000), static_cast<int32_t>((uint64_t(next) * 1000u) >> 32));
  plat::SetRandSeed(0);
  // Seed 0 steps to state 1, hence 1 / 2^32.
  EXPECT_DOUBLE_EQ(plat::RandomReal(), 1.0 / 4294967296.0);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, int> cases[] = {{0.5, 0},   {1.5, 2}, {2.5, 2}, {-0.5, 0},
                                          {-1.5, -2}, {2.4, 2}, {2.6, 3}};
  for (auto [v, r] : cases) EXPECT_EQ(plat::RoundI(v), r) << v;
}
