/*
 * Turns the current vector result about the canvas centre, in step with a turned picture. A
 * TVectorTurn holds the angle and both centres, and its Map carries a point from the old canvas to
 * the new one. RotateVectorResult first works out the new rectangle and mask of each patch, which
 * may fail, and only then alters the result. Patch shapes are local to their rectangle, so their
 * points pass through canvas coordinates and back into the new rectangle's frame.
 */
#include "effects/vector/VectorRotate.h"

#include <algorithm>
#include <cmath>

#include "effects/vector/VectorDraw.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

TVectorTurn TVectorTurn::Make(float angleDeg, int oldW, int oldH, int newW, int newH) {
  TVectorTurn t;
  const float rad = angleDeg * float(M_PI) / 180.0f;
  t.C = std::cos(rad);
  t.S = std::sin(rad);
  t.CX = float(oldW) / 2;
  t.CY = float(oldH) / 2;
  t.NX = float(newW) / 2;
  t.NY = float(newH) / 2;
  return t;
}

// Adds the old frame's origin, turns about the old centre, moves to the new centre and subtracts
// the new frame's origin. For 90 degrees from 100x50 to 50x100, point (0, 0) has dx -50 and dy -25
// and lands at about (50, 0): the top left corner becomes the top right one.
gfx::Point TVectorTurn::Map(gfx::Point p, float ax, float ay, float bx, float by) const {
  const float dx = p.x + ax - CX, dy = p.y + ay - CY;
  return {NX + dx * C - dy * S - bx, NY + dx * S + dy * C - by};
}

void RotateVectorRegions(std::vector<TVectorizeRegion>& regions, const TVectorTurn& t, float ax,
                         float ay, float bx, float by) {
  for (TVectorizeRegion& r : regions) {
    for (TVectorizeLoop& l : r.Loops) {
      l.Start = t.Map(l.Start, ax, ay, bx, by);
      for (TVectorizeSegment& s : l.Segments) {
        s.C1 = t.Map(s.C1, ax, ay, bx, by);
        s.C2 = t.Map(s.C2, ax, ay, bx, by);
        s.P = t.Map(s.P, ax, ay, bx, by);
      }
    }
    // The gradient ends lie in the same frame as the loops, so they take the same offsets.
    r.GradFrom = t.Map(r.GradFrom, ax, ay, bx, by);
    r.GradTo = t.Map(r.GradTo, ax, ay, bx, by);
  }
}

// Takes the box around the four turned corners, widened outwards to whole pixels so that no part
// of the patch is cut off.
void RotatedPatchRect(const TVectorizePatch& p, const TVectorTurn& t, int& x, int& y, int& w,
                      int& h) {
  const float x0 = float(p.OffsetX), y0 = float(p.OffsetY);
  const float x1 = x0 + float(p.Width), y1 = y0 + float(p.Height);
  const gfx::Point c[4] = {t.Map({x0, y0}), t.Map({x1, y0}), t.Map({x1, y1}), t.Map({x0, y1})};
  float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
  for (const gfx::Point& q : c) {
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  x = int(std::floor(minX));
  y = int(std::floor(minY));
  w = std::max(1, int(std::ceil(maxX)) - x);
  h = std::max(1, int(std::ceil(maxY)) - y);
}

std::string RotatePatchMask(const TVectorizePatch& p, const TVectorTurn& t, float angleDeg, int x,
                            int y, int w, int h) {
  const std::vector<uint8_t> mask = DecodeVectorPatchMask(p.MaskPngB64, p.Width, p.Height);
  if (mask.empty()) return "";
  std::vector<uint32_t> grey(mask.size());
  // Spreads the mask value over red, green and blue with full alpha: 0x80 becomes 0xFF808080.
  for (size_t i = 0; i < mask.size(); ++i) grey[i] = 0xFF000000u | uint32_t(mask[i]) * 0x010101u;
  const gfx::Image src =
      gfx::Image::MakeCopyBGRA(p.Width, p.Height, grey.data(), size_t(p.Width) * 4);
  auto surface = gfx::Surface::MakeRaster(w, h);
  if (!src || !surface) return "";
  gfx::Canvas* c = surface->canvas();
  // Black counts as outside the mask, which covers the corners of the new box that the turned
  // patch does not reach.
  c->clear(0xFF000000);
  // The canvas applies the last call to a point first: old centre to the origin, turn, then out to
  // the new centre, less the box's corner. That is the same mapping as Map, so mask and shapes
  // stay aligned.
  c->translate(t.NX - float(x), t.NY - float(y));
  c->rotate(angleDeg);
  c->translate(-t.CX, -t.CY);
  c->drawImage(src, float(p.OffsetX), float(p.OffsetY), gfx::SamplingOptions::Linear());
  surface->flush();
  const gfx::Image out = surface->makeImageSnapshot();
  if (!out) return "";
  QByteArray b64 = gfx::EncodeImage(out, gfx::EncodedFormat::PNG).toBase64();
  b64.replace('\r', "").replace('\n', "");
  return b64.toStdString();
}

// Maps the corners of the new canvas back onto the old one, with half a pixel of tolerance. Both
// canvases are convex, so four corners inside mean nothing is left bare. A 100x100 canvas turned
// by 45 degrees at the same size puts corner (0, 0) at x = 50 - 70.7 = -20.7, which is outside.
bool RotationUncoversCanvas(const TVectorTurn& t, int oldW, int oldH, int newW, int newH) {
  const float corners[4][2] = {
      {0, 0}, {float(newW), 0}, {float(newW), float(newH)}, {0, float(newH)}};
  for (const auto& uv : corners) {
    const float a = uv[0] - t.NX, b = uv[1] - t.NY;
    const float x = t.CX + a * t.C + b * t.S, y = t.CY - a * t.S + b * t.C;
    if (x < -0.5f || x > float(oldW) + 0.5f || y < -0.5f || y > float(oldH) + 0.5f) return true;
  }
  return false;
}

bool RotateVectorResult(float angleDeg, int newWidth, int newHeight) {
  TVectorResult& r = CurrentVector();
  const TVectorTurn t = TVectorTurn::Make(angleDeg, r.Width, r.Height, newWidth, newHeight);
  struct TNewPatch {
    int X, Y, W, H;
    std::string Mask;
  };
  // Everything that can fail is gathered here, so returning false leaves the result as it was.
  std::vector<TNewPatch> prepared;
  for (const TVectorizePatch& p : r.Patches) {
    if (p.Width <= 0 || p.Height <= 0) return false;
    TNewPatch n;
    RotatedPatchRect(p, t, n.X, n.Y, n.W, n.H);
    n.Mask = RotatePatchMask(p, t, angleDeg, n.X, n.Y, n.W, n.H);
    if (n.Mask.empty()) return false;
    prepared.push_back(std::move(n));
  }
  if (r.Backdrop != 0 && !r.PathsOnly &&
      RotationUncoversCanvas(t, r.Width, r.Height, newWidth, newHeight)) {
    TVectorizeRegion ground;
    ground.Color = r.Backdrop;
    ground.Area = int64_t(r.Width) * r.Height;
    TVectorizeLoop l;
    l.Start = {0, 0};
    const float w = float(r.Width), h = float(r.Height);
    for (const gfx::Point q : {gfx::Point{w, 0}, gfx::Point{w, h}, gfx::Point{0, h}}) {
      TVectorizeSegment s;
      s.P = q;
      l.Segments.push_back(s);
    }
    ground.Loops.push_back(std::move(l));
    // Goes in first to stay beneath the other regions, and before RotateVectorRegions so that it
    // is turned with them. Clearing the backdrop then stops it from filling the bare corners.
    r.Regions.insert(r.Regions.begin(), std::move(ground));
    r.Backdrop = 0;
  }
  RotateVectorRegions(r.Regions, t, 0, 0, 0, 0);
  RotateVectorRegions(r.OverlayRegions, t, 0, 0, 0, 0);
  for (size_t i = 0; i < r.Patches.size(); ++i) {
    TVectorizePatch& p = r.Patches[i];
    const TNewPatch& n = prepared[i];
    // Needs the old offsets, so it must run before they are overwritten below.
    RotateVectorRegions(p.Regions, t, float(p.OffsetX), float(p.OffsetY), float(n.X), float(n.Y));
    p.OffsetX = n.X;
    p.OffsetY = n.Y;
    p.Width = n.W;
    p.Height = n.H;
    p.MaskPngB64 = n.Mask;
  }
  r.Width = newWidth;
  r.Height = newHeight;
  return true;
}
