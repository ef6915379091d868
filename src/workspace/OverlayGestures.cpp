/*
 * Lets the pointer and the arrow keys edit a text and a watermark overlay, and draws both with
 * their handles. A press is hit-tested and either returns an action for the caller to carry out or
 * sets a drag flag with the starting values; moves then apply the flagged gesture until the
 * release clears the flags. Overlay positions are in picture pixels and pointers in screen pixels,
 * joined by screen = picture * Zoom + Origin. Angles are in degrees, about the centre of the
 * overlay's box.
 */
#include "workspace/OverlayGestures.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "workspace/OverlayHandles.h"

namespace {

const gfx::SamplingOptions kHigh{gfx::CubicResampler::Mitchell()};

gfx::Point Centre(const gfx::Rect& r) { return {r.centerX(), r.centerY()}; }

float DirectionDeg(gfx::Point from, gfx::Point to) {
  return float(std::atan2(double(to.y - from.y), double(to.x - from.x)) * 180.0 / M_PI);
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Brings the sum into (-180, 180] before rounding: 170 + 25 - 10 = 185 becomes -175. With shift it
// snaps to steps of 15, so 37 becomes 30; otherwise it keeps tenths of a degree.
float TurnAngle(float start, float pointerNow, float pointerStart, bool shift) {
  float a = start + pointerNow - pointerStart;
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return shift ? std::nearbyint(a / 15) * 15 : std::nearbyint(a * 10) / 10;
}

// The pointer's travel in the overlay's own (unturned) frame.
gfx::Point UnturnedDelta(gfx::Point d, float angle) {
  if (angle == 0) return d;
  // Turns by -angle: at 90 degrees a downward move of (0, 10) becomes (10, 0), along the overlay's
  // own width.
  const double a = double(angle) * M_PI / 180.0;
  return {float(d.x * std::cos(a) + d.y * std::sin(a)),
          float(-d.x * std::sin(a) + d.y * std::cos(a))};
}

// Averages both axes with signs that make outward travel positive. Handles 1 to 4 are top left,
// top right, bottom left and bottom right: (-10, -10) gives 10 on handle 1 and -10 on handle 4.
float Growth(int handle, gfx::Point d) {
  switch (handle) {
    case 1:
      return -(d.x + d.y) / 2;
    case 2:
      return (d.x - d.y) / 2;
    case 3:
      return (d.y - d.x) / 2;
    default:
      return (d.x + d.y) / 2;
  }
}

gfx::Point ToPicture(gfx::Point p, const TOverlayView& v) {
  return {(p.x - v.Origin.x) / v.Zoom, (p.y - v.Origin.y) / v.Zoom};
}

gfx::Point WmScaled(const TWatermarkOverlay& wm) {
  return {wm.Image.width() * wm.Scale, wm.Image.height() * wm.Scale};
}

bool TextShown(const TTextTool& tool) { return tool.Text.Active && !tool.Text.Text.empty(); }
bool WmShown(const TTextTool& tool) { return tool.Wm.Active && bool(tool.Wm.Image); }

struct TTextMetrics {
  float Width, Ascent, Descent;
};

TTextMetrics MeasureText(const TTextOverlay& t, float size) {
  const gfx::Font font = MakeOverlayFont(t.FontName, t.Style, size);
  const gfx::FontMetrics m = font.metrics();
  return {font.measureText(QString::fromStdString(t.Text)), m.ascent, m.descent};
}

// Hover over an overlay's frame: the cursor, or false when nothing is hit.
bool HoverCursor(gfx::Point pointer, const gfx::Rect& box, float angle, const gfx::Rect& viewport,
                 Qt::CursorShape& cursor) {
  // The alpha bar and the box are tested with the pointer turned back into the unturned frame; the
  // handle helpers take the raw pointer and the angle. The order matches the press methods, so the
  // cursor fits what a click would do.
  const gfx::Point q = RotatePointAround(pointer, Centre(box), -angle);
  if (OverlayAlphaBarRect(box, angle, viewport).contains(q.x, q.y) ||
      OverlayHandleHit(pointer, OverlayCloseHandle(box), box, angle) ||
      OverlayHandleHit(pointer, OverlayApplyHandle(box), box, angle) ||
      OverlayHandleHit(pointer, OverlayRotHandle(box), box, angle)) {
    cursor = Qt::PointingHandCursor;
    return true;
  }
  switch (OverlayCornerHit(pointer, box, angle)) {
    case 1:
    case 4:
      cursor = OverlayCornerCursor(45, angle);
      return true;
    case 2:
    case 3:
      cursor = OverlayCornerCursor(135, angle);
      return true;
    default:
      break;
  }
  if (box.contains(q.x, q.y)) {
    cursor = Qt::PointingHandCursor;
    return true;
  }
  return false;
}

}  // namespace

// Pos is the left end of the baseline, and Ascent is negative: a baseline at 100 with ascent -20
// and descent 5 gives 75 to 110, including the margin of 5 screen pixels. The text is measured at
// its zoomed size, the one Draw uses.
gfx::Rect TextScreenRect(const TTextOverlay& text, const TOverlayView& view) {
  const TTextMetrics m = MeasureText(text, text.FontSize * view.Zoom);
  const float x = text.Pos.x * view.Zoom + view.Origin.x;
  const float y = text.Pos.y * view.Zoom + view.Origin.y;
  return gfx::Rect::MakeLTRB(x - 5, y + m.Ascent - 5, x + m.Width + 5, y + m.Descent + 5);
}

gfx::Rect WatermarkScreenRect(const TWatermarkOverlay& wm, const TOverlayView& view) {
  const gfx::Point s = WmScaled(wm);
  return gfx::Rect::MakeLTRB(
      wm.Pos.x * view.Zoom + view.Origin.x, wm.Pos.y * view.Zoom + view.Origin.y,
      (wm.Pos.x + s.x) * view.Zoom + view.Origin.x, (wm.Pos.y + s.y) * view.Zoom + view.Origin.y);
}

bool TOverlayGestures::Running() const {
  return FTextDragging || FTextResizing || FTextRotating || FTextAlphaDragging || FWmDragging ||
         FWmResizing || FWmRotating || FWmAlphaDragging;
}

// Called for a press on an overlay's body, not on a handle; Nudge reads KeyMoveWm to choose which
// overlay the arrow keys move.
void TOverlayGestures::Picked(bool watermark) {
  KeyMoveWm = watermark;
  OverlayKeys = true;
  OverlayKeysFocus = FocusNow;
}

// The body is tested last, since a handle lying over it would otherwise start a move. When nothing
// is hit it returns false with action untouched, so that Press can try the watermark. Delete and
// apply are just reported and set no drag flag.
bool TOverlayGestures::TextPress(TTextTool& tool, const TOverlayView& view, gfx::Point pointer,
                                 TOverlayAction& action) {
  TTextOverlay& t = tool.Text;
  const gfx::Rect box = TextScreenRect(t, view);
  const gfx::Point c = Centre(box);
  const gfx::Point q = RotatePointAround(pointer, c, -t.Angle);
  if (OverlayAlphaBarRect(box, t.Angle, view.Viewport).contains(q.x, q.y)) {
    FTextAlphaDragging = true;
    t.Alpha = OverlayAlphaAt(box, t.Angle, view.Viewport, q.x);
  } else if (OverlayHandleHit(pointer, OverlayCloseHandle(box), box, t.Angle)) {
    action = TOverlayAction::DeleteText;
    return true;
  } else if (OverlayHandleHit(pointer, OverlayApplyHandle(box), box, t.Angle)) {
    action = TOverlayAction::Apply;
    return true;
  } else if (OverlayHandleHit(pointer, OverlayRotHandle(box), box, t.Angle)) {
    FTextRotating = true;
    FTextRotStartAngle = t.Angle;
    // Stored so that the turn follows the change in the pointer's direction and the text does not
    // jump to face the pointer.
    FTextRotStartPtr = DirectionDeg(c, pointer);
  } else if (const int corner = OverlayCornerHit(pointer, box, t.Angle)) {
    FTextResizing = true;
    FTextResizeHandle = corner;
    FTextStartSize = t.FontSize;
    FTextStartMousePos = pointer;
    // Measured at the unzoomed size because the anchor is kept in picture pixels. The table gives
    // the corner opposite the gripped one: gripping corner 1, top left, holds the bottom right in
    // place.
    const TTextMetrics m = MeasureText(t, t.FontSize);
    const gfx::Point anchors[] = {{t.Pos.x + m.Width, t.Pos.y + m.Descent},
                                  {t.Pos.x, t.Pos.y + m.Descent},
                                  {t.Pos.x + m.Width, t.Pos.y + m.Ascent},
                                  {t.Pos.x, t.Pos.y + m.Ascent}};
    FTextResizeAnchor = anchors[corner - 1];
    // Where the fixed corner is seen once turned; Move steers it back to this point.
    FTextAnchorTurned = RotatePointAround(FTextResizeAnchor, Centre(TextImageRect(t)), t.Angle);
  } else if (box.contains(q.x, q.y)) {
    Picked(false);
    FTextDragging = true;
    FTextDragOffset = ToPicture(pointer, view) - t.Pos;
  } else {
    return false;
  }
  action = TOverlayAction::Taken;
  return true;
}

bool TOverlayGestures::WmPress(TTextTool& tool, const TOverlayView& view, gfx::Point pointer,
                               TOverlayAction& action) {
  TWatermarkOverlay& wm = tool.Wm;
  const gfx::Rect box = WatermarkScreenRect(wm, view);
  const gfx::Point c = Centre(box);
  const gfx::Point q = RotatePointAround(pointer, c, -wm.Angle);
  if (OverlayAlphaBarRect(box, wm.Angle, view.Viewport).contains(q.x, q.y)) {
    FWmAlphaDragging = true;
    wm.Alpha = OverlayAlphaAt(box, wm.Angle, view.Viewport, q.x);
  } else if (OverlayHandleHit(pointer, OverlayCloseHandle(box), box, wm.Angle)) {
    action = TOverlayAction::DeleteWatermark;
    return true;
  } else if (OverlayHandleHit(pointer, OverlayApplyHandle(box), box, wm.Angle)) {
    action = TOverlayAction::Apply;
    return true;
  } else if (OverlayHandleHit(pointer, OverlayRotHandle(box), box, wm.Angle)) {
    FWmRotating = true;
    FWmRotStartAngle = wm.Angle;
    FWmRotStartPtr = DirectionDeg(c, pointer);
  } else if (const int corner = OverlayCornerHit(pointer, box, wm.Angle)) {
    FWmResizing = true;
    FWmResizeHandle = corner;
    FWmStartScale = wm.Scale;
    FWmStartMousePos = pointer;
    const gfx::Point s = WmScaled(wm);
    const gfx::Point anchors[] = {
        wm.Pos + s, {wm.Pos.x, wm.Pos.y + s.y}, {wm.Pos.x + s.x, wm.Pos.y}, wm.Pos};
    FWmResizeAnchor = anchors[corner - 1];
    // Unlike the text's turned anchor, this one is in screen pixels, matching the arithmetic in
    // Move.
    FWmAnchorScreen = RotatePointAround(FWmResizeAnchor * view.Zoom + view.Origin, c, wm.Angle);
  } else if (box.contains(q.x, q.y)) {
    Picked(true);
    FWmDragging = true;
    FWmDragOffset = ToPicture(pointer, view) - wm.Pos;
  } else {
    return false;
  }
  action = TOverlayAction::Taken;
  return true;
}

TOverlayAction TOverlayGestures::Press(TTextTool& tool, const TOverlayView& view,
                                       gfx::Point pointer) {
  if (!(view.Zoom > 0)) return TOverlayAction::None;
  TOverlayAction action = TOverlayAction::None;
  // Text is drawn over the watermark, so it gets the press first where they overlap.
  if (TextShown(tool) && TextPress(tool, view, pointer, action)) return action;
  if (WmShown(tool) && WmPress(tool, view, pointer, action)) return action;
  return TOverlayAction::None;
}

bool TOverlayGestures::Move(TTextTool& tool, const TOverlayView& view, gfx::Point pointer,
                            bool shift, Qt::CursorShape& cursor) {
  if (!(view.Zoom > 0)) return false;
  TTextOverlay& t = tool.Text;
  TWatermarkOverlay& wm = tool.Wm;
  if (TextShown(tool)) {
    const gfx::Rect box = TextScreenRect(t, view);
    if (FTextRotating) {
      t.Angle = TurnAngle(FTextRotStartAngle, DirectionDeg(Centre(box), pointer), FTextRotStartPtr,
                          shift);
      return true;
    }
    if (FTextAlphaDragging) {
      const gfx::Point q = RotatePointAround(pointer, Centre(box), -t.Angle);
      t.Alpha = OverlayAlphaAt(box, t.Angle, view.Viewport, q.x);
      return true;
    }
    if (FTextResizing) {
      const gfx::Point d = UnturnedDelta(pointer - FTextStartMousePos, t.Angle);
      // Always worked out from the size at the press, so rounding does not build up over many
      // moves. At zoom 0.5 a drag of (40, 40) on handle 4 takes size 24 to 24 + 40 * 0.3 / 0.5 =
      // 48.
      t.FontSize = std::clamp(FTextStartSize + Growth(FTextResizeHandle, d) * 0.3f / view.Zoom,
                              8.0f, 500.0f);
      const TTextMetrics m = MeasureText(t, t.FontSize);
      const gfx::Point a = FTextResizeAnchor;
      // Inverts the table in TextPress: Pos is rebuilt from the fixed corner and the new
      // measurements.
      const gfx::Point pos[] = {{a.x - m.Width, a.y - m.Descent},
                                {a.x, a.y - m.Descent},
                                {a.x - m.Width, a.y - m.Ascent},
                                {a.x, a.y - m.Ascent}};
      t.Pos = pos[FTextResizeHandle - 1];
      // The text turns about its centre, which moves as the text grows, so the fixed corner would
      // drift. Shifting Pos by the drift shifts the centre equally, so one correction is enough.
      if (t.Angle != 0) {
        const gfx::Point c = Centre(TextImageRect(t));
        const gfx::Point turned = RotatePointAround(a, c, t.Angle);
        t.Pos = t.Pos + (FTextAnchorTurned - turned);
      }
      return true;
    }
    if (FTextDragging) {
      t.Pos = ToPicture(pointer, view) - FTextDragOffset;
      return true;
    }
  }
  if (WmShown(tool)) {
    const gfx::Rect box = WatermarkScreenRect(wm, view);
    if (FWmAlphaDragging) {
      const gfx::Point q = RotatePointAround(pointer, Centre(box), -wm.Angle);
      wm.Alpha = OverlayAlphaAt(box, wm.Angle, view.Viewport, q.x);
      return true;
    }
    if (FWmRotating) {
      wm.Angle =
          TurnAngle(FWmRotStartAngle, DirectionDeg(Centre(box), pointer), FWmRotStartPtr, shift);
      return true;
    }
    if (FWmResizing) {
      const float iw = float(wm.Image.width());
      const gfx::Point d = UnturnedDelta(pointer - FWmStartMousePos, wm.Angle);
      // An image 200 wide at scale 1 and zoom 1, dragged by (20, 20) on handle 4, gets 1 + 20 * 2
      // / 200 = 1.2.
      float scale = FWmStartScale + Growth(FWmResizeHandle, d) * 2 / view.Zoom / iw;
      // Keeps the watermark at least 12 picture pixels wide, then at most twice the result's
      // width; a ResultWidth of 0 means no upper limit.
      scale = std::max(scale, 12 / iw);
      if (view.ResultWidth > 0) scale = std::min(scale, 2.0f * view.ResultWidth / iw);
      wm.Scale = scale;
      const gfx::Point s = WmScaled(wm);
      const gfx::Point a = FWmResizeAnchor;
      const gfx::Point pos[] = {a - s, {a.x, a.y - s.y}, {a.x - s.x, a.y}, a};
      wm.Pos = pos[FWmResizeHandle - 1];
      if (wm.Angle != 0) {
        const gfx::Rect now = WatermarkScreenRect(wm, view);
        // v runs from the centre to the fixed corner before turning. Subtracting the turned v from
        // the stored screen point gives the centre that holds this corner still, and Pos lies half
        // the scaled size up and left of it.
        const gfx::Point v = (a * view.Zoom + view.Origin) - Centre(now);
        const gfx::Point centre = FWmAnchorScreen - (RotatePointAround(v, {0, 0}, wm.Angle));
        wm.Pos = ToPicture(centre, view) - s * 0.5f;
      }
      return true;
    }
    if (FWmDragging) {
      wm.Pos = ToPicture(pointer, view) - FWmDragOffset;
      return true;
    }
  }
  if (TextShown(tool) &&
      HoverCursor(pointer, TextScreenRect(t, view), t.Angle, view.Viewport, cursor))
    return true;
  // Set before the watermark test, so a miss on both overlays leaves the arrow and not an earlier
  // cursor.
  cursor = Qt::ArrowCursor;
  if (WmShown(tool) &&
      HoverCursor(pointer, WatermarkScreenRect(wm, view), wm.Angle, view.Viewport, cursor))
    return true;
  return false;
}

void TOverlayGestures::Release() {
  FTextResizing = FTextDragging = FTextAlphaDragging = FTextRotating = false;
  FWmResizing = FWmDragging = FWmAlphaDragging = FWmRotating = false;
  FTextResizeHandle = FWmResizeHandle = 0;
}

bool TOverlayGestures::DoubleClick(TTextTool& tool, const TOverlayView& view, gfx::Point pointer) {
  if (!(view.Zoom > 0)) return false;
  // Both overlays are tried, so a double click where their rotation handles overlap straightens
  // both.
  bool done = false;
  if (WmShown(tool)) {
    const gfx::Rect box = WatermarkScreenRect(tool.Wm, view);
    if (OverlayHandleHit(pointer, OverlayRotHandle(box), box, tool.Wm.Angle)) {
      tool.Wm.Angle = 0;
      done = true;
    }
  }
  if (TextShown(tool)) {
    const gfx::Rect box = TextScreenRect(tool.Text, view);
    if (OverlayHandleHit(pointer, OverlayRotHandle(box), box, tool.Text.Angle)) {
      tool.Text.Angle = 0;
      done = true;
    }
  }
  return done;
}

bool TOverlayGestures::Nudge(TTextTool& tool, const TOverlayView& view, int key, bool fast) {
  const bool text = TextShown(tool), wm = WmShown(tool);
  if ((!text && !wm) || !(view.Zoom > 0)) return false;
  // About one screen pixel, in picture pixels, but at least 1: zoom 0.25 gives 4, or 40 when fast,
  // while zoom 3 rounds to 0 and is raised to 1.
  const int step = std::max(1, int(std::lround(1 / view.Zoom))) * (fast ? 10 : 1);
  gfx::Point d;
  switch (key) {
    case Qt::Key_Left:
      d = {float(-step), 0};
      break;
    case Qt::Key_Up:
      d = {0, float(-step)};
      break;
    case Qt::Key_Right:
      d = {float(step), 0};
      break;
    case Qt::Key_Down:
      d = {0, float(step)};
      break;
    default:
      return false;
  }
  // The overlay chosen by KeyMoveWm moves; if that one is not shown, the other does.
  const bool moveWm = wm && (KeyMoveWm || !text);
  gfx::Point& at = moveWm ? tool.Wm.Pos : tool.Text.Pos;
  at = at + d;
  return true;
}

void TOverlayGestures::Draw(gfx::Canvas& canvas, TTextTool& tool, const TOverlayView& view) const {
  if (!(view.Zoom > 0)) return;
  if (WmShown(tool)) {
    const TWatermarkOverlay& wm = tool.Wm;
    const gfx::Rect box = WatermarkScreenRect(wm, view);
    const int saved = canvas.save();
    canvas.rotate(wm.Angle, box.centerX(), box.centerY());
    gfx::Paint p;
    p.setAlphaf(Clamp01(wm.Alpha));
    canvas.drawImageRect(HalveImageTo(wm.Image, int(std::lround(box.width()))), box, kHigh, &p);
    DrawOverlayOutline(canvas, box);
    DrawOverlayHandles(canvas, box);
    DrawOverlayAlphaBar(canvas, box, wm.Angle, view.Viewport, wm.Alpha);
    canvas.restoreToCount(saved);
    // Comes after the restore, so the canvas is no longer turned when the angle is drawn.
    if (FWmRotating) DrawOverlayAngle(canvas, box, wm.Angle);
  }
  if (TextShown(tool)) {
    TTextOverlay& t = tool.Text;
    // The defaults are written back into the tool, which is why it is not const here; they must be
    // in place before the font and the box are made from them.
    if (t.FontName.empty()) t.FontName = "Arial";
    if (!(t.FontSize > 0)) t.FontSize = 24;
    const gfx::Font font = MakeOverlayFont(t.FontName, t.Style, t.FontSize * view.Zoom);
    const float x = t.Pos.x * view.Zoom + view.Origin.x;
    const float y = t.Pos.y * view.Zoom + view.Origin.y;
    const gfx::Rect box = TextScreenRect(t, view);
    const int saved = canvas.save();
    canvas.rotate(t.Angle, box.centerX(), box.centerY());
    canvas.drawRect(box, gfx::Paint(0x40FFFFFF));
    DrawOverlayOutline(canvas, box);
    DrawOverlayHandles(canvas, box);
    gfx::Paint ink(t.Color);
    ink.setAntiAlias(true);
    // Multiplies the colour's own alpha by the overlay's: 0.5 and 0.5 give 0.25.
    ink.setAlphaf(Clamp01(ink.getAlphaf() * t.Alpha));
    // Offsets and blur grow with the zoom, so the shadow keeps its proportion to the text: an
    // offset of 5 becomes 10 at zoom 2.
    if (t.Shadow)
      ink.setImageFilter(gfx::MakeDropShadowImageFilter(5 * view.Zoom, 5 * view.Zoom, 3 * view.Zoom,
                                                        3 * view.Zoom, 0xBF000000u, false));
    canvas.drawString(QString::fromStdString(t.Text), x, y, font, ink);
    DrawOverlayAlphaBar(canvas, box, t.Angle, view.Viewport, t.Alpha);
    canvas.restoreToCount(saved);
    if (FTextRotating) DrawOverlayAngle(canvas, box, t.Angle);
  }
}
