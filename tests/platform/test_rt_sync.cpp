/*
 * Checks the waiting and locking primitives and the clocks that threaded code builds on. Event is
 * run through a table on one thread and then with real waiters, CriticalSection is probed from a
 * second thread, and the tick functions are compared with readings taken around them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sync.h"

namespace {

using plat::Event;
using plat::WaitResult;

TEST(Event, ManualStaysSignalledAutoLetsOneWaitThrough) {
  // An event is built, optionally set, then optionally reset, and waited on twice. The second
  // result tells the kinds apart: after one Set, manual gives S, S and auto gives S, T.
  struct Case {
    Event::Kind kind;
    bool initial;
    bool set;
    bool reset;
    WaitResult first, second;
  };
  const auto M = Event::Kind::ManualReset, A = Event::Kind::AutoReset;
  const auto S = WaitResult::Signaled, T = WaitResult::Timeout;
  const Case cases[] = {
      {M, false, false, false, T, T}, {M, true, false, false, S, S},  {M, false, true, false, S, S},
      {M, false, true, true, T, T},   {A, false, false, false, T, T}, {A, true, false, false, S, T},
      {A, false, true, false, S, T},  {A, false, true, true, T, T},
  };
  for (const Case& c : cases) {
    Event e(c.kind, c.initial);
    if (c.set) e.Set();
    if (c.reset) e.Reset();
    EXPECT_EQ(e.WaitFor(0), c.first);
    EXPECT_EQ(e.WaitFor(1), c.second);
  }
}

TEST(Event, SetReleasesWaitersOnOtherThreads) {
  for (auto kind : {Event::Kind::ManualReset, Event::Kind::AutoReset}) {
    Event e(kind);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        if (e.WaitFor() == WaitResult::Signaled) released.fetch_add(1);
      });
    // An auto-reset event needs one Set per waiter, a manual one a single Set.
    const int sets = kind == Event::Kind::AutoReset ? 3 : 1;
    // Each Set waits until the earlier ones have released a thread. An auto-reset event holds one
    // signal at most, so two quick Sets could merge and leave a waiter blocked.
    for (int i = 0; i < sets; ++i) {
      while (released.load() < i) std::this_thread::yield();
      e.Set();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(e.IsSet(), kind == Event::Kind::ManualReset);
  }
}

TEST(CriticalSection, OwnerReEntersOthersWaitForTheLastLeave) {
  plat::CriticalSection cs;
  // The probe needs its own thread because the owner would simply re-enter. It leaves again on
  // that thread, which is the one that entered.
  auto otherGets = [&] {
    bool got = false;
    std::thread([&] {
      got = cs.TryEnter();
      if (got) cs.Leave();
    }).join();
    return got;
  };
  {
    plat::ScopedLock outer(cs);
    {
      plat::ScopedLock inner(cs);
      // A third entry by the owner succeeds and is undone at once, so the two scoped locks keep
      // the count at 2.
      EXPECT_TRUE(cs.TryEnter());
      cs.Leave();
      EXPECT_FALSE(otherGets());
    }
    EXPECT_FALSE(otherGets());
  }
  EXPECT_TRUE(otherGets());
}

TEST(Clock, ShortTickIsTheLowHalfOfTheLongTick) {
  const uint64_t before = plat::TickCount64();
  const uint32_t t32 = plat::TickCount32();
  const uint64_t after = plat::TickCount64();
  EXPECT_LE(before, after);
  // Subtracting unsigned keeps this valid when the low half wraps between readings: 0x00000001 -
  // 0xFFFFFFFE is 3.
  EXPECT_TRUE(t32 - static_cast<uint32_t>(before) <= static_cast<uint32_t>(after - before));
  // Differences of the short tick are taken unsigned across its wrap.
  const uint32_t lastReport = 0xFFFFFFF0u, now = 0x00000020u;
  // There are 16 ticks up to the wrap and 32 after it, together 48 or 0x30.
  EXPECT_EQ(now - lastReport, 0x30u);
}

TEST(Clock, StopwatchAccumulatesOnlyWhileRunning) {
  plat::Stopwatch sw;
  EXPECT_EQ(sw.ElapsedNanoseconds(), 0);
  sw.Start();
  EXPECT_TRUE(sw.Running());
  sw.Stop();
  const int64_t stopped = sw.ElapsedNanoseconds();
  EXPECT_GE(stopped, 0);
  // A second reading gives the same value because a stopped watch no longer follows the clock.
  EXPECT_EQ(sw.ElapsedNanoseconds(), stopped);
  sw.Reset();
  EXPECT_EQ(sw.ElapsedNanoseconds(), 0);
  EXPECT_FALSE(sw.Running());
  const int64_t a = plat::HighResCounter(), b = plat::HighResCounter();
  EXPECT_LE(a, b);
}

}  // namespace
