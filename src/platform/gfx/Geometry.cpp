/*
 * Builds, combines and inverts affine matrices and measures how they stretch and bound shapes.
 * Work is done in double and narrowed to float only in results that are points or rectangles.
 */
#include "platform/gfx/Geometry.h"

#include <numbers>

namespace gfx {

Matrix Matrix::RotateRad(double rad) {
  double s = std::sin(rad), c = std::cos(rad);
  // Exact quarter turns.
  if (std::abs(s) < 1e-15) s = 0;
  if (std::abs(c) < 1e-15) c = 0;
  return {c, -s, 0, s, c, 0};
}

Matrix Matrix::RotateDeg(double deg) {
  // Brings the angle into 0 to 360, so -90 becomes 270 and meets the exact case below. Exact zeros
  // matter because rectStaysRect compares with 0.
  double m = std::fmod(deg, 360.0);
  if (m < 0) m += 360;
  if (m == 0) return {};
  if (m == 90) return {0, -1, 0, 1, 0, 0};
  if (m == 180) return {-1, 0, 0, 0, -1, 0};
  if (m == 270) return {0, 1, 0, -1, 0, 0};
  return RotateRad(deg * std::numbers::pi / 180.0);
}

Matrix Matrix::RotateDeg(double deg, Point pivot) {
  // Read from the last step to the first: move the pivot to the origin, turn, move back.
  Matrix m = Translate(pivot.x, pivot.y);
  m.preConcat(RotateDeg(deg));
  m.preTranslate(-pivot.x, -pivot.y);
  return m;
}

Matrix Matrix::Concat(const Matrix& a, const Matrix& b) {
  return {a.sx * b.sx + a.kx * b.ky, a.sx * b.kx + a.kx * b.sy, a.sx * b.tx + a.kx * b.ty + a.tx,
          a.ky * b.sx + a.sy * b.ky, a.ky * b.kx + a.sy * b.sy, a.ky * b.tx + a.sy * b.ty + a.ty};
}

Matrix Matrix::RectToRect(const Rect& src, const Rect& dst) {
  if (src.isEmpty()) return {};
  double scx = double(dst.width()) / src.width(), scy = double(dst.height()) / src.height();
  return {scx, 0, dst.left - src.left * scx, 0, scy, dst.top - src.top * scy};
}

std::optional<Matrix> Matrix::invert() const {
  double det = determinant();
  // A collapsed or non-finite matrix has no usable inverse. The result is tested again below,
  // since a tiny determinant can make it overflow.
  if (det == 0 || !std::isfinite(det) || !isFinite()) return std::nullopt;
  double inv = 1.0 / det;
  Matrix r{sy * inv, -kx * inv, 0, -ky * inv, sx * inv, 0};
  r.tx = -(r.sx * tx + r.kx * ty);
  r.ty = -(r.ky * tx + r.sy * ty);
  if (!r.isFinite()) return std::nullopt;
  return r;
}

bool Matrix::invert(Matrix* out) const {
  auto r = invert();
  if (!r) return false;
  // Left untouched on failure; null may be passed to ask only whether an inverse exists.
  if (out) *out = *r;
  return true;
}

Rect Matrix::mapRect(const Rect& r) const {
  // All four corners are needed, as a turn or mirror can make any of them the extreme one.
  double xs[4], ys[4];
  mapXY(r.left, r.top, &xs[0], &ys[0]);
  mapXY(r.right, r.top, &xs[1], &ys[1]);
  mapXY(r.right, r.bottom, &xs[2], &ys[2]);
  mapXY(r.left, r.bottom, &xs[3], &ys[3]);
  return {
      float(std::min({xs[0], xs[1], xs[2], xs[3]})), float(std::min({ys[0], ys[1], ys[2], ys[3]})),
      float(std::max({xs[0], xs[1], xs[2], xs[3]})), float(std::max({ys[0], ys[1], ys[2], ys[3]}))};
}

// Solves for the squared stretches from the sum of squares and the determinant. Scales 3 and 2
// give s1 = 13, det = 6, disc = sqrt(169 - 144) = 5, so (13 + 5) / 2 = 9 and (13 - 5) / 2 = 4,
// whose roots are 3 and 2. The max calls keep rounding from putting a negative number under a
// root.
static void SingularValues(const Matrix& m, double* smax, double* smin) {
  double a = m.sx, b = m.kx, c = m.ky, d = m.sy;
  double s1 = a * a + b * b + c * c + d * d;
  double det = a * d - b * c;
  double disc = std::sqrt(std::max(0.0, s1 * s1 - 4 * det * det));
  *smax = std::sqrt(std::max(0.0, (s1 + disc) / 2));
  *smin = std::sqrt(std::max(0.0, (s1 - disc) / 2));
}

double Matrix::maxScale() const {
  double a, b;
  SingularValues(*this, &a, &b);
  return a;
}

double Matrix::minScale() const {
  double a, b;
  SingularValues(*this, &a, &b);
  return b;
}

}  // namespace gfx
