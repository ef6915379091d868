#pragma once
// Paths: contours of lines, quadratic, conic and cubic curves. Stored as verbs and
// points (curve verbs survive until iteration); rasterised through AGG.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Paint.h"

namespace gfx {

enum class PathFillType { Winding, EvenOdd };
enum class PathDirection { CW, CCW };
enum class PathVerb : uint8_t { Move, Line, Quad, Conic, Cubic, Close };

class Path {
 public:
  Path() = default;

  Path& moveTo(float x, float y);
  Path& moveTo(Point p) { return moveTo(p.x, p.y); }
  Path& lineTo(float x, float y);
  Path& lineTo(Point p) { return lineTo(p.x, p.y); }
  Path& quadTo(float x1, float y1, float x2, float y2);
  Path& quadTo(Point p1, Point p2) { return quadTo(p1.x, p1.y, p2.x, p2.y); }
  Path& conicTo(float x1, float y1, float x2, float y2, float w);
  Path& cubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
  Path& cubicTo(Point p1, Point p2, Point p3) {
    return cubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  }
  Path& close();
  // Arc of the oval from startDeg sweeping sweepDeg (degrees, clockwise in y-down
  // coordinates), joined to the current point by a line unless forceMoveTo.
  Path& arcTo(const Rect& oval, float startDeg, float sweepDeg, bool forceMoveTo);

  // Closed contours. Rectangles and ovals start at the top-left / right-most point.
  Path& addRect(const Rect& r, PathDirection dir = PathDirection::CW);
  Path& addRRect(const RRect& rr, PathDirection dir = PathDirection::CW);
  Path& addOval(const Rect& oval, PathDirection dir = PathDirection::CW);
  Path& addCircle(float cx, float cy, float r, PathDirection dir = PathDirection::CW);
  // An open arc contour (a full oval when |sweep| >= 360).
  Path& addArc(const Rect& oval, float startDeg, float sweepDeg);
  Path& addPoly(const Point* pts, int count, bool close);
  Path& addPoly(const std::vector<Point>& pts, bool close) {
    return addPoly(pts.data(), int(pts.size()), close);
  }
  Path& addPath(const Path& src, const Matrix& m = Matrix());

  void setFillType(PathFillType f) { fillType_ = f; }
  PathFillType getFillType() const { return fillType_; }

  void reset();
  bool isEmpty() const { return verbs_.empty(); }
  // Bounds of all points (control points included).
  Rect getBounds() const;
  // Bounds of the curves themselves.
  Rect computeTightBounds() const;
  bool isFinite() const;
  int countVerbs() const { return int(verbs_.size()); }
  int countPoints() const { return int(points_.size()); }
  const std::vector<PathVerb>& verbs() const { return verbs_; }
  const std::vector<Point>& points() const { return points_; }
  const std::vector<float>& conicWeights() const { return weights_; }
  bool getLastPt(Point* p) const;

  void transform(const Matrix& m);
  Path makeTransform(const Matrix& m) const {
    Path p = *this;
    p.transform(m);
    return p;
  }
  void offset(float dx, float dy) { transform(Matrix::Translate(dx, dy)); }

  // Walks the path: each segment with its points (the start point first), conics with
  // their weight. With forceClose every open contour is reported closed.
  struct Segment {
    PathVerb verb;
    Point pts[4];  // Move: pts[0]; Line: 2; Quad/Conic: 3; Cubic: 4; Close: the line back
    float weight;  // conics
  };
  class Iter {
   public:
    Iter(const Path& p, bool forceClose = false);
    bool next(Segment* seg);

   private:
    const Path& path_;
    bool forceClose_;
    size_t verb_ = 0, point_ = 0, weight_ = 0;
    Point moveTo_{}, last_{};
    bool inContour_ = false, pendingClose_ = false;
  };

  // Parses SVG path data (M L H V C S Q T A Z and their relative forms, implicit
  // repeats). Malformed data leaves out empty and returns false.
  static bool FromSVGString(std::string_view d, Path* out);

  friend bool operator==(const Path&, const Path&) = default;

 private:
  void injectMoveToIfNeeded();
  std::vector<PathVerb> verbs_;
  std::vector<Point> points_;
  std::vector<float> weights_;
  PathFillType fillType_ = PathFillType::Winding;
  int lastMoveIndex_ = -1;  // points_ index of the open contour's start, -1 after close
  Point lastClosedStart_{};
};

// The outline a stroke of the path covers, as closed polygons (winding fill): width
// (> 0), caps, joins, miter limit as the stroker draws them; curves flattened to within
// tolerance. Empty for an empty path or a width <= 0.
Path StrokeOutline(const Path& path, float width, StrokeCap cap, StrokeJoin join, float miter,
                   float tolerance = 0.1f);

// Splits a conic (p0, p1, p2, weight w) into 2^pow2 quadratics: 2 * 2^pow2 + 1 points.
int ConicToQuads(Point p0, Point p1, Point p2, float w, Point* pts, int pow2);

}  // namespace gfx
