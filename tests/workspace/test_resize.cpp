/*
 * Tests resizing from the arithmetic up to the complete tool. TResizeSizes keeps width, height and
 * percentages in step, TResizeFrame shows them in number boxes with a method list and a progress
 * bar, ResizePicture computes the pixels, and TResizeTool applies it to both pictures of the host.
 * In the tool tests the Host owns the frame and deletes it in CloseOverlay, so a frame pointer is
 * valid only until the close. A resize ends through the event loop, so the tests pump events
 * before they check the pictures.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "workspace/Resize.h"
#include "workspace/ResizePicture.h"
#include "workspace/ResizeTool.h"
#include "workspace/UndoCommands.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

// Each case starts at 100 percent, changes one box and lists what all four must hold afterwards.
TEST(ResizeSizes, LockedAndFreeBoxesFollowEachOther) {
  struct Case {
    const char* name;
    int startW, startH;
    bool lock;
    TResizeBox box;
    // In pixels or in percent, depending on box.
    double value;
    // Sizes stop at 20000. Height 6000 of 4000 x 1000 asks for a width of 24000, which is cut to
    // 20000, and the height falls back to 20000 / 4 = 5000. Width 8000 of 1000 x 4000 meets the
    // limit through the height: 32000 becomes 20000, which leaves a width of 5000.
    int w, h, wp, hp;
  } cases[] = {
      {"half by width percent", 4000, 3000, true, TResizeBox::WidthPercent, 50, 2000, 1500, 50, 50},
      // The changed box keeps its value unless the width had to be clamped.
      {"height clamps the width", 4000, 1000, true, TResizeBox::Height, 6000, 20000, 5000, 500,
       500},
      {"height limit bounds the width", 1000, 4000, true, TResizeBox::Width, 8000, 5000, 20000, 500,
       500},
      {"height percent", 400, 300, true, TResizeBox::HeightPercent, 200, 800, 600, 200, 200},
      {"height box", 400, 300, true, TResizeBox::Height, 150, 200, 150, 50, 50},
      {"rounding to whole numbers", 333, 100, true, TResizeBox::WidthPercent, 50, 166, 50, 50, 50},
      {"percent above the box's range", 100, 100, true, TResizeBox::Width, 5000, 5000, 5000, 1000,
       1000},
      {"free width", 400, 300, false, TResizeBox::Width, 200, 200, 300, 50, 100},
      {"free height leaves the width", 400, 300, false, TResizeBox::Height, 600, 400, 600, 100,
       200},
      {"free width percent", 400, 300, false, TResizeBox::WidthPercent, 25, 100, 300, 25, 100},
      {"free height percent", 400, 300, false, TResizeBox::HeightPercent, 10, 400, 30, 100, 10},
      {"other control", 400, 300, true, TResizeBox::Other, 10, 400, 300, 100, 100},
  };
  // Percentages stop at 1000 without pulling the size back: 5000 px from 100 stays 5000. In the
  // rounding case 50 percent of 333 is 166.5 and gives 166.
  for (const Case& c : cases) {
    TResizeSizes s;
    s.SetInitialSize(c.startW, c.startH);
    s.Lock = c.lock;
    // The box that was typed in holds its value already.
    if (c.box == TResizeBox::Width) s.Width = TResizeSizes::SizeBoxValue(c.value);
    if (c.box == TResizeBox::Height) s.Height = TResizeSizes::SizeBoxValue(c.value);
    if (c.box == TResizeBox::WidthPercent) s.WidthPct = TResizeSizes::PercentBoxValue(c.value);
    if (c.box == TResizeBox::HeightPercent) s.HeightPct = TResizeSizes::PercentBoxValue(c.value);
    s.Sync(c.box, c.value);
    EXPECT_EQ(s.Width, c.w) << c.name;
    EXPECT_EQ(s.Height, c.h) << c.name;
    EXPECT_EQ(s.WidthPct, c.wp) << c.name;
    EXPECT_EQ(s.HeightPct, c.hp) << c.name;
  }
  // A height of 0 has no usable ratio, so Aspect falls back to 1.
  TResizeSizes flat;
  flat.SetInitialSize(10, 0);
  EXPECT_EQ(flat.Aspect, 1.0f);
}

// NumberBox1 and NumberBox2 hold width and height, NumberBox3 and NumberBox4 their percentages.
// Typed text waits for the timer, while setValue and the lock box take effect at once.
TEST(ResizeFrame, TypingTakesEffectAfterTheEditTimerAndOkConfirms) {
  TResizeFrame frame;
  frame.SetInitialSize(4000, 3000);
  EXPECT_EQ(frame.NumberBox1->value(), 4000);
  EXPECT_EQ(frame.NumberBox4->value(), 100);
  EXPECT_FALSE(frame.FTimer->isActive());
  // Typed, not committed: the release arms the 120 ms timer, its tick syncs.
  frame.NumberBox3->findChild<QLineEdit*>()->setText(QStringLiteral("50"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
  // sendEvent delivers the key release within the call, so the timer can be checked right after
  // it.
  QApplication::sendEvent(frame.NumberBox3, &release);
  EXPECT_TRUE(frame.FTimer->isActive());
  EXPECT_EQ(frame.FTimer->interval(), 120);
  EXPECT_EQ(frame.NumberBox1->value(), 4000);
  // Calling the tick directly saves the wait: 50 percent of 4000 x 3000 is 2000 x 1500.
  frame.EditTimerTick();
  EXPECT_EQ(frame.NumberBox1->value(), 2000);
  EXPECT_EQ(frame.NumberBox2->value(), 1500);
  EXPECT_EQ(frame.NumberBox4->value(), 50);
  // Unlocked, the height goes alone; locking again makes it follow the width.
  frame.chkLockAspectRatio->setChecked(false);
  frame.NumberBox2->setValue(900);
  EXPECT_EQ(frame.NumberBox1->value(), 2000);
  // Percentages refer to the size the frame was given, not to the current one: 900 of 3000 is 30.
  EXPECT_EQ(frame.NumberBox4->value(), 30);
  // The width wins when the lock is set again: 2000 * 3000 / 4000 = 1500 replaces the 900.
  frame.chkLockAspectRatio->setChecked(true);
  EXPECT_EQ(frame.NumberBox2->value(), 1500);

  // Starting at -1 makes a callback that did not run visible.
  int confirmedW = -1, confirmedH = -1, cancels = 0;
  frame.OnConfirm = [&](QObject*, int w, int h) {
    confirmedW = w;
    confirmedH = h;
  };
  frame.OnCancel = [&] { ++cancels; };
  frame.MethodCombo->setCurrentIndex(0);
  EXPECT_TRUE(frame.DialogKey(Qt::Key_Return, Qt::NoModifier));
  EXPECT_EQ(confirmedW, 2000);
  EXPECT_EQ(confirmedH, 1500);
  // Confirming stores the method under the key from which a new frame takes its first choice.
  EXPECT_EQ(GetSetting("upscalemethod", ""), "smooth");
  EXPECT_TRUE(frame.DialogKey(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(frame.DialogKey(Qt::Key_A, Qt::NoModifier));
}

TEST(ResizeFrame, MethodListAndBusyState) {
  SetSetting("upscalemethod", "ai");
  bool ready = false;
  int offers = 0;
  // Both hooks are reached by reference and shared beyond this test. The lambdas use its local
  // variables, so the hooks have to be emptied before it ends.
  UpscalerAddOnReady() = [&] { return ready; };
  OfferUpscalerAddOn() = [&] { ++offers; };
  {
    TResizeFrame frame;
    // "Best (slow)" without the add-on: Sharp, and choosing it offers the add-on.
    EXPECT_EQ(frame.MethodCombo->count(), 3);
    EXPECT_EQ(frame.Method(), TUpscaleMethod::umSharp);
    frame.MethodCombo->setCurrentIndex(2);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the test emits
    // it itself.
    emit frame.MethodCombo->activated(2);
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(frame.Method(), TUpscaleMethod::umSharp);
    // Installed from the offer: it stays.
    OfferUpscalerAddOn() = [&] { ready = true; };
    // The offer now sets ready while it runs, so readiness has to be asked again after the offer,
    // or the choice would fall back to Sharp.
    frame.MethodCombo->setCurrentIndex(2);
    emit frame.MethodCombo->activated(2);
    EXPECT_EQ(frame.Method(), TUpscaleMethod::umAI);
  }
  {
    // The stored method is still ai, and with the add-on ready a new frame starts with it.
    TResizeFrame frame;
    EXPECT_EQ(frame.Method(), TUpscaleMethod::umAI);
  }
  UpscalerAddOnReady() = {};
  OfferUpscalerAddOn() = {};
  SetSetting("upscalemethod", "smooth");
  TResizeFrame frame;
  EXPECT_EQ(frame.Method(), TUpscaleMethod::umSmooth);
  int stops = 0, confirms = 0, cancels = 0;
  frame.OnStop = [&] { ++stops; };
  frame.OnConfirm = [&](QObject*, int, int) { ++confirms; };
  frame.OnCancel = [&] { ++cancels; };
  // 140 is cut to 100. The full bar is 252 px wide, so 25 percent is 63 px.
  frame.ShowProgress(140);
  EXPECT_TRUE(frame.Busy());
  EXPECT_EQ(frame.ProgressText->text(), QStringLiteral("Resizing: 100%"));
  EXPECT_EQ(frame.ProgressFill->width(), 252);
  frame.ShowProgress(25);
  EXPECT_EQ(frame.ProgressFill->width(), 63);
  EXPECT_FALSE(frame.NumberBox1->isEnabled());
  // Busy: keys are swallowed, OK is ignored, Escape is one stop request.
  EXPECT_TRUE(frame.DialogKey(Qt::Key_Return, Qt::NoModifier));
  frame.OKButtonClick();
  // Escape makes the one stop request; the Cancel click after it adds none, and neither counts as
  // a cancel while the frame is busy.
  EXPECT_TRUE(frame.DialogKey(Qt::Key_Escape, Qt::NoModifier));
  frame.CancelButtonClick();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(cancels, 0);
}

// Every pixel of a picture.
std::vector<uint32_t> Pixels(const gfx::Image& img) {
  // Goes row by row from the top left. getPMColor gives premultiplied colour, which equals the
  // plain value in the opaque pictures used here.
  std::vector<uint32_t> px;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) px.push_back(img.getPMColor(x, y));
  return px;
}

TEST(ResizePicture, ResultPixelsOfSmallPictures) {
  // Both methods must pass the same checks. The progress and stop functions may be empty.
  for (TUpscaleMethod m : {TUpscaleMethod::umSmooth, TUpscaleMethod::umSharp}) {
    // A plain colour stays that colour.
    const gfx::Image solid = ResizePicture(Solid(3, 2, 0xFF4080C0), 7, 5, m, {}, {});
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid.dimensions(), gfx::ISize({7, 5}));
    for (uint32_t p : Pixels(solid)) EXPECT_EQ(p, 0xFF4080C0u);
    // Black to white grows from left to right without leaving the range.
    const uint32_t bw[2] = {0xFF000000, 0xFFFFFFFF};
    const gfx::Image edge = ResizePicture(gfx::Image::MakeCopyBGRA(2, 1, bw, 8), 8, 1, m, {}, {});
    const std::vector<uint32_t> e = Pixels(edge);
    EXPECT_LT(e.front() & 0xFF, 0x20u);
    EXPECT_GT(e.back() & 0xFF, 0xE0u);
    // A sharpening filter can overshoot at an edge; a value that left the range and wrapped in its
    // byte would show here as a step down.
    for (size_t i = 1; i < e.size(); ++i) EXPECT_GE(e[i] & 0xFF, e[i - 1] & 0xFF);
  }
  // A fine checkerboard reduced to a quarter becomes grey, not black or white.
  std::vector<uint32_t> check(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) check[size_t(y) * 16 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  // Taking every fourth pixel would meet squares of one colour only. Averaging black and white
  // gives 127.5, hence 128 with a little slack.
  const gfx::Image small = ResizePicture(gfx::Image::MakeCopyBGRA(16, 16, check.data(), 64), 4, 4,
                                         TUpscaleMethod::umSharp, {}, {});
  for (uint32_t p : Pixels(small)) {
    EXPECT_NEAR(int(p & 0xFF), 128, 3);
    EXPECT_EQ(p >> 24, 0xFFu);
  }
  // Progress runs to 100; a stop gives nothing; bad sizes give nothing.
  std::vector<int> seen;
  ResizePicture(Solid(10, 10, 0xFF000000), 20, 200, TUpscaleMethod::umSmooth,
                [&](int p) { seen.push_back(p); }, {});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // A stop that is true from the start gives an empty picture, which tests as false, and so does a
  // width of 0 below.
  EXPECT_FALSE(ResizePicture(Solid(10, 10, 0xFF000000), 20, 20, TUpscaleMethod::umSmooth, {},
                             [] { return true; }));
  EXPECT_FALSE(ResizePicture(Solid(10, 10, 0xFF000000), 0, 20, TUpscaleMethod::umSmooth, {}, {}));
}

// Stands in for the window that shows tool frames: ShowToolFrame takes ownership, and CloseOverlay
// destroys the frame. closes also counts calls made while no frame shows, which the direct
// DoResizeImage calls rely on.
class Host : public FakeHost {
 public:
  bool OverlayShowing() const override { return frame != nullptr; }
  void ShowToolFrame(QWidget* f) override { frame.reset(f); }
  void CloseOverlay() override {
    ++closes;
    frame.reset();
  }
  std::unique_ptr<QWidget> frame;
  int closes = 0;
};

class ResizeToolTest : public ::testing::Test {
 protected:
  void Load(const gfx::Image& result, const gfx::Image& source) {
    host.result = result;
    host.source = source;
    host.history->Save(result, source);
  }
  // The cast is not checked; it holds because the resize tool is the only one here that shows a
  // frame. Gives null while none shows.
  TResizeFrame* Frame() { return static_cast<TResizeFrame*>(host.frame.get()); }
  // closes is not set back, so this fits the first close in a test; later ones compare the count
  // themselves.
  bool WaitClosed(TResizeTool& tool) {
    return host.PumpUntil([&] { return !tool.Running() && host.closes > 0; });
  }
  Host host;
};

// The aspect lock is on from the start, so a width of 20 takes 40 x 30 to 20 x 15.
TEST_F(ResizeToolTest, ResizesBothPicturesWithOneUndoStep) {
  const gfx::Image source = Solid(40, 30, 0xFFFF0000);
  const gfx::Image result = Solid(40, 30, 0xFF0000FF);
  Load(result, source);
  TResizeTool tool(host);
  tool.ShowResizeFrame();
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Frame()->NumberBox1->value(), 40);
  // A second opening while the frame shows does nothing.
  TResizeFrame* first = Frame();
  tool.ShowResizeFrame();
  EXPECT_EQ(Frame(), first);
  Frame()->NumberBox1->setValue(20);
  Frame()->OKButtonClick();
  // OK does not close the frame; it stays open and busy until the resize has ended.
  EXPECT_TRUE(Frame()->Busy());
  EXPECT_TRUE(host.busy);
  ASSERT_TRUE(WaitClosed(tool));
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(host.source.dimensions(), gfx::ISize({20, 15}));
  EXPECT_EQ(host.result.dimensions(), gfx::ISize({20, 15}));
  EXPECT_EQ(host.result.getPMColor(10, 7), 0xFF0000FFu);
  EXPECT_EQ(host.source.getPMColor(10, 7), 0xFFFF0000u);
  // One step from Load and one for both pictures together, so that a single undo brings back the
  // pair.
  EXPECT_EQ(host.history->Count(), 2);
  EXPECT_EQ(host.sourceChanges, 1);

  TUndoCommands undo(host, false);
  undo.SpeedButton5Click();
  // Undo may still be loading when the click returns, so the sizes are read only once nothing is
  // pending.
  ASSERT_TRUE(host.PumpUntil([&] { return !host.loadPending && host.workers == 0; }));
  EXPECT_EQ(host.result.dimensions(), gfx::ISize({40, 30}));
  // The history may hand back its JPEG copies.
  EXPECT_GT(host.result.getPMColor(39, 29) & 0xFF, 0xF0u);
  EXPECT_GT((host.source.getPMColor(39, 29) >> 16) & 0xFF, 0xF0u);
}

// A height of 0 closes the overlay but changes no picture and saves no step; the count of 2 is
// Load and the second call. Result and source, being one picture before, must be one afterwards.
TEST_F(ResizeToolTest, OnePictureStaysOnePictureAndZeroClosesWithoutChange) {
  const gfx::Image both = Solid(10, 10, 0xFF00FF00);
  Load(both, both);
  TResizeTool tool(host);
  tool.DoResizeImage(nullptr, 30, 0);
  ASSERT_TRUE(host.PumpUntil([&] { return host.closes == 1; }));
  EXPECT_TRUE(host.result == both);
  tool.DoResizeImage(nullptr, 30, 20);
  ASSERT_TRUE(host.PumpUntil([&] { return !tool.Running() && host.closes == 2; }));
  EXPECT_EQ(host.result.dimensions(), gfx::ISize({30, 20}));
  EXPECT_TRUE(host.result == host.source);
  EXPECT_EQ(host.history->Count(), 2);
}

// The stop arrives when the first picture is already done. That one must be dropped too, as
// applying it alone would leave result and source out of step.
TEST_F(ResizeToolTest, StopDuringTheSecondPassDiscardsBoth) {
  Load(Solid(10, 10, 0xFF0000FF), Solid(10, 10, 0xFFFF0000));
  // Atomic because the pass runs on another thread while the test reads it. Declared before the
  // tool, it also outlives it.
  std::atomic<int> passes{0};
  TResizeFrame* frame = nullptr;
  // The second pass waits until the stop request arrives.
  TResizeTool tool(
      host, [&](const gfx::Image& img, int w, int h, TUpscaleMethod m,
                const std::function<void(int)>& progress, const std::function<bool()>& stop) {
        // Holding the second pass until stop() turns true fixes the timing: the test sees passes
        // reach 2 and only then cancels.
        if (++passes == 2)
          while (!stop()) std::this_thread::yield();
        return ResizePicture(img, w, h, m, progress, stop);
      });
  tool.ShowResizeFrame();
  frame = Frame();
  frame->OKButtonClick();
  ASSERT_TRUE(host.PumpUntil([&] { return passes.load() == 2; }));
  EXPECT_EQ(tool.ResizeFrame(), frame);
  // While the frame is busy, Cancel only asks for a stop, and the disabled button shows that the
  // request was taken.
  frame->CancelButtonClick();
  EXPECT_FALSE(frame->CancelButton->isEnabled());
  ASSERT_TRUE(WaitClosed(tool));
  EXPECT_EQ(host.result.width(), 10);
  EXPECT_EQ(host.source.width(), 10);
  EXPECT_EQ(host.history->Count(), 1);
  // The close has deleted the frame, so the local pointer must not be used from here on; the tool
  // has to have cleared its own.
  EXPECT_EQ(tool.ResizeFrame(), nullptr);
}

// Cancel before OK closes the frame without a history step.
TEST_F(ResizeToolTest, CancelClosesTheFrame) {
  Load(Solid(10, 10, 0xFF0000FF), Solid(10, 10, 0xFFFF0000));
  TResizeTool tool(host);
  tool.ShowResizeFrame();
  Frame()->CancelButtonClick();
  ASSERT_TRUE(host.PumpUntil([&] { return host.closes == 1; }));
  EXPECT_EQ(host.history->Count(), 1);
  // Not while an effect runs, nor without a picture.
  host.effectRunning = true;
  // The earlier frame is gone, so a null Frame() shows that this opening was refused.
  tool.ShowResizeFrame();
  EXPECT_FALSE(Frame());
  host.effectRunning = false;
  host.source = {};
  tool.ShowResizeFrame();
  EXPECT_FALSE(Frame());
}

}  // namespace
