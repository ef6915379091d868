#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "effects/painting/StampQueue.h"

using painting::TStampJob;
using painting::TStampQueue;

namespace {

TStampJob JobAt(int x, int y, int r, int id) {
  TStampJob j;
  j.X = x;
  j.Y = y;
  j.R = r;
  j.Brush = id;
  return j;
}

TStampJob StopJob() {
  TStampJob j;
  j.Stop = true;
  return j;
}

}  // namespace

TEST(StampQueue, HandsEveryStampOverInOrder) {
  // More stamps than slots: the scorer waits for room and the slots are reused.
  constexpr int kCount = int(TStampQueue::kSlots) * 3 + 7;
  TStampQueue queue(400, 300);
  std::vector<int> seen;
  std::thread painter([&] {
    for (;;) {
      const TStampJob& j = queue.Next();
      const bool stop = j.Stop;
      if (!stop) seen.push_back(j.Brush);
      queue.Release();
      if (stop) return;
    }
  });
  for (int i = 0; i < kCount; ++i) queue.Push(JobAt(i % 400, (i * 7) % 300, 3, i));
  queue.WaitForAll();
  EXPECT_EQ(int(seen.size()), kCount);
  queue.Push(StopJob());
  painter.join();
  for (int i = 0; i < int(seen.size()); ++i) ASSERT_EQ(seen[size_t(i)], i);
}

TEST(StampQueue, BoxWaitsOnlyForStampsMeetingIt) {
  TStampQueue queue(1000, 800);
  std::atomic<bool> open{false};
  std::vector<std::atomic<bool>> drawn(4);
  std::thread painter([&] {
    for (;;) {
      const TStampJob& j = queue.Next();
      if (j.Stop) {
        queue.Release();
        return;
      }
      // The last stamp is held back until the scorer has read a box clear of it.
      if (j.Brush == 3)
        while (!open.load()) std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      drawn[size_t(j.Brush)].store(true);
      queue.Release();
    }
  });
  queue.Push(JobAt(50, 50, 20, 0));
  queue.Push(JobAt(600, 500, 20, 1));
  queue.Push(JobAt(900, 100, 20, 2));
  queue.Push(JobAt(300, 700, 20, 3));
  // A box touching the second stamp's corner waits for it (and for the one before).
  queue.WaitForBox(615, 515, 640, 540);
  EXPECT_TRUE(drawn[0].load());
  EXPECT_TRUE(drawn[1].load());
  // A box clear of every pending stamp does not wait for the held one.
  queue.WaitForBox(500, 100, 560, 160);
  EXPECT_FALSE(drawn[3].load());
  open.store(true);
  queue.WaitForBox(310, 690, 320, 700);
  EXPECT_TRUE(drawn[2].load());
  EXPECT_TRUE(drawn[3].load());
  queue.Push(StopJob());
  painter.join();
}
