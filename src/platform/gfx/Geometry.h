/*
 * Small value types for positions, sizes, boxes and affine transforms, in integer and float forms.
 * Rectangles hold their edges rather than a size, and contain their left and top edges but not
 * their right and bottom ones, so neighbours sharing an edge do not overlap. Emptiness steers the
 * set operations: an empty rectangle is ignored by join and contained in nothing. Matrices are
 * built by the static makers, chained with the pre and post methods, and then map points, vectors
 * or rectangles.
 */
#pragma once
// Points, rectangles and the affine matrix of the drawing layer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace gfx {

struct Point {
  float x = 0, y = 0;
  // Exact comparison of floats, with no tolerance; a NaN coordinate makes a point unequal even to
  // itself.
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(float s) const { return {x * s, y * s}; }
  // hypot avoids the overflow that squaring large coordinates could cause.
  float length() const { return std::hypot(x, y); }
};

struct IPoint {
  int x = 0, y = 0;
  friend bool operator==(const IPoint&, const IPoint&) = default;
};

struct ISize {
  int width = 0, height = 0;
  friend bool operator==(const ISize&, const ISize&) = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }
  // Widened before multiplying: 50000 by 50000 is 2,500,000,000, too large for a 32-bit int.
  int64_t area() const { return int64_t(width) * height; }
};

// Half-open pixel box: left 2 and right 5 cover columns 2, 3 and 4, and the width is 3.
struct IRect {
  int left = 0, top = 0, right = 0, bottom = 0;

  static constexpr IRect MakeLTRB(int l, int t, int r, int b) { return {l, t, r, b}; }
  static constexpr IRect MakeXYWH(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
  static constexpr IRect MakeWH(int w, int h) { return {0, 0, w, h}; }
  static constexpr IRect MakeSize(ISize s) { return {0, 0, s.width, s.height}; }
  friend bool operator==(const IRect&, const IRect&) = default;

  int x() const { return left; }
  int y() const { return top; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  ISize size() const { return {width(), height()}; }
  // Crossed edges count as empty too, so a negative width needs no separate test.
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool contains(const IRect& r) const {
    // An empty r is never contained, wherever it lies.
    return !r.isEmpty() && r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
  }
  // Intersects in place; false (and empty) when they do not meet.
  bool intersect(const IRect& r) {
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
    // Boxes that only touch do not meet: 0 to 10 and 10 to 20 give left = right = 10. The result
    // is then reset to all zeros, so the old edges are lost on failure.
    if (isEmpty()) {
      *this = {};
      return false;
    }
    return true;
  }
  // Takes its first argument by value, so the caller's rectangle is not altered.
  static IRect Intersection(IRect a, const IRect& b) {
    a.intersect(b);
    return a;
  }
  bool intersects(const IRect& r) const { return !Intersection(*this, r).isEmpty(); }
  void join(const IRect& r) {
    // Skipping empties lets a default rectangle start a running union; otherwise its zeros would
    // drag the origin into the result.
    if (r.isEmpty()) return;
    if (isEmpty()) {
      *this = r;
      return;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
  }
  IRect makeOffset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  IRect makeOutset(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  // An inset of more than half the size crosses the edges, which isEmpty then reports; nothing is
  // clamped.
  IRect makeInset(int dx, int dy) const { return makeOutset(-dx, -dy); }
};

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;

  static constexpr Rect MakeLTRB(float l, float t, float r, float b) { return {l, t, r, b}; }
  static constexpr Rect MakeXYWH(float x, float y, float w, float h) {
    return {x, y, x + w, y + h};
  }
  static constexpr Rect MakeWH(float w, float h) { return {0, 0, w, h}; }
  static constexpr Rect Make(const IRect& r) {
    return {float(r.left), float(r.top), float(r.right), float(r.bottom)};
  }
  static constexpr Rect Make(ISize s) { return {0, 0, float(s.width), float(s.height)}; }
  friend bool operator==(const Rect&, const Rect&) = default;

  float x() const { return left; }
  float y() const { return top; }
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  float centerX() const { return 0.5f * (left + right); }
  float centerY() const { return 0.5f * (top + bottom); }
  // Written as a negated test so that a NaN edge, for which each comparison is false, makes the
  // rectangle empty.
  bool isEmpty() const { return !(right > left && bottom > top); }
  bool isFinite() const {
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
           std::isfinite(bottom);
  }
  bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool contains(const Rect& r) const {
    return !r.isEmpty() && r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
  }
  bool intersect(const Rect& r) {
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
    // As with integer boxes, failure leaves a zero rectangle and not the crossed edges.
    if (isEmpty()) {
      *this = {};
      return false;
    }
    return true;
  }
  static Rect Intersection(Rect a, const Rect& b) {
    a.intersect(b);
    return a;
  }
  bool intersects(const Rect& r) const { return !Intersection(*this, r).isEmpty(); }
  void join(const Rect& r) {
    // Because empties are skipped, a line of zero width or height adds nothing to the bounds.
    if (r.isEmpty()) return;
    if (isEmpty()) {
      *this = r;
      return;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
  }
  // Sorts the edges so that left <= right and top <= bottom.
  Rect makeSorted() const {
    // For rectangles dragged or mirrored into negative sizes: left 8 and right 3 become 3 and 8.
    // Without it isEmpty would call them empty.
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
  }
  Rect makeOffset(float dx, float dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  Rect makeOutset(float dx, float dy) const {
    return {left - dx, top - dy, right + dx, bottom + dy};
  }
  Rect makeInset(float dx, float dy) const { return makeOutset(-dx, -dy); }
  // Smallest integer rectangle containing this one.
  IRect roundOut() const {
    // Floor on the near edges and ceil on the far ones: 0.2 to 1.1 becomes 0 to 2, and -0.5 goes
    // to -1. The edges must fit in an int.
    return {int(std::floor(left)), int(std::floor(top)), int(std::ceil(right)),
            int(std::ceil(bottom))};
  }
  // Edges rounded to the nearest integer.
  IRect round() const {
    // Halves go up, towards positive infinity: 2.5 becomes 3 and -1.5 becomes -1. The rule is the
    // same on both sides of zero, so shapes keep their rounded size when moved by whole pixels
    // across it. A thin rectangle can round to empty.
    return {int(std::floor(left + 0.5f)), int(std::floor(top + 0.5f)),
            int(std::floor(right + 0.5f)), int(std::floor(bottom + 0.5f))};
  }
};

// Rounded rectangle with one pair of corner radii (x, y) for all corners; radii are
// clamped to half the sides when drawn.
struct RRect {
  Rect rect;
  // Stored as given, possibly negative or too large; drawing code should read the clamped values
  // instead.
  float rx = 0, ry = 0;
  static RRect MakeRectXY(const Rect& r, float rx, float ry) { return {r, rx, ry}; }
  // Radii of half the sides make the corner arcs meet, which leaves an ellipse.
  static RRect MakeOval(const Rect& r) { return {r, r.width() / 2, r.height() / 2}; }
  static RRect MakeRect(const Rect& r) { return {r, 0, 0}; }
  friend bool operator==(const RRect&, const RRect&) = default;
  // One radius of zero is enough, as a corner needs both to be round.
  bool isRect() const { return rx <= 0 || ry <= 0; }
  // Radii as drawn: non-negative and at most half the width and height.
  float clampedRx() const { return std::clamp(rx, 0.f, std::abs(rect.width()) / 2); }
  // The absolute value keeps the upper limit from falling below 0 for an unsorted rectangle, which
  // std::clamp does not allow. A height of 10 with ry = 8 gives 5.
  float clampedRy() const { return std::clamp(ry, 0.f, std::abs(rect.height()) / 2); }
};

// Affine matrix [sx kx tx; ky sy ty; 0 0 1], mapping (x, y) to
// (sx x + kx y + tx, ky x + sy y + ty). Kept in double for exact pixel geometry.
class Matrix {
 public:
  // Kept in row order, the same as the constructor's arguments, so brace lists read as the two
  // rows of the matrix.
  double sx = 1, kx = 0, tx = 0;
  double ky = 0, sy = 1, ty = 0;

  constexpr Matrix() = default;
  constexpr Matrix(double sx_, double kx_, double tx_, double ky_, double sy_, double ty_)
      : sx(sx_), kx(kx_), tx(tx_), ky(ky_), sy(sy_), ty(ty_) {}

  static Matrix Identity() { return {}; }
  static Matrix Translate(double dx, double dy) { return {1, 0, dx, 0, 1, dy}; }
  static Matrix Scale(double x, double y) { return {x, 0, 0, 0, y, 0}; }
  static Matrix RotateRad(double rad);
  static Matrix RotateDeg(double deg);
  static Matrix RotateDeg(double deg, Point pivot);
  static Matrix Skew(double kx, double ky) { return {1, kx, 0, ky, 1, 0}; }
  // a * b: b is applied first.
  static Matrix Concat(const Matrix& a, const Matrix& b);
  // Maps src onto dst (scale and translate); identity when src is empty.
  static Matrix RectToRect(const Rect& src, const Rect& dst);

  friend bool operator==(const Matrix&, const Matrix&) = default;

  // pre means that m acts on a point before this matrix does, and post that it acts after.
  // Translate(10, 0) followed by preScale(2, 2) sends x = 1 to 2 and then to 12.
  Matrix& preConcat(const Matrix& m) { return *this = Concat(*this, m); }
  Matrix& postConcat(const Matrix& m) { return *this = Concat(m, *this); }
  Matrix& preTranslate(double dx, double dy) { return preConcat(Translate(dx, dy)); }
  Matrix& preScale(double x, double y) { return preConcat(Scale(x, y)); }
  // Equals postConcat with a translation, but needs only two additions because a last shift leaves
  // the linear part alone.
  Matrix& postTranslate(double dx, double dy) {
    tx += dx;
    ty += dy;
    return *this;
  }

  bool isIdentity() const { return *this == Matrix(); }
  // The identity passes as well. These tests are exact, so a matrix with a rounding residue in kx
  // or ky fails them.
  bool isTranslate() const { return sx == 1 && sy == 1 && kx == 0 && ky == 0; }
  bool isScaleTranslate() const { return kx == 0 && ky == 0; }
  // Axis-aligned rectangles stay axis-aligned rectangles (scale, 90° turns, mirrors).
  bool rectStaysRect() const {
    // Either the diagonal or the other pair must be zero with the remaining pair non-zero. The
    // second form is a quarter turn, which swaps the axes; a zero scale is refused because it
    // flattens the rectangle.
    return (kx == 0 && ky == 0 && sx != 0 && sy != 0) || (sx == 0 && sy == 0 && kx != 0 && ky != 0);
  }
  bool isFinite() const {
    return std::isfinite(sx) && std::isfinite(kx) && std::isfinite(tx) && std::isfinite(ky) &&
           std::isfinite(sy) && std::isfinite(ty);
  }
  double determinant() const { return sx * sy - kx * ky; }
  // Empty when the matrix collapses the plane or holds values that are not finite.
  std::optional<Matrix> invert() const;
  bool invert(Matrix* out) const;

  Point mapPoint(Point p) const { return mapXY(p.x, p.y); }
  Point mapXY(double x, double y) const {
    return {float(sx * x + kx * y + tx), float(ky * x + sy * y + ty)};
  }
  // Keeps double results for callers that go on calculating, such as mapRect, which narrows only
  // after finding the extremes.
  void mapXY(double x, double y, double* ox, double* oy) const {
    *ox = sx * x + kx * y + tx;
    *oy = ky * x + sy * y + ty;
  }
  // Leaves out the translation, since a direction or distance does not change when the plane is
  // shifted.
  Point mapVector(Point v) const {
    return {float(sx * v.x + kx * v.y), float(ky * v.x + sy * v.y)};
  }
  // Bounding box of the mapped rectangle.
  Rect mapRect(const Rect& r) const;
  // Largest and smallest stretch of a unit vector.
  double maxScale() const;
  // Zero for a matrix that flattens the plane to a line or a point, so test before dividing by it.
  double minScale() const;
};

}  // namespace gfx
