/*
 * Flattens a path's curves and returns the result as polygons, either the outline of a stroke or
 * the union of the path's own contours. Both operations first turn away coordinates that would
 * flood the flattener, then read the path through AggPathSource and conv_curve. The stroke
 * continues through conv_stroke into Collect, while the union passes through Clipper's integer
 * coordinates and is scaled back. Each result carries the fill rule its contours need, so callers
 * should keep that rule with the path.
 */
#include "platform/gfx/PathOps.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <polyclipping/clipper.hpp>

#include "platform/gfx/Raster.h"

namespace gfx {

namespace {

// Polygon vertices of an AGG source into a path: moves open, end-polys close.
template <class VS>
Path Collect(VS& vs) {
  Path out;
  vs.rewind(0);
  double x, y;
  bool open = false;
  for (unsigned cmd; !agg::is_stop(cmd = vs.vertex(&x, &y));) {
    if (agg::is_move_to(cmd)) {
      // A source may start a new contour without ending the last one; closing it here keeps each
      // outline closed.
      if (open) out.close();
      out.moveTo(float(x), float(y));
      open = true;
    } else if (agg::is_vertex(cmd)) {
      out.lineTo(float(x), float(y));
    } else if (agg::is_end_poly(cmd) && open) {
      out.close();
      open = false;
    }
  }
  if (open) out.close();
  return out;
}

// AGG's flattening error is about 0.25 / scale units.
double ApproximationScale(float tolerance) { return 0.25 / std::max(1e-3f, tolerance); }

// Clipper works on integers, so coordinates are kept in steps of 1/256: 1.5 goes in as 384 and
// comes back as 1.5.
constexpr double kFixed = 256.0;

// A curve flattens into about sqrt(extent / tolerance) points: coordinates from a file
// (a number like 5e30) would make billions of them, and a NaN, which never meets the
// tolerance, splits to the subdivision's depth limit.
bool FlattensCheaply(const Path& path, float tolerance) {
  // A tolerance of 0.1 allows coordinates up to 1e9; the floor of 1e-3 matches
  // ApproximationScale's.
  const double limit = 1e10 * std::max(1e-3, double(tolerance));
  for (const Point& p : path.points())
    if (!(std::fabs(double(p.x)) < limit && std::fabs(double(p.y)) < limit)) return false;
  return true;
}

}  // namespace

Path StrokeToFill(const Path& path, float width, StrokeCap cap, StrokeJoin join, float miter,
                  float tolerance) {
  // Written as a negation so that a NaN width is turned away too.
  if (!(width > 0) || path.isEmpty() || !FlattensCheaply(path, tolerance)) return Path();
  AggPathSource src(path, Matrix());
  agg::conv_curve<AggPathSource> curve(src);
  curve.approximation_scale(ApproximationScale(tolerance));
  agg::conv_stroke<agg::conv_curve<AggPathSource>> stroke(curve);
  stroke.width(width);
  stroke.line_cap(cap == StrokeCap::Round    ? agg::round_cap
                  : cap == StrokeCap::Square ? agg::square_cap
                                             : agg::butt_cap);
  stroke.line_join(join == StrokeJoin::Round   ? agg::round_join
                   : join == StrokeJoin::Bevel ? agg::bevel_join
                                               : agg::miter_join);
  stroke.miter_limit(miter);
  stroke.approximation_scale(ApproximationScale(tolerance));
  Path out = Collect(stroke);
  // The stroker's outline can overlap itself, for instance at inner joins; even-odd would cut
  // holes there.
  out.setFillType(PathFillType::Winding);
  return out;
}

bool UnionPath(const Path& path, Path* out, float tolerance) {
  *out = Path();
  if (!FlattensCheaply(path, tolerance)) return false;
  AggPathSource src(path, Matrix());
  agg::conv_curve<AggPathSource> curve(src);
  curve.approximation_scale(ApproximationScale(tolerance));
  ClipperLib::Paths polys;
  curve.rewind(0);
  double x, y;
  for (unsigned cmd; !agg::is_stop(cmd = curve.vertex(&x, &y));) {
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // Only moves and vertices matter here: AddPath takes each polygon as closed, so open contours
    // are joined end to start.
    if (agg::is_move_to(cmd)) polys.emplace_back();
    if (agg::is_vertex(cmd)) {
      if (polys.empty()) polys.emplace_back();
      polys.back().push_back(
          {ClipperLib::cInt(std::llround(x * kFixed)), ClipperLib::cInt(std::llround(y * kFixed))});
    }
  }
  ClipperLib::Clipper c;
  ClipperLib::Paths result;
  const auto rule =
      path.getFillType() == PathFillType::EvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
  try {
    // The clipper refuses coordinates beyond its range by throwing.
    for (const auto& p : polys)
      if (p.size() >= 3) c.AddPath(p, ClipperLib::ptSubject, true);
    if (!c.Execute(ClipperLib::ctUnion, result, rule, rule)) return false;
  } catch (const std::exception&) {
    return false;
  }
  for (const auto& p : result) {
    // Fewer than three points enclose no area.
    if (p.size() < 3) continue;
    out->moveTo(float(double(p[0].X) / kFixed), float(double(p[0].Y) / kFixed));
    for (size_t i = 1; i < p.size(); ++i)
      out->lineTo(float(double(p[i].X) / kFixed), float(double(p[i].Y) / kFixed));
    out->close();
  }
  // The united outlines don't overlap and holes lie inside their outer contours, so even-odd fills
  // them correctly.
  out->setFillType(PathFillType::EvenOdd);
  return !out->isEmpty();
}

}  // namespace gfx
