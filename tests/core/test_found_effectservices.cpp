/*
 * Checks the number helpers and process-wide services that effects lean on: slider mapping, the
 * seed, the worker limit, the timing log and the sorting out of archive leftovers.
 * SetEffectWorkerLimit spreads one number over several pools and counters, and the tests read them
 * back or count the threads that really ran a loop. Limits, hooks and clock are global, so the
 * tests set them back at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "core/EffectServices.h"
#include "core/WorkerTeam.h"
#include "core/toolkit/Toolkit.h"
#include "platform/Parallel.h"
#include "platform/System.h"

namespace {

// Up to v = b the result climbs from 0 to a, and from there to 255 at v = 100, rounded: v = 21
// with a = 50 and b = 20 gives 50 + 205 * 1 / 80 = 52.56, so 53. Values outside 0 to 100 are
// clamped, and b = 0 or b = 100 leaves one of the two parts without length.
TEST(MapSliderKnee, KneeAndEnds) {
  struct Case {
    int v, a, b, expected;
  } cases[] = {
      {0, 50, 20, 0},   {10, 50, 20, 25},  {20, 50, 20, 50},  {100, 50, 20, 255},
      {21, 50, 20, 53}, {60, 50, 20, 153}, {-5, 50, 20, 0},   {150, 50, 20, 255},
      {0, 50, 0, 0},    {1, 50, 0, 52},    {100, 50, 0, 255}, {50, 128, 50, 128},
      {100, 0, 100, 0}, {0, 255, 1, 0},    {1, 255, 1, 255},  {100, 255, 1, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MapSliderKnee(c.v, c.a, c.b), c.expected) << c.v << " " << c.a << " " << c.b;
}

// A span of 0 hands v through unclamped, even -5 or 150. Otherwise v is held to 0 to 100 and the
// share is cut, not rounded: 255 * 50 / 100 gives 127.
TEST(SliderToRange, SpanAndClamp) {
  struct Case {
    int base, span, v, expected;
  } cases[] = {
      {10, 0, 77, 77},  {10, 0, -5, -5},   {10, 0, 150, 150}, {10, 20, 150, 30},
      {10, 20, -3, 10}, {0, 255, 50, 127}, {5, -10, 50, 0},   {0, 3, 99, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SliderToRange(c.base, c.span, c.v), c.expected)
        << c.base << " " << c.span << " " << c.v;
}

class SeedTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FixedSeedActive = false;
    FixedSeed = 0;
  }
};

TEST_F(SeedTest, FixedSeedWinsAndIsRemembered) {
  FixedSeedActive = false;
  EXPECT_EQ(ResolveEffectSeed(1969), 1969);
  EXPECT_EQ(LastEffectSeed.load(), 1969);
  FixedSeed = -42;
  EXPECT_EQ(ResolveEffectSeed(1969), 1969);  // not active
  FixedSeedActive = true;
  EXPECT_EQ(ResolveEffectSeed(1969), -42);
  EXPECT_EQ(ResolveEffectSeed(7), -42);
  EXPECT_EQ(LastEffectSeed.load(), -42);
}

TEST(EffectWorkerLimit, CoresLimitBelowProcessorCount) {
  const int processors = plat::ProcessorCount();
  struct Case {
    int limit, expected;
  } cases[] = {
      {0, processors},
      {-3, processors},
      {processors, processors},
      {processors + 16, processors},
      {processors > 1 ? processors - 1 : 0, processors > 1 ? processors - 1 : processors},
      {1, 1},
  };
  for (const auto& c : cases) {
    EffectCoresLimit = c.limit;
    EXPECT_EQ(EffectWorkerLimit(), c.expected) << c.limit;
  }
  EffectCoresLimit = 0;
}

TEST(SetEffectWorkerLimit, SizesThePoolsFromTheTeamCount) {
  SetOPProcessorCountForTest(16);
  const int physical = PhysicalCoreCount();
  // The team follows the limit up to the 16 processors, while pool and gouache also stop at 12 and
  // 8: a limit of 32 gives 16, 12 and 8.
  struct Case {
    int limit, stored, pool, gouache, team;
  } cases[] = {
      {4, 4, 4, 4, 4},                          // the limit wins
      {-3, 0, 12, 8, 14},                       // no limit: 16 - 2
      {0, 0, 12, 8, 14},  {32, 32, 12, 8, 16},  // above the processor count
      {1, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const int net = SetEffectWorkerLimit(c.limit);
    EXPECT_EQ(EffectCoresLimit.load(), c.stored) << c.limit;
    EXPECT_EQ(OPCoresLimit.load(), c.stored) << c.limit;
    EXPECT_EQ(DefaultWorkerCount(), c.team) << c.limit;
    EXPECT_EQ(RuntimePoolMaxWorkers.load(), c.pool) << c.limit;
    EXPECT_EQ(plat::DefaultPool().MaxWorkers(), c.pool) << c.limit;
    EXPECT_EQ(GouachePoolMaxWorkers.load(), c.gouache) << c.limit;
    EXPECT_EQ(net, std::min(c.team, physical)) << c.limit;
    EXPECT_EQ(NetThreadCount.load(), net);
  }
  SetEffectWorkerLimit(0);
  SetOPProcessorCountForTest(0);
}

// The threads that ran a loop's items.
template <typename RunLoop>
size_t ThreadsOf(RunLoop run) {
  std::mutex lock;
  std::set<std::thread::id> seen;
  run([&](int) {
    // The pause gives other threads time to take items; without it one thread could finish the
    // loop alone and an oversized pool would pass.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard<std::mutex> g(lock);
    seen.insert(std::this_thread::get_id());
  });
  return seen.size();
}

TEST(SetEffectWorkerLimit, ALimitOfTwoBoundsEveryPool) {
  SetEffectWorkerLimit(2);
  constexpr int kItems = 64;
  EXPECT_LE(plat::ParallelWorkers(), 2);
  EXPECT_LE(ThreadsOf([](auto body) { plat::ParallelFor(0, kItems, body); }), 2u);
  {
    TOPTeam team;
    EXPECT_LE(team.Size(), 2);
    EXPECT_LE(ThreadsOf([&](auto body) { team.Run(kItems, body); }), 2u);
  }
  {
    U_WC4Base::TWC4TeamScope scope;
    EXPECT_LE(ThreadsOf([](auto body) { U_WC4Base::ParFor(kItems, body); }), 2u);
  }
  EXPECT_LE(GouachePoolMaxWorkers.load(), 2);
  EXPECT_LE(NetThreadCount.load(), 2);
  SetEffectWorkerLimit(0);
  EXPECT_EQ(plat::DefaultPool().MaxWorkers(), RuntimePoolMaxWorkers.load());
}

TEST_F(SeedTest, WorkerTeamResolvesSeedsHere) {
  // StartEffectServices connects ResolveOPSeed to the effect seed, which is why LastEffectSeed
  // changes too; the hook is taken out again at the end.
  StartEffectServices();
  FixedSeed = 77;
  FixedSeedActive = true;
  EXPECT_EQ(ResolveOPSeed(5), 77);
  FixedSeedActive = false;
  EXPECT_EQ(ResolveOPSeed(5), 5);
  EXPECT_EQ(LastEffectSeed.load(), 5);
  SetOPSeedHook(nullptr);
}

int64_t FakeNow = 0;
int64_t FakeClock() { return FakeNow; }

// A lap runs from the one before: 1012 - 1000 for blur, 1030 - 1012 for paint, and the rest is
// 1031 - 1030. The call from the other thread adds no entry.
TEST(TimingLog, LapsOnTheOwnerThreadOnly) {
  SetTimingTickSource(&FakeClock);
  FakeNow = 1000;
  LapTiming("before");  // no log open
  StartTimingLog();
  FakeNow = 1012;
  LapTiming("blur");
  std::thread([] { LapTiming("foreign"); }).join();
  FakeNow = 1030;
  LapTiming("paint");
  FakeNow = 1031;
  EXPECT_EQ(EndTimingLog(), "blur=12 paint=18 rest=1");
  LapTiming("after");  // the log has no owner any more
  FakeNow = 2000;
  StartTimingLog();
  EXPECT_EQ(EndTimingLog(), "rest=0");
  SetTimingTickSource(nullptr);
}

// The folder name counts only at the very start and in capitals, the dot and underscore only at
// the start of the last part, after a slash or a backslash.
TEST(IsJunkZipEntry, MacArchiveLeftovers) {
  struct Case {
    const char* name;
    bool junk;
  } cases[] = {
      {"sub/._file.png", true},
      {"__MACOSX/a.png", true},
      {"__macosx/a.png", false},
      {"._x", true},
      {"a\\._b.png", true},
      {"a/b.png", false},
      {"a._b", false},
      {"sub._/x.png", false},
      {"", false},
      {"x/__MACOSX/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsJunkZipEntry(c.name), c.junk) << c.name;
}

}  // namespace
