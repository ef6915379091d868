/*
 * Tests zooming, panning and gliding of the canvas view without waiting for real time. A FakeHost
 * holds the pictures, zoom, pan, redraw count and a clock that the tests advance by hand; input
 * goes to the view, its timer handlers are called directly, and the results are read from both.
 * Many expected positions come from centring a picture in the 800 x 600 viewport.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "workspace/CanvasView.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

class CanvasView : public ::testing::Test {
 protected:
  void Show(int w, int h) {
    host.result = host.source = Solid(w, h, 0xFF202020);
    host.view->FullSizeAndCenter();
  }
  // Must stay above view, which binds to *host.view while the fixture is built; members are
  // initialised in the order they are declared.
  FakeHost host;
  TCanvasView& view = *host.view;
};

TEST_F(CanvasView, FitTable) {
  // Viewport 800 x 600.
  const struct {
    // Zoom is the smaller of 800 / w and 600 / h, held between 0.1 and 10, and pan centres the
    // scaled picture. 10 x 10 would need 60 but stops at 10, so 100 pixels are centred at 350,
    // 250; 80000 x 100 stops at 0.1 and is 8000 wide, hence (800 - 8000) / 2 = -3600.
    int w, h;
    float zoom;
    double panX, panY;
  } cases[] = {
      {1600, 1200, 0.5f, 0, 0},       {400, 600, 1.0f, 200, 0},
      {100, 50, 8.0f, 0, 100},        {10, 10, 10.0f, 350, 250},
      {80000, 100, 0.1f, -3600, 295}, {3000, 1000, 800.f / 3000, 0, 166.6667},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Show(c.w, c.h);
    view.CalculateBestFitAndCenter();
    EXPECT_FLOAT_EQ(host.zoom, c.zoom);
    EXPECT_NEAR(host.pan.x(), c.panX, 0.01);
    EXPECT_NEAR(host.pan.y(), c.panY, 0.01);
    // The paint box never gets smaller than the viewport.
    EXPECT_GE(view.PaintBoxSize().width(), 800);
    EXPECT_GE(view.PaintBoxSize().height(), 600);
  }
  Show(2000, 1000);
  EXPECT_EQ(host.zoom, 1.0f);
  EXPECT_EQ(view.ImageScreenRect(), QRectF(-600, -200, 2000, 1000));
  EXPECT_EQ(view.PaintBoxSize(), QSizeF(2000, 1000));
}

TEST_F(CanvasView, ZoomIsClampedAndSnapsToOne) {
  Show(400, 300);
  view.ZoomAt(0.996f, {400, 300});
  EXPECT_EQ(host.zoom, 1.0f);
  EXPECT_EQ(view.ZoomText(), "100%");
  for (int i = 0; i < 40; ++i) view.ZoomOut();
  EXPECT_FLOAT_EQ(host.zoom, 0.1f);
  EXPECT_EQ(view.ZoomText(), "10%");
  for (int i = 0; i < 80; ++i) view.ZoomIn();
  EXPECT_FLOAT_EQ(host.zoom, 10.0f);
  EXPECT_EQ(view.ZoomText(), "1000%");
}

TEST_F(CanvasView, QuickStepsGrow) {
  auto step = [&](int dir) {
    // Each call starts from 1.0, so only the step size depends on the calls before it. A step down
    // is inverted: 0.12 stands for division by 1.12.
    const float before = 1.0f;
    const float after = view.NextZoomStep(before, dir);
    return dir > 0 ? after - 1.0f : 1.0f / after - 1.0f;
  };
  EXPECT_NEAR(step(+1), 0.12, 1e-6);
  host.clock.Ms += 100;
  EXPECT_NEAR(step(+1), 0.15, 1e-6);
  // A pause of 700 ms still continues the run; the 701 ms below ends it.
  host.clock.Ms += 700;
  EXPECT_NEAR(step(+1), 0.18, 1e-6);
  host.clock.Ms += 10;
  EXPECT_NEAR(step(+1), 0.20, 1e-6);
  EXPECT_NEAR(step(+1), 0.20, 1e-6);
  EXPECT_NEAR(step(-1), 0.12, 1e-6);  // reversed
  host.clock.Ms += 701;
  EXPECT_NEAR(step(-1), 0.12, 1e-6);  // paused
}

TEST_F(CanvasView, WheelKeepsThePointUnderThePointer) {
  Show(1000, 800);
  const QPointF pointer(250, 120);
  const QRectF r0 = view.ImageScreenRect();
  // At zoom 1 the picture's corner is at -100, -100, so the pointer at 250, 120 lies over picture
  // point 350, 220.
  const QPointF picturePoint = (pointer - r0.topLeft()) / host.zoom;
  for (int i = 0; i < 3; ++i) view.MouseWheel(120, pointer);
  EXPECT_TRUE(view.Zooming());
  EXPECT_TRUE(view.DebounceActive());
  auto under = [&] { return (pointer - view.ImageScreenRect().topLeft()) / host.zoom; };
  EXPECT_NEAR(under().x(), picturePoint.x(), 1e-3);
  EXPECT_NEAR(under().y(), picturePoint.y(), 1e-3);
  // Only the first input of a burst redraws at once.
  const int redraws = host.redraws;
  view.MouseWheel(120, pointer);
  EXPECT_EQ(host.redraws, redraws);
  view.ZoomCoalesceTimerTimer();
  EXPECT_EQ(host.redraws, redraws + 1);
  view.ZoomDebounceTimerTimer();
  EXPECT_FALSE(view.Zooming());
  EXPECT_NEAR(under().x(), picturePoint.x(), 1e-3);
  EXPECT_NEAR(under().y(), picturePoint.y(), 1e-3);
  EXPECT_GE(view.PaintBoxSize().width(), std::floor(1000 * host.zoom));
}

TEST_F(CanvasView, HeldButtonZoomsByTimeNotByTicks) {
  for (int interval : {24, 50, 125}) {
    SCOPED_TRACE(interval);
    Show(400, 300);
    view.ZoomRepeatStep(+1);  // the first tick only starts the clock
    const float start = host.zoom;
    for (int t = 0; t < 1000; t += interval) {
      host.clock.Ms += interval;
      view.ZoomRepeatStep(+1);
    }
    // The loop rounds up to whole ticks: 24 ms gives 42 ticks, or 1.008 s, while 50 and 125 ms
    // give exactly 1 s. Elapsed time, not tick count, sets the factor of e^0.9 per second.
    const double seconds = (1000 / interval + (1000 % interval ? 1 : 0)) * interval / 1000.0;
    EXPECT_NEAR(host.zoom / start, std::exp(0.9 * seconds), 1e-3);
    view.EndZoomGesture();
    host.clock.Ms += 5000;
  }
}

TEST_F(CanvasView, ReleaseAfterHoldingStillDoesNotGlide) {
  Show(400, 300);
  view.MouseDown(Qt::LeftButton, {100, 100});
  for (int i = 1; i <= 5; ++i) {
    host.clock.Ms += 10;
    view.MouseMove({100.0 + 20 * i, 100}, Qt::LeftButton);
  }
  EXPECT_EQ(host.pan.x(), 200 + 100);
  // After 400 ms without a move, the earlier 2 pixels per millisecond no longer count as a flick.
  host.clock.Ms += 400;
  view.MouseUp(Qt::LeftButton, {200, 100});
  EXPECT_FALSE(view.Gliding());
}

TEST_F(CanvasView, FlickGlidesAtMostFiveHundredPixels) {
  Show(400, 300);
  view.MouseDown(Qt::LeftButton, {100, 100});
  for (int i = 1; i <= 5; ++i) {
    host.clock.Ms += 10;
    view.MouseMove({100.0 + 50 * i, 100}, Qt::LeftButton);  // 5 px/ms
  }
  host.clock.Ms += 5;
  view.MouseUp(Qt::LeftButton, {350, 100});
  ASSERT_TRUE(view.Gliding());
  EXPECT_NEAR(view.GlideVelocity().x(), 1.5, 1e-9);
  const double start = host.pan.x();
  // A paint box wide enough that the picture stays on it.
  view.SetViewport({0, 0}, {5000, 600});
  for (int i = 0; i < 80 && view.Gliding(); ++i) {
    host.clock.Ms += 15;
    view.PanInertiaTimerTimer();
  }
  EXPECT_FALSE(view.Gliding());
  // 500 pixels is what 1.5 pixels per millisecond covers if speed falls as (1 - t / 1000)^2 over
  // 1000 ms, since the integral is a third of the duration. The 80 steps of 15 ms allow 1200 ms.
  EXPECT_NEAR(host.pan.x() - start, 1.5 * 1000 / 3, 0.01);
}

TEST_F(CanvasView, GlideStopsWhenThePictureLeaves) {
  Show(100, 100);
  view.MouseDown(Qt::LeftButton, {100, 100});
  for (int i = 1; i <= 5; ++i) {
    host.clock.Ms += 10;
    view.MouseMove({100.0 + 30 * i, 100}, Qt::LeftButton);
  }
  view.MouseUp(Qt::LeftButton, {250, 100});
  ASSERT_TRUE(view.Gliding());
  int steps = 0;
  for (; steps < 80 && view.Gliding(); ++steps) {
    host.clock.Ms += 15;
    view.PanInertiaTimerTimer();
  }
  EXPECT_FALSE(view.Gliding());
  EXPECT_GE(host.pan.x(), 800);  // off the 800-wide paint box
  // The drag leaves pan at 350 + 150 = 500, so 300 more pixels reach the edge; 66 steps would be
  // 990 ms.
  EXPECT_LT(steps, 66);          // before the full second
}

TEST_F(CanvasView, StaleLayoutIsCentredAndMiddleButtonCentres) {
  Show(400, 300);
  view.PanBy({-150, 40});
  EXPECT_EQ(view.ImageScreenRect().topLeft(), QPointF(50, 190));
  host.result = Solid(200, 100, 0xFF000000);  // replaced, not laid out yet
  // The size no longer matches the laid-out picture, so the earlier pan is not applied: (800 -
  // 200) / 2 = 300 and (600 - 100) / 2 = 250.
  EXPECT_EQ(view.ImageScreenRect(), QRectF(300, 250, 200, 100));
  host.result = host.source;
  view.MouseDown(Qt::MiddleButton, {0, 0});
  EXPECT_EQ(view.ImageScreenRect().topLeft(), QPointF(200, 150));
  view.MouseDown(Qt::RightButton, {0, 0});
  EXPECT_TRUE(view.RightPreview());
  view.MouseUp(Qt::RightButton, {0, 0});
  EXPECT_FALSE(view.RightPreview());
}

TEST_F(CanvasView, NothingWithoutAPicture) {
  host.result = host.source = {};
  view.ZoomIn();
  view.MouseWheel(120, {10, 10});
  view.CalculateBestFitAndCenter();
  view.MouseDown(Qt::LeftButton, {1, 1});
  EXPECT_EQ(host.zoom, 1.0f);
  EXPECT_FALSE(view.Panning());
  EXPECT_EQ(view.ImageScreenRect(), QRectF());
}

}  // namespace
