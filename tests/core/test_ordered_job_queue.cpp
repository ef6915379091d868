#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/OrderedJobQueue.h"

namespace {

struct TJob {
  int Id = 0;
  bool Fail = false;
};

TJobBox Around(int x, int y, int r) { return {x - r, y - r, x + r, y + r}; }

// Whether check() holds within a few seconds.
template <class F>
bool Eventually(F check) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
}

}  // namespace

TEST(OrderedJobQueue, RunsEveryJobInOrder) {
  // More jobs than slots: the caller waits for room and the slots are reused.
  constexpr int kCount = int(TOrderedQueueCore::kSlots) * 3 + 7;
  std::vector<int> seen;
  int nextSeen = 0, nextMissed = 0;
  TOrderedJobQueue<TJob> queue(400, 300, [&](const TJob& j, const TJob* next) {
    seen.push_back(j.Id);
    if (next) {
      nextSeen += next->Id == j.Id + 1;
      nextMissed += next->Id != j.Id + 1;
    }
  });
  for (int i = 0; i < kCount; ++i) queue.Push(Around(i % 400, (i * 7) % 300, 3), {i});
  queue.WaitForAll();
  EXPECT_EQ(queue.Pending(), 0u);
  ASSERT_EQ(int(seen.size()), kCount);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[size_t(i)], i);
  EXPECT_EQ(nextMissed, 0);
}

TEST(OrderedJobQueue, BoxWaitsOnlyForJobsMeetingIt) {
  std::atomic<bool> open{false};
  std::vector<std::atomic<bool>> ran(4);
  TOrderedJobQueue<TJob> queue(1000, 800, [&](const TJob& j, const TJob*) {
    // The last job is held back until the caller has read a box clear of it.
    if (j.Id == 3)
      while (!open.load()) std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ran[size_t(j.Id)].store(true);
  });
  queue.Push(Around(50, 50, 20), {0});
  queue.Push(Around(600, 500, 20), {1});
  queue.Push(Around(900, 100, 20), {2});
  queue.Push(Around(300, 700, 20), {3});
  // A box touching the second job's corner waits for it (and for the one before).
  queue.WaitForBox({615, 515, 640, 540});
  EXPECT_TRUE(ran[0].load());
  EXPECT_TRUE(ran[1].load());
  // A box clear of every pending job, or wholly off the plane beside none, does not wait
  // for the held one.
  queue.WaitForBox({500, 100, 560, 160});
  queue.WaitForBox({5000, -900, 5100, -800});
  EXPECT_FALSE(ran[3].load());
  open.store(true);
  queue.WaitForBox({310, 690, 320, 700});
  EXPECT_TRUE(ran[2].load());
  EXPECT_TRUE(ran[3].load());
}

TEST(OrderedJobQueue, AJobsFailureIsRaisedAtEveryLaterWaitAndSkipsTheRest) {
  std::vector<int> seen;
  TOrderedJobQueue<TJob> queue(100, 100, [&](const TJob& j, const TJob*) {
    if (j.Fail) throw std::runtime_error("stamp failed");
    seen.push_back(j.Id);
  });
  queue.Push(Around(10, 10, 2), {0});
  queue.Push(Around(80, 80, 2), {1, true});
  queue.Push(Around(10, 80, 2), {2});
  EXPECT_THROW(queue.WaitForAll(), std::runtime_error);
  // Still failed: a caller going on would otherwise lose the skipped jobs unawares.
  EXPECT_THROW(queue.WaitForBox({0, 0, 5, 5}), std::runtime_error);
  EXPECT_THROW(queue.Push(Around(50, 50, 1), {3}), std::runtime_error);
  EXPECT_EQ(seen, std::vector<int>{0});
}

TEST(OrderedJobQueue, EndsWithJobsPendingWithoutRunningThem) {
  std::atomic<bool> open{false};
  std::atomic<int> ran{0};
  std::thread release;
  {
    TOrderedJobQueue<TJob> queue(100, 100, [&](const TJob&, const TJob*) {
      while (!open.load()) std::this_thread::yield();
      ++ran;
    });
    for (int i = 0; i < 5; ++i) queue.Push(Around(50, 50, 5), {i});
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      open.store(true);
    });
  }
  release.join();
  // Only the job already running when the queue ended may have run.
  EXPECT_LE(ran.load(), 1);
}

TEST(OrderedJobQueue, PendingChecksFollowTheThreadAfterAnsweringFromAnOldCount) {
  std::atomic<int> allowed{0};
  TOrderedJobQueue<TJob> queue(200, 200, [&](const TJob& j, const TJob*) {
    while (j.Id >= allowed.load()) std::this_thread::yield();
  });
  const TJobBox first = Around(20, 20, 4), last = Around(180, 180, 4);
  queue.Push(first, {0});
  queue.Push(Around(100, 100, 4), {1});
  queue.Push(last, {2});
  // Held: three pending, neither box done.
  EXPECT_FALSE(queue.FewerPending(3));
  EXPECT_TRUE(queue.FewerPending(4));
  EXPECT_FALSE(queue.BoxDone(first));
  EXPECT_EQ(queue.Pending(), 3u);
  // Each check gives way once the jobs it needs have run, though it last saw none run.
  allowed.store(1);
  ASSERT_TRUE(Eventually([&] { return queue.BoxDone(first); }));
  EXPECT_FALSE(queue.BoxDone(last));
  ASSERT_TRUE(Eventually([&] { return queue.FewerPending(3); }));
  EXPECT_FALSE(queue.FewerPending(2));
  allowed.store(3);
  queue.WaitForBox(last);
  EXPECT_TRUE(queue.BoxDone(last));
  EXPECT_TRUE(queue.FewerPending(1));
  EXPECT_EQ(queue.Pending(), 0u);
  // A box clear of every job is done at once, and no jobs is fewer than any.
  EXPECT_TRUE(queue.BoxDone({150, 10, 160, 20}));
  EXPECT_TRUE(queue.FewerPending(1));
}
