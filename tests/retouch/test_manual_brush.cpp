/*
 * Drives the manual brush frame with strokes and checks the mask it collects, using a fake host
 * for the picture and view rectangles and a fake clock. A stroke is press, moves and release; the
 * release commits it and asks the host to apply the effect, after which the frame takes no new
 * stroke until ResetMask. One test sends real Qt events through the painting surface instead of
 * calling the handlers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>

#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "retouch/BrushEngine.h"
#include "retouch/BrushStamp.h"
#include "retouch/IManualBrushHost.h"
#include "retouch/ManualBrush.h"

namespace {

// Stands in for the frame's millisecond clock, so a test can step past the 300 ms Ctrl limit
// without waiting.
uint32_t gTick = 0;
uint32_t FakeTicks() { return gTick; }

class TFakeHost : public IManualBrushHost {
 public:
  gfx::Image Picture;
  QRectF Viewport{0, 0, 600, 400};
  // Displayed size over picture size is the zoom, here 200 / 200 = 1, so view and picture
  // coordinates are equal unless a test changes this.
  QRectF ImageRect{0, 0, 200, 100};
  int Applied = 0, Closed = 0;
  QPointF Panned;
  TFrameManualBrush* Shown = nullptr;
  gfx::Image BrushPicture() const override { return Picture; }
  QRectF BrushViewportRect() const override { return Viewport; }
  QRectF BrushImageRect() const override { return ImageRect; }
  void BrushPanBy(QPointF d) override { Panned += d; }
  void BrushCanvasMouse(TMouse, Qt::MouseButton, Qt::MouseButtons, QPointF) override {}
  void BrushCanvasWheel(int, QPointF) override {}
  // Only counts. It never resets the mask, so the frame stays in its applying state until the test
  // calls ResetMask.
  void ApplyManualBrushEffect(TFrameManualBrush*) override { ++Applied; }
  void CloseManualBrushFrame() override { ++Closed; }
  bool BrushFrameShown(const TFrameManualBrush* f) const override { return f == Shown; }
};

class ManualBrush : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = gfx::Surface::MakeRaster(200, 100);
    s->canvas()->clear(0xFF808080);
    host.Picture = s->makeImageSnapshot();
    frame = std::make_unique<TFrameManualBrush>(nullptr, host);
    host.Shown = frame.get();
    frame->resize(600, 400);
    frame->SetTickSource(FakeTicks);
    frame->SetSliders(20, 0, 100);
    frame->Initialize(QPointF());
    gTick = 1000;
  }
  // A stroke through the points with the left button, pointer over the picture.
  void Stroke(const std::vector<QPointF>& pts, Qt::KeyboardModifiers mods = {}) {
    frame->pbCanvasMouseDown(Qt::LeftButton, mods, pts.front());
    for (size_t i = 1; i < pts.size(); ++i) frame->pbCanvasMouseMove(Qt::LeftButton, mods, pts[i]);
    frame->pbCanvasMouseUp(Qt::LeftButton, mods, pts.back());
  }
  // Declared before the frame, which keeps a reference to it: members are destroyed in reverse
  // order, so the host outlives the frame.
  TFakeHost host;
  std::unique_ptr<TFrameManualBrush> frame;
};

// Following Qt, held lists the buttons down after the event: it includes the button on a press,
// excludes it on a release, and a move has no button of its own. sendEvent delivers at once, so
// the event can live on the stack.
void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

int PaintedPixels(const gfx::Image& m) {
  int n = 0;
  // Alpha is the top byte, so a value above 0xFFFFFF means alpha is not zero, whatever the colour.
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) n += m.row32(y)[x] > 0xFFFFFFu;
  return n;
}

}  // namespace

TEST_F(ManualBrush, ClickWithoutMovementStampsOneDiscAndApplies) {
  Stroke({{50, 50}});
  EXPECT_EQ(host.Applied, 1);
  EXPECT_TRUE(frame->IsApplying());
  const gfx::IRect b = frame->GetMaskBounds();
  EXPECT_NEAR(b.width(), 20, 2);
  EXPECT_NEAR(b.left + b.width() / 2.0, 50, 1.5);
  // no new stroke while applying
  Stroke({{150, 50}});
  EXPECT_EQ(host.Applied, 1);
  frame->ResetMask();
  EXPECT_FALSE(frame->IsApplying());
  EXPECT_TRUE(frame->GetMaskImage().isNull());
}

TEST_F(ManualBrush, FastStrokeFillsTheGapAndShortMovesWait) {
  Stroke({{20, 50}, {180, 50}});
  const gfx::Image m = frame->GetMaskImage();
  // evenly spaced stamps of spacing 4 cover the whole line
  for (int x = 20; x <= 180; x += 5) EXPECT_GT(m.row32(50)[x], 0xFFFFFFu) << x;
  frame->ResetMask();
  // moving less than the spacing draws nothing until the release
  frame->SetSliders(100, 0, 100);
  // The moves end 10 and 15 pixels from the press, both under the spacing of 20. Only the stamp on
  // release reaches 115 + 50 = 165; without it the right edge would stay at 150.
  frame->pbCanvasMouseDown(Qt::LeftButton, {}, {100, 50});
  frame->pbCanvasMouseMove(Qt::LeftButton, {}, {110, 50});  // spacing 20
  frame->pbCanvasMouseMove(Qt::LeftButton, {}, {115, 50});
  frame->pbCanvasMouseUp(Qt::LeftButton, {}, {115, 50});
  const gfx::IRect b = frame->GetMaskBounds();
  EXPECT_NEAR(b.right, 165, 2);  // the commit stamps once more at the pointer
}

TEST_F(ManualBrush, StampsOutsideThePictureAndZoom) {
  Stroke({{-40, 50}});  // more than half the stamp outside: nothing
  EXPECT_TRUE(frame->GetMaskBounds().isEmpty());
  frame->ResetMask();
  Stroke({{-5, 50}});  // partly outside: the inside part
  EXPECT_EQ(frame->GetMaskBounds().left, 0);
  frame->ResetMask();
  // at zoom 0.5 a brush of 100 covers about 200 picture pixels
  host.ImageRect = {0, 0, 100, 50};
  // The brush size is in view pixels: 100 / 0.5 = 200 picture pixels. The click at (50, 25) lands
  // on the picture's centre, so the disc is not cut at the left or right.
  frame->SetSliders(100, 0, 100);
  Stroke({{50, 25}});
  EXPECT_NEAR(frame->GetMaskBounds().width(), 200, 6);
}

TEST_F(ManualBrush, SoftnessAndEraserEdges) {
  struct Case {
    int softness;
    bool eraser;
    bool hard;
  };
  for (const Case c :
       {Case{0, false, true}, Case{1, false, true}, Case{60, false, false}, Case{60, true, true}}) {
    // Softness goes in as a fraction, and 0.01 must still give a hard disc. For size 40 the radius
    // is 20, so the sample below lies 16 pixels from the centre.
    const gfx::Image stamp = BuildBrushStamp(40, c.softness / 100.0f, c.eraser);
    // a pixel at 0.8 of the radius: opaque for hard discs, faded for soft ones
    const uint32_t a = stamp.row32(21)[21 + 16] >> 24;
    if (c.hard)
      EXPECT_EQ(a, 255u) << c.softness;
    else
      EXPECT_LT(a, 200u) << c.softness;
  }
}

TEST_F(ManualBrush, CtrlWithin300msPansAndLeavesNoPaint) {
  frame->pbCanvasMouseDown(Qt::LeftButton, {}, {50, 50});
  gTick += 100;
  frame->pbCanvasMouseMove(Qt::LeftButton, Qt::ControlModifier, {70, 50});
  frame->pbCanvasMouseMove(Qt::LeftButton, Qt::ControlModifier, {80, 60});
  frame->pbCanvasMouseUp(Qt::LeftButton, Qt::ControlModifier, {80, 60});
  EXPECT_EQ(host.Applied, 0);
  // The first Ctrl move only turns the stroke into a pan and sets its start at (70, 50); the
  // second adds (80, 60) - (70, 50). The disc stamped by the press is discarded.
  EXPECT_EQ(host.Panned, QPointF(10, 10));
  EXPECT_TRUE(frame->GetMaskImage().isNull());
  // later, Ctrl has no effect on the stroke
  frame->pbCanvasMouseDown(Qt::LeftButton, {}, {50, 50});
  gTick += 400;
  frame->pbCanvasMouseMove(Qt::LeftButton, Qt::ControlModifier, {70, 50});
  frame->pbCanvasMouseUp(Qt::LeftButton, Qt::ControlModifier, {70, 50});
  EXPECT_EQ(host.Applied, 1);
}

TEST_F(ManualBrush, LeavingCommitsWithoutApplyingAndAPictureResizeClears) {
  frame->pbCanvasMouseDown(Qt::LeftButton, {}, {50, 50});
  frame->pbCanvasMouseLeave();
  EXPECT_EQ(host.Applied, 0);
  EXPECT_FALSE(frame->GetMaskBounds().isEmpty());
  // the next completed stroke applies both
  Stroke({{150, 50}});
  EXPECT_EQ(host.Applied, 1);
  // The discs at 50 and 150 with radius 10 span about 40..160, so the uncommitted-to-host first
  // stroke is still in the mask.
  EXPECT_GT(frame->GetMaskBounds().width(), 100);
  frame->ResetMask();
  Stroke({{50, 50}});
  frame->ResetMask();
  frame->pbCanvasMouseDown(Qt::LeftButton, {}, {50, 50});
  frame->pbCanvasMouseLeave();
  auto s = gfx::Surface::MakeRaster(300, 100);
  host.Picture = s->makeImageSnapshot();
  // The picture went from 200 to 300 pixels wide, so the old mask no longer fits it and has to go.
  frame->UpdateLayout();
  EXPECT_TRUE(frame->GetMaskImage().isNull());
}

TEST_F(ManualBrush, RealMouseEventsOnThePaintingSurface) {
  frame->show();
  QWidget* pb = frame->PaintingSurface();
  EXPECT_EQ(pb->geometry(), QRect(0, 0, 600, 400));
  Send(pb, QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
  Send(pb, QEvent::MouseMove, {120, 60}, Qt::NoButton, Qt::LeftButton);
  Send(pb, QEvent::MouseButtonRelease, {120, 60}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(host.Applied, 1);
  // The path is about 82 pixels long and 20 wide, some 1900 pixels with its round ends; a lone
  // disc has only about 314.
  EXPECT_GT(PaintedPixels(frame->GetMaskImage()), 1000);
  // the panel opens 20 px from the left and bottom; the switch toggles the eraser
  EXPECT_EQ(frame->Panel()->pos(), QPoint(20, 400 - 188 - 20));
  // The release alone flips the switch; no press is needed. Opacity cannot be set while the eraser
  // is on.
  Send(frame->EraserSwitch(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(frame->SmartEraser());
  EXPECT_FALSE(frame->TrackBarOpacity()->isEnabled());
}

TEST(BenchStroke, StampsAlongTheSegments) {
  const gfx::Image m = MakeBenchStrokeMask(200, 100, 20, 0.5f, {{20, 50}, {180, 50}});
  // Width 20 means radius 10: x runs from 20 - 10 to 180 + 10, y from 50 - 10 to 50 + 10.
  EXPECT_EQ(AlphaBounds(m), (gfx::IRect{10, 40, 190, 60}));
  EXPECT_EQ(m.row32(50)[100] >> 24, 255u);
}
