/*
 * Runs small routines registered as effect 401 on a worker thread and checks what reaches the fake
 * host: bar values, preview pictures, percentages, failures and outcome. Reports are throttled
 * against gNow, which the routines advance themselves, so the expected sequences don't depend on
 * real time. Tests that need the main thread during a run pass a last callback to RunOnWorker, and
 * atomics order the two sides. Cancellation, pause and preview generation are state shared by both
 * threads.
 */
#include <gtest/gtest.h>

#include "core/DebugLog.h"
#include "core/WorkerTeam.h"
#include "found_test_support.h"
#include "platform/Exceptions.h"
#include "runner_test_support.h"

namespace runner_test {
namespace {

// Pumps the main thread until pred holds.
void WaitUntil(const std::function<bool()>& pred) {
  // pred is tested before the first Pump(), so a condition that already holds handles no queued
  // work. There is no time limit: pred has to become true through the worker or through the pumped
  // messages.
  while (!pred()) {
    Pump();
    std::this_thread::yield();
  }
}

using ProgressTest = RunnerTest;

// A report passes only when more than 50 ms have gone by since the last one that did. With 10 ms a
// step, 7 follows 1 after 60 ms, because 6 arrives at exactly 50. The final 100 comes just 30 ms
// after 97 and passes all the same.
TEST_F(ProgressTest, ProgressBarPassesEveryFiftyMillisecondsAndAtTheEnds) {
  Register(401, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    for (int i = 1; i <= 100; ++i) {
      gNow.fetch_add(10);
      SafeUpdateProgress(i);
    }
  });
  auto run = RunOnWorker(401, SolidImage(4, 4, 0xFF808080), false, 0);
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Done);
  std::vector<int> expected = {1};
  for (int v = 7; v <= 97; v += 6) expected.push_back(v);
  expected.push_back(100);
  EXPECT_EQ(host.ProgressBarValues(), expected);
}

// Pictures need more than 120 ms between them, so every 13th step passes: 1, 14, 27 and so on up
// to 92. The next would be 105, and unlike the bar a picture gets no exception at 100. The stored
// percent still reaches 100, since it moves even when the picture is dropped.
TEST_F(ProgressTest, PreviewPicturesPassEvery120MillisecondsAndDropAHundred) {
  Register(401, [](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    for (int i = 1; i <= 100; ++i) {
      gNow.fetch_add(10);
      SafeUpdatePreview(&dst, i);
    }
  });
  host.AdvancePreviewGeneration();
  auto run = RunOnWorker(401, SolidImage(4, 4, 0xFF808080), true, host.PreviewGeneration());
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Done);
  std::vector<int> expected;
  for (int v = 1; v <= 92; v += 13) expected.push_back(v);
  EXPECT_EQ(host.PreviewBoxPercents(), expected);
  EXPECT_EQ(host.ProgressPercent(), 100);
}

TEST_F(ProgressTest, PreviewWithoutSurfaceStillMovesPercentAndStamp) {
  Register(401, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    SafeUpdatePreview(nullptr, 42);
  });
  // The routine leaves gNow alone, so the stamp it sets must equal this value exactly.
  const uint32_t now = gNow.load();
  RunOnWorker(401, SolidImage(2, 2, 0xFF000000), false, 0);
  EXPECT_EQ(host.ProgressPercent(), 42);
  EXPECT_EQ(LastProgressTick(), now);
  EXPECT_TRUE(host.PreviewBoxPercents().empty());
}

TEST_F(ProgressTest, PercentOnlyReportsOfAPreviewPassAfter120Milliseconds) {
  Register(401, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    // The reported values are 50, 60, 52 and 60, which tells from the result which calls passed.
    // The last one comes 100 ms after the pass of 52 and is dropped too.
    for (int step : {0, 100, 21, 100}) {
      gNow.fetch_add(step);
      PreviewProgressOnly(50 + step / 10);
    }
  });
  host.AdvancePreviewGeneration();
  RunOnWorker(401, SolidImage(2, 2, 0xFF000000), true, host.PreviewGeneration());
  // 0 passes (old stamp), +100 does not, +21 (121 since the last pass) does.
  EXPECT_EQ(host.PreviewLabelPercents(), (std::vector<int>{50, 52}));
}

TEST_F(ProgressTest, CancelRaisesThroughTheWorkerTeamAndIsSwallowed) {
  std::atomic<bool> started{false};
  std::atomic<int> itemsAfterCancel{0};
  // The routine first signals that it runs, then waits for the flag, so the cancellation is
  // certain to be set before the team starts. Each item then throws in CheckCancellation() before
  // it can count itself, and Run raises that again here, which skips the ADD_FAILURE.
  Register(401, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    started.store(true);
    while (!host.GetCancel()) std::this_thread::yield();
    TOPTeam team(0);
    team.Run(16, [&](int) {
      CheckCancellation();
      itemsAfterCancel.fetch_add(1);
    });
    ADD_FAILURE() << "the routine went on after the cancellation";
  });
  auto run = RunOnWorker(401, SolidImage(4, 4, 0xFF808080), false, 0, [&] {
    WaitUntil([&] { return started.load(); });
    host.SetCancel(true);
  });
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Cancelled);
  EXPECT_EQ(itemsAfterCancel.load(), 0);
  EXPECT_TRUE(host.Failures().empty());
  ASSERT_FALSE(host.ProgressBarValues().empty());
  // A cancelled full run ends with 101 on the bar, a value outside the percent range, and records
  // no failure.
  EXPECT_EQ(host.ProgressBarValues().back(), 101);
}

TEST_F(ProgressTest, CancelledPreviewPictureDoesNotHideTheBar) {
  Register(401, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    SafeUpdatePreview(&dst, 10);
  });
  // The flag is set before the worker starts, so the routine's picture is its first contact with
  // the cancellation. No value may reach the bar here, not even the closing 101 of the test above.
  host.SetCancel(true);
  auto run = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), false, 0);
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Cancelled);
  EXPECT_TRUE(host.ProgressBarValues().empty());
}

TEST_F(ProgressTest, PauseHoldsTheWorkerUntilResumed) {
  std::atomic<int> checks{0};
  Register(401, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    CheckCancellation();
    checks.fetch_add(1);
  });
  SetEffectPause(true);
  // The main thread is never held.
  WaitWhilePaused();
  EXPECT_FALSE(IsEffectCancelled());
  auto run = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), false, 0, [&] {
    // A waiter count of one proves that the worker is inside CheckCancellation(), so reading
    // checks as 0 is no race. Clearing the pause is what lets the run end.
    WaitUntil([] { return EffectPauseWaiters() == 1; });
    EXPECT_EQ(checks.load(), 0);
    SetEffectPause(false);
  });
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Done);
  EXPECT_EQ(checks.load(), 1);
}

TEST_F(ProgressTest, PauseHoldsTheWorkerTeamThroughItsHook) {
  // The items never call CheckCancellation(), so the pause can reach them only through the hook
  // the team calls while claiming.
  StartEffectRunner();
  std::atomic<int> items{0};
  Register(401, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    TOPTeam team(0);
    if (team.Size() == 1) return;  // one processor: the team runs inline
    team.Run(32, [&](int) { items.fetch_add(1); });
  });
  SetEffectPause(true);
  auto run = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), false, 0, [&] {
    // How many of the team's threads have arrived at the hook by now is open, hence at least one
    // and not an exact count.
    WaitUntil([] { return EffectPauseWaiters() >= 1; });
    EXPECT_EQ(items.load(), 0);
    SetEffectPause(false);
  });
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Done);
  // The hook is global and outlives the fixture's run, so a team in a later test would still call
  // it.
  OPPauseHook.store(nullptr);
}

TEST_F(ProgressTest, CancelReleasesAPausedWorker) {
  Register(401, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    CheckCancellation();
  });
  SetEffectPause(true);
  auto run = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), false, 0, [&] {
    WaitUntil([] { return EffectPauseWaiters() == 1; });
    host.SetCancel(true);
  });
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Cancelled);
  // Cancelling lets the waiter go without lifting the pause; the two flags are independent.
  EXPECT_TRUE(EffectPaused());
}

TEST_F(ProgressTest, StalePreviewStopsAtItsNextCheckAndItsPictureIsNotShown) {
  std::atomic<bool> queued{false}, superseded{false}, after{false};
  Register(401, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    SafeUpdatePreview(&dst, 0);
    queued.store(true);
    while (!superseded.load()) std::this_thread::yield();
    CheckCancellation();
    after.store(true);
  });
  const int generation = host.AdvancePreviewGeneration();
  // This callback yields without calling Pump(), as WaitUntil would, because pumping could deliver
  // the queued picture too early. The generation must also advance before superseded is set, or
  // the routine's check could still find its own generation current.
  auto run = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), true, generation, [&] {
    // The picture is queued but not handed over before the newer preview starts.
    while (!queued.load()) std::this_thread::yield();
    host.AdvancePreviewGeneration();
    superseded.store(true);
  });
  EXPECT_EQ(run.Outcome.Outcome, TEffectOutcome::Cancelled);
  EXPECT_FALSE(after.load());
  EXPECT_TRUE(host.PreviewBoxPercents().empty());
  // A preview does not touch the bar when it stops.
  EXPECT_TRUE(host.ProgressBarValues().empty());
}

TEST_F(ProgressTest, FailureOfAFullRunIsReportedAndAPreviewsOnlyLogged) {
  Register(401, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    throw plat::EConvertError("bad value");
  });
  // The folders have to exist before InitDebugLog, since the log is read back from their Documents
  // path.
  found_test::TempFolders folders;
  const char* args[] = {"marquevellin", "--debug-log"};
  InitDebugLog(2, args);
  auto full = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), false, 0);
  // With a count of 1 the switch in args is no longer seen, which ends logging before the file is
  // read.
  InitDebugLog(1, args);
  const std::string log = found_test::ReadBytes(folders.Documents / "Marquevellin_debug.log");
  EXPECT_NE(log.find("!! EXCEPTION in EffectWorker effect=401 preview=False generation=0: "
                     "EConvertError: bad value"),
            std::string::npos)
      << log;
  EXPECT_EQ(full.Outcome.Outcome, TEffectOutcome::Failed);
  EXPECT_EQ(full.Outcome.FailureText, "EConvertError: bad value");
  EXPECT_EQ(host.Failures(), (std::vector<std::string>{"EConvertError: bad value"}));

  auto preview = RunOnWorker(401, SolidImage(2, 2, 0xFF000000), true, host.PreviewGeneration());
  EXPECT_EQ(preview.Outcome.Outcome, TEffectOutcome::Failed);
  // The count stays at the one entry from the full run, so the failed preview added none.
  EXPECT_EQ(host.Failures().size(), 1u);
}

TEST_F(ProgressTest, IntermediateResultReplacesTheDisplayedPicture) {
  gfx::Image partial = SolidImage(3, 3, 0xFF112233);
  Register(401, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    QueueIntermediateResult(partial, 40);
  });
  RunOnWorker(401, SolidImage(3, 3, 0xFF000000), false, 0);
  EXPECT_TRUE(host.DisplayedImage() == partial);
  EXPECT_EQ(host.ProgressBarValues(), (std::vector<int>{40}));
  EXPECT_EQ(host.Redraws(), 1);
}

TEST_F(ProgressTest, WithoutAMainWindowNothingIsCancelled) {
  SetEffectHost(nullptr);
  // The thread poses as a preview with an arbitrary generation, yet without a host there is
  // nothing to compare it with. Both values are put back by hand because later tests run on this
  // same thread.
  ThreadIsPreview = true;
  ThreadPreviewGeneration = 12345;
  EXPECT_FALSE(IsEffectCancelled());
  EXPECT_NO_THROW(SafeUpdateProgress(50));
  ThreadIsPreview = false;
  ThreadPreviewGeneration = 0;
}

}  // namespace
}  // namespace runner_test
