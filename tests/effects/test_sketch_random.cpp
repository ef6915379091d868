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
