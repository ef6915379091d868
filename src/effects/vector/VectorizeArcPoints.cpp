/*
 * Turns a dense polyline into smoothed points, picks the key points that carry its shape and
 * estimates directions along it. ResampleSmoothArc rewrites the points at roughly unit spacing,
 * SimplifyArc selects and slightly smooths a subset, and the tangent functions gather samples by
 * arc length into TQuadSums and solve a least-squares fit. Closed arcs are stored without
 * repeating the first point, so their indices wrap. There is no shared state; results go back
 * through the arguments and return values.
 */
#include "effects/vector/VectorizeArcPoints.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Rounding.h"

namespace {

double Len(TPtF a, TPtF b) { return std::hypot(double(b.x - a.x), double(b.y - a.y)); }

// The C++ remainder keeps the sign of i, hence the second step: -1 with n 5 gives -1, then 4.
int Wrap(int i, int n) { return ((i % n) + n) % n; }

}  // namespace

void TQuadSums::Add(double T, double X, double Y) {
  n += 1;
  t += T;
  t2 += T * T;
  t3 += T * T * T;
  t4 += T * T * T * T;
  x += X;
  tx += T * X;
  t2x += T * T * X;
  y += Y;
  ty += T * Y;
  t2y += T * T * Y;
  x2 += X * X;
  y2 += Y * Y;
}

// Fits position as a quadratic in arc length and returns the normalised linear coefficient, which
// is the derivative at T = 0. Two samples fall back to a straight line; too few samples, a
// singular system or a vanishing slope give {1, 0}. The residual stays 0 unless the quadratic is
// solved.
TPtF TQuadSums::Tangent(float* residual) const {
  if (residual) *residual = 0;
  double a1, b1;
  if (n < 2) return {1, 0};
  if (n < 3) {
    const double den = n * t2 - t * t;
    if (std::fabs(den) < 1e-9) return {1, 0};
    a1 = (n * tx - t * x) / den;
    b1 = (n * ty - t * y) / den;
  } else {
    const double m[3][3] = {{n, t, t2}, {t, t2, t3}, {t2, t3, t4}};
    auto det3 = [](const double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
             a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double D = det3(m);
    if (std::fabs(D) < 1e-9) return {1, 0};
    // Cramer's rule: coefficient c is the determinant with column c replaced by the right-hand
    // side, divided by D.
    auto solve = [&](double r0, double r1, double r2, double out[3]) {
      const double rhs[3] = {r0, r1, r2};
      for (int c = 0; c < 3; ++c) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) a[i][j] = j == c ? rhs[i] : m[i][j];
        out[c] = det3(a) / D;
      }
    };
    double A[3], B[3];
    solve(x, tx, t2x, A);
    solve(y, ty, t2y, B);
    if (residual) {
      // The squared error follows from the sums alone, without revisiting samples. Rounding can
      // push it just below zero, so it is clamped before the root.
      const double r =
          x2 - (A[0] * x + A[1] * tx + A[2] * t2x) + y2 - (B[0] * y + B[1] * ty + B[2] * t2y);
      *residual = float(std::sqrt(std::max(0.0, r) / n));
    }
    a1 = A[1];
    b1 = B[1];
  }
  const double l = std::hypot(a1, b1);
  if (l < 1e-9) return {1, 0};
  return {float(a1 / l), float(b1 / l)};
}

void ResampleSmoothArc(std::vector<TPtF>& points, float amount, bool closed) {
  const int n = int(points.size());
  if (amount <= 0 || n <= 2) return;
  const int edges = closed ? n : n - 1;
  double P = 0;
  for (int i = 0; i < edges; ++i) P += Len(points[size_t(i)], points[size_t((i + 1) % n)]);
  // The smoothing radius is capped at a twelfth of the length: amount 5 on an arc of length 36
  // gives 3, and an arc shorter than 12 is left as it was.
  const int a = int(std::min(double(amount), P / 12));
  if (a <= 0) return;
  std::vector<TPtF> rs;
  rs.reserve(size_t(P) + 2);
  rs.push_back(points[0]);
  for (int i = 0; i < edges; ++i) {
    const TPtF p = points[size_t(i)], q = points[size_t((i + 1) % n)];
    // An edge of length 2.6 becomes 3 equal parts; at least one part is made, so each edge's end
    // point is kept.
    const int parts = std::max(1, plat::RoundI(Len(p, q)));
    for (int k = 1; k <= parts; ++k) {
      const float f = float(k) / float(parts);
      rs.push_back({p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f});
    }
  }
  // The closing edge ended on points[0], which is already the first entry.
  if (closed) rs.pop_back();
  const int m = int(rs.size());
  // Averages go to a second buffer so that each one reads unsmoothed neighbours.
  std::vector<TPtF> out(rs.size());
  for (int k = 0; k < m; ++k) {
    if (!closed && (k == 0 || k == m - 1)) {
      out[size_t(k)] = rs[size_t(k)];
      continue;
    }
    double sx = 0, sy = 0, sw = 0;
    for (int o = -a; o <= a; ++o) {
      const int j = closed ? Wrap(k + o, m) : std::clamp(k + o, 0, m - 1);
      // Triangular weights: radius 2 gives 1, 2, 3, 2, 1 over 9. Open arcs keep their exact ends,
      // and windows reaching past an end repeat that end point.
      const double wt = a - std::abs(o) + 1;
      sx += wt * rs[size_t(j)].x;
      sy += wt * rs[size_t(j)].y;
      sw += wt;
    }
    out[size_t(k)] = {float(sx / sw), float(sy / sw)};
  }
  points = std::move(out);
}

// Squared distance to the segment, not to its infinite line; a zero-length segment counts as the
// point a.
float SegDist2(TPtF p, TPtF a, TPtF b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double px = p.x - a.x, py = p.y - a.y;
  double t = l2 == 0 ? 0 : (px * dx + py * dy) / l2;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = px - t * dx, ey = py - t * dy;
  return float(ex * ex + ey * ey);
}

// Key and keyIdx run in parallel, with keyIdx rising through dense. Key is cleared first, so it
// must not be the same vector as dense.
void SimplifyArc(std::vector<TPtF>& key, const std::vector<TPtF>& dense, float eps, bool closed,
                 std::vector<int>& keyIdx) {
  const int n = int(dense.size());
  key.clear();
  keyIdx.clear();
  if (n <= 4) {
    key = dense;
    for (int i = 0; i < n; ++i) keyIdx.push_back(i);
    return;
  }
  std::vector<uint8_t> keep(size_t(n), 0);
  std::vector<std::pair<int, int>> stack;
  auto P = [&](int i) { return dense[size_t(i % n)]; };
  if (closed) {
    // A loop has no ends, so it is split at the point farthest from the first. The second span
    // ends at n, which P wraps back to 0.
    int far = 0;
    float best = -1;
    for (int i = 1; i < n; ++i) {
      const float dx = dense[size_t(i)].x - dense[0].x, dy = dense[size_t(i)].y - dense[0].y;
      const float d = dx * dx + dy * dy;
      if (d > best) {
        best = d;
        far = i;
      }
    }
    keep[0] = keep[size_t(far)] = 1;
    stack.push_back({0, far});
    stack.push_back({far, n});
  } else {
    keep[0] = keep[size_t(n - 1)] = 1;
    stack.push_back({0, n - 1});
  }
  const float e2 = eps * eps;
  // Each span is split at its farthest point until all points lie within eps of the chord; an
  // explicit stack replaces recursion.
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    int bi = -1;
    float bd = -1;
    for (int i = a + 1; i < b; ++i) {
      const float d = SegDist2(P(i), P(a), P(b));
      if (d > bd) {
        bd = d;
        bi = i;
      }
    }
    if (bi >= 0 && bd > e2) {
      keep[size_t(bi % n)] = 1;
      stack.push_back({a, bi});
      stack.push_back({bi, b});
    }
  }
  std::vector<int> kept;
  for (int i = 0; i < n; ++i)
    if (keep[size_t(i)]) kept.push_back(i);
  const int kc = int(kept.size());
  std::vector<uint8_t> extra = keep;
  for (int k = 0; k < kc; ++k) {
    if (!closed && (k == 0 || k == kc - 1)) continue;
    const int p = kept[size_t(k)];
    const int prev = kept[size_t(Wrap(k - 1, kc))], next = kept[size_t(Wrap(k + 1, kc))];
    const double ax = dense[size_t(p)].x - dense[size_t(prev)].x,
                 ay = dense[size_t(p)].y - dense[size_t(prev)].y;
    const double bx = dense[size_t(next)].x - dense[size_t(p)].x,
                 by = dense[size_t(next)].y - dense[size_t(p)].y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // A cosine below 0.71 means a turn of more than about 45 degrees. Such corners also keep the
    // samples 3 and 6 away on both sides; these go into a copy, so they do not count as corners
    // themselves.
    if (la * lb < 1e-6 || (ax * bx + ay * by) / (la * lb) >= 0.71) continue;
    for (int o : {-6, -3, 3, 6}) {
      const int j = p + o;
      if (closed)
        extra[size_t(Wrap(j, n))] = 1;
      else if (j >= 0 && j < n)
        extra[size_t(j)] = 1;
    }
  }
  const int b0 = n >= 60 ? 2 : n >= 24 ? 1 : 0;
  auto at = [&](int i) { return dense[size_t(closed ? Wrap(i, n) : std::clamp(i, 0, n - 1))]; };
  for (int p = 0; p < n; ++p) {
    if (!extra[size_t(p)]) continue;
    int b = b0, k = 0;
    const TPtF c = dense[size_t(p)];
    // The window grows only while both neighbours stay near the point, so a gap in the spacing
    // stops it.
    while (k < b) {
      const TPtF l = at(p - k - 1), r = at(p + k + 1);
      if (std::fabs(l.x - c.x) + std::fabs(l.y - c.y) > 3.0f * float(b) ||
          std::fabs(r.x - c.x) + std::fabs(r.y - c.y) > 3.0f * float(b))
        break;
      ++k;
    }
    b = k;
    if (b > 0) {
      bool pos = false, neg = false;
      // Averaging is kept only where the window turns both ways, as a jagged stretch does; a bend
      // in one direction would be pulled inwards by it.
      for (int m = p - b; m <= p + b - 1; ++m) {
        const TPtF a0 = at(m - 1), a1 = at(m), a2 = at(m + 1);
        const double z = double(a1.x - a0.x) * (a2.y - a1.y) - double(a1.y - a0.y) * (a2.x - a1.x);
        if (z > 0) pos = true;
        if (z < 0) neg = true;
      }
      if (!(pos && neg)) b = 0;
    }
    TPtF pos = c;
    if (b > 0 && (closed || (p != 0 && p != n - 1))) {
      double sx = 0, sy = 0, sw = 0;
      for (int o = -b; o <= b; ++o) {
        const double wt = b - std::abs(o) + 1;
        const TPtF q = at(p + o);
        sx += wt * q.x;
        sy += wt * q.y;
        sw += wt;
      }
      pos = {float(sx / sw), float(sy / sw)};
    }
    key.push_back(pos);
    keyIdx.push_back(p);
  }
}

// Adds interpolated samples at distances 1, 2, 3 and so on from point i. With edges of length 1.5,
// distance 1 falls two thirds along the first edge and 2 a third along the second. Distance 0 is
// left to the caller. The walk wraps, so on an open arc maxSteps must stop it before the end.
void AddArcSamples(TQuadSums& sums, const std::vector<TPtF>& pts, int i, int step, int maxSteps,
                   float maxLen, int sign, TPtF origin) {
  const int n = int(pts.size());
  if (n < 2) return;
  double T = 0, g = 1;
  const int steps = std::min<int64_t>(maxSteps, n - 1);
  int cur = Wrap(i, n);
  for (int s = 0; s < steps; ++s) {
    const int nx = Wrap(cur + step, n);
    const TPtF Q = pts[size_t(cur)], R = pts[size_t(nx)];
    const double l = Len(Q, R);
    if (l > 0) {
      while (g <= T + l + 1e-6 && g <= maxLen) {
        const double f = (g - T) / l;
        sums.Add(sign * g, Q.x + (R.x - Q.x) * f - origin.x, Q.y + (R.y - Q.y) * f - origin.y);
        g += 1;
      }
      T += l;
    }
    cur = nx;
    if (g > maxLen) break;
  }
}

// Distances count positive along the walk, so with step -1 the tangent points backwards.
TPtF OneSidedTangent(const std::vector<TPtF>& pts, int i, int step, int maxSteps, float maxLen) {
  if (pts.empty()) return {1, 0};
  TQuadSums s;
  s.Add(0, 0, 0);
  AddArcSamples(s, pts, i, step, maxSteps, maxLen, 1, pts[size_t(Wrap(i, int(pts.size())))]);
  return s.Tangent();
}

TPtF CentredTangent(const std::vector<TPtF>& pts, int i, int backSteps, int fwdSteps,
                    float maxLen) {
  if (pts.empty()) return {1, 0};
  TQuadSums s;
  s.Add(0, 0, 0);
  const TPtF o = pts[size_t(Wrap(i, int(pts.size())))];
  AddArcSamples(s, pts, i, 1, fwdSteps, maxLen, 1, o);
  // Backward samples get negative distances, so both sides share one fit and the tangent points
  // forwards.
  AddArcSamples(s, pts, i, -1, backSteps, maxLen, -1, o);
  return s.Tangent();
}
