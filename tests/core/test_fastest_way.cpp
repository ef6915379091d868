#include <gtest/gtest.h>

#include <vector>

#include "core/FastestWay.h"

TEST(FastestWay, TriesEachWayThenTakesTheLeastTimePerUnitOfWork) {
  TFastestWay ways(3, 1000);
  // Way 1 is given the most work and takes longest, yet is the cheapest per unit.
  const double seconds[3] = {1.0, 2.0, 0.5}, work[3] = {100, 1000, 20};
  for (int i = 0; i < 3; ++i) {
    const int w = ways.Pick();
    ASSERT_EQ(w, i);
    ways.Took(w, seconds[w], work[w]);
  }
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ways.Pick(), 1);
}

TEST(FastestWay, RetriesTheOthersAndFollowsAChangeOfLoad) {
  TFastestWay ways(2, 10);
  // Way 0 is slow at first, then becomes four times faster than way 1.
  std::vector<int> picks;
  for (int i = 0; i < 400; ++i) {
    const int w = ways.Pick();
    picks.push_back(w);
    const bool busy = i < 200;
    ways.Took(w, w == 0 ? (busy ? 4.0 : 0.25) : 1.0, 1.0);
  }
  int zerosEarly = 0, onesLate = 0;
  for (int i = 20; i < 200; ++i) zerosEarly += picks[size_t(i)] == 0;
  for (int i = 300; i < 400; ++i) onesLate += picks[size_t(i)] == 1;
  // Only the tries of the slow way while it is slow, and of the other after the change.
  EXPECT_GT(zerosEarly, 0);
  EXPECT_LE(zerosEarly, 200 / 10);
  EXPECT_GT(onesLate, 0);
  EXPECT_LE(onesLate, 100 / 10 + 1);
}

TEST(FastestWay, OneWayIsAlwaysTaken) {
  for (int count : {0, 1}) {
    TFastestWay ways(count);
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(ways.Pick(), 0);
      ways.Took(0, 1.0, 1.0);
    }
  }
}
