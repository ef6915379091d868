/*
 * Resamples big pictures into smaller raster images, for quick zoom previews and for showing one
 * window of a huge picture. For the latter, a chain of halved copies is built, one copy is picked
 * by the size wanted on screen, and the part of it in the window is drawn. All scaling goes
 * through one drawing helper, which returns an empty image when no surface can be made.
 */
#include "workspace/LargeView.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

gfx::Image Draw(const gfx::Image& picture, const gfx::Rect& src, int w, int h, const gfx::Rect& dst,
                const gfx::SamplingOptions& s) {
  std::shared_ptr<gfx::Surface> surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return {};
  surface->clear(0);
  gfx::Paint paint;
  paint.setAntiAlias(true);
  surface->canvas()->drawImageRect(picture, src, dst, s, &paint, gfx::SrcRectConstraint::Fast);
  return surface->makeImageSnapshot();
}

}  // namespace

int ZoomPreviewLongEdge(QSizeF viewport) {
  const int edge = int(std::lround(std::max(viewport.width(), viewport.height()) * 1.25));
  return std::clamp(edge, 1024, 2048);
}

gfx::Image DownscaleToLongEdge(const gfx::Image& picture, int edge) {
  if (!picture) return picture;
  const int longSide = std::max(picture.width(), picture.height());
  if (edge >= longSide) return picture;
  const bool wide = picture.width() >= picture.height();
  // 6000 x 4000 at edge 1500 gives 4000 * 1500 / 6000 = 1000; the floor of 1 keeps a very thin
  // strip from rounding to 0.
  const int other = std::max(
      1, int(std::lround(double(wide ? picture.height() : picture.width()) * edge / longSide)));
  const int w = wide ? edge : other, h = wide ? other : edge;
  gfx::Image out = Draw(picture, gfx::Rect::Make(picture.dimensions()), w, h,
                        gfx::Rect::MakeWH(float(w), float(h)), gfx::SamplingOptions::Low());
  return out ? out : picture;
}

std::vector<gfx::Image> BuildHalvings(const gfx::Image& picture) {
  std::vector<gfx::Image> levels;
  gfx::Image cur = picture;
  // The test is on the copy being halved, so the last level can be shorter than 256: a short side
  // of 375 still yields 187.
  while (cur && std::min(cur.width(), cur.height()) >= 256) {
    const int w = cur.width() / 2, h = cur.height() / 2;
    gfx::Image half = Draw(cur, gfx::Rect::Make(cur.dimensions()), w, h,
                           gfx::Rect::MakeWH(float(w), float(h)), gfx::SamplingOptions::Linear());
    if (!half) break;
    levels.push_back(half);
    cur = half;
  }
  return levels;
}

gfx::Image LevelFor(const gfx::Image& picture, const std::vector<gfx::Image>& levels, int w,
                    int h) {
  gfx::Image copy = picture;
  for (const gfx::Image& level : levels) {
    // Needs the levels largest first. A copy at least twice the target is swapped for its half,
    // which still covers w x h: for a target 1000 wide, 4000 goes to 2000, then to 1000, and
    // stops.
    if (!(copy.width() >= 2 * w && copy.height() >= 2 * h)) break;
    copy = level;
  }
  return copy;
}

gfx::Image RenderLargeView(const gfx::Image& level, const gfx::Rect& d, int ww, int wh) {
  if (!level || ww < 1 || wh < 1 || d.width() <= 0) return {};
  const float c = d.width() / level.width();
  if (c < 1 && std::abs(c - 1) > 0.001f) {
    // Only the level's pixels in the window, softened by a half-pixel shift first.
    const int x0 = std::max(0, int(std::floor(-d.left / c)) - 2);
    const int y0 = std::max(0, int(std::floor(-d.top / c)) - 2);
    // Columns, for example: with d.left -1000, c 0.5 and a window 800 wide they run from 2000 - 2
    // = 1998 to 3600 + 2 = 3602. The spare 2 give the filter neighbours at the window's edge.
    const int x1 = std::min(level.width(), int(std::ceil((ww - d.left) / c)) + 2);
    const int y1 = std::min(level.height(), int(std::ceil((wh - d.top) / c)) + 2);
    if (x1 <= x0 || y1 <= y0) return {};
    const gfx::Image part = Draw(
        level, gfx::Rect::MakeLTRB(x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f), x1 - x0, y1 - y0,
        gfx::Rect::MakeWH(float(x1 - x0), float(y1 - y0)), gfx::SamplingOptions::Linear());
    if (!part) return {};
    // The part lands where the whole level would have put it: 1998 * 0.5 - 1000 = -1 to 3602 * 0.5
    // - 1000 = 801, just covering the 800.
    return Draw(
        part, gfx::Rect::Make(part.dimensions()), ww, wh,
        gfx::Rect::MakeLTRB(d.left + x0 * c, d.top + y0 * c, d.left + x1 * c, d.top + y1 * c),
        gfx::SamplingOptions::Linear());
  }
  return Draw(level, gfx::Rect::Make(level.dimensions()), ww, wh, d, gfx::SamplingOptions::High());
}
