// The shared routines that draw shapes: vector regions and the frame shadow.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/SharedRaster.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/MaskFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

// Both paints serve the whole list, and regions are drawn in list order, so a later one covers an
// earlier one where they overlap.
void FillVectorRegions(const std::vector<TVectorizeRegion>& regions, gfx::Surface& dst,
                       float strokeWidth) {
  gfx::Canvas* canvas = dst.canvas();
  canvas->clear(gfx::kColorWhite);
  gfx::Paint fill, stroke;
  fill.setAntiAlias(true);
  stroke.setAntiAlias(true);
  stroke.setStyle(gfx::PaintStyle::Stroke);
  stroke.setStrokeWidth(strokeWidth);
  for (const TVectorizeRegion& region : regions) {
    gfx::Path path;
    // Even-odd filling turns a loop lying inside another loop of the same region into a hole,
    // whichever way they run.
    path.setFillType(gfx::PathFillType::EvenOdd);
    for (const TVectorizeLoop& loop : region.Loops) {
      path.moveTo(loop.Start);
      for (const TVectorizeSegment& seg : loop.Segments) path.lineTo(seg.P);
      path.close();
    }
    fill.setColor(region.Color);
    // A Color2 of 0 means a plain colour. The shader must then be taken off, or the gradient of an
    // earlier region would stay on the shared paint.
    if (region.Color2 != 0)
      fill.setShader(gfx::MakeLinearGradient(region.GradFrom, region.GradTo,
                                             {{region.Color, region.Color2}, {0.0f, 1.0f}}));
    else
      fill.setShader(nullptr);
    canvas->drawPath(path, fill);
    if (strokeWidth > 0) {
      stroke.setColor(region.Color);
      canvas->drawPath(path, stroke);
    }
  }
  dst.flush();
}

void DrawFrameShadow(gfx::Canvas* canvas, const gfx::Rect& r, float strength) {
  if (!canvas || strength <= 0 || r.isEmpty()) return;
  const float k = std::min(strength, 100.0f) / 100.0f;
  // The shadow's unit of length grows with the shorter side and the strength: a 400 x 300 opening
  // at strength 50 gives k = 0.5 and d = 300 * 0.019 = 5.7.
  const float d = std::min(r.width(), r.height()) * (0.03f * k + 0.004f);
  const int saved = canvas->save();
  // Ring parts and blur that reach into the opening are cut off here, until the canvas state is
  // restored at the end.
  canvas->clipRect(r, gfx::ClipOp::Difference, false);

  auto ring = [](const gfx::Rect& outer, const gfx::Rect& inner) {
    gfx::Path p;
    p.setFillType(gfx::PathFillType::EvenOdd);
    p.addRect(outer);
    p.addRect(inner);
    return p;
  };
  gfx::Paint paint;
  paint.setAntiAlias(true);
  paint.setColor(gfx::kColorBlack);

  // The darker ring touches the opening at the left and top; at the right and bottom its band
  // starts 6 * d further out.
  paint.setAlphaf(0.9f * k);
  paint.setMaskFilter(gfx::MakeBlurMaskFilter(0.6f * d));
  canvas->drawPath(
      ring(gfx::Rect::MakeLTRB(r.left - 4 * d, r.top - 4 * d, r.right + 8 * d, r.bottom + 8 * d),
           gfx::Rect::MakeLTRB(r.left + d, r.top + d, r.right + 6 * d, r.bottom + 6 * d)),
      paint);

  const float e = 0.6f * d;
  // The fainter ring does the reverse: it touches the right and bottom edges and stays 6 * d away
  // at the left and top.
  paint.setAlphaf(0.315f * k);
  paint.setMaskFilter(gfx::MakeBlurMaskFilter(0.9f * e));
  canvas->drawPath(
      ring(gfx::Rect::MakeLTRB(r.left - 8 * d, r.top - 8 * d, r.right + 4 * d, r.bottom + 4 * d),
           gfx::Rect::MakeLTRB(r.left - 6 * d, r.top - 6 * d, r.right - e, r.bottom - e)),
      paint);
  canvas->restoreToCount(saved);
}
