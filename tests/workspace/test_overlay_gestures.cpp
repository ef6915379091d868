/*
 * Checks the handles drawn around the text and watermark overlays, first as plain geometry and
 * then through TOverlayGestures. View, TextTool and WatermarkTool build fixed starting states, and
 * the drag tests take their pointer positions from the overlay's current screen rectangle. A drag
 * runs as Press, one Move and Release, and its effect is read back from the tool, which is passed
 * in anew with each call. Handle positions belong to the unturned box and must go through Turned
 * when the box has an angle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gfx/Surface.h"
#include "workspace/OverlayGestures.h"
#include "workspace/OverlayHandles.h"
#include "workspace_test_host.h"

namespace {

using ws_test::Solid;

// Slack for float rounding; where a turned corner is compared before and after a resize, the wider
// 0.05 applies.
constexpr float kEps = 1e-3f;

// Zoom is screen pixels per picture pixel: at zoom 2 a drag of 30 px moves an overlay by 15. With
// the default origin off zero, a mix-up of screen and picture coordinates shows up as a wrong
// position.
TOverlayView View(float zoom, gfx::Point origin = {40, 30}) {
  TOverlayView v;
  v.Zoom = zoom;
  v.Origin = origin;
  v.Viewport = gfx::Rect::MakeWH(1000, 800);
  v.ResultWidth = 600;
  return v;
}

// The size of the text box depends on the font, so tests ask TextScreenRect or TextImageRect for
// it instead of assuming one.
TTextTool TextTool(float angle = 0) {
  TTextTool tool;
  tool.Text.Active = true;
  tool.Text.Text = "Marquevellin";
  tool.Text.FontName = "DejaVu Sans";
  tool.Text.FontSize = 40;
  tool.Text.Pos = {100, 150};
  tool.Text.Angle = angle;
  return tool;
}

// At scale 0.5 the 200 px wide picture covers 100 picture pixels. The corner tests turn a scale
// back into a width by multiplying it by 200.
TTextTool WatermarkTool(float angle = 0) {
  TTextTool tool;
  tool.Wm.Active = true;
  tool.Wm.Image = Solid(200, 100, 0xFF3366CCu);
  tool.Wm.Pos = {50, 60};
  tool.Wm.Scale = 0.5f;
  tool.Wm.Angle = angle;
  return tool;
}

gfx::Point Centre(const gfx::Rect& r) { return {r.centerX(), r.centerY()}; }

// Where a point of the box's own frame shows on the screen.
gfx::Point Turned(gfx::Point p, const gfx::Rect& box, float angle) {
  return RotatePointAround(p, Centre(box), angle);
}

// A Press that is not Taken ends only this helper, because ASSERT_EQ returns from the function it
// stands in; the calling test goes on. The single Move jumps straight to the end point, so the
// tool must reach its final state without any positions in between.
void Drag(TOverlayGestures& g, TTextTool& tool, const TOverlayView& v, gfx::Point from,
          gfx::Point to, bool shift = false) {
  ASSERT_EQ(g.Press(tool, v, from), TOverlayAction::Taken);
  Qt::CursorShape cursor;
  EXPECT_TRUE(g.Move(tool, v, to, shift, cursor));
  g.Release();
  EXPECT_FALSE(g.Running());
}

}  // namespace

// Fixes the handle offsets in screen pixels for a box from 100, 100 to 200, 140: rotation at right
// + 26 on the middle line, close at right - 8 and apply at right + 16, both 16 above the top.
TEST(OverlayHandles, Geometry) {
  const gfx::Point p = RotatePointAround({10, 0}, {0, 0}, 90);
  EXPECT_NEAR(p.x, 0, kEps);
  EXPECT_NEAR(p.y, 10, kEps);  // clockwise on the screen
  const gfx::Rect box = gfx::Rect::MakeLTRB(100, 100, 200, 140);
  EXPECT_EQ(OverlayRotHandle(box), (gfx::Point{226, 120}));
  EXPECT_EQ(OverlayCloseHandle(box), (gfx::Point{192, 84}));
  EXPECT_EQ(OverlayApplyHandle(box), (gfx::Point{216, 84}));
  // The hit radius is 12 and its rim does not count: 11.9 px away hits, 12 px away misses.
  EXPECT_TRUE(OverlayHandleHit({226 + 11.9f, 120}, OverlayRotHandle(box), box, 0));
  EXPECT_FALSE(OverlayHandleHit({226 + 12, 120}, OverlayRotHandle(box), box, 0));
  // Turned half round, the rotation handle shows left of the box.
  EXPECT_TRUE(OverlayHandleHit({74, 120}, OverlayRotHandle(box), box, 180));
  // The result is a corner number, with 0 for none. The point 101, 139 is next to the bottom-left
  // corner, which is number 3.
  EXPECT_EQ(OverlayCornerHit({101, 139}, box, 0), 3);
  EXPECT_EQ(OverlayCornerHit({150, 120}, box, 0), 0);
}

TEST(OverlayHandles, OpacityBarPlacement) {
  const gfx::Rect viewport = gfx::Rect::MakeWH(800, 600);
  struct TCase {
    gfx::Rect Box;
    float Angle;
    gfx::Rect Bar;
  };
  // In the first case the minimum width of 190 is centred on x = 350, so left is 350 - 95 = 255,
  // and top is 140 + 10 = 150. At the right edge left is 800 - 6 - 190 = 604. Above the box, top
  // is 540 - 10 - 30 = 500.
  const TCase cases[] = {
      // below the box, at least 190 wide
      {gfx::Rect::MakeLTRB(300, 100, 400, 140), 0, gfx::Rect::MakeXYWH(255, 150, 190, 30)},
      // at most 300 wide, kept 6 px inside the viewport's left edge
      {gfx::Rect::MakeLTRB(-500, 100, 100, 140), 0, gfx::Rect::MakeXYWH(6, 150, 300, 30)},
      // and its right edge
      {gfx::Rect::MakeLTRB(700, 100, 790, 140), 0, gfx::Rect::MakeXYWH(604, 150, 190, 30)},
      // no room below: above the box
      {gfx::Rect::MakeLTRB(300, 540, 400, 580), 0, gfx::Rect::MakeXYWH(255, 500, 190, 30)},
      // never above the viewport's top
      {gfx::Rect::MakeLTRB(300, 0, 400, 590), 0, gfx::Rect::MakeXYWH(255, 6, 190, 30)},
      // a turned box goes above when the bar's turned centre would be low
      {gfx::Rect::MakeLTRB(300, 520, 400, 560), 10, gfx::Rect::MakeXYWH(255, 480, 190, 30)},
      {gfx::Rect::MakeLTRB(300, 100, 400, 140), 10, gfx::Rect::MakeXYWH(255, 150, 190, 30)},
  };
  for (const TCase& c : cases) {
    const gfx::Rect bar = OverlayAlphaBarRect(c.Box, c.Angle, viewport);
    EXPECT_NEAR(bar.left, c.Bar.left, kEps) << c.Box.left << "," << c.Box.top;
    EXPECT_NEAR(bar.top, c.Bar.top, kEps) << c.Box.left << "," << c.Box.top;
    EXPECT_NEAR(bar.width(), c.Bar.width(), kEps);
    EXPECT_NEAR(bar.height(), 30, kEps);
  }
  const gfx::Rect box = gfx::Rect::MakeLTRB(300, 100, 400, 140);
  // The track is 9 px shorter than the bar at both ends: 255 + 9 = 264 and 190 - 18 = 172.
  const gfx::Rect track = OverlayAlphaTrackRect(box, 0, viewport);
  EXPECT_NEAR(track.left, 264, kEps);
  EXPECT_NEAR(track.width(), 172, kEps);
  // Positions beyond the ends clamp to 0 and 1, so a pointer that leaves the track cannot give an
  // opacity out of range.
  EXPECT_NEAR(OverlayAlphaAt(box, 0, viewport, track.left - 50), 0, kEps);
  EXPECT_NEAR(OverlayAlphaAt(box, 0, viewport, track.centerX()), 0.5f, kEps);
  EXPECT_NEAR(OverlayAlphaAt(box, 0, viewport, track.right + 50), 1, kEps);
}

// The expected cursors follow from (base + angle) / 45, rounded and taken modulo 4, since a resize
// arrow looks the same after half a turn: 0 horizontal, 1 falling diagonal, 2 vertical, 3 rising
// diagonal. For 135 and 67.5 the quotient 4.5 becomes 4, hence 0. For 45 and -90 it is -1, which
// has to wrap to 3, while a plain C++ remainder would stay negative.
TEST(OverlayHandles, CornerCursorsFollowTheAngle) {
  struct TCase {
    float Base, Angle;
    Qt::CursorShape Cursor;
  };
  const TCase cases[] = {
      {45, 0, Qt::SizeFDiagCursor},    {135, 0, Qt::SizeBDiagCursor},  {45, 45, Qt::SizeVerCursor},
      {45, -45, Qt::SizeHorCursor},    {45, 22.5f, Qt::SizeVerCursor},  // 1.5 rounds to even
      {135, 67.5f, Qt::SizeHorCursor},                                  // 4.5 rounds to even: 4
      {45, -90, Qt::SizeBDiagCursor},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(OverlayCornerCursor(c.Base, c.Angle), c.Cursor) << c.Base << " " << c.Angle;
}

// At zoom 2 a screen move of 30, -10 is 15, -5 in the picture, which takes Pos from 100, 150 to
// 115, 145.
TEST(OverlayGestures, BodyDragMovesTheTextInPicturePixels) {
  TTextTool tool = TextTool();
  const TOverlayView v = View(2);
  const gfx::Rect box = TextScreenRect(tool.Text, v);
  TOverlayGestures g;
  Drag(g, tool, v, Centre(box), Centre(box) + gfx::Point{30, -10});
  EXPECT_NEAR(tool.Text.Pos.x, 115, kEps);
  EXPECT_NEAR(tool.Text.Pos.y, 145, kEps);
  // Dragging the text also gives it the arrow keys: KeyMoveWm is false and OverlayKeys is set.
  EXPECT_FALSE(g.KeyMoveWm);
  EXPECT_TRUE(g.OverlayKeys);
}

TEST(OverlayGestures, TurningSnapsWithShift) {
  for (const bool shift : {false, true}) {
    TTextTool tool = TextTool();
    const TOverlayView v = View(1);
    const gfx::Rect box = TextScreenRect(tool.Text, v);
    const gfx::Point handle = OverlayRotHandle(box);
    // The pointer goes from straight right of the centre to 37 degrees below it.
    const float r = handle.x - box.centerX();
    // Screen y grows downwards, so adding r * sin(a) puts the pointer below the centre, which is a
    // clockwise and therefore positive turn.
    const double a = 37 * M_PI / 180;
    const gfx::Point to{float(box.centerX() + r * std::cos(a)),
                        float(box.centerY() + r * std::sin(a))};
    TOverlayGestures g;
    Drag(g, tool, v, handle, to, shift);
    // With shift 37 goes to 30 and not to 45. The free angle may be off by about a twentieth of a
    // degree.
    EXPECT_NEAR(tool.Text.Angle, shift ? 30 : 37, shift ? kEps : 0.051f);
  }
}

// The font grows by 0.3 per pixel: 100 px outwards on both axes gives 40 + 30 = 70. A box turns
// about its own centre, and a larger font moves that centre, so at 30 degrees the far corner stays
// put only if Pos is corrected too.
TEST(OverlayGestures, CornerDragGrowsTheTextAndKeepsTheOppositeCorner) {
  for (const float angle : {0.0f, 30.0f}) {
    TTextTool tool = TextTool(angle);
    const TOverlayView v = View(1, {0, 0});
    const gfx::Rect before = TextImageRect(tool.Text);
    const gfx::Point anchorBefore =
        Turned({before.left, before.top}, before, angle);  // opposite of bottom-right
    const gfx::Rect box = TextScreenRect(tool.Text, v);
    const gfx::Point corner = Turned({box.right, box.bottom}, box, angle);
    // 100 px outwards along the box's own diagonal axes
    const gfx::Point out = Turned({box.right + 100, box.bottom + 100}, box, angle);
    TOverlayGestures g;
    Drag(g, tool, v, corner, out);
    EXPECT_NEAR(tool.Text.FontSize, 40 + 100 * 0.3f, 0.01f) << angle;
    const gfx::Rect after = TextImageRect(tool.Text);
    const gfx::Point anchorAfter = Turned({after.left, after.top}, after, angle);
    EXPECT_NEAR(anchorAfter.x, anchorBefore.x, 0.05f) << angle;
    EXPECT_NEAR(anchorAfter.y, anchorBefore.y, 0.05f) << angle;
  }
  // Clamped to 8 ... 500.
  TTextTool tool = TextTool();
  const TOverlayView v = View(1, {0, 0});
  const gfx::Rect box = TextScreenRect(tool.Text, v);
  TOverlayGestures g;
  // Unlimited, the size would be 40 - 900 * 0.3 = -230, so the lower limit applies.
  Drag(g, tool, v, {box.right, box.bottom}, {box.right - 900, box.bottom - 900});
  EXPECT_EQ(tool.Text.FontSize, 8);
}

// Close and apply are reported through the return value of Press and leave no drag to finish, so
// the presses can follow each other without a Release.
TEST(OverlayGestures, HandlesAskForTheirActions) {
  TTextTool tool = TextTool();
  const TOverlayView v = View(1);
  const gfx::Rect box = TextScreenRect(tool.Text, v);
  TOverlayGestures g;
  EXPECT_EQ(g.Press(tool, v, OverlayCloseHandle(box)), TOverlayAction::DeleteText);
  EXPECT_EQ(g.Press(tool, v, OverlayApplyHandle(box)), TOverlayAction::Apply);
  EXPECT_EQ(g.Press(tool, v, {box.left - 300, box.top - 300}), TOverlayAction::None);
  // The opacity bar sets the opacity where it is pressed and follows the drag.
  const gfx::Rect track = OverlayAlphaTrackRect(box, 0, v.Viewport);
  EXPECT_EQ(g.Press(tool, v, {track.left + track.width() / 4, track.centerY()}),
            TOverlayAction::Taken);
  EXPECT_NEAR(tool.Text.Alpha, 0.25f, kEps);
  Qt::CursorShape cursor;
  // The pointer is 40 px past the end and 30 px below the middle: the value stops at 1, and
  // leaving the bar sideways does not end the drag.
  g.Move(tool, v, {track.right + 40, track.centerY() + 30}, false, cursor);
  EXPECT_NEAR(tool.Text.Alpha, 1, kEps);
  // Move means hover only when no drag is running, so this Release has to come before the cursor
  // checks.
  g.Release();
  // Hover over a handle shows the hand, over a corner a resize cursor.
  EXPECT_TRUE(g.Move(tool, v, OverlayRotHandle(box), false, cursor));
  EXPECT_EQ(cursor, Qt::PointingHandCursor);
  EXPECT_TRUE(g.Move(tool, v, {box.left, box.top}, false, cursor));
  EXPECT_EQ(cursor, Qt::SizeFDiagCursor);
  // False says that the pointer is over no part of an overlay; the cursor is set all the same.
  EXPECT_FALSE(g.Move(tool, v, {box.left - 300, box.top - 300}, false, cursor));
  EXPECT_EQ(cursor, Qt::ArrowCursor);
}

// The drag adds 40 * 2 / 2 / 200 = 0.2 to the scale, from 0.5 to 0.7. Dividing by the zoom gives
// picture pixels, and dividing by the picture's own width of 200 gives a scale.
TEST(OverlayGestures, WatermarkCornerDragKeepsTheOppositeCornerAndItsLimits) {
  for (const float angle : {0.0f, -25.0f}) {
    TTextTool tool = WatermarkTool(angle);
    const TOverlayView v = View(2, {10, 20});
    const gfx::Rect box = WatermarkScreenRect(tool.Wm, v);
    const gfx::Point anchor = Turned({box.left, box.top}, box, angle);
    const gfx::Point corner = Turned({box.right, box.bottom}, box, angle);
    const gfx::Point out = Turned({box.right + 40, box.bottom + 40}, box, angle);
    TOverlayGestures g;
    Drag(g, tool, v, corner, out);
    EXPECT_NEAR(tool.Wm.Scale, 0.5f + 40 * 2 / 2.0f / 200, kEps);
    const gfx::Rect now = WatermarkScreenRect(tool.Wm, v);
    const gfx::Point anchorNow = Turned({now.left, now.top}, now, angle);
    EXPECT_NEAR(anchorNow.x, anchor.x, 0.05f) << angle;
    EXPECT_NEAR(anchorNow.y, anchor.y, 0.05f) << angle;
  }
  TTextTool tool = WatermarkTool();
  const TOverlayView v = View(1, {0, 0});
  const gfx::Rect box = WatermarkScreenRect(tool.Wm, v);
  TOverlayGestures g;
  Drag(g, tool, v, {box.right, box.bottom}, {box.right - 5000, box.bottom - 5000});
  EXPECT_NEAR(tool.Wm.Scale * 200, 12, kEps);  // never under 12 px wide
  // The first drag left the watermark 12 px wide, so the scale is reset and the box measured again
  // before its corner can be grabbed.
  tool.Wm.Scale = 0.5f;
  const gfx::Rect half = WatermarkScreenRect(tool.Wm, v);
  Drag(g, tool, v, {half.right, half.bottom}, {half.right + 9000, half.bottom + 9000});
  // The limit comes from ResultWidth in View: 1200 px of a 200 px picture is a scale of 6.
  EXPECT_NEAR(tool.Wm.Scale * 200, 2 * 600, kEps);  // at most twice the result's width
}

TEST(OverlayGestures, DoubleClickOnTheRotationHandleSetsUpright) {
  TTextTool tool = TextTool(33);
  const TOverlayView v = View(1);
  const gfx::Rect box = TextScreenRect(tool.Text, v);
  TOverlayGestures g;
  EXPECT_FALSE(g.DoubleClick(tool, v, OverlayRotHandle(box)));  // the handle is turned away
  // The handle is hit only where it shows, 33 degrees round the centre from its place on the
  // unturned box.
  EXPECT_TRUE(g.DoubleClick(tool, v, Turned(OverlayRotHandle(box), box, 33)));
  EXPECT_EQ(tool.Text.Angle, 0);
}

// A key press moves by one screen pixel, but by no less than one picture pixel: 4 at zoom 0.25,
// and 1 instead of 0.25 at zoom 4. Fast makes it ten times as much, 40 at zoom 0.25.
TEST(OverlayGestures, ArrowsMoveByScreenPixels) {
  struct TCase {
    float Zoom;
    bool Fast;
    int Key;
    gfx::Point Move;
  };
  const TCase cases[] = {
      {1, false, Qt::Key_Left, {-1, 0}},
      {0.25f, false, Qt::Key_Down, {0, 4}},
      {0.25f, true, Qt::Key_Up, {0, -40}},
      {4, false, Qt::Key_Right, {1, 0}},
  };
  for (const TCase& c : cases) {
    TTextTool tool = TextTool();
    TOverlayGestures g;
    const gfx::Point before = tool.Text.Pos;
    ASSERT_TRUE(g.Nudge(tool, View(c.Zoom), c.Key, c.Fast));
    EXPECT_EQ(tool.Text.Pos - before, c.Move) << c.Zoom;
  }
  TTextTool none;
  TOverlayGestures g;
  // With no active overlay the key is reported as unused, also at zoom 0, where a screen pixel has
  // no size in the picture.
  EXPECT_FALSE(g.Nudge(none, View(1), Qt::Key_Left, false));
  EXPECT_FALSE(g.Nudge(none, View(0), Qt::Key_Left, false));
  // With both overlays the text moves unless the watermark was picked last.
  TTextTool both = TextTool();
  both.Wm = WatermarkTool().Wm;
  ASSERT_TRUE(g.Nudge(both, View(1), Qt::Key_Right, false));
  EXPECT_EQ(both.Text.Pos.x, 101);
  // The flag alone decides between two active overlays; the watermark's x goes from 50 to 51.
  g.KeyMoveWm = true;
  ASSERT_TRUE(g.Nudge(both, View(1), Qt::Key_Right, false));
  EXPECT_EQ(both.Wm.Pos.x, 51);
}

TEST(OverlayGestures, DrawsTheFramesAroundBothOverlays) {
  TTextTool tool = TextTool();
  tool.Wm = WatermarkTool().Wm;
  const TOverlayView v = View(1, {0, 0});
  auto surface = gfx::Surface::MakeRaster(1000, 800);
  surface->canvas()->clear(0xFF000000);
  TOverlayGestures g;
  g.Draw(*surface->canvas(), tool, v);
  const gfx::Image shot = surface->makeImageSnapshot();
  // Cuts the point to whole pixels and reads row first, then column. It must lie inside the 1000 x
  // 800 surface.
  const auto at = [&shot](gfx::Point p) { return shot.row32(int(p.y))[int(p.x)]; };
  const gfx::Rect text = TextScreenRect(tool.Text, v);
  const gfx::Rect wm = WatermarkScreenRect(tool.Wm, v);
  EXPECT_EQ(at(OverlayRotHandle(text)), 0xFFFFFFFFu);  // white handle discs
  EXPECT_EQ(at(OverlayRotHandle(wm)), 0xFFFFFFFFu);
  EXPECT_EQ(at({wm.left + 20, wm.centerY()}), 0xFF3366CCu);  // the watermark inside
}
