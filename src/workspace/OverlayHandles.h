#pragma once
// The handle frame of the text and watermark overlays on the canvas: geometry, hit
// tests, hover cursors and drawing (paint-box coordinates, angles in degrees, a
// positive angle turns clockwise).
#include <Qt>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Geometry.h"

constexpr gfx::Color kOverlayFrameColor = 0xFF4A90E2;

gfx::Point RotatePointAround(gfx::Point p, gfx::Point centre, float degrees);

gfx::Point OverlayRotHandle(const gfx::Rect& box);
gfx::Point OverlayCloseHandle(const gfx::Rect& box);
gfx::Point OverlayApplyHandle(const gfx::Rect& box);

// The pointer, turned back by the angle about the box's centre, lies within 12 px of it.
bool OverlayHandleHit(gfx::Point pointer, gfx::Point handle, const gfx::Rect& box, float angle);
// 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right (tested in that order), 0 none.
int OverlayCornerHit(gfx::Point pointer, const gfx::Rect& box, float angle);

// The opacity bar under the box (above it when it would leave the viewport).
gfx::Rect OverlayAlphaBarRect(const gfx::Rect& box, float angle, const gfx::Rect& viewport);
gfx::Rect OverlayAlphaTrackRect(const gfx::Rect& box, float angle, const gfx::Rect& viewport);
// The opacity at x (in the box's unturned frame) on the track, 0 to 1.
float OverlayAlphaAt(const gfx::Rect& box, float angle, const gfx::Rect& viewport, float x);

// The resize cursor of a corner: base 45 for top-left and bottom-right, 135 for the others.
Qt::CursorShape OverlayCornerCursor(float base, float angle);

// Dashed outline and corner dots of the box.
void DrawOverlayOutline(gfx::Canvas& canvas, const gfx::Rect& box);
// The rotation, delete and apply handles.
void DrawOverlayHandles(gfx::Canvas& canvas, const gfx::Rect& box);
void DrawOverlayAlphaBar(gfx::Canvas& canvas, const gfx::Rect& box, float angle,
                         const gfx::Rect& viewport, float opacity);
// The angle label beside the turned rotation handle.
void DrawOverlayAngle(gfx::Canvas& canvas, const gfx::Rect& box, float angle);
