/*
 * Builds, measures, transforms and walks vector paths. The drawing calls append to three parallel
 * streams of verbs, points and conic weights; a verb implies how many points it owns, so the
 * streams must grow together. Shapes such as ovals and rounded rectangles are made from the same
 * basic calls, with arcs turned into conics. Iter reads the streams back in step and supplies the
 * start point that is not stored for each segment; addPath and computeTightBounds rely on it.
 * lastMoveIndex_ tells whether a contour is open.
 */
#include "platform/gfx/Path.h"

#include <cmath>
#include <numbers>

namespace gfx {

// Gives a drawing verb a contour to belong to, so it must run before that verb is pushed. A new
// path starts at the origin. After moveTo(5, 5), lineTo(9, 5) and close(), a lineTo(7, 8) first
// gets a moveTo(5, 5).
void Path::injectMoveToIfNeeded() {
  if (lastMoveIndex_ >= 0) return;
  Point p{};
  if (!points_.empty()) {
    // After a close the next contour starts at the last contour's start.
    p = lastClosedStart_;
  }
  moveTo(p.x, p.y);
}

Path& Path::moveTo(float x, float y) {
  // A moveTo right after a moveTo replaces it.
  if (!verbs_.empty() && verbs_.back() == PathVerb::Move) {
    points_.back() = {x, y};
  } else {
    verbs_.push_back(PathVerb::Move);
    points_.push_back({x, y});
  }
  // A non-negative index also marks the contour as open; close() reads the start point through it.
  lastMoveIndex_ = int(points_.size()) - 1;
  return *this;
}

Path& Path::lineTo(float x, float y) {
  injectMoveToIfNeeded();
  verbs_.push_back(PathVerb::Line);
  points_.push_back({x, y});
  return *this;
}

Path& Path::quadTo(float x1, float y1, float x2, float y2) {
  injectMoveToIfNeeded();
  verbs_.push_back(PathVerb::Quad);
  points_.push_back({x1, y1});
  points_.push_back({x2, y2});
  return *this;
}

Path& Path::conicTo(float x1, float y1, float x2, float y2, float w) {
  // The negated test also catches NaN. Such weights degrade to a line to the end point, so
  // weights_ holds only finite positive values.
  if (!(w > 0) || !std::isfinite(w)) return lineTo(x2, y2);
  // A conic of weight 1 is exactly a quadratic, so no weight is stored. weights_ has one entry for
  // each Conic verb, which Iter depends on.
  if (w == 1) return quadTo(x1, y1, x2, y2);
  injectMoveToIfNeeded();
  verbs_.push_back(PathVerb::Conic);
  points_.push_back({x1, y1});
  points_.push_back({x2, y2});
  weights_.push_back(w);
  return *this;
}

Path& Path::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  injectMoveToIfNeeded();
  verbs_.push_back(PathVerb::Cubic);
  points_.push_back({x1, y1});
  points_.push_back({x2, y2});
  points_.push_back({x3, y3});
  return *this;
}

// Adds a verb but no point. A second close in a row does nothing, because the first one reset
// lastMoveIndex_.
Path& Path::close() {
  if (lastMoveIndex_ >= 0 && !verbs_.empty() && verbs_.back() != PathVerb::Close) {
    // Remembered by value for injectMoveToIfNeeded, since the index is dropped below.
    lastClosedStart_ = points_[size_t(lastMoveIndex_)];
    if (verbs_.back() == PathVerb::Move) {
      // A lone point: drop the contour's close, keep the point.
    } else {
      verbs_.push_back(PathVerb::Close);
    }
    lastMoveIndex_ = -1;
  }
  return *this;
}

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Appends conics for the arc of an ellipse (centre c, radii r) from angle a0 sweeping
// sweep (radians), in pieces of at most 90 degrees.
void AppendArc(Path* p, double cx, double cy, double rx, double ry, double a0, double sweep) {
  // The small subtraction keeps rounding from adding a piece: a quarter turn stays 1 conic and a
  // full turn 4.
  int n = int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9));
  if (n < 1) n = 1;
  const double step = sweep / n;
  // The weight that makes a conic an exact circular arc is the cosine of half its angle, about
  // 0.7071 for 90 degrees. Pieces of at most 90 degrees keep it well above zero, so the division
  // by w below is sound.
  const double w = std::cos(step / 2);
  for (int i = 0; i < n; ++i) {
    double t0 = a0 + step * i, t1 = t0 + step, tm = (t0 + t1) / 2;
    // Control point: the tangents' intersection.
    double k = 1.0 / w;
    // Only the control and end points are passed; the caller must already have put the current
    // point at angle a0.
    p->conicTo(float(cx + rx * std::cos(tm) * k), float(cy + ry * std::sin(tm) * k),
               float(cx + rx * std::cos(t1)), float(cy + ry * std::sin(t1)), float(w));
  }
}

}  // namespace

Path& Path::arcTo(const Rect& oval, float startDeg, float sweepDeg, bool forceMoveTo) {
  Rect o = oval.makeSorted();
  // An empty oval or a non-finite angle leaves the path unchanged, without even a moveTo.
  if (o.isEmpty() || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return *this;
  double cx = o.centerX(), cy = o.centerY(), rx = o.width() / 2.0, ry = o.height() / 2.0;
  double a0 = startDeg * kDeg;
  // Sweeps beyond a full turn are cut to one turn, keeping their sign.
  double sweep = std::clamp(double(sweepDeg), -360.0, 360.0) * kDeg;
  float sx = float(cx + rx * std::cos(a0)), sy = float(cy + ry * std::sin(a0));
  if (forceMoveTo || lastMoveIndex_ < 0) {
    moveTo(sx, sy);
  } else {
    lineTo(sx, sy);
  }
  // With no sweep, only the move or line to the start point remains.
  if (sweep == 0) return *this;
  AppendArc(this, cx, cy, rx, ry, a0, sweep);
  return *this;
}

// The corners are used as given, without sorting, and a rectangle with no area still adds its
// contour.
Path& Path::addRect(const Rect& r0, PathDirection dir) {
  Rect r = r0;
  moveTo(r.left, r.top);
  if (dir == PathDirection::CW) {
    lineTo(r.right, r.top);
    lineTo(r.right, r.bottom);
    lineTo(r.left, r.bottom);
  } else {
    lineTo(r.left, r.bottom);
    lineTo(r.right, r.bottom);
    lineTo(r.right, r.top);
  }
  return close();
}

Path& Path::addOval(const Rect& oval, PathDirection dir) {
  Rect o = oval.makeSorted();
  if (o.isEmpty()) return *this;
  double cx = o.centerX(), cy = o.centerY(), rx = o.width() / 2.0, ry = o.height() / 2.0;
  // Angle 0 is the right-most point, where the arc below starts and ends.
  moveTo(float(cx + rx), float(cy));
  AppendArc(this, cx, cy, rx, ry, 0,
            dir == PathDirection::CW ? 2 * std::numbers::pi : -2 * std::numbers::pi);
  return close();
}

Path& Path::addCircle(float cx, float cy, float r, PathDirection dir) {
  if (!(r > 0)) return *this;
  return addOval(Rect::MakeLTRB(cx - r, cy - r, cx + r, cy + r), dir);
}

Path& Path::addRRect(const RRect& rr, PathDirection dir) {
  Rect r = rr.rect.makeSorted();
  if (r.isEmpty()) return *this;
  // Each radius is limited to half its side, so opposite corners cannot overlap: 30 on a width of
  // 40 becomes 20. If either radius ends up at zero the shape is a plain rectangle.
  float rx = std::min(std::max(rr.rx, 0.f), r.width() / 2);
  float ry = std::min(std::max(rr.ry, 0.f), r.height() / 2);
  if (rx <= 0 || ry <= 0) return addRect(r, dir);
  const double hp = std::numbers::pi / 2;
  const float w = float(std::sqrt(0.5));
  (void)w;
  struct Corner {
    double cx, cy, a0;
  };
  // Clockwise from the top edge: top-right, bottom-right, bottom-left, top-left.
  Corner cw[4] = {{r.right - rx, r.top + ry, -hp},
                  {r.right - rx, r.bottom - ry, 0},
                  {r.left + rx, r.bottom - ry, hp},
                  {r.left + rx, r.top + ry, 2 * hp}};
  if (dir == PathDirection::CW) {
    moveTo(r.left + rx, r.top);
    // Each line runs along a straight edge to the start of the next corner, then the arc turns a
    // quarter. The edge has zero length where the radii fill the side.
    for (auto& c : cw) {
      lineTo(float(c.cx + rx * std::cos(c.a0)), float(c.cy + ry * std::sin(c.a0)));
      AppendArc(this, c.cx, c.cy, rx, ry, c.a0, hp);
    }
  } else {
    moveTo(r.right - rx, r.top);
    // Walks the corners backwards, entering each at the angle where the clockwise arc would end.
    // The first line therefore runs along the top edge from right to left, into the top-left
    // corner.
    for (int i = 3; i >= 0; --i) {
      const Corner& c = cw[i];
      double a1 = c.a0 + hp;
      lineTo(float(c.cx + rx * std::cos(a1)), float(c.cy + ry * std::sin(a1)));
      AppendArc(this, c.cx, c.cy, rx, ry, a1, -hp);
    }
  }
  return close();
}

Path& Path::addArc(const Rect& oval, float startDeg, float sweepDeg) {
  // A full turn becomes a closed oval that starts at startDeg, whereas shorter sweeps stay open
  // through arcTo.
  if (std::abs(sweepDeg) >= 360) {
    Rect o = oval.makeSorted();
    if (o.isEmpty()) return *this;
    double cx = o.centerX(), cy = o.centerY(), rx = o.width() / 2.0, ry = o.height() / 2.0;
    double a0 = startDeg * kDeg;
    moveTo(float(cx + rx * std::cos(a0)), float(cy + ry * std::sin(a0)));
    AppendArc(this, cx, cy, rx, ry, a0,
              sweepDeg > 0 ? 2 * std::numbers::pi : -2 * std::numbers::pi);
    return close();
  }
  return arcTo(oval, startDeg, sweepDeg, true);
}

Path& Path::addPoly(const Point* pts, int count, bool closeIt) {
  if (count <= 0) return *this;
  moveTo(pts[0]);
  for (int i = 1; i < count; ++i) lineTo(pts[i]);
  if (closeIt) close();
  return *this;
}

// Replays src through the drawing calls with mapped points, so their rules hold here too: a
// leading move of src replaces a trailing move of this path. The fill type of src is not taken
// over.
Path& Path::addPath(const Path& src, const Matrix& m) {
  Iter it(src);
  Segment s;
  while (it.next(&s)) {
    Point p[4];
    for (int i = 0; i < 4; ++i) p[i] = m.mapPoint(s.pts[i]);
    switch (s.verb) {
      case PathVerb::Move:
        moveTo(p[0]);
        break;
      case PathVerb::Line:
        // Index 0 is the segment's start, which is already the current point, so drawing starts
        // from index 1.
        lineTo(p[1]);
        break;
      case PathVerb::Quad:
        quadTo(p[1], p[2]);
        break;
      case PathVerb::Conic:
        conicTo(p[1].x, p[1].y, p[2].x, p[2].y, s.weight);
        break;
      case PathVerb::Cubic:
        cubicTo(p[1], p[2], p[3]);
        break;
      case PathVerb::Close:
        close();
        break;
    }
  }
  return *this;
}

// Clears the geometry and contour state but keeps the fill type.
void Path::reset() {
  verbs_.clear();
  points_.clear();
  weights_.clear();
  lastMoveIndex_ = -1;
  lastClosedStart_ = {};
}

// Cheap but possibly larger than the curve, since control points count. An empty path gives a zero
// rectangle.
Rect Path::getBounds() const {
  if (points_.empty()) return {};
  float l = points_[0].x, t = points_[0].y, r = l, b = t;
  for (const Point& p : points_) {
    l = std::min(l, p.x);
    t = std::min(t, p.y);
    r = std::max(r, p.x);
    b = std::max(b, p.y);
  }
  return {l, t, r, b};
}

namespace {

// Grows r to include p. The flag makes the first point set the rectangle; growing from zeros would
// wrongly pull in the origin.
void Extend(Rect* r, bool* any, Point p) {
  if (!*any) {
    *r = {p.x, p.y, p.x, p.y};
    *any = true;
    return;
  }
  r->left = std::min(r->left, p.x);
  r->top = std::min(r->top, p.y);
  r->right = std::max(r->right, p.x);
  r->bottom = std::max(r->bottom, p.y);
}

}  // namespace

// Takes the end points of each segment plus the points where a curve turns back along x or y, as a
// curve can only exceed its end points there.
Rect Path::computeTightBounds() const {
  Rect r{};
  bool any = false;
  Iter it(*this);
  Segment s;
  auto evalQuad = [](Point a, Point b, Point c, double t) {
    double u = 1 - t;
    return Point{float(u * u * a.x + 2 * u * t * b.x + t * t * c.x),
                 float(u * u * a.y + 2 * u * t * b.y + t * t * c.y)};
  };
  while (it.next(&s)) {
    switch (s.verb) {
      case PathVerb::Move:
        Extend(&r, &any, s.pts[0]);
        break;
      case PathVerb::Line:
      case PathVerb::Close:
        Extend(&r, &any, s.pts[1]);
        break;
      case PathVerb::Quad:
      case PathVerb::Conic: {
        // Room for a conic split 3 times: 8 quadratics sharing their ends need 2 * 8 + 1 = 17
        // points. For conics the result is therefore the bounds of that approximation.
        Point q[17];
        int n = 1;
        if (s.verb == PathVerb::Conic) {
          n = ConicToQuads(s.pts[0], s.pts[1], s.pts[2], s.weight, q, 3);
        } else {
          q[0] = s.pts[0];
          q[1] = s.pts[1];
          q[2] = s.pts[2];
        }
        for (int k = 0; k < n; ++k) {
          Point a = q[2 * k], b = q[2 * k + 1], c = q[2 * k + 2];
          Extend(&r, &any, c);
          for (int axis = 0; axis < 2; ++axis) {
            double pa = axis ? a.y : a.x, pb = axis ? b.y : b.x, pc = axis ? c.y : c.x;
            double den = pa - 2 * pb + pc;
            if (den != 0) {
              // Where the derivative is zero. Values 0, 10, 0 give den = -20 and t = 0.5, where
              // the curve reaches 5 and not 10. A den of zero means the axis moves evenly and has
              // no turning point.
              double t = (pa - pb) / den;
              if (t > 0 && t < 1) Extend(&r, &any, evalQuad(a, b, c, t));
            }
          }
        }
        break;
      }
      case PathVerb::Cubic: {
        Point a = s.pts[0], b = s.pts[1], c = s.pts[2], d = s.pts[3];
        Extend(&r, &any, d);
        for (int axis = 0; axis < 2; ++axis) {
          double p0 = axis ? a.y : a.x, p1 = axis ? b.y : b.x, p2 = axis ? c.y : c.x,
                 p3 = axis ? d.y : d.x;
          // derivative: A t^2 + B t + C
          double A = -p0 + 3 * p1 - 3 * p2 + p3, B = 2 * (p0 - 2 * p1 + p2), C = p1 - p0;
          double ts[2];
          int nt = 0;
          // Without a t^2 term the derivative is linear, and the quadratic formula would divide by
          // about zero. Values 0, 10, 10, 0 give A = 0, B = -20, C = 10, so t = 0.5 and the
          // extreme is 7.5.
          if (std::abs(A) < 1e-12) {
            if (B != 0) ts[nt++] = -C / B;
          } else {
            double disc = B * B - 4 * A * C;
            if (disc >= 0) {
              double sq = std::sqrt(disc);
              ts[nt++] = (-B + sq) / (2 * A);
              ts[nt++] = (-B - sq) / (2 * A);
            }
          }
          for (int k = 0; k < nt; ++k) {
            double t = ts[k];
            if (!(t > 0 && t < 1)) continue;
            double u = 1 - t;
            Point p{float(u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x +
                          t * t * t * d.x),
                    float(u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y +
                          t * t * t * d.y)};
            Extend(&r, &any, p);
          }
        }
        break;
      }
    }
  }
  return r;
}

// Weights need no test, as conicTo stores only finite ones.
bool Path::isFinite() const {
  for (const Point& p : points_)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Gives the last stored point, which after a close is the end of the last drawn segment and not
// the contour's start. p may be null to ask only whether there is one.
bool Path::getLastPt(Point* p) const {
  if (points_.empty()) return false;
  if (p) *p = points_.back();
  return true;
}

void Path::transform(const Matrix& m) {
  for (Point& p : points_) p = m.mapPoint(p);
  // Kept in the same space as the points, or a line drawn after a close would start at the old
  // position.
  lastClosedStart_ = m.mapPoint(lastClosedStart_);
}

// Keeps a reference, so the path must outlive the iterator and not be changed while it is walked.
Path::Iter::Iter(const Path& p, bool forceClose) : path_(p), forceClose_(forceClose) {}

bool Path::Iter::next(Segment* seg) {
  const auto& verbs = path_.verbs_;
  const auto& pts = path_.points_;
  // Emits a closing segment that has no verb in the path. Clearing inContour_ stops the same
  // contour from being closed twice.
  if (pendingClose_) {
    pendingClose_ = false;
    inContour_ = false;
    seg->verb = PathVerb::Close;
    seg->pts[0] = last_;
    seg->pts[1] = moveTo_;
    seg->weight = 1;
    last_ = moveTo_;
    return true;
  }
  if (verb_ >= verbs.size()) {
    // The last contour has no following Move to trigger its closing, so the end of the verbs does
    // it.
    if (forceClose_ && inContour_) {
      pendingClose_ = true;
      return next(seg);
    }
    return false;
  }
  PathVerb v = verbs[verb_];
  // The Move is not consumed yet: the closing line goes out first, and the following call reads
  // this verb again.
  if (v == PathVerb::Move && forceClose_ && inContour_) {
    pendingClose_ = true;
    return next(seg);
  }
  ++verb_;
  seg->weight = 1;
  seg->verb = v;
  switch (v) {
    case PathVerb::Move:
      moveTo_ = last_ = pts[point_++];
      seg->pts[0] = last_;
      inContour_ = true;
      break;
    case PathVerb::Line:
      seg->pts[0] = last_;
      seg->pts[1] = pts[point_++];
      last_ = seg->pts[1];
      break;
    case PathVerb::Quad:
    case PathVerb::Conic:
      seg->pts[0] = last_;
      seg->pts[1] = pts[point_++];
      seg->pts[2] = pts[point_++];
      last_ = seg->pts[2];
      if (v == PathVerb::Conic) seg->weight = path_.weights_[weight_++];
      break;
    case PathVerb::Cubic:
      seg->pts[0] = last_;
      seg->pts[1] = pts[point_++];
      seg->pts[2] = pts[point_++];
      seg->pts[3] = pts[point_++];
      last_ = seg->pts[3];
      break;
    case PathVerb::Close:
      // Close stores no point, so the line back is made from the tracked positions.
      seg->pts[0] = last_;
      seg->pts[1] = moveTo_;
      last_ = moveTo_;
      inContour_ = false;
      break;
  }
  return true;
}

namespace {

struct RatQuad {
  double x[3], y[3], w;
};

// Splits a conic at t = 1/2 into two conics of weight sqrt((1 + w) / 2).
void Chop(const RatQuad& c, RatQuad* a, RatQuad* b) {
  double scale = 1.0 / (1.0 + c.w);
  double nw = std::sqrt(0.5 + c.w * 0.5);
  double mx = (c.x[0] + 2 * c.w * c.x[1] + c.x[2]) * scale * 0.5;
  double my = (c.y[0] + 2 * c.w * c.y[1] + c.y[2]) * scale * 0.5;
  // Control points of the halves (projective midpoints).
  double p1x = (c.x[0] + c.w * c.x[1]) * scale, p1y = (c.y[0] + c.w * c.y[1]) * scale;
  double p2x = (c.w * c.x[1] + c.x[2]) * scale, p2y = (c.w * c.y[1] + c.y[2]) * scale;
  *a = {{c.x[0], p1x, mx}, {c.y[0], p1y, my}, nw};
  *b = {{mx, p2x, c.x[2]}, {my, p2y, c.y[2]}, nw};
}

void ChopRec(const RatQuad& c, int pow2, Point** out) {
  // At the bottom the weight is dropped and the piece is taken as a quadratic, a closer fit the
  // nearer the weight is to 1. Only control and end points are written, because the start is the
  // previous piece's end.
  if (pow2 == 0) {
    (*out)[0] = {float(c.x[1]), float(c.y[1])};
    (*out)[1] = {float(c.x[2]), float(c.y[2])};
    *out += 2;
    return;
  }
  RatQuad a, b;
  Chop(c, &a, &b);
  // The first half must go first, as out advances through the array in curve order.
  ChopRec(a, pow2 - 1, out);
  ChopRec(b, pow2 - 1, out);
}

}  // namespace

// pts must have room for 2 * 2^pow2 + 1 points; pow2 = 0 writes the three given points back and
// returns 1. Quadratic k uses points 2k to 2k + 2.
int ConicToQuads(Point p0, Point p1, Point p2, float w, Point* pts, int pow2) {
  RatQuad c{{p0.x, p1.x, p2.x}, {p0.y, p1.y, p2.y}, w};
  pts[0] = p0;
  Point* out = pts + 1;
  ChopRec(c, pow2, &out);
  return 1 << pow2;
}

}  // namespace gfx
