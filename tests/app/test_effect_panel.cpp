#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "core/EffectProgress.h"
#include "core/EffectRun.h"
#include "core/Graphics.h"
#include "core/PendingVectorView.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/ProgressPanel.h"
#include "effects/stylize/LineHalftone.h"
#include "effects/stylize/Mosaic.h"
#include "effects/stylize/ShapeContours.h"
#include "effects/stylize/TruchetChoice.h"
#include "effects/vector/VectorResult.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Surface.h"
#include "shell_test_support.h"

namespace {

constexpr uint32_t kPicture = 0xFF336699, kRed = 0xFFC02020;

gfx::Image Solid(int w, int h, uint32_t argb) {
  std::vector<uint32_t> px(size_t(w) * h, argb);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

class EffectPanelWindow : public ::testing::Test {
 protected:
  // Also called from within a test to build a second window. The initialization handler is called
  // directly, so no timer has to fire first. Effects count as available even where no routine is
  // registered for them.
  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    SetEffectPause(false);
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->InitializationTimerTimer();
    form->FEffectLists->SetAvailability([](int) { return true; });
  }
  // The order matters. The gate opens first, so that a routine still waiting on it can end; then
  // the workers finish and the queue is drained while the window they report to still exists. The
  // routines are cleared because their lambdas refer to locals of the finished test, and the
  // message handler goes last because it points into this fixture.
  void TearDown() override {
    gateOpen = true;
    PumpUntil([] { return RunningEffectWorkers() == 0; });
    // PumpMainThread is called until it reports nothing handled, which also covers work that the
    // handled work has queued.
    while (plat::PumpMainThread(0) > 0) {
    }
    form.reset();
    for (int code : registered) RegisterEffectRoutine(code, {});
    SetMessageHandler(nullptr);
  }
  // Makes the shown picture, the source picture and the first history step the same image, as
  // after opening a file.
  void LoadPicture() {
    picture = Solid(40, 30, kPicture);
    form->SetVOdImage(picture);
    form->SetVOdSourceImage(picture);
    form->FHistory->Save(picture, picture);
  }
  // Remembers the code so that TearDown can put an empty routine in its place. A code registered
  // twice is only cleared twice.
  void Register(int code, TEffectRoutine routine) {
    RegisterEffectRoutine(code, std::move(routine));
    registered.push_back(code);
  }
  // Waits on the main thread while serving its queue, because a plain wait would block the
  // workers' hand-overs. After 20 seconds it records a failure and returns, so the calling test
  // goes on with its next line.
  void PumpUntil(const std::function<bool()>& pred) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      plat::PumpMainThread(5);
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
        ADD_FAILURE() << "timed out";
        return;
      }
    }
  }
  // Gives 0 without a picture, which equals neither of the test colours.
  uint32_t Shown() const { return form->VOdImage() ? form->VOdImage().getPMColor(0, 0) : 0; }

  shell_test::TempFolders folders;
  std::vector<std::string> Messages;
  std::unique_ptr<MainWindow> form;
  gfx::Image picture;
  std::vector<int> registered;
  std::atomic<bool> gateOpen{false};
};

TEST_F(EffectPanelWindow, StartsWithWatercolorOneShown) {
  EXPECT_EQ(form->SelectedEffectNumber, 300);
  // The list index is the hundreds digit of the code less one: 300 is row 0 of list 2, as 100 is
  // row 0 of list 0.
  EXPECT_EQ(form->ListBoxes[2]->currentRow(), 0);
  EXPECT_EQ(form->ParamLabels[0]->text(), "iterations");
  EXPECT_EQ(form->TrackBars[3]->value(), 100);
  EXPECT_EQ(form->ListBoxes[2]->item(6)->text(), "Oil pastel");
  EXPECT_TRUE(form->FAddTextureChecked);
  EXPECT_TRUE(form->FEraseBdChecked);
}

TEST_F(EffectPanelWindow, OpeningACategoryClosesTheOthers) {
  form->Expanders[2]->SetExpanded(true);
  form->Expanders[4]->SetExpanded(true);
  EXPECT_FALSE(form->Expanders[2]->IsExpanded());
  EXPECT_TRUE(form->Expanders[4]->IsExpanded());
  // Selecting by number opens the effect's category too: 203 opens expander 1 and closes expander
  // 4, which was open.
  form->FEffectLists->SelectEffectByNumber(203);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(form->Expanders[n]->IsExpanded(), n == 1) << n;
  EXPECT_EQ(form->SelectedEffectNumber, 203);
  EXPECT_EQ(form->ParamLabels[0]->text(), "dot spacing");
}

TEST_F(EffectPanelWindow, ApplyRunsTheSelectedEffectWithTheSliders) {
  std::atomic<int> seen{-1};
  Register(100, [&](const gfx::Image&, gfx::Surface& dst, int p1, int, int, int, int, bool) {
    seen = p1;
    dst.clear(kRed);
  });
  // There is no picture yet, so this click gives only the message. The size check at the end shows
  // that the real run adds no second one.
  form->FParamPanel->Button1->click();
  EXPECT_EQ(Messages, std::vector<std::string>{"No image loaded"});

  LoadPicture();
  form->FEffectLists->ListBoxItemClick(0, 0);
  ASSERT_EQ(form->SelectedEffectNumber, 100);
  form->TrackBars[0]->setValue(44);
  form->FParamPanel->Button1->click();
  // The number is set by the time the click returns, before any worker result has been handled.
  EXPECT_EQ(form->FCurrentEffectNumber, 100);
  // Both conditions are needed: the number goes back to -1 when the run's end is handled, while
  // the worker thread itself may take a little longer to leave. The loop after it handles what is
  // still queued.
  PumpUntil([&] { return form->FCurrentEffectNumber == -1 && RunningEffectWorkers() == 0; });
  while (plat::PumpMainThread(0) > 0) {
  }
  EXPECT_EQ(seen, 44);
  EXPECT_EQ(Shown(), kRed);
  EXPECT_FALSE(form->FProgressPanel->BarShown());
  EXPECT_FALSE(form->FProgressPanel->PauseShown());
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(EffectPanelWindow, AFailedRunTellsWhy) {
  Register(101, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    throw std::runtime_error("no paper left");
  });
  LoadPicture();
  form->FEffectLists->ListBoxItemClick(0, 1);
  form->FParamPanel->Button1->click();
  PumpUntil([&] { return !Messages.empty(); });
  ASSERT_EQ(Messages.size(), 1u);
  const std::string& m = Messages[0];
  // Only the start and the end of the message are compared, which leaves room for what is printed
  // between the bracket and the exception's text.
  EXPECT_EQ(m.rfind("The effect could not be completed.\n(", 0), 0u) << m;
  EXPECT_NE(m.find("no paper left)"), std::string::npos) << m;
  EXPECT_EQ(Shown(), kPicture);  // the picture shown before the run stays
}

TEST_F(EffectPanelWindow, PauseAndInterruptCancelsAndRestoresThePicture) {
  std::atomic<bool> entered{false};
  Register(100, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    entered = true;
    // The gate stays shut for the whole test, so the exception from CheckCancellation is the only
    // way out of this loop. TearDown opens the gate in case the cancel never arrives.
    while (!gateOpen) {
      CheckCancellation();
      std::this_thread::yield();
    }
    dst.clear(kRed);
  });
  LoadPicture();
  form->FEffectLists->ListBoxItemClick(0, 0);
  form->FParamPanel->Button1->click();
  // Interrupting makes sense only once the worker is inside the routine; a cancel before that
  // would test another path.
  PumpUntil([&] { return entered.load(); });
  // A second click waits for the first run.
  form->FParamPanel->Button1->click();
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), "Please wait for the current effect to finish.");

  // Answers in place of the modal dialog, which would otherwise stop the test.
  form->FProgressPanel->PauseDialog = [] { return TPauseAnswer::Interrupt; };
  form->FProgressPanel->PauseRectClick();
  // The flag is set at once on the main thread, but the run ends only when the worker next checks
  // it, hence the wait below.
  EXPECT_TRUE(form->FCancel);
  PumpUntil([&] { return form->FCurrentEffectNumber == -1 && RunningEffectWorkers() == 0; });
  while (plat::PumpMainThread(0) > 0) {
  }
  EXPECT_EQ(Shown(), kPicture);
  EXPECT_FALSE(form->FProgressPanel->BarShown());
}

TEST_F(EffectPanelWindow, ThePreviewTickStoresTheSlidersAndRendersThePreview) {
  std::atomic<int> previews{0};
  Register(100, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool preview) {
    if (preview) ++previews;
    dst.clear(kRed);
  });
  LoadPicture();
  // The box size decides how large the preview is. The pixel (5, 5) read below lies well inside 20
  // x 15.
  form->Image1Width = 20;
  form->Image1Height = 15;
  form->FEffectLists->ListBoxItemClick(0, 0);
  EXPECT_TRUE(form->PreviewTimerEnabled());
  form->TrackBars[2]->setValue(12);
  // Calling the handler by hand does what the timer would do: it switches the timer off, stores
  // the sliders for the effect and starts the preview.
  form->UpdatePreviewTimerTimer();
  EXPECT_FALSE(form->PreviewTimerEnabled());
  EXPECT_EQ(form->Params(ParameterSlot(100)).Value3, 12);
  PumpUntil([&] { return previews.load() == 1 && RunningEffectWorkers() == 0; });
  while (plat::PumpMainThread(0) > 0) {
  }
  ASSERT_TRUE(form->PreviewBitmap());
  EXPECT_EQ(form->PreviewBitmap().getPMColor(5, 5), kRed);
  EXPECT_EQ(Shown(), kPicture);  // previews leave the picture alone
}

TEST_F(EffectPanelWindow, ClosingTheWindowEndsItsRunsBeforeItGoes) {
  // Runs that end only when cancelled, calling back into the window meanwhile.
  for (bool preview : {true, false}) {
    SCOPED_TRACE(preview);
    // The first round destroyed the window, so the second builds a new one here.
    if (!form) SetUp();
    // The routine holds references to these two, so its worker must be gone before the round ends.
    // The reset of the window below has to see to that.
    std::atomic<bool> entered{false}, cancelled{false};
    Register(100, [&](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
      entered = true;
      try {
        for (;;) {
          // Reports progress to the window while it is closing. A destructor that could not cope
          // with such calls would hang or crash here.
          PreviewProgressOnly(50);
          CheckCancellation();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } catch (const plat::EAbort&) {
        cancelled = true;
        // Passed on after being noted, so that the runner still sees the run as cancelled.
        throw;
      }
    });
    LoadPicture();
    form->Image1Width = 20;
    form->Image1Height = 15;
    form->FEffectLists->ListBoxItemClick(0, 0);
    if (preview)
      form->UpdatePreviewTimerTimer();
    else
      form->FParamPanel->Button1->click();
    PumpUntil([&] { return entered.load(); });
    // Nothing is pumped between this and the count below, so the destructor itself must cancel the
    // run and wait for its worker.
    form.reset();
    EXPECT_EQ(RunningEffectWorkers(), 0);
    EXPECT_TRUE(cancelled);
  }
}

TEST_F(EffectPanelWindow, OnlyPreviewedSettingsBecomeUndoSteps) {
  Register(100, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    dst.clear(kRed);
  });
  form->FEffectLists->ListBoxItemClick(0, 0);
  form->TrackBars[2]->setValue(12);
  form->UpdatePreviewTimerTimer();  // no picture: no preview, no step
  EXPECT_TRUE(form->FParamUndo.FParamHist[ParameterSlot(100)].Entries.empty());
  LoadPicture();
  form->Image1Width = 20;
  form->Image1Height = 15;
  // Three ticks give two steps: 12 and 30 are stored, and the repeated 30 adds nothing.
  for (int v : {12, 30, 30}) {
    form->TrackBars[2]->setValue(v);
    form->UpdatePreviewTimerTimer();
    PumpUntil([&] { return RunningEffectWorkers() == 0; });
  }
  // A reference to the live list, so the size check after the undo sees the current state.
  const auto& list = form->FParamUndo.FParamHist[ParameterSlot(100)];
  ASSERT_EQ(list.Entries.size(), 2u);
  EXPECT_EQ(list.Entries[0].Value3, 12);
  form->SkSvgParamUndoClick();
  EXPECT_EQ(form->TrackBars[2]->value(), 12);
  form->UpdatePreviewTimerTimer();  // the restored setting keeps the redo step
  PumpUntil([&] { return RunningEffectWorkers() == 0; });
  EXPECT_EQ(list.Entries.size(), 2u);
  // Step 1, the setting 30, is still there to redo, although a preview ran after the undo.
  EXPECT_EQ(form->FindParamHistStep(+1), 1);
}

// The mosaic reads the panel's contour switch and colour through the window's source.
TEST_F(EffectPanelWindow, TheContourSwitchReachesTheMosaicRun) {
  std::atomic<bool> on{false};
  std::atomic<uint32_t> colour{0};
  Register(500, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    // Read on the worker thread, inside the run, which is where the real mosaic needs the setting.
    const TShapeContours c = CurrentShapeContours();
    on = c.On;
    colour = c.Color;
    // Paints with the contour colour when the switch is on, so the shown picture proves the
    // setting as well as the two atomics do.
    dst.clear(c.On ? c.Color : kRed);
  });
  LoadPicture();
  form->FEffectLists->SelectEffectByNumber(500);
  ASSERT_EQ(form->SelectedEffectNumber, 500);
  auto apply = [&] {
    form->FParamPanel->Button1->click();
    PumpUntil([&] { return form->FCurrentEffectNumber == -1 && RunningEffectWorkers() == 0; });
    while (plat::PumpMainThread(0) > 0) {
    }
  };
  apply();
  EXPECT_FALSE(on);
  EXPECT_EQ(Shown(), kRed);

  form->FParamPanel->ContourSwitchClick();
  // Written straight into the field, so no colour dialog is needed.
  form->FParamPanel->FContourColor = 0xFF2040C0;
  apply();
  EXPECT_TRUE(on);
  EXPECT_EQ(colour, 0xFF2040C0u);
  EXPECT_EQ(Shown(), 0xFF2040C0u);
}

TEST_F(EffectPanelWindow, TheMosaicDrawsContoursOnlyWhenTheSwitchIsOn) {
  Register(500, SpaceFillingDots);
  // A gradient whose channels stay within a byte: red runs from 40 to 238, green from 60 to 218
  // and blue from 200 down to 101. Pure green outlines stand out against it.
  std::vector<uint32_t> px(100 * 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      px[size_t(y) * 100 + x] =
          0xFF000000u | uint32_t(40 + 2 * x) << 16 | uint32_t(60 + 2 * y) << 8 | uint32_t(200 - x);
  picture = gfx::Image::MakeCopyBGRA(100, 80, px.data(), 400);
  form->SetVOdImage(picture);
  form->SetVOdSourceImage(picture);
  form->FHistory->Save(picture, picture);
  form->FEffectLists->SelectEffectByNumber(500);
  ASSERT_EQ(form->SelectedEffectNumber, 500);
  const int sliders[5] = {0, 20, 80, 35, 25};
  for (int i = 0; i < 5; ++i) form->TrackBars[i]->setValue(sliders[i]);
  form->FParamPanel->FContourColor = 0xFF00FF00;
  // Puts the original picture back before each run, so that no run starts from the output of the
  // one before it.
  auto apply = [&] {
    form->SetVOdImage(picture);
    form->FParamPanel->Button1->click();
    PumpUntil([&] { return form->FCurrentEffectNumber == -1 && RunningEffectWorkers() == 0; });
    while (plat::PumpMainThread(0) > 0) {
    }
    return form->VOdImage();
  };
  // Outline pixels: green well above the picture's, red and blue below it.
  auto outlined = [](const gfx::Image& plain, const gfx::Image& drawn) {
    long n = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const uint32_t p = plain.getPMColor(x, y), q = drawn.getPMColor(x, y);
        // Compares the green and red bytes only. A pixel going from red 150, green 100 to red 0,
        // green 255 counts, as 255 > 120 and 20 < 150. The margin is added on either side and
        // never subtracted, because these values are unsigned and would wrap below zero.
        n += ((q >> 8) & 255) > ((p >> 8) & 255) + 20 && ((q >> 16) & 255) + 20 < ((p >> 16) & 255);
      }
    return n;
  };
  const gfx::Image off = apply();
  // Two runs without contours must not differ in this measure; otherwise the count below would
  // prove nothing about the switch.
  EXPECT_EQ(outlined(off, apply()), 0);
  form->FParamPanel->ContourSwitchClick();
  const gfx::Image on = apply();
  EXPECT_GT(outlined(off, on), 200);
}

// With the vector switch on, the line halftone's shapes become the vector result and
// its picture the vector output; with it off, the next run clears them again.
TEST_F(EffectPanelWindow, TheVectorSwitchMakesTheLineHalftoneAVectorResult) {
  // The hook, the vector module and the pending result are process-wide, so the end of the test
  // resets all three for the tests that follow.
  InstallVectorResultHook();
  Register(506, LineHalftone);
  LoadPicture();
  form->FEffectLists->SelectEffectByNumber(506);
  ASSERT_EQ(form->SelectedEffectNumber, 506);
  auto apply = [&] {
    form->FParamPanel->Button1->click();
    PumpUntil([&] { return form->FCurrentEffectNumber == -1 && RunningEffectWorkers() == 0; });
    while (plat::PumpMainThread(0) > 0) {
    }
    return form->VOdImage();
  };
  form->FParamPanel->FPaletteKnifeVector = true;
  const gfx::Image vec = apply();
  EXPECT_FALSE(CurrentVector().Regions.empty());
  EXPECT_TRUE(IsVectorizeOutput(vec));
  form->FParamPanel->FPaletteKnifeVector = false;
  const gfx::Image raster = apply();
  // The raster run empties the current vector, but the generations list checked below must still
  // hold the earlier result.
  EXPECT_TRUE(CurrentVector().Regions.empty());
  EXPECT_FALSE(IsVectorizeOutput(raster));
  EXPECT_FALSE(VectorModule().VectorGenerations.empty());  // the vector result was kept
  SetVectorResultHook({});
  VectorModule() = TVectorModule{};
  ClearPendingVectorResult();
}

// Right after a full run, the switch swaps the shown picture to the other form without
// running the effect again, with one history step; after a slider moved it does not.
TEST_F(EffectPanelWindow, TheVectorSwitchSwapsAFreshResultBetweenItsForms) {
  InstallVectorResultHook();
  Register(506, LineHalftone);
  LoadPicture();
  form->FEffectLists->SelectEffectByNumber(506);
  form->FParamPanel->FPaletteKnifeVector = false;
  form->FParamPanel->Button1->click();
  PumpUntil([&] { return form->FCurrentEffectNumber == -1 && RunningEffectWorkers() == 0; });
  while (plat::PumpMainThread(0) > 0) {
  }
  const gfx::Image raster = form->VOdImage();
  const int steps = form->FHistory->Count();
  EXPECT_FALSE(IsVectorizeOutput(raster));

  form->FParamPanel->VectorStrokesSwitchClick();
  EXPECT_TRUE(form->FParamPanel->FPaletteKnifeVector);
  EXPECT_FALSE(form->VOdImage() == raster);
  EXPECT_TRUE(IsVectorizeOutput(form->VOdImage()));
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  form->FParamPanel->VectorStrokesSwitchClick();
  // Switching back shows the raster picture kept with the pending result, and this swap adds a
  // history step of its own.
  EXPECT_TRUE(form->VOdImage() == PendingVectorResult().PendingVectorBackdrop);
  EXPECT_EQ(form->FHistory->Count(), steps + 2);

  // Always gives a different value below 100: 40 becomes 47 and 95 becomes 2. The kept result then
  // no longer fits the sliders, so the swap must refuse and leave the picture alone.
  form->TrackBars[0]->setValue((form->TrackBars[0]->value() + 7) % 100);
  const gfx::Image shown = form->VOdImage();
  EXPECT_FALSE(form->SwapPaletteKnifeResult());
  EXPECT_TRUE(form->VOdImage() == shown);
  SetVectorResultHook({});
  VectorModule() = TVectorModule{};
  ClearPendingVectorResult();
}

TEST_F(EffectPanelWindow, TheWindowHooksAreRemovedAtTeardown) {
  form->FParamPanel->ContourSwitchClick();
  EXPECT_TRUE(CurrentShapeContours().On);
  ITruchetChoiceHost* host = TruchetChoiceHost();
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->StoredTruchetValid());
  // The host answers from the window's fields at the time of the call: the same pointer said false
  // a moment ago and now sees the stored tile.
  form->StoredTruchetTile = BuiltInTruchetTiles()[1];
  form->StoredTruchetValid = true;
  EXPECT_TRUE(host->StoredTruchetValid());
  EXPECT_EQ(TruchetTileLine(host->StoredTruchetTile()), TruchetTileLine(BuiltInTruchetTiles()[1]));

  // Both hooks lead into the window. Left in place, they would point to a destroyed object.
  form.reset();
  EXPECT_FALSE(CurrentShapeContours().On);
  EXPECT_EQ(TruchetChoiceHost(), nullptr);
}

// A window closing while a later one is open leaves the later one's hooks in place.
TEST_F(EffectPanelWindow, AnEarlierWindowsTeardownKeepsTheLaterHooks) {
  auto older = std::move(form);
  // Built while the older window still exists, so its hooks replace the older ones.
  form = std::make_unique<MainWindow>();
  form->SetSleep([](int) {});
  older->SetSleep([](int) {});
  ITruchetChoiceHost* host = TruchetChoiceHost();
  form->FParamPanel->ContourSwitchClick();
  // The older window may take back only hooks that are still its own; clearing them blindly would
  // cut off the newer window.
  older.reset();
  EXPECT_EQ(TruchetChoiceHost(), host);
  EXPECT_TRUE(CurrentShapeContours().On);
}

}  // namespace

namespace {

TEST_F(EffectPanelWindow, DuringAScriptRunTheEndLeavesTheTitleBarAlone) {
  form->FCurrentEffectNumber = 100;
  form->UpdateProgressBar(30);
  ASSERT_TRUE(form->FProgressPanel->BarShown());
  form->FScriptRunning = true;
  // 101 reports the end of a run. While a script runs it changes neither the bar nor the effect
  // number, and the same report ends both once the flag is off.
  form->UpdateProgressBar(101);
  EXPECT_TRUE(form->FProgressPanel->BarShown());
  EXPECT_EQ(form->FCurrentEffectNumber, 100);
  form->FScriptRunning = false;
  form->UpdateProgressBar(101);
  EXPECT_FALSE(form->FProgressPanel->BarShown());
  EXPECT_EQ(form->FCurrentEffectNumber, -1);
}

}  // namespace
