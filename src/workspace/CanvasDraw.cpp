/*
 * Composes one canvas frame: background in a rounded clip, then pictures, tool overlays, alignment
 * grid and rotation dial. DrawCanvasFrame first settles which copy of each picture to draw, asking
 * the cache when there is one, then picks a sampling to suit that copy, and only then draws one of
 * four layouts: source alone, live rotation, split, or result alone. The cache calls can also
 * start builds, so their order and conditions decide what work a frame sets off. Canvas state is
 * saved on entry and restored before returning.
 */
#include "workspace/CanvasDraw.h"

#include <algorithm>
#include <cmath>

#include "core/DebugLog.h"
#include "effects/vector/VectorView.h"
#include "workspace/CanvasCache.h"
#include "workspace/LargeView.h"

bool IsHugeImage(const gfx::Image& picture) {
  // Widened before multiplying, as 50000 x 50000 would overflow an int. Exactly 30,000,000 pixels
  // is not yet huge.
  return picture && int64_t(picture.width()) * picture.height() > kHugeImagePixels;
}

gfx::SamplingOptions CanvasSampling(bool zooming, float zoom, int64_t drawnPixels) {
  gfx::SamplingOptions s =
      zooming ? (zoom >= 1 ? gfx::SamplingOptions::Linear() : gfx::SamplingOptions::Low())
              : gfx::SamplingOptions::High();
  // Overrides the idle choice too: an 8000x5000 picture gets Low at zoom 0.4, but High at 0.6.
  if (zoom < 0.5f && drawnPixels > kHugeImagePixels) s = gfx::SamplingOptions::Low();
  return s;
}

namespace {

void DrawPicture(gfx::Canvas& canvas, const gfx::Image& picture, const gfx::Rect& dst,
                 const gfx::SamplingOptions& sampling) {
  gfx::Paint paint;
  paint.setAntiAlias(true);
  canvas.drawImageRect(picture, gfx::Rect::Make(picture.dimensions()), dst, sampling, &paint,
                       gfx::SrcRectConstraint::Fast);
}

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(float v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

void DrawCanvasFrame(gfx::Canvas& canvas, const TCanvasFrame& f, TCanvasCache* cache) {
  // Without a result nothing is drawn, not even the background.
  if (!f.Result) return;
  const int saved = canvas.save();
  // Stays in force until the final restore, so overlays, grid and dial are cut at the rounded
  // corners as well.
  canvas.clipRRect(gfx::RRect::MakeRectXY(f.Dest, 15, 15), gfx::ClipOp::Intersect, true);
  canvas.drawRect(f.Dest, gfx::Paint(f.Background));

  const gfx::Rect r = f.ImageRect;
  gfx::Rect s = r;
  if (f.Source) {
    // The source may differ in size from the result, so it shares the zoom and the centre, not the
    // rectangle. At zoom 0.5 a source 1200 wide over a result 1000 wide sticks out by 50 on each
    // side.
    const float sw = f.Source.width() * f.Zoom, sh = f.Source.height() * f.Zoom;
    s = gfx::Rect::MakeXYWH(r.centerX() - sw / 2, r.centerY() - sh / 2, sw, sh);
  }
  const float scale = f.DeviceScale > 0 ? f.DeviceScale : 1.0f;
  gfx::Image R = f.Result, S = f.Source;
  gfx::Rect rDraw = r;
  bool rNearest = false, rLarge = false;
  if (cache) {
    if (f.EffectRunning) cache->ForgetLargeResult();
    // Zoom gestures draw the reduced previews; huge pictures a level or their window.
    if (!f.Zooming && !f.EffectRunning)
      cache->ScheduleZoomPreview(f.Result, f.Source,
                                 ZoomPreviewLongEdge(QSizeF(f.Dest.width(), f.Dest.height())));
    TCanvasCache::TLargeDraw large;
    // The cheap flags come first so that LargeViewFor, which can start workers, is not called for
    // frames that do not draw the result this way.
    if (!f.EffectRunning && !f.RightPreview && !f.LiveProxy &&
        cache->LargeViewFor(f.Result, 0, r, f.Dest, scale, f.Zooming, large)) {
      R = large.Copy;
      rDraw = large.Dest;
      rNearest = large.PixelForPixel;
      rLarge = true;
    } else if (f.Zooming) {
      R = cache->ZoomPreviewFor(f.Result);
    }
    if (f.Zooming && S) S = cache->ZoomPreviewFor(f.Source);
  }
  // Sizes are passed in device pixels. Gestures and running effects are left out, because size or
  // picture would change again before a copy could be used; a large view has already chosen its
  // own copy.
  if (!f.Zooming && !f.EffectRunning && cache && !rLarge) {
    R = cache->HqDownscaleFor(R, RoundEven(r.width() * scale), RoundEven(r.height() * scale), 0);
    // The source gets a reduced copy only in the layouts that show it.
    if (S && (f.RightPreview || f.Split))
      S = cache->HqDownscaleFor(S, RoundEven(s.width() * scale), RoundEven(s.height() * scale), 1);
  }
  // A rendered window matches device pixels one to one, so Nearest keeps it sharp. Otherwise the
  // pixel count passed is that of the chosen copy R, so a small copy of a huge picture does not
  // fall under the huge-picture rule.
  gfx::SamplingOptions rs = rNearest ? gfx::SamplingOptions(gfx::FilterMode::Nearest)
                            : rLarge ? gfx::SamplingOptions::Linear()
                                     : CanvasSampling(f.Zooming, f.Zoom, R.dimensions().area());
  gfx::SamplingOptions ss = CanvasSampling(f.Zooming, f.Zoom, S ? S.dimensions().area() : 0);
  // Until the reduced copy lands, a much larger picture is drawn from its mip levels.
  if (!f.Zooming && !rLarge && R == f.Result && R.width() > 2 * r.width() * scale)
    rs = gfx::SamplingOptions::Low();
  if (!f.Zooming && S && S == f.Source && S.width() > 2 * s.width() * scale)
    ss = gfx::SamplingOptions::Low();

  const float boxBottom = std::max(f.Dest.bottom, r.bottom);
  const gfx::Rect leftPart = gfx::Rect::MakeLTRB(0, 0, f.DividerX, boxBottom);
  const gfx::Rect rightPart =
      gfx::Rect::MakeLTRB(f.DividerX, 0, std::max(f.Dest.right, r.right), boxBottom);
  if (!f.Vector && f.Zoom <= 1) DropVectorView();
  // The result part: the vector view when it covers, else the raster picture.
  const auto drawResult = [&] {
    // If the vector view does not cover or throws, drawn stays false: the raster picture fills
    // this frame, and a new view is requested when IsVectorViewRequested agrees.
    if (f.Vector) {
      bool drawn = false;
      try {
        drawn = DrawVectorizeView(canvas, r);
      } catch (const std::exception& e) {
        DebugLogException("Paint.VectorView", e);
      }
      if (drawn) return;
      if (IsVectorViewRequested() && f.RequestVectorView) f.RequestVectorView();
    }
    DrawPicture(canvas, R, rDraw, rs);
  };
  // Leaves before the split, overlays, grid and dial, so the source stands alone on the
  // background.
  if (f.RightPreview && S) {
    DrawPicture(canvas, S, s, ss);
    canvas.restoreToCount(saved);
    return;
  }
  if (f.LiveProxy && !f.LiveBaseSize.isEmpty()) {
    const float w = f.LiveBaseSize.width * f.Zoom, h = f.LiveBaseSize.height * f.Zoom;
    const float cx = r.centerX(), cy = r.centerY();
    const int turned = canvas.save();
    // Clipped before the rotation; set after it, the clip edge would turn with the picture and no
    // longer follow the upright divider.
    if (f.Split) canvas.clipRect(rightPart);
    canvas.rotate(f.LiveAngle, cx, cy);
    DrawPicture(canvas, f.LiveProxy, gfx::Rect::MakeXYWH(cx - w / 2, cy - h / 2, w, h),
                gfx::SamplingOptions::Linear());
    canvas.restoreToCount(turned);
  } else if (f.Split) {
    if (S) {
      const int left = canvas.save();
      canvas.clipRect(leftPart);
      DrawPicture(canvas, S, s, ss);
      canvas.restoreToCount(left);
    }
    const int right = canvas.save();
    canvas.clipRect(rightPart);
    drawResult();
    canvas.restoreToCount(right);
  } else {
    drawResult();
  }
  if (f.Overlays) f.Overlays(canvas, f.Dest);
  if (f.FineRotateGrid) DrawFineRotateGrid(canvas, f.Dest, scale);
  if (f.DialRadius > 0) {
    // The wide dark ring goes first, and the lighter 1.5 ring over it leaves a dark rim of 0.75 on
    // both sides, visible on light and dark pictures.
    gfx::Paint ring;
    ring.setAntiAlias(true);
    ring.setStyle(gfx::PaintStyle::Stroke);
    ring.setStrokeWidth(3);
    ring.setColor(0xA0000000);
    canvas.drawCircle(f.DialCentre.x, f.DialCentre.y, f.DialRadius, ring);
    ring.setStrokeWidth(1.5f);
    ring.setColor(0xFF9FD3FF);
    canvas.drawCircle(f.DialCentre.x, f.DialCentre.y, f.DialRadius, ring);
    // Canvas y grows downwards, so angles run clockwise from the right: centre (100, 100), radius
    // 50 and 90 degrees put the knob at (100, 150).
    const float a = f.DialAngle * float(M_PI / 180);
    const float hx = f.DialCentre.x + std::cos(a) * f.DialRadius;
    const float hy = f.DialCentre.y + std::sin(a) * f.DialRadius;
    gfx::Paint knob(0xFF7EC8FF);
    knob.setAntiAlias(true);
    canvas.drawCircle(hx, hy, 9, knob);
    knob.setStyle(gfx::PaintStyle::Stroke);
    knob.setStrokeWidth(2);
    knob.setColor(0xFF000000);
    canvas.drawCircle(hx, hy, 9, knob);
  }
  canvas.restoreToCount(saved);
}

void DrawFineRotateGrid(gfx::Canvas& canvas, const gfx::Rect& dest, float deviceScale) {
  if (dest.isEmpty()) return;
  const float scale = deviceScale > 0 ? deviceScale : 1.0f;
  const int saved = canvas.save();
  canvas.clipRect(dest);
  // Undoes the device scale the canvas is expected to carry, so that one unit below is one device
  // pixel.
  canvas.scale(1 / scale, 1 / scale);
  const gfx::Rect r = gfx::Rect::MakeLTRB(dest.left * scale, dest.top * scale, dest.right * scale,
                                          dest.bottom * scale);
  // A whole-number centre plus the 0.5 added below puts each 1-wide stroke squarely on one pixel
  // column or row instead of blurring it over two.
  const float cx = std::floor(r.centerX()), cy = std::floor(r.centerY());
  constexpr float kStep = 44;
  gfx::Paint dark, light;
  for (gfx::Paint* p : {&dark, &light}) {
    p->setStyle(gfx::PaintStyle::Stroke);
    p->setStrokeWidth(1);
  }
  auto colours = [&](int i) {
    dark.setColor(i == 0 ? 0x59000000 : 0x2E000000);
    light.setColor(i == 0 ? 0x8CFFFFFF : 0x4DFFFFFF);
  };
  // Counts from the centre line so that i == 0 falls on it. With r from 0 to 800 and cx 400, i
  // starts at -10 (x = -39.5, clipped away) and the last line is i = 9 at 796.5.
  for (int i = -int(std::ceil((cx - r.left) / kStep));; ++i) {
    const float x = cx + i * kStep + 0.5f;
    if (x > r.right) break;
    colours(i);
    canvas.drawLine(x, r.top, x, r.bottom, dark);
    canvas.drawLine(x + 1, r.top, x + 1, r.bottom, light);
  }
  for (int i = -int(std::ceil((cy - r.top) / kStep));; ++i) {
    const float y = cy + i * kStep + 0.5f;
    if (y > r.bottom) break;
    colours(i);
    canvas.drawLine(r.left, y, r.right, y, dark);
    canvas.drawLine(r.left, y + 1, r.right, y + 1, light);
  }
  canvas.restoreToCount(saved);
}
