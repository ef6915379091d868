/*
 * Drives the crop tool through its click handlers on a fake host with an 800 x 600 view and checks
 * the selection, the cut pictures and the history. The selection is kept in screen coordinates, so
 * the tests derive it from the host's pan and zoom, and applying it maps it back to picture
 * pixels. Label5Click toggles the tool, while Check1Click and Cancel1Click both end it.
 */
#include <gtest/gtest.h>

#include "workspace/CropTool.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

class CropTool : public ::testing::Test {
 protected:
  CropTool() : crop(host) {}
  // The zoom is set before the view calls, because the layout and the centring depend on it.
  void Load(int w, int h, float zoom) {
    const gfx::Image pic = Solid(w, h, 0xFF808080);
    host.result = host.source = pic;
    host.history->Save(pic, pic);
    host.zoom = zoom;
    host.view->UpdatePaintBoxSize();
    host.view->CenterImageInPaintBox();
  }
  FakeHost host;
  TCropTool crop;
};

TEST_F(CropTool, StartFitsAnOverflowingPictureAndCentresOneThatFits) {
  Load(400, 300, 1.0f);  // fits the 800 x 600 view
  crop.Label5Click();
  ASSERT_TRUE(crop.Active());
  EXPECT_FLOAT_EQ(host.zoom, 1.0f);
  // The centred picture starts at ((800 - 400) / 2, (600 - 300) / 2) = (200, 150); one pixel in on
  // each side gives 201, 151 and 398 x 298.
  EXPECT_EQ(crop.Selection(), QRectF(201, 151, 398, 298));  // one pixel inside
  crop.Label5Click();                                       // toggles off
  EXPECT_FALSE(crop.Active());
  host.zoom = 4.0f;  // 1600 x 1200 on screen: overflows
  host.view->UpdatePaintBoxSize();
  crop.Label5Click();
  EXPECT_LT(host.zoom, 4.0f);
  const QRectF r = host.view->ImageScreenRect();
  EXPECT_LE(r.width(), 800.01);
  EXPECT_LE(r.height(), 600.01);
}

TEST_F(CropTool, EdgeDragsKeepAtLeastTwentyPixels) {
  Load(400, 300, 1.0f);
  crop.Label5Click();
  const QRectF start = crop.Selection();  // 201,151 .. 599,449
  struct Case {
    TCropEdge edge;
    QPointF pointer;
    bool moves;
  };
  // A move is refused outright, not clamped, when it would leave less than 20 pixels to the
  // opposite edge. The bottom is at 449, so a top of 435 leaves 14 and is dropped, while 200 is
  // taken.
  for (const Case c :
       {Case{TCropEdge::Top, {300, 500}, false}, Case{TCropEdge::Top, {300, 435}, false},
        Case{TCropEdge::Top, {300, 200}, true}, Case{TCropEdge::Bottom, {300, 100}, false},
        Case{TCropEdge::Left, {590, 300}, false}, Case{TCropEdge::Left, {250, 300}, true},
        Case{TCropEdge::Right, {150, 300}, false}, Case{TCropEdge::Right, {500, 300}, true}}) {
    crop.SetSelection(start);
    crop.TrackEdge(c.edge, c.pointer);
    EXPECT_EQ(crop.Selection() != start, c.moves) << int(c.edge) << " " << c.pointer.x();
  }
}

TEST_F(CropTool, PictureSizeIsTruncated) {
  struct Case {
    float zoom;
    double width;
    int pixels;
  };
  for (const Case c : {Case{0.5f, 101, 202}, Case{3.0f, 100, 33}}) {
    Load(100, 100, c.zoom);
    // The width is divided by the zoom and rounded down: 101 / 0.5 = 202 and 100 / 3 = 33.3, shown
    // as 33. The pill's text starts with that number and a space.
    crop.SetSelection(QRectF(host.pan.x(), host.pan.y(), c.width, 20));
    EXPECT_EQ(crop.SizePillText().section(' ', 0, 0).toInt(), c.pixels);
  }
}

TEST_F(CropTool, ApplyCutsBothPicturesAtTheBorderWithOneStep) {
  Load(400, 300, 1.0f);
  crop.Label5Click();
  const int steps = host.history->Count();
  // Reaches past the right and bottom borders.
  crop.SetSelection(QRectF(host.pan.x() + 100, host.pan.y() + 50, 500, 500));
  crop.Check1Click();
  EXPECT_FALSE(crop.Active());
  // The selection starts at (100, 50) in a 400 x 300 picture, so clipping its 500 x 500 at the
  // borders leaves 300 x 250.
  EXPECT_EQ(host.result.dimensions(), (gfx::ISize{300, 250}));
  EXPECT_TRUE(host.source == host.result);
  EXPECT_FLOAT_EQ(host.zoom, 1.0f);
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_EQ(host.sourceChanges, 1);
}

TEST_F(CropTool, SelectionOffThePictureOrCancelChangesNothing) {
  Load(400, 300, 1.0f);
  const gfx::Image pic = host.result;
  const int steps = host.history->Count();
  crop.Label5Click();
  // Covers x -300 .. -200 relative to the picture, so there is no overlap to cut; the tool still
  // closes.
  crop.SetSelection(QRectF(host.pan.x() - 300, host.pan.y(), 100, 100));
  crop.Check1Click();
  EXPECT_FALSE(crop.Active());
  EXPECT_TRUE(host.result == pic);
  crop.Label5Click();
  crop.Cancel1Click();
  EXPECT_FALSE(crop.Active());
  EXPECT_TRUE(host.result == pic);
  EXPECT_EQ(host.history->Count(), steps);
  host.effectRunning = true;
  crop.Label5Click();
  EXPECT_FALSE(crop.Active());
}

TEST_F(CropTool, ToolbarAndPillMoveInsideNearTheViewsEdges) {
  Load(400, 300, 1.0f);
  crop.SetSelection(QRectF(100, 100, 200, 100));
  // The toolbar sits 42 above the selection's top, 100 - 42 = 58, and the pill 6 below its bottom,
  // 200 + 6 = 206.
  EXPECT_EQ(crop.ToolbarPos(), QPointF(150, 58));
  EXPECT_EQ(crop.SizePillRect(72).topLeft(), QPointF(150, 206));
  crop.SetSelection(QRectF(100, 10, 200, 580));
  // Above a top of 10 the toolbar would start at -32, so it goes 6 inside instead: 10 + 6 = 16.
  // The pill likewise moves up inside the bottom edge.
  EXPECT_EQ(crop.ToolbarPos().y(), 16);
  EXPECT_EQ(crop.SizePillRect(72).y(), 10 + 580 - 36 - 6);
}

TEST_F(CropTool, CursorNearCornersAndInside) {
  crop.SetSelection(QRectF(0, 0, 200, 100));
  EXPECT_EQ(crop.SelectionCursor(3, 4), TCropCursor::SizeNWSE);
  EXPECT_EQ(crop.SelectionCursor(195, 5), TCropCursor::SizeNESW);
  EXPECT_EQ(crop.SelectionCursor(5, 95), TCropCursor::SizeNESW);
  EXPECT_EQ(crop.SelectionCursor(199, 99), TCropCursor::SizeNWSE);
  EXPECT_EQ(crop.SelectionCursor(100, 50), TCropCursor::SizeAll);
  EXPECT_EQ(crop.SelectionCursor(300, 50), TCropCursor::Default);
}

}  // namespace
