/*
 * Checks the split view, which shows the source left of a divider and the result right of it. The
 * SplitView tests drive the view itself, moving the divider in viewport coordinates by switching,
 * dragging, panning and zooming. SplitDraw hands DrawCanvasFrame a frame with fixed numbers and
 * reads pixels back, so drawing is tested without a view.
 */
#include <gtest/gtest.h>

#include "platform/gfx/Surface.h"
#include "workspace/CanvasDraw.h"
#include "workspace/CanvasView.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

class SplitView : public ::testing::Test {
 protected:
  // A 400 x 300 picture at 100 %, centred in the 800 x 600 viewport: x 200 ... 600.
  void SetUp() override {
    host.result = host.source = Solid(400, 300, 0xFF202020);
    view.FullSizeAndCenter();
  }
  FakeHost host;
  TCanvasView& view = *host.view;
};

TEST_F(SplitView, ToggleCentresAndHides) {
  FakeHost empty;
  EXPECT_FALSE(empty.view->ToggleSplitView());  // nothing without a picture
  EXPECT_FALSE(empty.view->SplitOn());

  ASSERT_TRUE(view.ToggleSplitView());
  EXPECT_TRUE(view.SplitOn());
  EXPECT_TRUE(view.DividerShown());
  EXPECT_FLOAT_EQ(view.DividerX(), 400);
  EXPECT_EQ(view.DividerTrack(), QRectF(200, 150, 400, 300));
  view.SetDividerX(250);
  // The return value says that the switch took place, not that split view is on: turning it off
  // returns true too.
  ASSERT_TRUE(view.ToggleSplitView());
  EXPECT_FALSE(view.SplitOn());
  EXPECT_FALSE(view.DividerShown());
  // The next switch-on centres it again.
  view.ToggleSplitView();
  EXPECT_FLOAT_EQ(view.DividerX(), 400);
  // Opening a file turns it off.
  view.SetSplitViewOff();
  EXPECT_FALSE(view.SplitOn());
  EXPECT_FALSE(view.DividerShown());
}

TEST_F(SplitView, DividerStaysOnTheVisiblePicture) {
  view.ToggleSplitView();
  // Positions are clamped to the picture's edges, so 100 becomes 200 and 700 becomes 600.
  const struct { float x, expected; } cases[] = {{100, 200}, {700, 600}, {333, 333}, {-1e6f, 200}};
  for (const auto& c : cases) {
    view.SetDividerX(c.x);
    EXPECT_FLOAT_EQ(view.DividerX(), c.expected) << c.x;
  }
  // Panned out of sight: hidden; panned back: shown, clamped into the visible part.
  view.SetDividerX(300);
  // The divider is 100 right of the picture's left edge. That offset has to survive while the
  // picture lies at 1200 ... 1600, beyond the viewport, or the way back couldn't give 550 + 100 =
  // 650.
  view.PanBy({1000, 0});
  EXPECT_FALSE(view.DividerShown());
  EXPECT_TRUE(view.DividerTrack().isEmpty());
  view.PanBy({-1000 + 350, 0});  // picture at 550 ... 950, visible 550 ... 800
  EXPECT_TRUE(view.DividerShown());
  EXPECT_EQ(view.DividerTrack(), QRectF(550, 150, 250, 300));
  EXPECT_FLOAT_EQ(view.DividerX(), 650);  // it moved with the picture
  view.PanBy({-350, 0});
  EXPECT_FLOAT_EQ(view.DividerX(), 300);
}

TEST_F(SplitView, DragRunsOnlyWithTheLeftButton) {
  view.StartDividerDrag();
  EXPECT_FALSE(view.DividerDragging());  // split view is off
  view.ToggleSplitView();
  view.StartDividerDrag();
  ASSERT_TRUE(view.DividerDragging());
  view.DividerDragMove(260, true);
  EXPECT_FLOAT_EQ(view.DividerX(), 260);
  view.DividerDragMove(10, true);
  EXPECT_FLOAT_EQ(view.DividerX(), 200);
  // A move without the button ends the drag and its position is dropped, so the divider stays at
  // 200.
  view.DividerDragMove(500, false);  // the button was let go elsewhere
  EXPECT_FALSE(view.DividerDragging());
  EXPECT_FLOAT_EQ(view.DividerX(), 200);
}

TEST_F(SplitView, ZoomKeepsTheFraction) {
  view.ToggleSplitView();
  view.SetDividerX(320);  // 30 % of the picture
  EXPECT_NEAR(view.CaptureDividerFrac(), 0.3, 1e-6);
  view.ZoomAt(1.5f, {300, 200});
  EXPECT_NEAR(view.CaptureDividerFrac(), 0.3, 1e-5);
  const QRectF r = view.ImageScreenRect();
  EXPECT_NEAR(view.DividerX(), r.left() + 0.3 * r.width(), 1e-3);
  // The timer handler and EndZoomGesture are two ways to finish a zoom; the fraction has to
  // outlast both.
  view.ZoomDebounceTimerTimer();  // the gesture ends
  EXPECT_NEAR(view.CaptureDividerFrac(), 0.3, 1e-5);
  view.ZoomAt(2.0f, {250, 250});
  view.EndZoomGesture();
  EXPECT_NEAR(view.CaptureDividerFrac(), 0.3, 1e-5);
}

uint32_t Pixel(const gfx::Image& img, int x, int y) { return img.row32(y)[x]; }

TEST(SplitDraw, SourceLeftResultRight) {
  TCanvasFrame f;
  f.Result = Solid(50, 20, 0xFFFF0000);
  f.Source = Solid(50, 20, 0xFF0000FF);
  f.Dest = gfx::Rect::MakeWH(200, 100);
  // 50 x 20 at zoom 2 fills 100 x 40, so the picture spans x 50 ... 150. With the divider at 80,
  // pixel 79 is the last of the source and 80 the first of the result.
  f.ImageRect = gfx::Rect::MakeXYWH(50, 40, 100, 40);
  f.Zoom = 2.0f;
  f.Split = true;
  f.DividerX = 80;
  auto surface = gfx::Surface::MakeRaster(200, 100);
  DrawCanvasFrame(*surface->canvas(), f, nullptr);
  gfx::Image out = surface->makeImageSnapshot();
  EXPECT_EQ(Pixel(out, 60, 60), 0xFF0000FFu);
  EXPECT_EQ(Pixel(out, 79, 60), 0xFF0000FFu);
  EXPECT_EQ(Pixel(out, 80, 60), 0xFFFF0000u);
  EXPECT_EQ(Pixel(out, 140, 60), 0xFFFF0000u);
  // Off: the result everywhere.
  f.Split = false;
  surface->clear(0);
  DrawCanvasFrame(*surface->canvas(), f, nullptr);
  out = surface->makeImageSnapshot();
  EXPECT_EQ(Pixel(out, 60, 60), 0xFFFF0000u);
}

}  // namespace
