/*
 * Blends a result picture with a source picture, first through the plain function
 * BuildCombinedImage and then through the dialog frame that drives it. The function tests use
 * solid colours to check placement, the carried content rectangle and the blend arithmetic. The
 * frame tests run on a fake host whose pictures, history, messages and worker count show the
 * effects. Mode and amount outlive a frame, so the fixture resets them before and after each test.
 * An applied picture is installed asynchronously, so those tests pump the host until it has closed
 * the overlay.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <QTimer>
#include <memory>

#include "core/SharedRaster.h"
#include "workspace/CombineImages.h"
#include "workspace/UndoCommands.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

uint32_t Px(const gfx::Image& img, int x, int y) { return img.getPMColor(x, y); }
// Takes one byte out of a packed ARGB colour: shift 16 is red, 8 green and 0 blue.
// Chan(0xFFC86432, 16) gives 0xC8 = 200.
int Chan(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// With no kept rectangles the two pictures share a centre and the output is their bounding box.
// For 100 x 80 and 140 x 20 that is 140 x 80, with the base at x = (140 - 100) / 2 = 20 and the
// blend at y = (80 - 20) / 2 = 30.
TEST(CombineBuild, ContentCentresMeetAndTheOutputHoldsBoth) {
  struct Case {
    const char* name;
    int bw, bh, lw, lh;
    int outW, outH;
    int baseX, baseY, blendX, blendY;
  } cases[] = {
      {"smaller blend centred", 100, 80, 80, 60, 100, 80, 0, 0, 10, 10},
      {"larger blend enlarges", 100, 80, 120, 100, 120, 100, 10, 10, 0, 0},
      {"wider, lower blend", 100, 80, 140, 20, 140, 80, 20, 0, 0, 30},
  };
  for (const Case& c : cases) {
    const gfx::Image base = Solid(c.bw, c.bh, 0xFFFF0000);
    const gfx::Image blend = Solid(c.lw, c.lh, 0xFF0000FF);
    gfx::IRect content;
    const gfx::Image out =
        BuildCombinedImage(base, blend, 1.0f, gfx::BlendMode::SrcOver, false, false, content);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out.dimensions(), gfx::ISize({c.outW, c.outH})) << c.name;
    // Neither input carries a kept rectangle, so none may be made up for the output.
    EXPECT_TRUE(content.isEmpty()) << c.name;
    // The blend's corners, and the base just outside the blend where it shows.
    EXPECT_EQ(Px(out, c.blendX, c.blendY), 0xFF0000FFu) << c.name;
    EXPECT_EQ(Px(out, c.blendX + c.lw - 1, c.blendY + c.lh - 1), 0xFF0000FFu) << c.name;
    // When the blend starts at column 0, blendX - 1 would lie outside the output, so the neighbour
    // is read only if the base begins further left.
    if (c.blendX > c.baseX) {
      EXPECT_EQ(Px(out, c.blendX - 1, c.blendY), 0xFFFF0000u) << c.name;
    }
    // The base's corner shows red unless the blend starts at or before it on both axes. In the
    // third case the blend starts left of it but 30 rows lower, so the corner stays red.
    EXPECT_EQ(Px(out, c.baseX, c.baseY),
              c.blendX > c.baseX || c.blendY > c.baseY ? 0xFFFF0000u : 0xFF0000FFu)
        << c.name;
  }
  // Where neither picture lies the output is transparent.
  gfx::IRect none;
  const gfx::Image out = BuildCombinedImage(Solid(100, 80, 0xFFFF0000), Solid(140, 20, 0xFF0000FF),
                                            1, gfx::BlendMode::SrcOver, false, false, none);
  // Column 19 is the last one left of the base, which starts at 20. Row 0 is above the blend, so
  // nothing is drawn there, while row 30 of the same column is the blend's first row.
  EXPECT_EQ(Px(out, 19, 0), 0u);
  EXPECT_EQ(Px(out, 19, 30), 0xFF0000FFu);
  gfx::IRect content;
  EXPECT_FALSE(BuildCombinedImage({}, Solid(2, 2, 0xFF000000), 1, gfx::BlendMode::SrcOver, false,
                                  false, content));
}

TEST(CombineBuild, KeptContentRectanglesPlaceTheBlendAndComeOut) {
  const gfx::Image base = Solid(100, 80, 0xFFFF0000);
  // A framed base: its picture lies at (20, 10) .. (60, 50), centre (40, 30).
  KeepContentRect(base, gfx::IRect::MakeXYWH(20, 10, 40, 40));
  const gfx::Image blend = Solid(20, 20, 0xFF0000FF);
  gfx::IRect content;
  const gfx::Image out =
      BuildCombinedImage(base, blend, 1.0f, gfx::BlendMode::SrcOver, false, false, content);
  EXPECT_EQ(out.dimensions(), gfx::ISize({100, 80}));
  // The blend is centred on the kept rectangle's centre (40, 30) and not on the picture's own (50,
  // 40), so its corner is at (40 - 10, 30 - 10) = (30, 20).
  EXPECT_EQ(Px(out, 30, 20), 0xFF0000FFu);
  EXPECT_EQ(Px(out, 29, 20), 0xFFFF0000u);
  EXPECT_EQ(content, gfx::IRect::MakeXYWH(20, 10, 40, 40));
  // A blend that overhangs to the left and top moves the base and its rectangle.
  const gfx::Image wide = Solid(100, 90, 0xFF0000FF);
  const gfx::Image out2 =
      BuildCombinedImage(base, wide, 0.0f, gfx::BlendMode::SrcOver, false, false, content);
  // Around (40, 30) the 100 x 90 blend spans x -10 .. 90 and y -15 .. 75. Joined with the base
  // that makes 110 x 95, and the shift by (10, 15) takes the rectangle from (20, 10) to (30, 25).
  // Amount 0 makes no difference to the size.
  EXPECT_EQ(out2.dimensions(), gfx::ISize({110, 95}));
  EXPECT_EQ(content, gfx::IRect::MakeXYWH(30, 25, 40, 40));
}

TEST(CombineBuild, AmountsAndModes) {
  const gfx::Image base = Solid(4, 4, 0xFFC86432);   // (200, 100, 50)
  const gfx::Image blend = Solid(4, 4, 0xFF0000FF);  // blue, darker by luminance
  gfx::IRect content;
  // Both inputs are solid and equally large, so one pixel stands for the whole output.
  auto build = [&](float a, gfx::BlendMode m, bool lum, bool lighten) {
    return Px(BuildCombinedImage(base, blend, a, m, lum, lighten, content), 1, 1);
  };
  EXPECT_EQ(build(0, gfx::BlendMode::SrcOver, false, false), 0xFFC86432u);
  EXPECT_EQ(build(1, gfx::BlendMode::SrcOver, false, false), 0xFF0000FFu);
  const uint32_t half = build(0.5f, gfx::BlendMode::SrcOver, false, false);
  // Red is 200 x 0.5 + 0 = 100 and blue is (50 + 255) / 2 = 152.5; the tolerance of 2 allows for
  // rounding.
  EXPECT_NEAR(Chan(half, 16), 100, 2);
  EXPECT_NEAR(Chan(half, 0), 152, 2);
  // Multiply: base (1 - a) + base x blend x a.
  const uint32_t mul = build(0.5f, gfx::BlendMode::Multiply, false, false);
  // The blend has no red or green, so those channels keep just the base's half: 100 and 50. Its
  // blue is full, so the product is the base's own 50 and both halves add up to 50 again.
  EXPECT_NEAR(Chan(mul, 16), 100, 2);
  EXPECT_NEAR(Chan(mul, 8), 50, 2);
  EXPECT_NEAR(Chan(mul, 0), 50, 2);
  // Darken keeps the whole darker colour by luminance, not a per-channel minimum.
  EXPECT_EQ(build(1, gfx::BlendMode::SrcOver, true, false), 0xFF0000FFu);
  EXPECT_EQ(build(1, gfx::BlendMode::SrcOver, true, true), 0xFFC86432u);
  const uint32_t halfDark = build(0.5f, gfx::BlendMode::SrcOver, true, false);
  // The darker colour is picked first and then mixed in by the amount: 200 x 0.5 + 0 x 0.5 = 100.
  EXPECT_NEAR(Chan(halfDark, 16), 100, 2);
  // Equal luminance takes the blend: transparent black over black.
  const gfx::Image black = Solid(2, 2, 0xFF000000), clear = Solid(2, 2, 0x00000000);
  EXPECT_EQ(
      Px(BuildCombinedImage(black, clear, 1, gfx::BlendMode::SrcOver, true, false, content), 0, 0),
      0u);
}

// Gives the fake host a real owner for the tool frame. ShowToolFrame takes over the raw pointer
// and CloseOverlay destroys the frame, so a pointer got from Frame() is dead after a close. The
// closes counter goes up even when no frame is open.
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

class CombineFrame : public ::testing::Test {
 protected:
  CombineFrame() { ResetCombineSettings(); }
  ~CombineFrame() override { ResetCombineSettings(); }
  // Makes the pair the host's current pictures and also saves it as the first history step, so one
  // successful apply brings the count to 2.
  void Load(const gfx::Image& result, const gfx::Image& source) {
    host.result = result;
    host.source = source;
    host.history->Save(result, source);
  }
  // The cast is unchecked and relies on the tests putting no other kind of widget into the host.
  // It gives null while the overlay is closed.
  TCombineFrame* Frame() { return static_cast<TCombineFrame*>(host.frame.get()); }
  Host host;
};

TEST_F(CombineFrame, ApplyMakesTheCombinationTheResultWithOneUndoStep) {
  const gfx::Image source = Solid(40, 30, 0xFF0000FF);
  const gfx::Image result = Solid(40, 30, 0xFFFF0000);
  Load(result, source);
  TCombineTool tool(host);
  tool.CombineMIClick();
  ASSERT_TRUE(Frame());
  EXPECT_EQ(ActiveCombineFrame, Frame());
  EXPECT_EQ(Frame()->ComboBox1->count(), 4);
  EXPECT_EQ(Frame()->TrackBar1->value(), 50);
  ASSERT_TRUE(Frame()->PreviewImage());
  // Centred at full size in the 1138 x 600 box.
  EXPECT_EQ(Frame()->Pan(), QPointF((1138 - 40) / 2.0, (600 - 30) / 2.0));
  Frame()->ComboBox1->setCurrentIndex(3);  // Lighten: the red result stays
  EXPECT_TRUE(Frame()->DialogKey(Qt::Key_Return, Qt::NoModifier));
  // The install from the Return key is still outstanding here. The history count of 2 below shows
  // that this press adds no second step.
  Frame()->Button1Click();  // a second press before the install
  ASSERT_TRUE(host.PumpUntil([&] { return host.closes == 1; }));
  EXPECT_EQ(host.result.getPMColor(5, 5), 0xFFFF0000u);
  // Old and new result are the same solid red, yet they compare unequal: the comparison tells
  // image objects apart, not pixels.
  EXPECT_FALSE(host.result == result);
  EXPECT_TRUE(host.source == source);
  EXPECT_EQ(host.history->Count(), 2);
  EXPECT_EQ(ActiveCombineFrame, nullptr);

  // Reopened: the last mode and amount; after the reset Normal and 50 %.
  tool.CombineMIClick();
  EXPECT_EQ(Frame()->ComboBox1->currentIndex(), 3);
  // This direct close counts as the second one, which is why the Escape below is awaited as the
  // third.
  host.CloseOverlay();
  ResetCombineSettings();
  tool.CombineMIClick();
  EXPECT_EQ(Frame()->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Frame()->TrackBar1->value(), 50);
  // Escape cancels without a change.
  const gfx::Image shown = host.result;
  EXPECT_TRUE(Frame()->DialogKey(Qt::Key_Escape, Qt::NoModifier));
  ASSERT_TRUE(host.PumpUntil([&] { return host.closes == 3; }));
  EXPECT_TRUE(host.result == shown);
  EXPECT_EQ(host.history->Count(), 2);

  TUndoCommands undo(host, false);
  undo.SpeedButton5Click();
  // Undo brings its pictures back asynchronously, so both the pending load and the workers must be
  // finished before the host is read.
  ASSERT_TRUE(host.PumpUntil([&] { return !host.loadPending && host.workers == 0; }));
  EXPECT_EQ(host.history->CursorPosition(), 0);
  EXPECT_GT(Chan(host.result.getPMColor(5, 5), 16), 0xF0);
}

// The base is checked before the blend: with both missing the first message names the base, and
// once a result exists the second names the blend.
TEST_F(CombineFrame, MissingPicturesOrARunningEffectKeepItClosed) {
  TCombineTool tool(host);
  tool.CombineMIClick();
  host.result = Solid(4, 4, 0xFF000000);
  tool.CombineMIClick();
  // An ASSERT, because the two lines that follow index into the list.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0], "No base image loaded.");
  EXPECT_EQ(host.messages[1], "No blend image selected.");
  EXPECT_FALSE(Frame());
  // Not while an effect runs.
  host.source = Solid(4, 4, 0xFFFFFFFF);
  host.effectRunning = true;
  tool.CombineMIClick();
  EXPECT_FALSE(Frame());
  host.effectRunning = false;
  tool.CombineMIClick();
  EXPECT_TRUE(Frame());
}

TEST_F(CombineFrame, AmountFollowsTheTrackThroughTheTimer) {
  // This frame lives on the stack, so it must not be handed to the host, which would delete it.
  TCombineFrame frame(host);
  frame.SetImages(Solid(10, 10, 0xFF000000), Solid(10, 10, 0xFFFFFFFF));
  EXPECT_EQ(frame.Timer1->interval(), 1000);
  frame.TrackBar1Tracking(80);
  // Reporting a drag position shortens the timer from 1000 to 250 ms; the amount itself is still
  // untouched.
  EXPECT_EQ(frame.Timer1->interval(), 250);
  frame.TrackBar1->setValue(80);
  EXPECT_TRUE(frame.Timer1->isActive());
  EXPECT_FLOAT_EQ(frame.Amount(), 0.5f);  // not yet
  // The handler is called directly so that the test need not wait in real time. It stops the
  // timer, takes the amount from the track and stores it for the next opening.
  frame.Timer1Timer();
  EXPECT_FALSE(frame.Timer1->isActive());
  EXPECT_FLOAT_EQ(frame.Amount(), 0.8f);
  EXPECT_FLOAT_EQ(RememberedCombineAmount, 0.8f);
  // White at 80 % over black: 255 x 0.8 = 204.
  EXPECT_NEAR(Chan(frame.PreviewImage().getPMColor(0, 0), 0), 204, 2);
  // Wheel zoom keeps the point under the pointer; clamped to 0.1 .. 10.
  const QPointF at(300, 200);
  // Undoes pan and zoom to get the picture point under the pointer, which must be the same before
  // and after a wheel step.
  const QPointF before = (at - frame.Pan()) / frame.Zoom();
  frame.SkPaintBox1MouseWheel(120, at);
  EXPECT_FLOAT_EQ(frame.Zoom(), 1.1f);
  const QPointF after = (at - frame.Pan()) / frame.Zoom();
  EXPECT_NEAR(after.x(), before.x(), 1e-3);
  EXPECT_NEAR(after.y(), before.y(), 1e-3);
  // A hundred notches down would pass far below the limit, so the zoom must end exactly on it.
  for (int i = 0; i < 100; ++i) frame.SkPaintBox1MouseWheel(-120, at);
  EXPECT_FLOAT_EQ(frame.Zoom(), 0.1f);
  // A held button shows the base; dragging pans.
  frame.SkPaintBox1MouseDown(Qt::LeftButton, {10, 10});
  EXPECT_TRUE(frame.ShowingSource());
  const QPointF pan = frame.Pan();
  frame.SkPaintBox1MouseMove({15, 13});
  // The pan moves by the pointer's own distance in screen units, (15 - 10, 13 - 10), even though
  // the zoom is 0.1 by now.
  EXPECT_EQ(frame.Pan(), pan + QPointF(5, 3));
  frame.SkPaintBox1MouseUp(Qt::LeftButton);
  EXPECT_FALSE(frame.ShowingSource());
}

TEST_F(CombineFrame, LargePairBuildsInTheBackgroundAndApplyWaitsForIt) {
  Load(Solid(30, 20, 0xFFFF0000), Solid(30, 20, 0xFF0000FF));
  auto* frame = new TCombineFrame(host);
  // The host owns the frame from here on, so the raw pointer may not be used once the overlay has
  // closed.
  host.frame.reset(frame);
  // Lowers the size limit so that 30 x 20 = 600 pixels count as large. It has to be set before
  // SetImages, which decides whether the build goes to a worker.
  frame->FLargePixels = 100;
  frame->SetImages(host.result, host.source);
  EXPECT_TRUE(frame->Building());
  EXPECT_EQ(host.workers, 1);
  frame->Button1Click();
  // With no finished picture yet, the press is just remembered; the apply is carried out once the
  // worker has delivered.
  EXPECT_TRUE(frame->ApplyPending());
  ASSERT_TRUE(host.PumpUntil([&] { return host.closes == 1; }));
  EXPECT_EQ(host.workers, 0);
  EXPECT_EQ(host.result.dimensions(), gfx::ISize({30, 20}));
  const uint32_t c = host.result.getPMColor(3, 3);
  // At the default 50 % red and blue each come to 255 / 2 = 127.5.
  EXPECT_NEAR(Chan(c, 16), 128, 2);
  EXPECT_NEAR(Chan(c, 0), 128, 2);
  EXPECT_EQ(host.history->Count(), 2);
}

}  // namespace
