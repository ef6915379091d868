/*
 * Checks how many workers a team gets and how TOPTeam hands out items, passes on exceptions,
 * sleeps, wakes and stops. Processor count, core limit, pause hook and seed hook are global, so
 * each test sets what it needs and resets it. Run shares the items between the calling thread and
 * the workers and returns when the items are done. Several tests repeat short steps with different
 * Spin values to reach the narrow moments between claiming, sleeping and stopping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/WorkerTeam.h"
#include "platform/Exceptions.h"

namespace {

// Restores the processor count and the limit after each case.
struct ProcessorScope {
  ProcessorScope(int processors, int limit) {
    SetOPProcessorCountForTest(processors);
    OPCoresLimit.store(limit);
  }
  // Both go back to 0, not to their previous values, so the end of an inner scope also drops the
  // setting of an outer one.
  ~ProcessorScope() {
    SetOPProcessorCountForTest(0);
    OPCoresLimit.store(0);
  }
};

}  // namespace

TEST(WorkerCount, FollowsTheReserveRuleAndTheLimit) {
  struct Case {
    int processors, limit, usable, workers;
  };
  // Without a limit some processors are held back, 8 giving 6 workers and 3 giving 2, and the
  // count tops out at 16, as 20 and 40 show. A positive limit lifts both rules: workers then equal
  // the smaller of processors and limit, so 40 with limit 32 gives 32. A negative limit counts as
  // none.
  const Case cases[] = {
      {1, 0, 1, 1},  {2, 0, 2, 1}, {3, 0, 3, 2}, {4, 0, 4, 2},    {8, 0, 8, 6},     {20, 0, 20, 16},
      {16, 4, 4, 4}, {6, 0, 6, 4}, {2, 8, 2, 2}, {40, 0, 40, 16}, {40, 32, 32, 32}, {4, -3, 4, 2},
  };
  for (const Case& c : cases) {
    ProcessorScope scope(c.processors, c.limit);
    EXPECT_EQ(UsableProcessorCount(), c.usable) << c.processors << " " << c.limit;
    EXPECT_EQ(DefaultWorkerCount(), c.workers) << c.processors << " " << c.limit;
  }
}

TEST(WorkerCount, RealCountsArePositive) {
  EXPECT_GE(UsableProcessorCount(), 1);
  EXPECT_GE(PhysicalCoreCount(), 1);
  EXPECT_LE(PhysicalCoreCount(), static_cast<int>(std::thread::hardware_concurrency()));
}

TEST(WorkerTeam, SizeFollowsTheWorkerCountAndReserve) {
  ProcessorScope scope(8, 0);  // 6 workers
  EXPECT_EQ(TOPTeam(0).Size(), 6);
  // The argument is taken off the worker count, 6 - 2 = 4, and the size never falls below 1, which
  // is the caller itself.
  EXPECT_EQ(TOPTeam(2).Size(), 4);
  EXPECT_EQ(TOPTeam(10).Size(), 1);
  ProcessorScope one(1, 0);
  EXPECT_EQ(TOPTeam(0).Size(), 1);
  // A limit of 40 would allow more workers, but a team stops at 16 members.
  ProcessorScope many(64, 40);
  EXPECT_EQ(TOPTeam(0).Size(), 16);
}

TEST(WorkerTeam, RunsEveryIndexOnceForManyJobs) {
  ProcessorScope scope(10, 0);
  TOPTeam team;
  ASSERT_EQ(team.Size(), 8);
  // Zero and negative counts must run nothing, 1 to 7 leave some of the eight members without an
  // item, and the larger counts make them claim repeatedly.
  for (int count : {0, -3, 1, 2, 7, 100, 10000}) {
    std::vector<std::atomic<int>> hits(std::max(count, 0));
    team.Run(count, [&](int i) { hits[i].fetch_add(1); });
    for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << count << " " << i;
  }
}

TEST(WorkerTeam, ReRaisesTheFirstExceptionAfterAllItemsAndStaysUsable) {
  ProcessorScope scope(10, 0);
  TOPTeam team;
  team.Spin.store(50);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<int>> hits(500);
    try {
      team.Run(500, [&](int i) {
        hits[i].fetch_add(1);
        // Six items throw: 5, 102, 199, 296, 393 and 490. Which comes first depends on scheduling,
        // so only the start of the text is compared. The other items must still run, unlike in a
        // team of one.
        if (i % 97 == 5) throw std::runtime_error("item " + std::to_string(i));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("item ", 0), 0u);
    }
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
    std::atomic<int> sum{0};
    team.Run(1000, [&](int i) { sum.fetch_add(i); });
    EXPECT_EQ(sum.load(), 999 * 1000 / 2);
  }
}

TEST(WorkerTeam, AbortPassesThroughUnchanged) {
  ProcessorScope scope(6, 0);
  TOPTeam team;
  EXPECT_THROW(team.Run(64,
                        [](int i) {
                          if (i == 40) throw plat::EAbort();
                        }),
               plat::EAbort);
}

TEST(WorkerTeam, WithoutThreadsRunsInOrderAndStopsAtTheFirstException) {
  ProcessorScope scope(1, 0);
  TOPTeam team;
  // A plain vector without a lock is enough, because a team of one runs its items on the calling
  // thread.
  std::vector<int> order;
  EXPECT_THROW(team.Run(10,
                        [&](int i) {
                          order.push_back(i);
                          if (i == 3) throw std::logic_error("stop");
                        }),
               std::logic_error);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(WorkerTeam, SingleItemRunsOnTheCaller) {
  ProcessorScope scope(10, 0);
  TOPTeam team;
  std::thread::id where;
  team.Run(1, [&](int) { where = std::this_thread::get_id(); });
  EXPECT_EQ(where, std::this_thread::get_id());
}

namespace {
// The hook is a bare function pointer that can't capture anything, so the counter lives outside
// the test.
std::atomic<int> gPauseCalls{0};
void CountPause() { gPauseCalls.fetch_add(1); }
}  // namespace

TEST(WorkerTeam, CallsThePauseHookWhileClaiming) {
  ProcessorScope scope(6, 0);
  gPauseCalls = 0;
  OPPauseHook.store(&CountPause);
  {
    TOPTeam team;
    team.Run(50, [](int) {});
  }
  OPPauseHook.store(nullptr);
  // Each of the 50 items takes at least one claim, and each claim calls the hook; idle workers may
  // add more calls.
  EXPECT_GE(gPauseCalls.load(), 50);
}

TEST(Seeds, HookMapsTheDefaultSeed) {
  EXPECT_EQ(ResolveOPSeed(17), 17);
  SetOPSeedHook([](int s) { return s + 1000; });
  EXPECT_EQ(ResolveOPSeed(17), 1017);
  SetOPSeedHook(nullptr);
  EXPECT_EQ(ResolveOPSeed(17), 17);
}

TEST(OPImage, SetSizeKeepsBytesAndFillSetsAll) {
  TOPImage im;
  im.SetSize(2, 1);
  // Three bytes a pixel without row padding: 2 * 1 * 3 = 6, and a row step of 6. Growing keeps the
  // old bytes and zeroes the new ones.
  ASSERT_EQ(im.Px.size(), 6u);
  im.Px[0] = 7;
  im.SetSize(2, 2);
  ASSERT_EQ(im.Px.size(), 12u);
  EXPECT_EQ(im.Px[0], 7);
  EXPECT_EQ(im.Px[11], 0);
  EXPECT_EQ(im.Row(1) - im.Row(0), 6);
  im.Fill(255);
  for (uint8_t b : im.Px) EXPECT_EQ(b, 255);
  TOPImage empty;
  empty.Fill(3);
  EXPECT_TRUE(empty.Px.empty());
}

namespace {
// Blocks every thread but the free one while raised; counts the threads held.
std::atomic<bool> gHoldWorkers{false};
std::atomic<int> gHeld{0};
thread_local bool tlFree = false;
void HoldOtherThreads() {
  // Only the thread that calls Run sets tlFree, so it passes while the workers stay in the loop
  // below.
  if (tlFree || !gHoldWorkers.load()) return;
  gHeld.fetch_add(1);
  while (gHoldWorkers.load()) std::this_thread::yield();
  gHeld.fetch_sub(1);
}
}  // namespace

TEST(WorkerTeam, ReturnsWithoutWaitingForWorkersThatTookNoItem) {
  ProcessorScope scope(6, 0);
  gHoldWorkers = true;
  OPPauseHook.store(&HoldOtherThreads);
  {
    TOPTeam team;
    ASSERT_GT(team.Size(), 1);
    // Every worker is held on its way to sleep, before any step exists.
    while (gHeld.load() < team.Size() - 1) std::this_thread::yield();
    std::atomic<bool> finished{false};
    // With all workers held, this thread has to claim all 40 items itself, and Run must not wait
    // for members that hold none.
    std::thread caller([&] {
      tlFree = true;
      std::vector<std::atomic<int>> hits(40);
      team.Run(40, [&](int i) { hits[i].fetch_add(1); });
      for (auto& h : hits) EXPECT_EQ(h.load(), 1);
      finished = true;
    });
    // The wait is bounded, so a Run that hangs is reported as a failure. The flag drops before the
    // join, since such a Run could end only once the workers are free.
    for (int i = 0; i < 10000 && !finished.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(finished.load()) << "the step waited for held workers";
    gHoldWorkers = false;
    caller.join();
  }
  OPPauseHook.store(nullptr);
}

TEST(WorkerTeam, ShortStepsInARowKeepTheirOwnItems) {
  // Late workers must neither run an item of a finished step nor take one with
  // the next step's count; the items live on each step's stack.
  ProcessorScope scope(10, 0);
  TOPTeam team;
  for (int spin : {0, 4000}) {
    team.Spin.store(spin);
    for (int round = 0; round < 3000; ++round) {
      // Counts go from 2 to 6 and change every round, so an item claimed with the neighbouring
      // step's count shows up as a hit beyond this one's end.
      const int count = 2 + round % 5;
      std::atomic<int> hits[6] = {};
      team.Run(count, [&](int i) {
        ASSERT_LT(i, count);
        hits[i].fetch_add(1);
      });
      for (int i = 0; i < 6; ++i) ASSERT_EQ(hits[i].load(), i < count ? 1 : 0) << round;
    }
  }
}

TEST(WorkerTeam, StopsRightAfterAStep) {
  // A worker still claiming when the team stops meets the stop step there and
  // must leave instead of waiting for another step.
  ProcessorScope scope(10, 0);
  for (int round = 0; round < 300; ++round) {
    // The team is destroyed at the end of every round, straight after Run, which creates the stop
    // this test is after. Odd rounds don't spin, even ones do.
    TOPTeam team;
    team.Spin.store(round % 2 ? 0 : 4000);
    std::atomic<int> sum{0};
    team.Run(3 + round % 4, [&](int i) { sum.fetch_add(i); });
    const int n = 3 + round % 4;
    ASSERT_EQ(sum.load(), n * (n - 1) / 2);
  }
}

TEST(WorkerTeam, WakesEverySleepingWorkerAndWaitsForTheLastReport) {
  // Each item waits until every participant holds one, so a step finishes only
  // when all workers were woken; the workers' items end late, so the caller
  // sleeps until they report.
  ProcessorScope scope(10, 0);
  TOPTeam team;
  const int size = team.Size();
  ASSERT_EQ(size, 8);
  for (int spin : {0, 50, 4000}) {
    team.Spin.store(spin);
    for (int round = 0; round < 4; ++round) {
      // The pause alternates between 30 and 1 ms, so steps begin both with workers long idle and
      // with workers that have just finished.
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 1 : 30));
      std::atomic<int> inside{0}, met{0}, finished{0};
      const std::thread::id caller = std::this_thread::get_id();
      team.Run(size, [&](int) {
        inside.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline turns a worker that was never woken into a low met count instead of an
        // endless wait.
        while (inside.load() < size && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        if (inside.load() == size) met.fetch_add(1);
        // Only the workers are delayed, so the caller runs out of items first and has to wait for
        // them. If it returned early, finished would fall short.
        if (std::this_thread::get_id() != caller)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished.fetch_add(1);
      });
      EXPECT_EQ(met.load(), size) << "spin " << spin << " round " << round;
      EXPECT_EQ(finished.load(), size) << "spin " << spin << " round " << round;
    }
  }
}
