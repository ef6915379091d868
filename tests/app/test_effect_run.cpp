/*
 * Tests the effect runner against TMainState alone, with no window and no live timers.
 * ProcessEffect starts a full run or a preview on a worker, and its pictures, progress and end
 * come back through the main-thread queue, which the tests pump themselves. Gate effects hold a
 * worker inside its routine, so that a second run, a cancel or a close request can be placed at an
 * exact moment. The expectations cover the shown picture, the history steps, the displayed effect
 * and the running flags after success, failure and cancelling. The clock is a fake one whose
 * sleeps only move the time forward.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/MainState.h"
#include "core/DebugLog.h"
#include "core/EffectClock.h"
#include "core/EffectProgress.h"
#include "core/EffectRun.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/found_test_support.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Surface.h"

namespace {

// Atomic because worker threads may read the clock or sleep while the test thread does the same.
std::atomic<uint32_t> gNow{500000};
uint32_t FakeTick() { return gNow.load(); }
void FakeSleep(uint32_t ms) { gNow.fetch_add(ms); }

gfx::Image Solid(int w, int h, uint32_t argb) {
  std::vector<uint32_t> px(size_t(w) * h, argb);  // opaque, so premultiplied as is
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Compares all four bytes, alpha included, each within tol: 0x20 against 0x23 passes and 0x20
// against 0x24 does not.
bool Near(uint32_t a, uint32_t b, int tol = 3) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tol) return false;
  return true;
}

// A missing picture gives 0, whose alpha is far from that of the opaque test colours, so Near
// fails instead of the read crashing.
uint32_t Pixel(const gfx::Image& im) { return im ? im.getPMColor(0, 0) : 0; }

constexpr uint32_t kPicture = 0xFF336699, kGreen = 0xFF20C040, kRed = 0xFFC02020,
                   kBlue = 0xFF2040C0, kYellow = 0xFFC0C020, kPurple = 0xFF802080;

// A stand-in effect that fills its destination once the test opens the gate.
struct TGateEffect {
  std::atomic<bool> open{false};
  std::atomic<int> entered{0}, finished{0}, aborted{0};

  // With checkWhileWaiting a cancel ends the routine while the gate is still shut; without it the
  // cancel is noticed only after the gate opens. The optional first step runs before the waiting,
  // inside the try, so an abort thrown there is counted too.
  TEffectRoutine Routine(uint32_t colour, bool checkWhileWaiting,
                         std::function<void()> first = {}) {
    return [this, colour, checkWhileWaiting, first](const gfx::Image&, gfx::Surface& dst, int, int,
                                                    int, int, int, bool) {
      entered.fetch_add(1);
      try {
        if (first) first();
        while (!open.load()) {
          if (checkWhileWaiting) CheckCancellation();
          std::this_thread::yield();
        }
        // Checked once more after the gate, so that a cancelled run cannot paint or count as
        // finished.
        CheckCancellation();
        dst.clear(colour);
        finished.fetch_add(1);
      } catch (const plat::EAbort&) {
        aborted.fetch_add(1);
        // Passed on after counting, because the runner has to learn that the run was aborted.
        throw;
      }
    };
  }
};

TEffectRoutine Fill(uint32_t colour) {
  return [colour](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    dst.clear(colour);
  };
}

class EffectRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEffectClock(&FakeTick, &FakeSleep);
    // Sets the throttle's time 1000 back from the fake clock, so that a report from an earlier
    // test does not hold back the first one here.
    ResetProgressThrottle(gNow.load() - 1000);
    SetEffectPause(false);
    // The displayed effect is process-wide, so each test starts with none.
    SetDisplayedEffect(-1, 0, 0, 0, 0, 0);
    TMainStateOptions options;
    // The preview timer's flag can be switched and read, but the tests call its handler
    // themselves.
    options.LiveTimers = false;
    // Reports 2^40 bytes free, so that the history does not depend on the memory of the machine
    // running the test.
    options.History.AvailableMemory = [] { return uint64_t(1) << 40; };
    options.History.EncodeWorkers = 2;
    state = std::make_unique<TMainState>(std::move(options));
    picture = Solid(32, 24, kPicture);
    state->SetVOdImage(picture);
    state->SetVOdSourceImage(picture);
    // This is the first history step, so a count of 2 in the tests means that one run has added
    // one step.
    state->FHistory->Save(picture, picture);
    state->Image1Width = 16;
    state->Image1Height = 12;
  }

  void TearDown() override {
    for (TGateEffect* g : gates) g->open.store(true);
    WaitIdle();
    // The state goes only after the workers are idle, as they report to it. The real clock comes
    // back after that, when no run can still be using the fake one.
    state.reset();
    for (int code : registered) RegisterEffectRoutine(code, {});
    SetEffectClock(nullptr, nullptr);
    while (plat::PumpMainThread(0) > 0) {
    }
  }

  void Register(int code, TEffectRoutine routine) {
    RegisterEffectRoutine(code, std::move(routine));
    registered.push_back(code);
  }

  // Handles main-thread work until pred holds (a stuck run fails instead of hanging).
  void PumpUntil(const std::function<bool()>& pred) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      plat::PumpMainThread(5);
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
        // Records the failure and returns, so the test continues with its next line.
        ADD_FAILURE() << "timed out";
        return;
      }
    }
  }
  void WaitIdle() {
    // No running worker does not yet mean an empty queue: the last results may still wait there,
    // so it is drained afterwards.
    PumpUntil([] { return RunningEffectWorkers() == 0; });
    while (plat::PumpMainThread(0) > 0) {
    }
  }

  std::unique_ptr<TMainState> state;
  gfx::Image picture;
  std::vector<int> registered;
  std::vector<TGateEffect*> gates;
};

TEST_F(EffectRunTest, PreviewAskedForDuringAFullRunReArmsThePreviewTimer) {
  TGateEffect gate;
  gates.push_back(&gate);
  Register(600, gate.Routine(kGreen, true));
  state->SelectedEffectNumber = 600;
  // Switched on beforehand to show that starting a full run switches the timer off.
  state->SetPreviewTimerEnabled(true);

  ProcessEffect(600, 1, 2, 3, 4, 5, false);
  EXPECT_EQ(state->FCurrentEffectNumber.load(), 600);
  EXPECT_TRUE(EffectRunning.load());
  EXPECT_FALSE(state->PreviewTimerEnabled());
  EXPECT_EQ(DisplayedEffect().Code, 600);
  // Progress 1 shows the bar.
  PumpUntil([&] { return gate.entered.load() == 1 && state->ProgressBarVisible(); });

  const int generation = state->PreviewGeneration();
  // The preview does not start beside the full run. It re-arms the timer instead, and the
  // unchanged generation and the single worker show that nothing else happened.
  ProcessEffect(600, 0, 0, 0, 0, 0, true);
  EXPECT_TRUE(state->PreviewTimerEnabled());
  EXPECT_EQ(state->PreviewGeneration(), generation);
  EXPECT_EQ(RunningEffectWorkers(), 1);

  gate.open.store(true);
  WaitIdle();
  EXPECT_TRUE(Near(Pixel(state->VOdImage()), kGreen));
  EXPECT_EQ(state->FHistory->Count(), 2);
  EXPECT_EQ(state->FHistory->StepAt(1).Effect, 600);
  EXPECT_EQ(state->FHistory->StepAt(1).EffectParams, (TEffectParams{1, 2, 3, 4, 5}));
  EXPECT_EQ(state->FCurrentEffectNumber.load(), -1);
  EXPECT_FALSE(EffectRunning.load());
  EXPECT_FALSE(state->ProgressBarVisible());
  EXPECT_TRUE(state->FImageDirty);

  // When the timer fires after the run, the preview runs.
  state->UpdatePreviewTimerTimer();
  EXPECT_FALSE(state->PreviewTimerEnabled());
  WaitIdle();
  ASSERT_TRUE(state->PreviewBitmap());
  EXPECT_EQ(state->PreviewBitmap().dimensions(), (gfx::ISize{16, 12}));
  EXPECT_TRUE(Near(Pixel(state->PreviewBitmap()), kGreen));
  EXPECT_EQ(state->FHistory->Count(), 2);
}

TEST_F(EffectRunTest, SecondFullRunIsRefusedAndTheFirstEndsUndisturbed) {
  TGateEffect gate;
  gates.push_back(&gate);
  Register(601, gate.Routine(kRed, true));
  ProcessEffect(601, 10, 20, 30, 40, 50, false);
  // Uses other values than the first call, so the displayed effect and the history step below show
  // that the refused call left no trace.
  ProcessEffect(601, 1, 1, 1, 1, 1, false);
  EXPECT_EQ(state->Messages(),
            (std::vector<std::string>{"Please wait for the current effect to finish."}));
  EXPECT_EQ(RunningEffectWorkers(), 1);
  EXPECT_EQ(DisplayedEffect().Code, 601);
  EXPECT_EQ(DisplayedEffect().Values, (std::array<int, 5>{10, 20, 30, 40, 50}));
  // The user closes the window meanwhile: the close waits for the run's end.
  state->FCloseRequested = true;

  gate.open.store(true);
  WaitIdle();
  EXPECT_EQ(gate.finished.load(), 1);
  EXPECT_TRUE(Near(Pixel(state->VOdImage()), kRed));
  EXPECT_EQ(state->FHistory->Count(), 2);
  EXPECT_EQ(state->FHistory->StepAt(1).EffectParams, (TEffectParams{10, 20, 30, 40, 50}));
  EXPECT_EQ(state->CloseCount(), 1);
  EXPECT_FALSE(state->FCloseRequested);

  state->SetVOdImage({});
  ProcessEffect(601, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(state->Messages().back(), "No image loaded");
  EXPECT_EQ(RunningEffectWorkers(), 0);
}

TEST_F(EffectRunTest, FullRunStopsThreeRunningPreviews) {
  // The previews do not check while waiting, so being superseded does not end them and three can
  // be held at once.
  TGateEffect previews;
  gates.push_back(&previews);
  Register(602, previews.Routine(kBlue, false));
  Register(603, Fill(kYellow));
  // Each gets into its routine before the next one starts (which supersedes it).
  for (int k = 1; k <= 3; ++k) {
    ProcessEffect(602, 0, 0, 0, 0, 0, true);
    // Without this wait a new preview could stop the one before it ahead of its routine, and the
    // count would never reach k.
    PumpUntil([&] { return previews.entered.load() == k; });
  }
  EXPECT_EQ(RunningPreviewCount.load(), 3);

  ProcessEffect(603, 0, 0, 0, 0, 0, false);
  // Opened only after the full run has started. All three previews then reach the check behind the
  // gate and abort without painting.
  previews.open.store(true);
  WaitIdle();
  EXPECT_EQ(previews.aborted.load(), 3);
  EXPECT_EQ(previews.finished.load(), 0);
  EXPECT_FALSE(state->PreviewBitmap());
  EXPECT_EQ(RunningPreviewCount.load(), 0);
  EXPECT_TRUE(Near(Pixel(state->VOdImage()), kYellow));
  EXPECT_EQ(state->FHistory->Count(), 2);
}

TEST_F(EffectRunTest, PreviewLeavesTheCancelFlagWhileOtherWorkRuns) {
  Register(603, Fill(kYellow));
  struct Case {
    bool loadPending;
    bool cancelAfter;
  } cases[] = {{true, true}, {false, false}};
  // The flag is read directly after the call: a preview clears an old cancel, unless a load is
  // pending, whose cancel it must leave standing.
  for (const Case& c : cases) {
    state->FLoadPending = c.loadPending;
    state->SetCancel(true);
    ProcessEffect(603, 0, 0, 0, 0, 0, true);
    EXPECT_EQ(state->GetCancel(), c.cancelAfter);
    WaitIdle();
  }
  state->FLoadPending = false;
  // The preview of the second case ran to the end.
  EXPECT_TRUE(Near(Pixel(state->PreviewBitmap()), kYellow));
}

TEST_F(EffectRunTest, FailedRunPutsBackThePictureAndLogs) {
  found_test::TempFolders folders;
  const char* on[] = {"marquevellin", "--debug-log"};
  InitDebugLog(2, on);
  // Gives the failed run something to restore: afterwards 305 and its values must be displayed
  // again, not 604.
  SetDisplayedEffect(305, 9, 8, 7, 6, 5);
  const gfx::Image partial = Solid(32, 24, kPurple);
  Register(604, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    // Queues another picture before failing, so that keeping the old one takes a real step back.
    QueueIntermediateResult(partial, 30);
    throw plat::EConvertError("bad value");
  });
  ProcessEffect(604, 1, 2, 3, 4, 5, false);
  WaitIdle();
  const char* off[] = {"marquevellin"};
  // Logging is a process-wide setting, so it is turned off again before the checks, whatever their
  // outcome.
  InitDebugLog(1, off);

  EXPECT_TRUE(state->VOdImage() == picture);
  EXPECT_EQ(DisplayedEffect().Code, 305);
  EXPECT_EQ(DisplayedEffect().Values, (std::array<int, 5>{9, 8, 7, 6, 5}));
  EXPECT_EQ(
      state->Messages(),
      (std::vector<std::string>{"The effect could not be completed.\n(EConvertError: bad value)"}));
  EXPECT_EQ(state->FHistory->Count(), 1);
  EXPECT_EQ(state->FCurrentEffectNumber.load(), -1);
  EXPECT_FALSE(EffectRunning.load());
  EXPECT_FALSE(state->ProgressBarVisible());
  const std::string log = found_test::ReadBytes(folders.Documents / "Marquevellin_debug.log");
  EXPECT_NE(log.find("!! EXCEPTION in EffectWorker effect=604 preview=False generation=0: "
                     "EConvertError: bad value"),
            std::string::npos)
      << log;

  // A failed preview is only logged.
  Register(605, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    throw plat::EConvertError("bad preview");
  });
  ProcessEffect(605, 0, 0, 0, 0, 0, true);
  WaitIdle();
  // Still the one message from the full run.
  EXPECT_EQ(state->Messages().size(), 1u);
  EXPECT_TRUE(state->VOdImage() == picture);
}

TEST_F(EffectRunTest, CancelledRunKeepsItsLastIntermediatePictureAsAnUndoStep) {
  TGateEffect gate;
  gates.push_back(&gate);
  const gfx::Image partial = Solid(32, 24, kPurple);
  Register(606, gate.Routine(kGreen, true, [&] { QueueIntermediateResult(partial, 50); }));
  ProcessEffect(606, 0, 0, 0, 0, 0, false);
  // Cancels only once the intermediate picture is on show; an earlier cancel would leave nothing
  // to keep.
  PumpUntil([&] { return state->VOdImage() == partial; });
  state->SetCancel(true);
  WaitIdle();

  EXPECT_EQ(gate.aborted.load(), 1);
  EXPECT_TRUE(state->VOdImage() == partial);
  EXPECT_EQ(state->FCurrentEffectNumber.load(), -1);
  EXPECT_FALSE(state->ProgressBarVisible());
  EXPECT_FALSE(EffectRunning.load());
  ASSERT_EQ(state->FHistory->Count(), 2);
  // The history has encode workers, so pending work is finished before the steps are read back.
  // The pictures from Undo and Redo are compared with Near, not for equality.
  state->FHistory->Flush();
  gfx::Image d, s;
  ASSERT_TRUE(state->FHistory->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(d), kPicture));
  ASSERT_TRUE(state->FHistory->Redo(d, s));
  EXPECT_TRUE(Near(Pixel(d), kPurple));
}

TEST_F(EffectRunTest, CancelPendingEffectStopsARunBeforeItsRoutine) {
  std::atomic<int> calls{0};
  Register(302, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    calls.fetch_add(1);
    dst.clear(kYellow);
  });
  // The worker waits for its first hand-over until the main thread handles work.
  ProcessEffect(302, 0, 0, 0, 0, 0, false);
  // Comes before anything is pumped, while the worker is still held at its first hand-over, so the
  // routine can never have started.
  CancelPendingEffect();
  WaitIdle();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(state->VOdImage() == picture);
  // The run still goes through its normal end: a step is added although the picture is unchanged.
  EXPECT_EQ(state->FHistory->Count(), 2);
  EXPECT_EQ(state->FCurrentEffectNumber.load(), -1);
  EXPECT_FALSE(EffectRunning.load());

  // A later run clears the flag before its worker starts.
  ProcessEffect(302, 0, 0, 0, 0, 0, false);
  EXPECT_FALSE(EffectCancelPending());
  WaitIdle();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(Near(Pixel(state->VOdImage()), kYellow));

  // A worker already past its check runs its routine to the end.
  TGateEffect gate;
  gates.push_back(&gate);
  Register(607, gate.Routine(kGreen, true));
  ProcessEffect(607, 0, 0, 0, 0, 0, false);
  PumpUntil([&] { return gate.entered.load() == 1; });
  // This flag is separate from the cancel that CheckCancellation reads. The gate routine checks
  // while it waits and still finishes.
  CancelPendingEffect();
  gate.open.store(true);
  WaitIdle();
  EXPECT_EQ(gate.finished.load(), 1);
  EXPECT_TRUE(Near(Pixel(state->VOdImage()), kGreen));
}

TEST_F(EffectRunTest, FullRunOf204FollowsWithAFreshPreview) {
  Register(204, Fill(kGreen));
  Register(603, Fill(kYellow));
  struct Case {
    int code, selected;
    bool timer;
  } cases[] = {{204, 204, true}, {204, 300, false}, {603, 204, false}};
  // The timer is armed only when 204 was run and is still the selected effect. With another effect
  // selected, or after running another one, it stays off.
  for (const Case& c : cases) {
    state->SelectedEffectNumber = c.selected;
    ProcessEffect(c.code, 0, 0, 0, 0, 0, false);
    EXPECT_FALSE(state->PreviewTimerEnabled());
    WaitIdle();
    EXPECT_EQ(state->PreviewTimerEnabled(), c.timer) << c.code << " " << c.selected;
    // Switched off by hand, so that the first case cannot make a later one look right.
    state->SetPreviewTimerEnabled(false);
  }
}

TEST_F(EffectRunTest, ProgressBarShowsAndHidesAsTheRunnerReports) {
  struct Case {
    int running;
    bool batch, maskBrush;
    int percent;
    bool bar, pause;
    int runningAfter;
  } cases[] = {
      {600, false, false, 40, true, true, 600},   {600, true, false, 40, true, false, 600},
      {600, false, true, 40, true, false, 600},   {-1, false, false, 40, true, false, -1},
      {600, false, false, 101, false, false, -1}, {600, false, false, -1, false, false, -1},
  };
  // At 40 percent the bar always shows, but the pause button needs a running effect and neither a
  // batch nor an open brush frame. Both 101 and -1 end the run: they hide the bar and put the
  // number back to -1.
  for (const Case& c : cases) {
    state->FCurrentEffectNumber.store(c.running);
    state->FBatchRunning = c.batch;
    state->FManualBrushFrameOpen = c.maskBrush;
    state->UpdateProgressBar(c.percent);
    EXPECT_EQ(state->ProgressBarVisible(), c.bar) << c.percent;
    EXPECT_EQ(state->PauseButtonVisible(), c.pause) << c.percent;
    EXPECT_EQ(state->FCurrentEffectNumber.load(), c.runningAfter) << c.percent;
  }
  state->FBatchRunning = false;
  state->FManualBrushFrameOpen = false;
  state->FCurrentEffectNumber.store(-1);

  // Off the main thread the report is queued.
  std::thread([&] { state->UpdateProgressBar(70); }).join();
  // The thread has already been joined, so the report was made, but the bar may change only when
  // the main thread handles it.
  EXPECT_FALSE(state->ProgressBarVisible());
  while (plat::PumpMainThread(0) > 0) {
  }
  EXPECT_TRUE(state->ProgressBarVisible());
  EXPECT_EQ(state->ProgressBarValue(), 70);
}

TEST_F(EffectRunTest, PreviewRendersTheWindowInsideThePicture) {
  // The rect is the box divided by the zoom, moved to fit the picture. At zoom 2 a 16 x 12 box
  // covers 8 x 6 pixels, so a start of x = 30 moves back to 32 - 8 = 24. At zoom 1000 the width 16
  // / 1000 rounds to 0 and the box's own size is used.
  struct Case {
    int picW, picH;
    double boxW, boxH, zoom;
    gfx::IPoint start;
    int code;
    // rect is in picture coordinates. crop is the part of the result to show when the effect was
    // given a larger area, and stays empty otherwise.
    gfx::IRect rect, crop;
    gfx::IPoint startAfter;
  } cases[] = {
      // The window's corner moves back inside the picture.
      {32, 24, 16, 12, 1.0, {20, 20}, 600, {16, 12, 32, 24}, {}, {16, 12}},
      {32, 24, 16, 12, 2.0, {30, 0}, 600, {24, 0, 32, 6}, {}, {24, 0}},
      // A box larger than the zoomed picture takes the whole picture.
      {32, 24, 100, 80, 1.0, {0, 0}, 600, {0, 0, 32, 24}, {}, {0, 0}},
      // A window that rounds to nothing falls back to the box's size.
      {32, 24, 16, 12, 1000.0, {0, 0}, 600, {0, 0, 16, 12}, {}, {0, 0}},
      // 505 at the top-left corner grows only to the right and downwards.
      {32, 24, 16, 12, 1.0, {0, 0}, 505, {0, 0, 32, 24}, {0, 0, 16, 12}, {0, 0}},
      // 510: m = [(420 / 1 - 100) / 2] = 160, clamped to 100.
      {1536, 1024, 100, 80, 1.0, {0, 0}, 510, {0, 0, 200, 180}, {0, 0, 100, 80}, {0, 0}},
  };
  for (const Case& c : cases) {
    gfx::IRect seenRect, seenCrop;
    gfx::ISize seenSize;
    // Inside the window's first 16 x 12 pixels green, elsewhere red.
    Register(c.code, [&](const gfx::Image& src, gfx::Surface& dst, int, int, int, int, int, bool) {
      // These belong to the worker's thread, so they can be read only inside the routine. The test
      // compares the copies after WaitIdle.
      seenRect = ThreadPreviewRect;
      seenCrop = ThreadResultCrop;
      seenSize = src.dimensions();
      // The routine sees only the cut-out, so seenRect is added to get back to picture coordinates
      // before a pixel is placed inside or outside the window.
      for (int y = 0; y < dst.height(); ++y)
        for (int x = 0; x < dst.width(); ++x)
          dst.row32(y)[x] =
              x + seenRect.left < c.rect.left + 16 && y + seenRect.top < c.rect.top + 12 ? kGreen
                                                                                         : kRed;
    });
    const gfx::Image pic = Solid(c.picW, c.picH, kPicture);
    state->SetVOdImage(pic);
    state->SetVOdSourceImage(pic);
    state->Image1Width = c.boxW;
    state->Image1Height = c.boxH;
    state->FPreviewZoomFactor = float(c.zoom);
    state->PreviewStartX = c.start.x;
    state->PreviewStartY = c.start.y;
    ProcessEffect(c.code, 0, 0, 0, 0, 0, true);
    WaitIdle();
    EXPECT_EQ(seenRect, c.rect) << c.code << " " << c.zoom;
    EXPECT_EQ(seenCrop, c.crop) << c.code;
    EXPECT_EQ(seenSize, c.rect.size()) << c.code;
    EXPECT_EQ(state->PreviewStart(), c.startAfter) << c.code;
    const gfx::Image shown = state->PreviewBitmap();
    ASSERT_TRUE(shown);
    // The preview has the box's size whatever was rendered: the 8 x 6 cut-out at zoom 2 still
    // gives 16 x 12.
    EXPECT_EQ(shown.dimensions(), (gfx::ISize{int(c.boxW), int(c.boxH)}));
    if (c.code == 505) {
      // Exactly the window is shown.
      EXPECT_TRUE(Near(shown.getPMColor(0, 0), kGreen));
      // The last pixel of the box. Had the 32 x 24 area been scaled down instead of cropped, this
      // corner would come from its red part.
      EXPECT_TRUE(Near(shown.getPMColor(15, 11), kGreen));
    }
  }
}

}  // namespace
