#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "effects/painting/StampQueue.h"

using painting::TStampBox;
using painting::TStampQueue;

namespace {

// The stamps' numbers, kept by slot; each band's thread writes its own log.
struct TLog {
  std::vector<int> Stamp = std::vector<int>(TStampQueue::kSlots, -1);
  std::vector<int> Bands[2];
};

}  // namespace

TEST(StampQueue, EachBandDrawsEveryStampInOrder) {
  TLog log;
  const int n = 3 * int(TStampQueue::kSlots) + 5;  // the slots go round
  {
    TStampQueue q(640, 480, 2, [&](uint32_t slot, int band, uint32_t) {
      log.Bands[band].push_back(log.Stamp[slot]);
    });
    for (int i = 0; i < n; ++i) {
      log.Stamp[q.NextSlot()] = i;
      q.Push({i % 600, 0, i % 600 + 10, 10});
    }
  }  // stopping draws what is queued
  for (const std::vector<int>& b : log.Bands) {
    ASSERT_EQ(int(b.size()), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(b[i], i);
  }
}

TEST(StampQueue, ClearWaitsForTheStampsWithinReach) {
  std::atomic<int> drawn{0};
  TStampQueue q(640, 480, 1, [&](uint32_t, int, uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drawn.fetch_add(1);
  });
  q.NextSlot();
  q.Push({0, 0, 9, 9});
  q.NextSlot();
  q.Push({300, 300, 309, 309});
  // A box far from both (and one past the picture) goes on at once; one over the
  // second stamp waits for both.
  q.Clear({600, 0, 700, 9});
  EXPECT_LT(drawn.load(), 2);
  q.Clear({305, 305, 320, 320});
  EXPECT_EQ(drawn.load(), 2);
}

TEST(StampQueue, AFailedDrawIsRaisedToTheCaller) {
  TStampQueue q(64, 64, 2, [&](uint32_t slot, int band, uint32_t) {
    if (slot == 1 && band == 1) throw std::runtime_error("no paint");
  });
  for (int i = 0; i < 3; ++i) {
    q.NextSlot();
    q.Push({0, 0, 9, 9});
  }
  EXPECT_THROW(q.Drain(), std::runtime_error);
}
