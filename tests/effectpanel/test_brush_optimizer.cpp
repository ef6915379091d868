/*
 * Runs the brush optimizer on drawn 256 by 256 masks and checks the brushes handed to the
 * callback. Run delivers them before it returns, so the tests can read the captured list at once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include "effectpanel/BrushOptimizer.h"

namespace {

class THost : public IBrushOptimizerHost {
 public:
  void CloseOverlay() override { ++closes; }
  void SetWaitCursor(bool) override {}
  int closes = 0;
};

using Mask = std::vector<uint8_t>;

// Nothing is clipped, so x0 + w and y0 + h must not exceed 256.
Mask Rect(int x0, int y0, int w, int h) {
  Mask m(256 * 256, 0);
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) m[size_t(y) * 256 + size_t(x)] = 255;
  return m;
}

TEST(BrushOptimizer, ShapesInMaskOrderAndWiderThanTall) {
  THost host;
  TFrameBrushOptimizer frame(host);
  frame.Skip();
  const std::vector<Mask> masks = {Rect(20, 100, 200, 20), Mask(256 * 256, 0),
                                   Rect(100, 20, 20, 200), Rect(0, 0, 256, 256),
                                   Rect(50, 50, 30, 30)};
  std::vector<TOPBrush> got;
  int calls = 0;
  frame.Run(masks, [&](const std::vector<TOPBrush>& b) {
    got = b;
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(got.size(), 4u) << "the empty mask gives no brush";
  // The empty mask drops out, so index 1 is the upright 20 by 200 mask, which comes back with its
  // long side as W.
  for (int i : {0, 1}) {
    EXPECT_NEAR(got[size_t(i)].W, 200, 2) << i;
    EXPECT_NEAR(got[size_t(i)].H, 20, 2) << i;
  }
  EXPECT_NEAR(got[2].W, 256, 2);
  EXPECT_NEAR(BrushFillPercent(got[2]), 100, 1);
  // Pending events are run first so that a queued close request can reach the host.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(host.closes, 1);
}

TEST(BrushOptimizer, EscapeSkipsTheRemainingAnimations) {
  THost host;
  TFrameBrushOptimizer frame(host);
  frame.show();
  // The timer can fire only while Run itself processes events.
  QTimer::singleShot(50, &frame, [&] { frame.DialogKey(Qt::Key_Escape, Qt::NoModifier); });
  std::vector<TOPBrush> got;
  frame.Run({Rect(10, 10, 50, 20), Rect(10, 10, 60, 20), Rect(10, 10, 70, 20)},
            [&](const std::vector<TOPBrush>& b) { got = b; });
  EXPECT_EQ(got.size(), 3u);
  // The first brush's half turn was under way when Escape came.
  EXPECT_TRUE(frame.Info()->text().startsWith("Brush 1 of 3"));
}

}  // namespace
