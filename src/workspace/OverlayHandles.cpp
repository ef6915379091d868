/*
 * Places, hit-tests and paints the controls around an overlay's box. Positions are worked out in
 * the box's unturned frame, and the hit tests turn the pointer back by the angle instead of
 * turning the handles. The outline, discs and opacity bar are painted in that same frame, so for a
 * turned overlay the canvas must already be turned; the angle label turns its own anchor point and
 * needs an unturned canvas. Painting the opacity bar and reading a value from it share one track
 * rectangle, so the two stay in step. No state is kept between calls.
 */
#include "workspace/OverlayHandles.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "platform/gfx/Font.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"

namespace {

// Larger than the 9 px discs and 4 px corner dots, so a near miss still counts.
constexpr float kHitRadius = 12;
constexpr gfx::Color kShadow = 0xA0000000;

gfx::Point Centre(const gfx::Rect& r) { return {r.centerX(), r.centerY()}; }

gfx::Paint ShadowedWhite() {
  gfx::Paint p(0xFFFFFFFF);
  p.setAntiAlias(true);
  p.setImageFilter(gfx::MakeDropShadowImageFilter(0, 2, 3, 3, kShadow, false));
  return p;
}

gfx::Paint FrameStroke(float width) {
  gfx::Paint p(kOverlayFrameColor);
  p.setAntiAlias(true);
  p.setStyle(gfx::PaintStyle::Stroke);
  p.setStrokeWidth(width);
  return p;
}

void DrawHandleDisc(gfx::Canvas& canvas, gfx::Point c) {
  canvas.drawCircle(c.x, c.y, 9, ShadowedWhite());
  canvas.drawCircle(c.x, c.y, 9, FrameStroke(2));
}

gfx::Paint SymbolStroke(float width) {
  gfx::Paint p = FrameStroke(width);
  p.setStrokeCap(gfx::StrokeCap::Round);
  p.setStrokeJoin(gfx::StrokeJoin::Round);
  return p;
}

}  // namespace

// With y pointing down, a positive angle turns clockwise on screen: (10, 0) about (0, 0) by 90
// degrees gives (0, 10), straight below the centre.
gfx::Point RotatePointAround(gfx::Point p, gfx::Point c, float degrees) {
  const double a = double(degrees) * M_PI / 180.0;
  const double dx = p.x - c.x, dy = p.y - c.y;
  return {float(c.x + dx * std::cos(a) - dy * std::sin(a)),
          float(c.y + dx * std::sin(a) + dy * std::cos(a))};
}

// The delete and apply centres lie 24 px apart, twice the hit radius, so their hit circles touch
// without overlapping; moving them closer would make the order of tests matter. The delete circle
// does overlap that of the top-right corner, whose centre is about 18 px away.
gfx::Point OverlayRotHandle(const gfx::Rect& box) { return {box.right + 26, box.centerY()}; }
gfx::Point OverlayCloseHandle(const gfx::Rect& box) { return {box.right - 8, box.top - 16}; }
gfx::Point OverlayApplyHandle(const gfx::Rect& box) { return {box.right + 16, box.top - 16}; }

bool OverlayHandleHit(gfx::Point pointer, gfx::Point handle, const gfx::Rect& box, float angle) {
  const gfx::Point q = RotatePointAround(pointer, Centre(box), -angle);
  // The comparison is strict: a pointer exactly 12 px away misses.
  return (q - handle).length() < kHitRadius;
}

int OverlayCornerHit(gfx::Point pointer, const gfx::Rect& box, float angle) {
  const gfx::Point corners[] = {
      {box.left, box.top}, {box.right, box.top}, {box.left, box.bottom}, {box.right, box.bottom}};
  // On a box smaller than the hit circles several corners can match; the first in the list wins.
  for (int i = 0; i < 4; ++i)
    if (OverlayHandleHit(pointer, corners[i], box, angle)) return i + 1;
  return 0;
}

gfx::Rect OverlayAlphaBarRect(const gfx::Rect& box, float angle, const gfx::Rect& viewport) {
  // A box 100 wide gets a bar of 190, one 500 wide a bar of 300, so the bar can stick out past a
  // small box on both sides.
  const float b = std::min(std::max(box.width(), 190.0f), 300.0f);
  float left = box.centerX() - b / 2;
  float top = box.bottom + 10;
  const float limit = viewport.bottom - 6;
  if (angle != 0) {
    // For a turned box only the bar's middle is turned and compared with the viewport's bottom;
    // the bar is not shifted sideways. The result stays in the unturned frame.
    const gfx::Point mid = RotatePointAround({box.centerX(), top + 15}, Centre(box), angle);
    if (mid.y > limit - 15) top = box.top - 40;
  } else {
    // The outer max comes last, so in a viewport too narrow for the bar the left edge stays
    // visible and the right one runs out.
    left = std::max(std::min(left, viewport.right - 6 - b), viewport.left + 6);
    // With the box's bottom at 580 and the viewport's at 600, top is 590 and the bar would end at
    // 620, past the limit of 594, so it goes above the box with a 10 px gap. The next line may
    // push it down over the box again.
    if (limit < top + 30) top = box.top - 40;
    top = std::max(top, viewport.top + 6);
  }
  return gfx::Rect::MakeXYWH(left, top, b, 30);
}

gfx::Rect OverlayAlphaTrackRect(const gfx::Rect& box, float angle, const gfx::Rect& viewport) {
  const gfx::Rect bar = OverlayAlphaBarRect(box, angle, viewport);
  return gfx::Rect::MakeLTRB(bar.left + 9, bar.centerY() - 6, bar.right - 9, bar.centerY() + 6);
}

float OverlayAlphaAt(const gfx::Rect& box, float angle, const gfx::Rect& viewport, float x) {
  const gfx::Rect track = OverlayAlphaTrackRect(box, angle, viewport);
  // Written as a negation so that a NaN width also returns here instead of reaching the division.
  if (!(track.width() > 0)) return 1;
  return std::clamp((x - track.left) / track.width(), 0.0f, 1.0f);
}

Qt::CursorShape OverlayCornerCursor(float base, float angle) {
  // Counts steps of 45 degrees. Base 45 at angle 0 gives 1, the falling diagonal; turned by 45 it
  // gives 2, vertical. Opposite corners share a cursor, so four cases are enough, and the added 4
  // keeps the remainder of a negative k in range: -1 becomes 3.
  const int k = int(std::nearbyint((base + angle) / 45.0f));
  switch (((k % 4) + 4) % 4) {
    case 0:
      return Qt::SizeHorCursor;
    case 1:
      return Qt::SizeFDiagCursor;
    case 2:
      return Qt::SizeVerCursor;
    default:
      return Qt::SizeBDiagCursor;
  }
}

void DrawOverlayOutline(gfx::Canvas& canvas, const gfx::Rect& box) {
  gfx::Paint dash = FrameStroke(2);
  dash.setDash({8, 4}, 0);
  canvas.drawRect(box, dash);
  gfx::Paint dot(kOverlayFrameColor);
  dot.setAntiAlias(true);
  for (const gfx::Point c : {gfx::Point{box.left, box.top}, gfx::Point{box.right, box.top},
                             gfx::Point{box.left, box.bottom}, gfx::Point{box.right, box.bottom}})
    canvas.drawCircle(c.x, c.y, 4, dot);
}

void DrawOverlayHandles(gfx::Canvas& canvas, const gfx::Rect& box) {
  const gfx::Point rot = OverlayRotHandle(box);
  // Stops 9 px short of the handle's centre, at the edge of its disc.
  canvas.drawLine(box.right, rot.y, rot.x - 9, rot.y, FrameStroke(2));
  const gfx::Point del = OverlayCloseHandle(box);
  const gfx::Point ok = OverlayApplyHandle(box);
  for (const gfx::Point c : {rot, del, ok}) DrawHandleDisc(canvas, c);

  const float r = 4.5f;
  gfx::Path arc;
  // Starting at -60 and sweeping 270 degrees ends at 210, the angle the arrowhead below is
  // computed from; change them together.
  arc.arcTo(gfx::Rect::MakeLTRB(rot.x - r, rot.y - r, rot.x + r, rot.y + r), -60, 270, true);
  canvas.drawPath(arc, SymbolStroke(1.5f));
  // Arrowhead at the arc's end (210 degrees), pointing along the turn.
  const double e = 210 * M_PI / 180;
  const gfx::Point tip{float(rot.x + r * std::cos(e)), float(rot.y + r * std::sin(e))};
  // The derivative of (cos, sin) at the arc's end, hence the direction of the clockwise turn; out
  // is the radial direction at right angles to it.
  const gfx::Point along{float(-std::sin(e)), float(std::cos(e))};
  const gfx::Point out{float(std::cos(e)), float(std::sin(e))};
  gfx::Path head;
  head.moveTo(tip + along * 2.5f);
  head.lineTo(tip - along * 1.0f + out * 2.2f);
  head.lineTo(tip - along * 1.0f - out * 2.2f);
  head.close();
  gfx::Paint fill(kOverlayFrameColor);
  fill.setAntiAlias(true);
  canvas.drawPath(head, fill);

  const gfx::Paint x = SymbolStroke(1.8f);
  canvas.drawLine(del.x - 3.5f, del.y - 3.5f, del.x + 3.5f, del.y + 3.5f, x);
  canvas.drawLine(del.x + 3.5f, del.y - 3.5f, del.x - 3.5f, del.y + 3.5f, x);
  gfx::Path check;
  check.moveTo(ok.x - 4, ok.y + 0.5f);
  check.lineTo(ok.x - 1.2f, ok.y + 3.3f);
  check.lineTo(ok.x + 4, ok.y - 3);
  canvas.drawPath(check, x);
}

void DrawOverlayAlphaBar(gfx::Canvas& canvas, const gfx::Rect& box, float angle,
                         const gfx::Rect& viewport, float opacity) {
  const gfx::Rect track = OverlayAlphaTrackRect(box, angle, viewport);
  if (track.isEmpty()) return;
  const gfx::RRect rr = gfx::RRect::MakeRectXY(track, 3, 3);
  canvas.drawRRect(rr, ShadowedWhite());
  const int saved = canvas.save();
  // The checker cells are a fixed 6 px and may pass the track's end: a track 172 wide takes 29
  // columns, or 174 px. The clip cuts the excess and rounds the corners.
  canvas.clipRRect(rr, true);
  canvas.drawRect(track, gfx::Paint(0xFFFFFFFF));
  const gfx::Paint grey(0xFFBFBFBF);
  const int cols = int(std::ceil(track.width() / 6)), rows = int(std::ceil(track.height() / 6));
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col)
      if ((row + col) % 2 == 1)
        canvas.drawRect(gfx::Rect::MakeXYWH(track.left + col * 6.0f, track.top + row * 6.0f, 6, 6),
                        grey);
  gfx::Paint ramp;
  // Both stops have the same colour and differ only in alpha, so the checkerboard fades out evenly
  // towards the opaque end.
  ramp.setShader(gfx::MakeLinearGradient({track.left, track.centerY()},
                                         {track.right, track.centerY()},
                                         {{0x001F2937, 0xFF1F2937}, {}}));
  canvas.drawRect(track, ramp);
  canvas.restoreToCount(saved);
  // The inverse of OverlayAlphaAt, so the knob sits where a press would give this opacity. It is
  // drawn after the clip is lifted because its radius of 7 exceeds half the track's height, 6.
  const float kx = track.left + track.width() * std::clamp(opacity, 0.0f, 1.0f);
  canvas.drawCircle(kx, track.centerY(), 7, ShadowedWhite());
  canvas.drawCircle(kx, track.centerY(), 7, FrameStroke(2));
}

void DrawOverlayAngle(gfx::Canvas& canvas, const gfx::Rect& box, float angle) {
  // Only the anchor is turned, so the text stays level at every angle.
  const gfx::Point p = RotatePointAround(OverlayRotHandle(box), Centre(box), angle);
  const QString text = QLocale().toString(double(angle), 'f', 1) + QChar(0x00B0);
  gfx::Font font(QString(), 13);
  font.setAntiAlias(true);
  const float w = font.measureText(text);
  const gfx::Rect label = gfx::Rect::MakeLTRB(p.x + 16, p.y - 11, p.x + 16 + w + 12, p.y + 11);
  gfx::Paint back(0xD0202020);
  back.setAntiAlias(true);
  canvas.drawRRect(gfx::RRect::MakeRectXY(label, 5, 5), back);
  gfx::Paint ink(0xFFFFFFFF);
  ink.setAntiAlias(true);
  canvas.drawString(text, label.left + 6, label.centerY() + 4.5f, font, ink);
}
