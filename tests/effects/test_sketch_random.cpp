#include <gtest/gtest.h>

#include "effects/sketch/SketchRandom.h"
#include "platform/Random.h"

// What a peek ahead promises is what the draws then give, and peeking draws nothing.
TEST(RandomDraws, PeeksAheadAreTheDrawsThatFollow) {
  plat::SetRandSeed(987654321u);
  constexpr int kAhead = sketch::TRandomSkip::kMax;
  int peekedInt[kAhead + 1];
  double peekedFloat[kAhead + 1];
  {
    sketch::TRandomDraws rnd;
    for (int k = 1; k <= kAhead; ++k) {
      peekedInt[k] = rnd.PeekInt(k, 1000);
      peekedFloat[k] = rnd.PeekFloat(k);
    }
  }
  EXPECT_EQ(plat::RandSeed(), 987654321u);
  sketch::TRandomDraws a;
  for (int k = 1; k <= kAhead; ++k) EXPECT_EQ(a.Int(1000), peekedInt[k]) << k;
  plat::SetRandSeed(987654321u);
  sketch::TRandomDraws b;
  for (int k = 1; k <= kAhead; ++k) EXPECT_EQ(b.Float(), peekedFloat[k]) << k;
}

// A skip of k draws lands where k draws one at a time do, across the bits of k, and a
// stretch drawn from that state goes on as the process-wide draws would.
TEST(RandomDraws, SkipsLandWhereTheDrawsDo) {
  constexpr uint32_t kSeed = 123456789u;
  plat::SetRandSeed(kSeed);
  uint32_t states[1100];
  states[0] = kSeed;
  for (int k = 1; k < 1100; ++k) {
    plat::Random(7);
    states[k] = plat::RandSeed();
  }
  for (const uint64_t k : {0ull, 1ull, 2ull, 3ull, 8ull, 255ull, 256ull, 1023ull, 1099ull})
    EXPECT_EQ(sketch::SkipRandomState(kSeed, k), states[k]) << k;
  // A long skip is a short one after another.
  const uint64_t big = (uint64_t(1) << 33) + 12345;
  EXPECT_EQ(sketch::SkipRandomState(sketch::SkipRandomState(kSeed, big), 1000),
            sketch::SkipRandomState(kSeed, big + 1000));

  sketch::TRandomState local(states[500]);
  plat::SetRandSeed(states[500]);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(local.Int(100 + k), plat::Random(100 + k)) << k;
  EXPECT_EQ(local.State, plat::RandSeed());
  EXPECT_EQ(local.Int(0), 0);
  EXPECT_EQ(local.State, sketch::SkipRandomState(states[500], 65));
}
