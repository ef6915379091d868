// AGG templates trip the maybe-uninitialized analysis at instantiation.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "platform/gfx/Raster.h"

#include <cmath>
#include <numbers>

namespace gfx {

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
        if (CurveTooWild(&pts[point_], 2)) {
          pushVertex(agg::path_cmd_line_to, pts[point_ + 1]);
        } else {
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
          ++weight_;
          break;
        }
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

void Rasterizer::reset(const IRect& clip, bool antiAlias, bool evenOdd) {
  ras_.reset();
  ras_.clip_box(clip.left, clip.top, clip.right, clip.bottom);
  ras_.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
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
  AggPathSource src(path, m);
  agg::conv_curve<AggPathSource> curve(src);
  curve.approximation_scale(kCurveScale);
  ras_.add_path(curve);
}

void Rasterizer::fillEllipse(double cx, double cy, double rx, double ry) {
  if (!(rx > 0) || !(ry > 0)) return;
  // A polygon within 0.05 px of the ellipse, its radii grown so that its area is the
  // ellipse's area.
  const double r = std::max(rx, ry);
  const double step = 2 * std::acos(std::max(0.0, 1 - 0.05 / r));
  int n = int(std::ceil(2 * std::numbers::pi / std::max(step, 1e-3)));
  n = std::clamp(n, 8, 4096);
  const double da = 2 * std::numbers::pi / n;
  const double k = std::sqrt(da / std::sin(da));
  const double ax = rx * k, ay = ry * k;
  const double c = std::cos(da), s = std::sin(da);
  double ux = 1, uy = 0;
  ras_.move_to_d(cx + ax, cy);
  for (int i = 1; i < n; ++i) {
    double nx = ux * c - uy * s;
    uy = ux * s + uy * c;
    ux = nx;
    ras_.line_to_d(cx + ax * ux, cy + ay * uy);
  }
  ras_.close_polygon();
}

void Rasterizer::fillPolygon(const double* xy, int n) {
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

agg::trans_affine AggMatrix(const Matrix& m) {
  return agg::trans_affine(m.sx, m.ky, m.kx, m.sy, m.tx, m.ty);
}

}  // namespace

template <typename VS>
void Rasterizer::strokeSource(VS& src, const Matrix& m, const StrokeParams& sp, double scale) {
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
    if (v.size() % 2) v.insert(v.end(), iv.begin(), iv.end());
    double total = 0;
    bool bad = false;
    for (double d : v) {
      if (!(d >= 0) || !std::isfinite(d)) bad = true;
      total += d;
    }
    if (bad || !(total > 0)) return;  // an invalid dash draws nothing
    agg::conv_dash<VS> dash(src);
    for (size_t i = 0; i + 1 < v.size() && i < 64; i += 2) dash.add_dash(v[i], v[i + 1]);
    double phase = std::fmod(double(sp.dash->phase), total);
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
  auto flush = [&] {
    if (!degenerate || !hasSegment) return;
    Path dot;
    if (sp.width == 0) {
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

void Rasterizer::strokePath(const Path& path, const Matrix& m, const StrokeParams& sp) {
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
  agg::conv_curve<AggPathSource> curve(src);
  curve.approximation_scale(scale * kStrokeCurveScale);
  strokeSource(curve, m, sp, scale * kStrokeArcScale);
}

Path StrokeOutline(const Path& path, float width, StrokeCap cap, StrokeJoin join, float miter,
                   float tolerance) {
  Path out;
  if (!(width > 0) || !std::isfinite(width) || path.isEmpty()) return out;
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
  if (!ras_.rewind_scanlines()) return {};
  if (ras_.min_x() > ras_.max_x()) return {};
  return {ras_.min_x(), ras_.min_y(), ras_.max_x() + 1, ras_.max_y() + 1};
}

}  // namespace gfx
