/*
 * Exercises plat::ThreadPool in two halves: loops through ParallelFor and ParallelBands, and
 * single closures through Submit and Task::Wait. Loop bodies count into atomics, and the counts
 * are read after the loop returns, when each item must have finished. PoolScope directs the free
 * functions to a local pool. Several tests use events or spin loops to force a particular
 * interleaving, with time limits so that a lost wake-up in a loop fails instead of hanging.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/Sync.h"
#include "platform/ThreadPool.h"

namespace {

// Half-open index range; an end at or before begin, such as {3, 1}, means no items.
struct Range {
  int begin, end;
};

TEST(ThreadPoolLoop, RunsEveryIndexOnceForAnyWorkerCount) {
  const Range ranges[] = {{0, 0}, {3, 1}, {0, 1}, {5, 6}, {-10, 10}, {0, 7}, {0, 1000}};
  for (int workers : {1, 2, 3, 8}) {
    plat::ThreadPool pool(workers);
    for (const Range& r : ranges) {
      const int n = std::max(0, r.end - r.begin);
      std::vector<std::atomic<int>> hits(n);
      // Slots are relative to the start: for {-10, 10} index -10 lands in slot 0 and index 9 in
      // slot 19.
      pool.ParallelFor(r.begin, r.end, [&](int i) { hits[i - r.begin].fetch_add(1); });
      for (int k = 0; k < n; ++k)
        EXPECT_EQ(hits[k].load(), 1) << "workers " << workers << " index " << r.begin + k;
    }
  }
}

TEST(ThreadPoolLoop, BandsCoverTheRangeOnceInOrderedPieces) {
  // The expected number of pieces is the band count limited to between 1 and the number of items,
  // or 0 for an empty range. So 8 bands over 3 items give 3 pieces, and 0 bands over 10 items give
  // 1.
  struct Case {
    int begin, end, bands, pieces;
  };
  const Case cases[] = {{0, 0, 4, 0},  {5, 3, 4, 0},  {0, 3, 8, 3},    {0, 10, 1, 1},
                        {0, 10, 0, 1}, {-7, 9, 5, 5}, {2, 1003, 7, 7}, {0, 1 << 20, 64, 64}};
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> got(std::max(c.pieces, 0));
    std::atomic<int> calls{0};
    plat::ParallelBands(c.begin, c.end, c.bands, [&](int b0, int b1) {
      // The atomic counter gives each call its own slot, so bands on different threads do not
      // write the same element. The bound check keeps surplus calls from writing outside the
      // vector; the count below reports them.
      const int k = calls.fetch_add(1);
      if (k < int(got.size())) got[k] = {b0, b1};
    });
    ASSERT_EQ(calls.load(), c.pieces) << c.begin << ".." << c.end << " in " << c.bands;
    // Bands may arrive in any order. Once sorted, each must start where the last one ended: 3
    // items in 3 pieces can only be (0,1), (1,2), (2,3).
    std::sort(got.begin(), got.end());
    int next = c.begin;
    for (auto [b0, b1] : got) {
      EXPECT_EQ(b0, next);
      EXPECT_LT(b0, b1);
      next = b1;
    }
    if (c.pieces) {
      EXPECT_EQ(next, c.end);
    }
  }
}

TEST(ThreadPoolLoop, UsesSeveralThreadsWhenWorkersAreFree) {
  plat::ThreadPool pool(4);
  // Two items that each wait for the other prove two participants run at once.
  plat::Event a(plat::Event::Kind::ManualReset), b(plat::Event::Kind::ManualReset);
  std::atomic<int> met{0};
  // Run one after the other, item 0 would set a and time out on b, then item 1 would find a
  // already set, so met would end at 1 instead of 2.
  pool.ParallelFor(0, 2, [&](int i) {
    (i == 0 ? a : b).Set();
    if ((i == 0 ? b : a).WaitFor(10000) == plat::WaitResult::Signaled) met.fetch_add(1);
  });
  EXPECT_EQ(met.load(), 2);
}

TEST(ThreadPoolLoop, WakesEverySleepingHelperAndWaitsForTheLastReport) {
  // Each item waits until all eight run at once, so the loop ends only when every
  // sleeping helper was woken; the helpers' items end late, so the caller sleeps
  // until they report.
  plat::ThreadPool pool(8);
  pool.ParallelFor(0, 8, [](int) {});  // starts the threads
  for (int round = 0; round < 4; ++round) {
    // Rounds 0 and 2 pause 30 ms, rounds 1 and 3 only 1 ms, so the helpers are woken after both
    // long and short idle times.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 1 : 30));
    std::atomic<int> inside{0}, met{0}, finished{0};
    const std::thread::id caller = std::this_thread::get_id();
    pool.ParallelFor(0, 8, [&](int) {
      inside.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The count is never lowered, so once it reaches 8 each participant sees it, however late it
      // looks. The 10 s deadline turns a missing helper into a failed count.
      while (inside.load() < 8 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      if (inside.load() == 8) met.fetch_add(1);
      if (std::this_thread::get_id() != caller)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      finished.fetch_add(1);
    });
    EXPECT_EQ(met.load(), 8) << round;
    EXPECT_EQ(finished.load(), 8) << round;
  }
}

TEST(ThreadPoolLoop, ShortLoopsInARowKeepTheirOwnItems) {
  // Late helpers must neither run an item of a finished loop nor take one with
  // the next loop's bounds; the items live on each loop's stack.
  plat::ThreadPool pool(8);
  for (int round = 0; round < 4000; ++round) {
    // Start and length change from round to round so that stale bounds show up. Round 5 has begin
    // 2 and count 7, giving items 2 to 8 in slots 0 to 6, the full array.
    const int begin = round % 3, count = 2 + round % 6;
    std::atomic<int> hits[7] = {};
    pool.ParallelFor(begin, begin + count, [&](int i) {
      // A failed ASSERT returns from the lambda, so an item outside the bounds never reaches the
      // array access below.
      ASSERT_GE(i, begin);
      ASSERT_LT(i, begin + count);
      hits[i - begin].fetch_add(1);
    });
    // The slots from count up to 6 must still be 0, which would reveal an item run with the bounds
    // of a longer loop.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(hits[i].load(), i < count ? 1 : 0) << round;
  }
}

TEST(ThreadPoolLoop, TakesLambdasFunctionsAndBodyReferences) {
  plat::ThreadPool pool(3);
  // While the scope lives, the free ParallelFor calls below use this pool.
  plat::PoolScope scope(pool);
  std::atomic<int> sum{0};
  auto lambda = [&](int i) { sum.fetch_add(i); };
  const std::function<void(int)> fn = lambda;
  plat::IndexFn ref(lambda);
  plat::ParallelFor(0, 10, lambda);
  plat::ParallelFor(0, 10, fn);
  plat::ParallelFor(0, 10, ref);
  pool.ParallelFor(0, 10, [&](int i) { sum.fetch_add(i); });
  // The items 0 to 9 add up to 45, and four loops ran, so the sum is 180.
  EXPECT_EQ(sum.load(), 4 * 45);
}

TEST(ThreadPoolLoop, SingleWorkerRunsInlineInAscendingOrder) {
  plat::ThreadPool pool(1);
  std::vector<int> order;
  const auto caller = std::this_thread::get_id();
  pool.ParallelFor(0, 50, [&](int i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    // A plain push_back is enough because each item runs on the calling thread, as the line above
    // checks.
    order.push_back(i);
  });
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPoolLoop, ReRaisesTheFirstExceptionAndStaysUsable) {
  struct Case {
    int workers;
    int count;
    int failEvery;  // items with i % failEvery == 0 raise
  };
  // The rows range from a few failures (items 0, 7 and 14 of 20) through a failure in every item
  // to one at each end of the range (items 0 and 999).
  const Case cases[] = {{1, 20, 7}, {4, 20, 7}, {4, 1000, 1}, {8, 1000, 999}};
  for (const Case& c : cases) {
    plat::ThreadPool pool(c.workers);
    std::atomic<int> ran{0};
    try {
      pool.ParallelFor(0, c.count, [&](int i) {
        ran.fetch_add(1);
        if (i % c.failEvery == 0) throw plat::EConvertError("item " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception, workers " << c.workers;
    } catch (const plat::EConvertError& e) {
      // Only the prefix is compared, since scheduling decides which failing item is first when
      // there are several workers.
      EXPECT_EQ(std::string(e.what()).rfind("item ", 0), 0u);
    }
    // How many items still run around a failure is not fixed, so only a lower bound is checked.
    EXPECT_GE(ran.load(), 1);
    std::atomic<int> after{0};
    pool.ParallelFor(0, 100, [&](int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
  }
}

TEST(ThreadPoolLoop, AbortPassesThroughAsTheSameObject) {
  for (int workers : {1, 4}) {
    plat::ThreadPool pool(workers);
    std::atomic<const void*> thrown{nullptr};
    try {
      pool.ParallelFor(0, 64, [&](int i) {
        if (i == 17) {
          // Thrown from a heap copy whose address identifies it.
          auto ex = std::make_exception_ptr(plat::EAbort());
          try {
            std::rethrow_exception(ex);
          } catch (const plat::EAbort& e) {
            // Catching by reference and rethrowing with a bare throw keeps the same exception
            // object, so its address can be compared in the caller. The pointer is atomic because
            // item 17 may run on a helper thread.
            thrown.store(&e);
            throw;
          }
        }
      });
      ADD_FAILURE() << "no abort";
    } catch (const plat::EAbort& e) {
      EXPECT_EQ(static_cast<const void*>(&e), thrown.load());
      EXPECT_STREQ(e.ClassName(), "EAbort");
    }
  }
}

TEST(ThreadPoolLoop, NestedLoopsRunInlineWithoutDeadlock) {
  plat::ThreadPool pool(4);
  plat::PoolScope scope(pool);
  constexpr int kOuter = 16, kInner = 40;
  std::vector<std::atomic<int>> hits(kOuter * kInner);
  plat::ParallelFor(0, kOuter, [&](int o) {
    const auto me = std::this_thread::get_id();
    plat::ParallelFor(0, kInner, [&](int i) {
      // Each inner item must stay on the thread of its outer item. Blocked outer items waiting for
      // free helpers could otherwise deadlock the pool.
      EXPECT_EQ(std::this_thread::get_id(), me);
      // Each pair has its own slot among 640: outer 2 with inner 5 uses slot 85.
      hits[o * kInner + i].fetch_add(1);
    });
  });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(ThreadPoolLoop, ConcurrentCallersShareThePool) {
  plat::ThreadPool pool(3);
  constexpr int kCallers = 4, kItems = 500;
  std::vector<std::atomic<int>> sums(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round)
        pool.ParallelFor(0, kItems, [&](int i) { sums[c].fetch_add(i); });
    });
  for (auto& t : callers) t.join();
  // One loop adds 500 * 499 / 2 = 124,750, and 20 rounds make 2,495,000 for each caller.
  for (auto& s : sums) EXPECT_EQ(s.load(), 20 * (kItems * (kItems - 1) / 2));
}

TEST(ThreadPoolLoop, WorkerCountCanChange) {
  plat::ThreadPool pool(2);
  plat::PoolScope scope(pool);
  // The counts go up and down on a live pool, and 0 must act as 1.
  for (int n : {6, 1, 3, 0, 12}) {
    pool.SetMaxWorkers(n);
    EXPECT_EQ(plat::ParallelWorkers(), std::max(1, n));
    std::atomic<int> count{0};
    plat::ParallelFor(0, 300, [&](int) { count.fetch_add(1); });
    EXPECT_EQ(count.load(), 300);
  }
}

TEST(ThreadPoolLoop, DefaultPoolServesTheFreeFunctions) {
  EXPECT_GE(plat::ParallelWorkers(), 1);
  EXPECT_LE(plat::ParallelWorkers(), 12);
  std::atomic<long> sum{0};
  plat::ParallelFor(0, 10000, [&](int i) { sum.fetch_add(i); });
  EXPECT_EQ(sum.load(), 10000L * 9999 / 2);
}

TEST(ThreadPoolTask, WaitReturnsAfterTheClosureRanAndReRaises) {
  plat::ThreadPool pool(2);
  int value = 0;
  plat::Task ok = pool.Submit([&] { value = 42; });
  ok.Wait();
  // Wait() returning is what makes this read of a plain int valid, since the closure wrote it on
  // another thread or on this one.
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(ok.Finished());

  plat::Task bad = pool.Submit([] { throw plat::EInOutError("disk"); });
  EXPECT_THROW(bad.Wait(), plat::EInOutError);
  EXPECT_THROW(bad.Wait(100), plat::EInOutError);  // every wait re-raises

  plat::Task abort = pool.Submit([] { throw plat::EAbort(); });
  EXPECT_THROW(abort.Wait(), plat::EAbort);
}

TEST(ThreadPoolTask, TimedWaitReportsATaskStillRunning) {
  plat::ThreadPool pool(1);
  plat::Event started(plat::Event::Kind::ManualReset), release(plat::Event::Kind::ManualReset);
  plat::Task t = pool.Submit([&] {
    started.Set();
    release.WaitFor();
  });
  // The task must be running before the timed wait. A waiter can run a task that is still queued
  // itself, and here it would then block on release, which only this thread sets.
  ASSERT_EQ(started.WaitFor(10000), plat::WaitResult::Signaled);
  EXPECT_FALSE(t.Wait(0));
  EXPECT_FALSE(t.Finished());
  release.Set();
  // Setting release does not mean the closure has returned, so this wait still has to see the task
  // through to its end.
  EXPECT_TRUE(t.Wait(-1));
}

TEST(ThreadPoolTask, WaitingForAQueuedTaskRunsItOnTheWaiter) {
  plat::ThreadPool pool(1);
  plat::Event started(plat::Event::Kind::ManualReset), release(plat::Event::Kind::ManualReset);
  plat::Task busy = pool.Submit([&] {
    started.Set();
    release.WaitFor();
  });
  // From here the only worker is held in busy, so the next task stays queued until its waiter runs
  // it.
  ASSERT_EQ(started.WaitFor(10000), plat::WaitResult::Signaled);
  std::thread::id ranOn;
  plat::Task queued = pool.Submit([&] { ranOn = std::this_thread::get_id(); });
  queued.Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  release.Set();
  // The events are declared after the pool and are destroyed before it, so busy must have finished
  // with them before the test returns.
  busy.Wait();
}

TEST(ThreadPoolTask, LoopInsideATaskUsesThePool) {
  plat::ThreadPool pool(3);
  std::atomic<int> count{0};
  plat::Task t = pool.Submit([&] {
    // The scope is opened inside the closure, so the free ParallelFor draws on the pool that is
    // running this task.
    plat::PoolScope scope(pool);
    plat::ParallelFor(0, 200, [&](int) { count.fetch_add(1); });
  });
  t.Wait();
  EXPECT_EQ(count.load(), 200);
}

TEST(ThreadPoolTask, DestroyingAPoolRunsItsQueuedTasks) {
  std::atomic<int> ran{0};
  {
    plat::ThreadPool pool(1);
    // The returned tasks are dropped without waiting, so the pool's destructor alone has to see
    // the work done. The counter sits outside the block and outlives it.
    for (int i = 0; i < 20; ++i) pool.Submit([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
