/*
 * Tests free rotation by a small angle: the logic object TFineRotation, the window whose controls
 * and timers feed it, and its interplay with quarter turns. Angles are held as a track value in
 * tenths of a degree, and a picture is computed from an unrotated base, so repeated turns do not
 * add up resampling losses. Previews put a picture into the host without a history step, Apply
 * adds one step, and Cancel restores the pictures from the opening. Full previews run on workers,
 * so the tests pump the host until they have landed.
 */
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/photolab/Rotate.h"
#include "effects/vector/VectorResult.h"
#include "workspace/FineRotateWindow.h"
#include "workspace/FineRotation.h"
#include "workspace/QuarterTurns.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;

// Red changes with the column and green with the row, so a turn or a shift shows in the bytes. The
// odd factors keep the values from repeating within 256 pixels, and the salt makes pictures of
// equal size differ.
gfx::Image Pattern(int w, int h, uint32_t salt) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] =
          0xFF000000u | ((uint32_t(x) * 37 + salt) & 0xFF) << 16 | ((uint32_t(y) * 53) & 0xFF) << 8;
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Compares contents, where == on images asks for the same object. It goes row by row, so padding
// at the row ends is not compared, and an empty image matches nothing.
bool SamePixels(const gfx::Image& a, const gfx::Image& b) {
  if (!a || !b || a.dimensions() != b.dimensions()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

class FineRotation : public ::testing::Test {
 protected:
  FineRotation() : fine(host) {
    pic = Pattern(40, 30, 7);
    host.result = host.source = pic;
    host.history->Save(pic, pic);
  }
  // Takes tenths of a degree, so 50 means 5.0, starts the full preview and waits for its worker.
  void Preview(int tenths) {
    fine.SetTrack(tenths);
    fine.FineRotatePreview();
    ASSERT_TRUE(host.PumpUntil([&] { return !fine.PreviewBusy(); }));
  }
  // Covers both ways an apply can end: with a matching preview installed the wait is over at once,
  // otherwise it lasts until the worker is done.
  void Apply() {
    fine.FineRotateApplyButtonClick();
    ASSERT_TRUE(host.PumpUntil([&] { return !fine.ApplyPending(); }));
  }
  FakeHost host;
  TFineRotation fine;
  gfx::Image pic;
};

TEST_F(FineRotation, ApplyRotatesTheBaseAndReopeningResumesFromIt) {
  fine.LabelFineRotateClick();
  ASSERT_TRUE(fine.Showing());
  Preview(50);
  ASSERT_TRUE(fine.PreviewInstalled());
  EXPECT_EQ(host.workers, 0);
  const gfx::Image preview = host.result;
  EXPECT_TRUE(SamePixels(preview, RotateImage(pic, 5.0f, false, false)));
  const int steps = host.history->Count();
  Apply();  // the installed preview is reused
  EXPECT_FALSE(fine.Showing());
  // The same image object as the preview, which shows that nothing was computed a second time.
  EXPECT_TRUE(host.result == preview);
  EXPECT_EQ(host.history->Count(), steps + 1);
  // Reopened on the applied pictures: 5.0 and the same base.
  fine.LabelFineRotateClick();
  EXPECT_EQ(fine.Track(), 50);
  EXPECT_TRUE(fine.BaseImage() == pic);
  fine.SetTrack(70);
  Apply();  // no preview at 7: computed on a worker, from the base
  // Turned by 7 degrees from the original, not by 2 more from the picture already at 5.
  EXPECT_TRUE(SamePixels(host.result, RotateImage(pic, 7.0f, false, false)));
  EXPECT_EQ(host.history->Count(), steps + 2);
}

TEST_F(FineRotation, AnotherChangeStartsANewBase) {
  fine.LabelFineRotateClick();
  fine.SetTrack(50);
  Apply();
  const gfx::Image other = Pattern(20, 20, 1);
  // The old base is resumed only while the host still holds the pictures the apply put there;
  // replacing them makes the reopened window start at 0 on the new ones.
  host.result = host.source = other;
  fine.LabelFineRotateClick();
  EXPECT_EQ(fine.Track(), 0);
  EXPECT_TRUE(fine.BaseImage() == other);
}

TEST_F(FineRotation, CancelPutsTheOpeningPicturesBackWithoutHistory) {
  fine.LabelFineRotateClick();
  Preview(-125);
  ASSERT_FALSE(host.result == pic);
  const int steps = host.history->Count();
  fine.LabelFineRotateClick();  // a second "Rotation" cancels
  EXPECT_FALSE(fine.Showing());
  EXPECT_TRUE(host.result == pic);
  EXPECT_TRUE(host.source == pic);
  EXPECT_EQ(host.history->Count(), steps);
}

TEST_F(FineRotation, TinyAngleUsesTheBasePicturesThemselves) {
  fine.LabelFineRotateClick();
  Preview(0);
  // At angle 0 the base object itself is installed, without any resampling.
  EXPECT_TRUE(host.result == pic);
  Apply();
  EXPECT_TRUE(host.result == pic);
}

TEST_F(FineRotation, ChangeUnderTheOpenWindowRebasesAtZero) {
  fine.LabelFineRotateClick();
  fine.SetTrack(30);
  const gfx::Image restored = Pattern(30, 20, 9);
  host.result = host.source = restored;  // as undo does
  // Asks for 3 degrees again, but the preview first notices that the host's pictures are no longer
  // the ones the window knows.
  Preview(30);
  // The preview re-based on the restored pictures and was asked at 0.
  EXPECT_EQ(fine.Track(), 0);
  EXPECT_TRUE(fine.BaseImage() == restored);
}

TEST_F(FineRotation, ApplyWithoutWindowPicturesChangesNothing) {
  fine.LabelFineRotateClick();
  fine.SetTrack(40);
  const gfx::Image other = Pattern(16, 16, 3);
  // Here Apply comes with no preview in between that could have adopted the new picture, so it
  // must neither overwrite it nor add a step.
  host.result = other;  // changed and never previewed
  const int steps = host.history->Count();
  Apply();
  EXPECT_TRUE(host.result == other);
  EXPECT_EQ(host.history->Count(), steps);
}

TEST_F(FineRotation, RefusedWhileAnEffectRuns) {
  host.effectRunning = true;
  fine.LabelFineRotateClick();
  EXPECT_FALSE(fine.Showing());
}

TEST_F(FineRotation, QuarterTurnTurnsTheOpeningPicturesAndKeepsThePendingAngle) {
  TQuarterTurns turns(host);
  // This link tells the quarter turn that a window with a pending angle is open; it has to be made
  // before the turn.
  turns.SetFineRotation(&fine);
  fine.LabelFineRotateClick();
  Preview(30);
  ASSERT_TRUE(fine.PreviewInstalled());
  const int steps = host.history->Count();
  turns.RotateQuarter(true);
  // Two jobs follow each other: the quarter turn, and then a new preview at the pending angle on
  // the turned base.
  ASSERT_TRUE(host.PumpUntil([&] { return !turns.Pending() && !fine.PreviewBusy(); }));
  const gfx::Image turned = RotateImage90(pic, true);
  EXPECT_TRUE(SamePixels(fine.BaseImage(), turned));
  // The quarter turn is a history step of its own, while the 3 degrees stay a mere preview.
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_EQ(fine.Track(), 30);
  EXPECT_TRUE(fine.Showing());
  EXPECT_TRUE(SamePixels(host.result, RotateImage(turned, 3.0f, false, false)));
}

TEST_F(FineRotation, RequestedAngleFollowsTheBoxWhileTheTrackAgrees) {
  struct Case {
    bool typed;
    double value;
    float angle;
    int track;
  };
  // A typed 12.34 keeps its hundredths although the track rounds to 123. A track of 500 means 500
  // / 10 = 50 degrees, and -200 is clamped to -180.
  for (const Case c : {Case{true, 12.34, 12.34f, 123}, Case{false, 500, 50.0f, 500},
                       Case{true, -200, -180.0f, -1800}}) {
    if (c.typed)
      fine.SetAngleBox(c.value);
    else
      fine.SetTrack(int(c.value));
    EXPECT_FLOAT_EQ(fine.FineRotateRequestedAngle(), c.angle) << c.value;
    EXPECT_EQ(fine.Track(), c.track);
  }
}

TEST_F(FineRotation, WindowTypingPreviewsAfterTheTimersAndApplies) {
  TQuarterTurns turns(host);
  TFineRotateWindow window(nullptr, fine, turns);
  window.LabelFineRotateClick();
  ASSERT_TRUE(window.isVisible());
  window.FineRotateAngleBox->setValue(2.5);
  EXPECT_EQ(window.FineRotateTrack->value(), 25);
  EXPECT_TRUE(window.FineRotateDebounceTimer->isActive());
  EXPECT_TRUE(host.result == pic);  // nothing before the pause
  // The timer handlers are called directly instead of waiting. The first one arms the refine
  // timer, whose handler then starts the full preview.
  window.FineRotateDebounceTimerTimer();
  EXPECT_TRUE(window.FineRotateRefineTimer->isActive());
  window.FineRotateRefineTimerTimer();
  ASSERT_TRUE(host.PumpUntil([&] { return !fine.PreviewBusy(); }));
  EXPECT_TRUE(SamePixels(host.result, RotateImage(pic, 2.5f, false, false)));
  const int steps = host.history->Count();
  // No pumping is needed, because the full preview for this angle is already installed and can be
  // applied at once.
  window.FineRotateApplyButtonClick();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(host.history->Count(), steps + 1);
  // Reopened: the controls show the applied angle.
  window.LabelFineRotateClick();
  EXPECT_EQ(window.FineRotateTrack->value(), 25);
  window.LabelFineRotateClick();  // the second command cancels
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(fine.Showing());
  // The window is a local and is destroyed before the fixture's fine object, so the callback is
  // cleared while both still exist.
  fine.ControlsChanged = nullptr;
}

TEST_F(FineRotation, FastPreviewDrawsAReducedBaseAndAStalePreviewIsDropped) {
  const gfx::Image big = Pattern(3000, 1000, 4);
  host.result = host.source = big;
  fine.LabelFineRotateClick();
  fine.SetTrack(40);
  fine.FineRotatePreviewFast();
  ASSERT_TRUE(fine.Live());
  EXPECT_FLOAT_EQ(fine.LiveAngle(), 4.0f);
  // 800 x 600 viewport: 1000 by the rule, at least 1024.
  EXPECT_EQ(fine.BaseProxy().dimensions(), (gfx::ISize{1024, 341}));
  const gfx::Image proxy = fine.BaseProxy();
  fine.FineRotatePreviewFast();
  EXPECT_TRUE(fine.BaseProxy() == proxy);  // made once per base
  // A full preview for 4 degrees lands while the live view moved on to 6.
  fine.FineRotatePreview();
  fine.SetTrack(60);
  fine.FineRotatePreviewFast();
  ASSERT_TRUE(host.PumpUntil([&] { return !fine.PreviewBusy(); }));
  // The finished picture is for 4 degrees while the view shows 6, so it is dropped and the host
  // keeps the unrotated one.
  EXPECT_FALSE(fine.PreviewInstalled());
  EXPECT_TRUE(host.result == big);
  EXPECT_TRUE(fine.Live());
}

TEST_F(FineRotation, DialHandleTurnsThePictureAndNeedsRoom) {
  TQuarterTurns turns(host);
  TFineRotateWindow window(nullptr, fine, turns);
  host.view->UpdatePaintBoxSize();
  host.view->CenterImageInPaintBox();
  window.LabelFineRotateClick();
  QPointF c;
  double r = 0;
  ASSERT_TRUE(fine.FineRotateDialGeometry(1, c, r));
  // Half of the viewport's shorter side less a margin: 600 / 2 - 24 = 276.
  EXPECT_DOUBLE_EQ(r, 600 * 0.5 - 24);
  const QPointF handle = fine.FineRotateHandlePos(1);
  EXPECT_EQ(handle, c + QPointF(r, 0));
  // The first argument is 0 for a press, 1 for a move and 2 for a release. A press 19 pixels from
  // the handle misses it and one 10 pixels away grabs it.
  EXPECT_FALSE(window.CanvasMouse(0, handle + QPointF(0, 19), Qt::LeftButton, Qt::LeftButton, 1));
  ASSERT_TRUE(window.CanvasMouse(0, handle + QPointF(0, 10), Qt::LeftButton, Qt::LeftButton, 1));
  // Dragged straight below the centre: a quarter turn clockwise, shown live.
  EXPECT_TRUE(window.CanvasMouse(1, c + QPointF(0, 100), Qt::NoButton, Qt::LeftButton, 1));
  // Only the direction from the centre counts, not the distance: straight below is 90 degrees,
  // although the pointer is at 100 and the dial at 276.
  EXPECT_EQ(fine.Track(), 900);
  EXPECT_EQ(window.FineRotateTrack->value(), 900);
  EXPECT_TRUE(fine.Live());
  EXPECT_TRUE(window.CanvasMouse(2, c, Qt::LeftButton, Qt::NoButton, 1));
  EXPECT_FALSE(fine.DialDragging());
  EXPECT_TRUE(window.FineRotateRefineTimer->isActive());
  // A viewport too small for a radius of 40: no dial, no grab.
  host.view->SetViewport({0, 0}, {120, 120});
  host.view->UpdatePaintBoxSize();
  EXPECT_FALSE(fine.FineRotateDialGeometry(1, c, r));
  EXPECT_EQ(fine.FineRotateHandlePos(1), QPointF(-1000, -1000));
  EXPECT_FALSE(window.CanvasMouse(0, c, Qt::LeftButton, Qt::LeftButton, 1));
  window.FineRotateCancelButtonClick();
  fine.ControlsChanged = nullptr;
}

}  // namespace

TEST_F(FineRotation, AutoSetsTheTrackToTheNegatedSkew) {
  // Dark vertical lines leaning 2 degrees clockwise.
  const int w = 320, h = 240;
  std::vector<uint32_t> px(size_t(w) * h);
  const double t = std::tan(2 * 3.14159265358979323846 / 180);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The horizontal distance to a leaning line through the centre. Lines repeat each 20 pixels,
      // and m, the distance to the nearest one, makes them about 3 pixels wide.
      const double u = (x + 0.5 - w / 2.0) + (y + 0.5 - h / 2.0) * t;
      const double m = std::fabs(u - 20 * std::round(u / 20));
      const uint32_t v = m < 1.5 ? 40 : 220;
      px[size_t(y) * w + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  const gfx::Image tilted = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  host.result = host.source = tilted;
  TQuarterTurns turns(host);
  TFineRotateWindow window(nullptr, fine, turns);
  window.FineRotateAutoButtonClick();  // hidden: nothing
  EXPECT_EQ(fine.Track(), 0);
  window.LabelFineRotateClick();
  window.FineRotateAutoButtonClick();
  // A skew of 2 degrees is 20 in track units, and the correction turns the other way; the
  // tolerance is 0.3 degrees.
  EXPECT_NEAR(fine.Track(), -20, 3);
  EXPECT_EQ(window.FineRotateTrack->value(), fine.Track());
  EXPECT_DOUBLE_EQ(window.FineRotateAngleBox->value(), fine.Track() / 10.0);
  EXPECT_TRUE(window.FineRotateRefineTimer->isActive());
  window.FineRotateCancelButtonClick();
  EXPECT_TRUE(host.result == tilted);
  fine.ControlsChanged = nullptr;
}

namespace {

// The vector result lives in a module-wide object, so it is reset after each test to keep it from
// leaking into others.
class FineRotationVector : public FineRotation {
 protected:
  void TearDown() override { VectorModule() = TVectorModule{}; }
};

TEST_F(FineRotationVector, TheVectorOutputTurnsAsShapes) {
  TVectorizeDrawMode mode;
  mode.PathWidth = mode.OverlayWidth = mode.OverlayOpacity = 1;
  TVectorizeRegion box;
  box.Color = 0xFFFF0000;
  // The loop starts at (0, 0) and lists three straight sides of the 40 x 30 rectangle; the fourth,
  // back to the start, is implied.
  box.Loops.push_back(
      {{0, 0}, {{false, {}, {}, {40, 0}}, {false, {}, {}, {40, 30}}, {false, {}, {}, {0, 30}}}});
  const gfx::Image out = SetVectorResult({box}, {}, 40, 30, 0, 1, mode, true);
  ASSERT_TRUE(IsVectorizeOutput(out));
  host.result = out;
  fine.LabelFineRotateClick();
  fine.SetTrack(300);
  Apply();
  ASSERT_TRUE(host.result);
  EXPECT_TRUE(IsVectorizeOutput(host.result)) << "still a vector result after the turn";
  int w = 0, h = 0;
  // The expected size comes from the rotation helper, since the rounding of the bounding box, 40
  // cos 30 + 30 sin 30 = 49.6 wide, is decided there. The picture and the stored shapes must agree
  // on it.
  RotatedSize(40, 30, 30.0f, false, w, h);
  EXPECT_EQ(host.result.width(), w);
  EXPECT_EQ(CurrentVector().Width, w);
}

}  // namespace
