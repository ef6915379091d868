// The on-screen vector view: the build margins and limits, covering, requests and
// stale builds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorView.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

using namespace vectortest;

TEST(VectorViewRect, MarginsAndLimits) {
  gfx::Rect out;
  // 250 x 200 units at 4 device pixels each: margin 0.5 fits (2000 x 1600 pixels).
  ASSERT_TRUE(
      VectorViewBuildRect(gfx::Rect::MakeXYWH(1000, 1000, 250, 200), 5000, 5000, 4, 4, out));
  EXPECT_FLOAT_EQ(out.width(), 500);
  EXPECT_FLOAT_EQ(out.height(), 400);
  // 3000 x 2000 visible pixels at scale 1: only the margin 0 fits.
  ASSERT_TRUE(
      VectorViewBuildRect(gfx::Rect::MakeXYWH(3000, 3000, 3000, 2000), 20000, 20000, 1, 1, out));
  EXPECT_FLOAT_EQ(out.width(), 3000);
  // Wider than 8192 pixels is never built.
  EXPECT_FALSE(VectorViewBuildRect(gfx::Rect::MakeXYWH(0, 0, 9000, 100), 20000, 20000, 1, 1, out));
  // The margin ends at the destination.
  ASSERT_TRUE(VectorViewBuildRect(gfx::Rect::MakeXYWH(0, 0, 100, 100), 120, 120, 2, 2, out));
  EXPECT_FLOAT_EQ(out.left, 0);
  EXPECT_FLOAT_EQ(out.right, 120);
}

class VectorView : public VectorModuleTest {
 protected:
  void TearDown() override {
    DropVectorView();
    VectorModuleTest::TearDown();
  }
  // Draws at zoom 4 with the visible part given by the clip.
  static bool Draw(const gfx::Rect& clip, float zoom = 4) {
    auto s = gfx::Surface::MakeRaster(400, 400);
    gfx::Canvas* c = s->canvas();
    c->clipRect(clip);
    c->scale(zoom, zoom);
    return DrawVectorizeView(*c, gfx::Rect::MakeWH(200, 100));
  }
  static void Build() {
    bool done = false;
    ASSERT_TRUE(BuildPendingVectorizeViewAsync([&] { done = true; }));
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(done);
  }
};

TEST_F(VectorView, RequestBuildCoverPan) {
  SetVectorResult({Box(0xFFFF0000, 0, 0, 200, 100)}, {}, 200, 100, 0, 1, PlainMode(), true);
  EXPECT_FALSE(Draw(gfx::Rect::MakeXYWH(0, 0, 200, 200)));
  EXPECT_TRUE(IsVectorViewRequested());
  const int before = VectorViewCount();
  Build();
  EXPECT_EQ(VectorViewCount(), before + 1);
  EXPECT_TRUE(Draw(gfx::Rect::MakeXYWH(0, 0, 200, 200)));
  EXPECT_TRUE(Draw(gfx::Rect::MakeXYWH(40, 40, 200, 200))) << "panning within the margin";
  EXPECT_FALSE(Draw(gfx::Rect::MakeXYWH(0, 0, 200, 200), 3)) << "another zoom asks again";
}

TEST_F(VectorView, AViewOfAChangedResultIsNotUsed) {
  SetVectorResult({Box(0xFFFF0000, 0, 0, 200, 100)}, {}, 200, 100, 0, 1, PlainMode(), true);
  EXPECT_FALSE(Draw(gfx::Rect::MakeXYWH(0, 0, 200, 200)));
  bool done = false;
  ASSERT_TRUE(BuildPendingVectorizeViewAsync([&] { done = true; }));
  // The result changes while the view renders: it is dropped on arrival, done still runs.
  SetVectorResult({Box(0xFF00FF00, 0, 0, 200, 100)}, {}, 200, 100, 0, 1, PlainMode(), true);
  const int before = VectorViewCount();
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_TRUE(done);
  EXPECT_EQ(VectorViewCount(), before);
  EXPECT_FALSE(Draw(gfx::Rect::MakeXYWH(0, 0, 200, 200)));
}

}  // namespace
