// AGG templates trip GCC's maybe-uninitialized analysis at instantiation.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "platform/gfx/Raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace gfx {

// Hands AGG one vertex per call. A verb is translated into one or more queued commands, and the
// queue is drained before the next verb is read. The verb, point and weight cursors must advance
// together, so each case has to consume exactly the points and weights its verb owns.
unsigned AggPathSource::vertex(double* x, double* y) {
  for (;;) {
    if (pendingPos_ < pending_) {
      const V& v = queue_[pendingPos_++];
      *x = v.x;
      *y = v.y;
      return v.cmd;
    }
    pending_ = pendingPos_ = 0;
    const auto& verbs = path_.verbs();
    const auto& pts = path_.points();
    if (verb_ >= verbs.size()) {
      *x = *y = 0;
      return agg::path_cmd_stop;
    }
    switch (verbs[verb_++]) {
      case PathVerb::Move:
        last_ = pts[point_++];
        pushVertex(agg::path_cmd_move_to, last_);
        haveContour_ = true;
        break;
      case PathVerb::Line:
        last_ = pts[point_++];
        pushVertex(agg::path_cmd_line_to, last_);
        break;
      case PathVerb::Quad:
        // A curve that CurveTooWild picks out becomes a straight line to its end point; the
        // control point is still skipped.
        if (CurveTooWild(&pts[point_], 2)) {
          pushVertex(agg::path_cmd_line_to, pts[point_ + 1]);
        } else {
          // AGG expects the control point and the end point as two curve3 commands and takes the
          // last vertex as the start.
          pushVertex(agg::path_cmd_curve3, pts[point_]);
          pushVertex(agg::path_cmd_curve3, pts[point_ + 1]);
        }
        last_ = pts[point_ + 1];
        point_ += 2;
        break;
      case PathVerb::Conic: {
        if (CurveTooWild(&pts[point_], 2)) {
          pushVertex(agg::path_cmd_line_to, pts[point_ + 1]);
          last_ = pts[point_ + 1];
          point_ += 2;
          // The weight is used up even though no conic is drawn, or later conics would read the
          // wrong one.
          ++weight_;
          break;
        }
        // Room for four quads that share end points: 2 * 4 + 1. Quad i has its control at 2i + 1
        // and its end at 2i + 2; q[0] isn't pushed, since a curve3 starts from the last vertex.
        Point q[9];
        int n = ConicToQuads(last_, pts[point_], pts[point_ + 1], path_.conicWeights()[weight_++],
                             q, 2);
        for (int i = 0; i < n; ++i) {
          pushVertex(agg::path_cmd_curve3, q[2 * i + 1]);
          pushVertex(agg::path_cmd_curve3, q[2 * i + 2]);
        }
        last_ = pts[point_ + 1];
        point_ += 2;
        break;
      }
      case PathVerb::Cubic:
        if (CurveTooWild(&pts[point_], 3)) {
          pushVertex(agg::path_cmd_line_to, pts[point_ + 2]);
        } else {
          pushVertex(agg::path_cmd_curve4, pts[point_]);
          pushVertex(agg::path_cmd_curve4, pts[point_ + 1]);
          pushVertex(agg::path_cmd_curve4, pts[point_ + 2]);
        }
        last_ = pts[point_ + 2];
        point_ += 3;
        break;
      case PathVerb::Close:
        queue_[pending_++] = {unsigned(agg::path_cmd_end_poly) | unsigned(agg::path_flags_close), 0,
                              0};
        break;
    }
  }
}

namespace {
// One switch for all rasterizers, atomic so that it can be changed while other threads draw.
std::atomic<bool> SmallCellsOn{true};

// p div d rounded down and its remainder, as AGG's cell walks divide.
struct TFloorDiv {
  int Quot, Rem;
};
// The built-in division rounds toward zero, so a negative remainder is moved up by one divisor: -7
// by 3 gives -2 remainder -1, corrected to -3 remainder 2. The divisor must be positive.
inline TFloorDiv FloorDiv(long long p, long long d) {
  TFloorDiv r{int(p / d), int(p % d)};
  if (r.Rem < 0) {
    --r.Quot;
    r.Rem += int(d);
  }
  return r;
}

// The steps of AGG's cell walks between the first and the last cell: lift and one more
// whenever the remainders add up to the divisor.
struct TCellSteps {
  int Lift, Rem, Mod, D;
  TCellSteps(long long p, long long d, int mod) : D(int(d)) {
    const TFloorDiv q = FloorDiv(p, d);
    Lift = q.Quot;
    Rem = q.Rem;
    // Mod carries on from the first cell's remainder and stays below zero between steps. With p
    // 10, d 4 and mod 1, Next returns 2, 3, 2, 3, which averages the exact 2.5 without drift.
    Mod = mod - D;
  }
  int Next() {
    int delta = Lift;
    Mod += Rem;
    if (Mod >= 0) {
      Mod -= D;
      ++delta;
    }
    return delta;
  }
};
}  // namespace

void Rasterizer::UseSmallCells(bool on) { SmallCellsOn.store(on); }

// Rasterizes one closed polygon of n points, given in AGG's subpixel units, into a grid fitted to
// its bounding box. Returns false when the box spans more than kMaxSide cells either way, and the
// caller then has to use AGG.
bool SmallCells::set(const int* xy, int n) {
  int ex0 = xy[0] >> agg::poly_subpixel_shift, ex1 = ex0;
  int ey0 = xy[1] >> agg::poly_subpixel_shift, ey1 = ey0;
  for (int i = 1; i < n; ++i) {
    ex0 = std::min(ex0, xy[2 * i] >> agg::poly_subpixel_shift);
    ex1 = std::max(ex1, xy[2 * i] >> agg::poly_subpixel_shift);
    ey0 = std::min(ey0, xy[2 * i + 1] >> agg::poly_subpixel_shift);
    ey1 = std::max(ey1, xy[2 * i + 1] >> agg::poly_subpixel_shift);
  }
  if (ex1 - ex0 >= kMaxSide || ey1 - ey0 >= kMaxSide) {
    // Leaves an empty column range behind.
    x1_ = x0_ - 1;
    return false;
  }
  x0_ = ex0, x1_ = ex1, y0_ = ey0, y1_ = ey1, w_ = ex1 - ex0 + 1;
  std::fill(cells_, cells_ + size_t(w_) * (ey1 - ey0 + 1), Cell{0, 0});
  // line and hline add through cur_, so it must point into the grid before the first of them runs.
  cur_ = &at(ex0, ey0);
  for (int i = 0; i < n; ++i) {
    // The last point joins back to the first. Without that line the cover of a row would not sum
    // to zero, and coverage would run on past the shape.
    const int j = i + 1 < n ? i + 1 : 0;
    line(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1]);
  }
  const Cell* end = cells_ + size_t(w_) * (ey1 - ey0 + 1);
  // Contributions can cancel out, so a thin polygon may leave no cell with anything to draw.
  hasCells_ = std::any_of(static_cast<const Cell*>(cells_), end,
                          [](const Cell& c) { return (c.area | c.cover) != 0; });
  return true;
}

// AGG's render_hline, each cell's sums added where AGG stores a cell for the sweep to
// merge.
void SmallCells::hline(int ey, int x1, int y1, int x2, int y2) {
  // x1 and x2 are full subpixel coordinates, whereas y1 and y2 are heights within row ey, from 0
  // to S.
  constexpr int S = agg::poly_subpixel_scale, kShift = agg::poly_subpixel_shift;
  int ex1 = x1 >> kShift;
  const int ex2 = x2 >> kShift;
  const int fx1 = x1 & agg::poly_subpixel_mask, fx2 = x2 & agg::poly_subpixel_mask;
  // A level stretch adds no cover; only the current cell moves.
  if (y1 == y2) {
    cur_ = &at(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    // cover sums the signed height crossed, area that height times the sum of both x offsets.
    // Going from offset 64 to 192 over a height of 100 adds 100 to cover and 25600 to area.
    const int delta = y2 - y1;
    cur_->cover += delta;
    cur_->area += (fx1 + fx2) * delta;
    return;
  }
  int p = (S - fx1) * (y2 - y1);
  int first = S, incr = 1;
  long long dx = (long long)x2 - (long long)x1;
  // Going left, the line leaves its cell through the left edge, so the distance to that edge is
  // fx1 and first is 0.
  if (dx < 0) {
    p = fx1 * (y2 - y1);
    first = 0;
    incr = -1;
    dx = -dx;
  }
  const TFloorDiv start = FloorDiv(p, dx);
  int delta = start.Quot;
  cur_->cover += delta;
  cur_->area += (fx1 + first) * delta;
  ex1 += incr;
  cur_ = &at(ex1, ey);
  y1 += delta;
  if (ex1 != ex2) {
    // y1 has already moved by delta, so adding delta back gives the height of the whole line;
    // times S over dx, that is the rise per full cell.
    TCellSteps steps(S * (y2 - y1 + delta), dx, start.Rem);
    while (ex1 != ex2) {
      delta = steps.Next();
      cur_->cover += delta;
      cur_->area += S * delta;
      y1 += delta;
      ex1 += incr;
      cur_ = &at(ex1, ey);
    }
  }
  // The last cell takes whatever height is left, so the covers add up to exactly y2 - y1 however
  // the steps were rounded.
  delta = y2 - y1;
  cur_->cover += delta;
  cur_->area += (fx2 + S - first) * delta;
}

// AGG's line for lines far shorter than its split length.
void SmallCells::line(int x1, int y1, int x2, int y2) {
  constexpr int S = agg::poly_subpixel_scale, kShift = agg::poly_subpixel_shift;
  const long long dx = (long long)x2 - (long long)x1;
  long long dy = (long long)y2 - (long long)y1;
  const int ex1 = x1 >> kShift;
  int ey1 = y1 >> kShift;
  const int ey2 = y2 >> kShift;
  const int fy1 = y1 & agg::poly_subpixel_mask, fy2 = y2 & agg::poly_subpixel_mask;
  cur_ = &at(ex1, ey1);
  if (ey1 == ey2) {
    hline(ey1, x1, fy1, x2, fy2);
    return;
  }
  int incr = 1, first;
  // A vertical line stays in one column, so its x offset is constant and no division is needed.
  if (dx == 0) {
    const int ex = x1 >> kShift;
    const int twoFx = (x1 - (ex << kShift)) << 1;
    first = S;
    if (dy < 0) {
      first = 0;
      incr = -1;
    }
    int delta = first - fy1;
    cur_->cover += delta;
    cur_->area += twoFx * delta;
    ey1 += incr;
    cur_ = &at(ex, ey1);
    // The height of a full row with its sign: S going down, where first is S, and -S going up,
    // where first is 0.
    delta = first + first - S;
    const int area = twoFx * delta;
    while (ey1 != ey2) {
      cur_->cover += delta;
      cur_->area += area;
      ey1 += incr;
      cur_ = &at(ex, ey1);
    }
    delta = fy2 - S + first;
    cur_->cover += delta;
    cur_->area += twoFx * delta;
    return;
  }
  // p / dy is how far x moves before the line meets the edge of its first row; first is that
  // edge's height.
  long long p = (S - fy1) * dx;
  first = S;
  if (dy < 0) {
    p = fy1 * dx;
    first = 0;
    incr = -1;
    dy = -dy;
  }
  const TFloorDiv start = FloorDiv(p, dy);
  int xFrom = x1 + start.Quot;
  hline(ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  cur_ = &at(xFrom >> kShift, ey1);
  if (ey1 != ey2) {
    TCellSteps steps(S * dx, dy, start.Rem);
    while (ey1 != ey2) {
      const int xTo = xFrom + steps.Next();
      // Each middle row is entered at the edge opposite to the one it is left by, hence S - first
      // to first.
      hline(ey1, xFrom, S - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      cur_ = &at(xFrom >> kShift, ey1);
    }
  }
  hline(ey1, xFrom, S - first, x2, fy2);
}

// Moves a shape held in the small grid into AGG by replaying its vertices, because the grid holds
// a single shape and more geometry is about to be added. It also clears fresh_, so the grid isn't
// tried again until the next reset.
void Rasterizer::toAgg() {
  fresh_ = false;
  if (!small_) return;
  small_ = nullptr;
  const int n = int(smallXY_.size() / 2);
  ras_.move_to_d(smallXY_[0], smallXY_[1]);
  for (int i = 1; i < n; ++i) ras_.line_to_d(smallXY_[2 * i], smallXY_[2 * i + 1]);
  ras_.close_polygon();
}

void Rasterizer::reset(const IRect& clip, bool antiAlias, bool evenOdd) {
  small_ = nullptr;
  fresh_ = true;
  clip_ = clip;
  evenOdd_ = evenOdd;
  ras_.reset();
  ras_.clip_box(clip.left, clip.top, clip.right, clip.bottom);
  ras_.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  // AGG recomputes a whole coverage table for each gamma call, so it is set only when the mode
  // changes. gammaSet_ forces it the first time. The threshold of 0.5 turns partial coverage into
  // on or off.
  if (antiAlias != antiAlias_ || !gammaSet_) {
    if (antiAlias) {
      ras_.gamma(agg::gamma_none());
    } else {
      ras_.gamma(agg::gamma_threshold(0.5));
    }
    antiAlias_ = antiAlias;
    gammaSet_ = true;
  }
}

// Curves are flattened to within about 1/50 pixel, so that covered areas match.
constexpr double kCurveScale = 25;
// Strokes: about 1/8 pixel (the stroker offsets the flattened centre line).
constexpr double kStrokeCurveScale = 4;
// Round joins and caps: arcs within about 1/4 pixel.
constexpr double kStrokeArcScale = 2;

void Rasterizer::fillPath(const Path& path, const Matrix& m) {
  toAgg();
  // The matrix goes in ahead of the flattening, so kCurveScale applies in pixels whatever the
  // matrix's scale.
  AggPathSource src(path, m);
  agg::conv_curve<AggPathSource> curve(src);
  curve.approximation_scale(kCurveScale);
  ras_.add_path(curve);
}

void Rasterizer::fillEllipse(double cx, double cy, double rx, double ry) {
  if (!(rx > 0) || !(ry > 0)) return;
  // The order matters: toAgg clears fresh_, so it is read first, and toAgg replays smallXY_, so it
  // must run before the new vertices overwrite them.
  const bool first = fresh_;
  toAgg();
  // A polygon within 0.05 px of the ellipse, its radii grown so that its area is the
  // ellipse's area.
  const double r = std::max(rx, ry);
  // The angle whose chord lies 0.05 from the arc at its middle. For r = 10 it is about 0.2
  // radians, which gives 32 vertices. Radii below 0.05 are held at acos(0) and end up at the
  // minimum of 8.
  const double step = 2 * std::acos(std::max(0.0, 1 - 0.05 / r));
  int n = int(std::ceil(2 * std::numbers::pi / std::max(step, 1e-3)));
  n = std::clamp(n, 8, 4096);
  const double da = 2 * std::numbers::pi / n;
  // A regular n-gon inside a circle has sin(da) / da of its area, so the radii grow by the root of
  // the inverse, about 1.054 for 8 vertices.
  const double k = std::sqrt(da / std::sin(da));
  const double ax = rx * k, ay = ry * k;
  const double c = std::cos(da), s = std::sin(da);
  smallXY_.resize(size_t(2 * n));
  double* v = smallXY_.data();
  v[0] = cx + ax;
  v[1] = cy;
  double ux = 1, uy = 0;
  // Turns a unit vector by da at each step, which saves a sine and cosine per vertex.
  for (int i = 1; i < n; ++i) {
    double nx = ux * c - uy * s;
    uy = ux * s + uy * c;
    ux = nx;
    v[2 * i] = cx + ax * ux;
    v[2 * i + 1] = cy + ay * uy;
  }
  // The first shape of a reset, within the clip and a small grid: AGG's clipper would
  // pass every line through unchanged.
  constexpr int kMaxVertices = 256;
  // The margin below half of kMaxSide leaves room for the grown radii and for partly covered edge
  // cells; set still checks the real box.
  if (first && antiAlias_ && !evenOdd_ && n <= kMaxVertices && SmallCellsOn.load() &&
      r < SmallCells::kMaxSide / 2 - 2) {
    int xy[2 * kMaxVertices];
    bool inside = true;
    for (int i = 0; i < n && inside; ++i) {
      const double x = v[2 * i], y = v[2 * i + 1];
      xy[2 * i] = agg::ras_conv_dbl::xi(x);
      xy[2 * i + 1] = agg::ras_conv_dbl::yi(y);
      // Coordinates may touch the right and bottom clip edges, but cells may not: a vertex exactly
      // on clip_.right falls in the column beyond it and sends the shape to AGG.
      inside = x >= clip_.left && x <= clip_.right && y >= clip_.top && y <= clip_.bottom &&
               (xy[2 * i] >> agg::poly_subpixel_shift) >= clip_.left &&
               (xy[2 * i] >> agg::poly_subpixel_shift) < clip_.right &&
               (xy[2 * i + 1] >> agg::poly_subpixel_shift) >= clip_.top &&
               (xy[2 * i + 1] >> agg::poly_subpixel_shift) < clip_.bottom;
    }
    if (inside) {
      // The grid is created on first use and kept for later shapes; small_ is what says that it
      // holds the current one.
      if (!smallStore_) smallStore_ = std::make_unique<SmallCells>();
      if (smallStore_->set(xy, n)) {
        small_ = smallStore_.get();
        return;
      }
    }
  }
  ras_.move_to_d(v[0], v[1]);
  for (int i = 1; i < n; ++i) ras_.line_to_d(v[2 * i], v[2 * i + 1]);
  ras_.close_polygon();
}

// Takes n x, y pairs and closes the polygon itself. Fewer than three points add nothing, though a
// shape held in the grid has still moved to AGG by then.
void Rasterizer::fillPolygon(const double* xy, int n) {
  toAgg();
  if (n < 3) return;
  ras_.move_to_d(xy[0], xy[1]);
  for (int i = 1; i < n; ++i) ras_.line_to_d(xy[2 * i], xy[2 * i + 1]);
  ras_.close_polygon();
}

namespace {

agg::line_cap_e AggCap(StrokeCap c) {
  switch (c) {
    case StrokeCap::Round:
      return agg::round_cap;
    case StrokeCap::Square:
      return agg::square_cap;
    default:
      return agg::butt_cap;
  }
}

agg::line_join_e AggJoin(StrokeJoin j) {
  switch (j) {
    case StrokeJoin::Round:
      return agg::round_join;
    case StrokeJoin::Bevel:
      return agg::bevel_join;
    default:
      return agg::miter_join_revert;  // bevel beyond the limit
  }
}

// AGG's order is sx, shy, shx, sy, so ky comes before kx.
agg::trans_affine AggMatrix(const Matrix& m) {
  return agg::trans_affine(m.sx, m.ky, m.kx, m.sy, m.tx, m.ty);
}

}  // namespace

template <typename VS>
void Rasterizer::strokeSource(VS& src, const Matrix& m, const StrokeParams& sp, double scale) {
  // Zero means a hairline, whose caller has already put the path in device space, so 1.0 is one
  // pixel.
  const double width = sp.width > 0 ? sp.width : 1.0;
  auto setup = [&](auto& stroke) {
    stroke.width(width);
    stroke.line_cap(AggCap(sp.cap));
    stroke.line_join(AggJoin(sp.join));
    stroke.miter_limit(sp.miter);
    stroke.approximation_scale(scale);
  };
  agg::trans_affine tm = AggMatrix(m);
  if (sp.dash) {
    const auto& iv = sp.dash->intervals;
    std::vector<double> v(iv.begin(), iv.end());
    // Dashes are added as on and off pairs, so an odd list is repeated once: 5 3 2 becomes 5 3 2 5
    // 3 2.
    if (v.size() % 2) v.insert(v.end(), iv.begin(), iv.end());
    double total = 0;
    bool bad = false;
    for (double d : v) {
      // The negated test catches NaN as well as negative lengths.
      if (!(d >= 0) || !std::isfinite(d)) bad = true;
      total += d;
    }
    if (bad || !(total > 0)) return;  // an invalid dash draws nothing
    agg::conv_dash<VS> dash(src);
    for (size_t i = 0; i + 1 < v.size() && i < 64; i += 2) dash.add_dash(v[i], v[i + 1]);
    double phase = std::fmod(double(sp.dash->phase), total);
    // fmod keeps the sign of the phase: -3 in a pattern of 10 becomes 7, the same place in the
    // cycle.
    if (phase < 0) phase += total;
    dash.dash_start(phase);
    agg::conv_stroke<agg::conv_dash<VS>> stroke(dash);
    setup(stroke);
    agg::conv_transform<decltype(stroke)> out(stroke, tm);
    ras_.add_path(out);
    return;
  }
  agg::conv_stroke<VS> stroke(src);
  setup(stroke);
  agg::conv_transform<decltype(stroke)> out(stroke, tm);
  ras_.add_path(out);
}

// Zero-length contours draw a dot with round and square caps (the stroker drops them).
void Rasterizer::addCapDots(const Path& path, const Matrix& m, const StrokeParams& sp) {
  Path::Iter it(path);
  Path::Segment seg;
  Point start{};
  bool degenerate = false, hasSegment = false;
  // Runs at each move and once after the loop, so the last contour is handled too. A move with no
  // segment after it draws nothing.
  auto flush = [&] {
    if (!degenerate || !hasSegment) return;
    Path dot;
    if (sp.width == 0) {
      // A hairline's dot is built after mapping, so it stays one pixel across under any matrix;
      // wider dots are built in path units and mapped with m.
      Point d = m.mapPoint(start);
      if (sp.cap == StrokeCap::Round) {
        fillEllipse(d.x, d.y, 0.5, 0.5);
      } else {
        dot.addRect(Rect::MakeLTRB(d.x - 0.5f, d.y - 0.5f, d.x + 0.5f, d.y + 0.5f));
        fillPath(dot, Matrix());
      }
      return;
    }
    const float h = sp.width / 2;
    if (sp.cap == StrokeCap::Round) {
      dot.addCircle(start.x, start.y, h);
    } else {
      dot.addRect(Rect::MakeLTRB(start.x - h, start.y - h, start.x + h, start.y + h));
    }
    fillPath(dot, m);
  };
  while (it.next(&seg)) {
    if (seg.verb == PathVerb::Move) {
      flush();
      start = seg.pts[0];
      degenerate = true;
      hasSegment = false;
      continue;
    }
    int n = seg.verb == PathVerb::Cubic                                   ? 4
            : (seg.verb == PathVerb::Quad || seg.verb == PathVerb::Conic) ? 3
                                                                          : 2;
    for (int i = 1; i < n; ++i)
      if (!(seg.pts[i] == start)) degenerate = false;
    hasSegment = true;
  }
  flush();
}

// Takes one of three routes: hairlines are stroked after the matrix, dashed and plain strokes
// before it, so that a skewing matrix also distorts the pen. Cap dots are added to the same raster
// first. Negative, NaN and infinite widths draw nothing.
void Rasterizer::strokePath(const Path& path, const Matrix& m, const StrokeParams& sp) {
  toAgg();
  if (!(sp.width >= 0) || !std::isfinite(sp.width)) return;
  if (sp.cap != StrokeCap::Butt && !sp.dash) addCapDots(path, m, sp);
  if (sp.width == 0) {
    // Hairline: stroked one pixel wide in device space.
    AggPathSource src(path, m);
    agg::conv_curve<AggPathSource> curve(src);
    curve.approximation_scale(kCurveScale);
    strokeSource(curve, Matrix(), sp, 4.0);
    return;
  }
  double scale = m.maxScale();
  if (!(scale > 0)) return;
  AggPathSource src(path, Matrix());
  if (sp.dash) {
    agg::conv_curve<AggPathSource> curve(src);
    // Flattening happens in path units here, so the matrix's scale is multiplied in to keep the
    // error steady in pixels: at scale 3 the curves use 12 and the arcs 6.
    curve.approximation_scale(scale * kStrokeCurveScale);
    strokeSource(curve, m, sp, scale * kStrokeArcScale);
    return;
  }
  // The pipeline is kept between calls so that its buffers can be reused. It points at src, which
  // lives only during this call, so each stroke must attach its own source before reading.
  if (strokeKit_) {
    strokeKit_->curve.attach(src);
  } else {
    strokeKit_ = std::make_unique<StrokeKit>(src);
  }
  strokeKit_->curve.approximation_scale(scale * kStrokeCurveScale);
  auto& stroke = strokeKit_->stroke;
  // The kit still holds the last stroke's settings, so each of them has to be set again.
  stroke.width(sp.width);
  stroke.line_cap(AggCap(sp.cap));
  stroke.line_join(AggJoin(sp.join));
  stroke.miter_limit(sp.miter);
  stroke.approximation_scale(scale * kStrokeArcScale);
  agg::trans_affine tm = AggMatrix(m);
  agg::conv_transform<agg::conv_stroke<agg::conv_curve<AggPathSource>>> out(stroke, tm);
  ras_.add_path(out);
}

Path StrokeOutline(const Path& path, float width, StrokeCap cap, StrokeJoin join, float miter,
                   float tolerance) {
  Path out;
  if (!(width > 0) || !std::isfinite(width) || path.isEmpty()) return out;
  // The default of the scale's floor aside, a tolerance of 0.1 gives 5; the same value serves
  // curves and round joins.
  const double scale = 0.5 / std::max(1e-4f, tolerance);
  AggPathSource src(path, Matrix());
  agg::conv_curve<AggPathSource> curve(src);
  curve.approximation_scale(scale);
  agg::conv_stroke<agg::conv_curve<AggPathSource>> stroke(curve);
  stroke.width(width);
  stroke.line_cap(AggCap(cap));
  stroke.line_join(AggJoin(join));
  stroke.miter_limit(miter);
  stroke.approximation_scale(scale);
  stroke.rewind(0);
  double x, y;
  unsigned cmd;
  bool open = false;
  while (!agg::is_stop(cmd = stroke.vertex(&x, &y))) {
    if (agg::is_move_to(cmd)) {
      // A contour still open at the next move, or at the end, is closed so that the outline can be
      // filled.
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

IRect Rasterizer::bounds() {
  // A shape in the small grid never reached AGG, so the grid has to answer for it.
  if (small_) return small_->hasCells() ? small_->bounds() : IRect{};
  if (!ras_.rewind_scanlines()) return {};
  if (ras_.min_x() > ras_.max_x()) return {};
  // AGG's maxima are the last cells touched; adding one makes right and bottom exclusive, so cells
  // 3 to 5 give 3 and 6.
  return {ras_.min_x(), ras_.min_y(), ras_.max_x() + 1, ras_.max_y() + 1};
}

}  // namespace gfx
