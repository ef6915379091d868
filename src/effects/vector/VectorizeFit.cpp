/*
 * Turns one traced arc into straight and cubic segments. FitClosedArc and FitOpenArc cut the arc
 * at the corners among its key points; each longer span is then resampled and given to
 * FitCubicSpan, which splits itself until the fit is close enough. Segments are appended in path
 * order and hold no start point: each begins where the previous one ended, the first at the loop's
 * Start. The limits E and F are squared distances, and the tangents at both ends of a span point
 * into it.
 */
#include "effects/vector/VectorizeFit.h"

#include <algorithm>
#include <cmath>

namespace {

struct TV {
  double x, y;
};
TV V(TPtF p) { return {p.x, p.y}; }
TPtF P(TV v) { return {float(v.x), float(v.y)}; }
TV operator+(TV a, TV b) { return {a.x + b.x, a.y + b.y}; }
TV operator-(TV a, TV b) { return {a.x - b.x, a.y - b.y}; }
TV operator*(TV a, double k) { return {a.x * k, a.y * k}; }
double Dot(TV a, TV b) { return a.x * b.x + a.y * b.y; }
double Norm(TV a) { return std::sqrt(Dot(a, a)); }

// The added n is needed because % keeps the sign of a negative i: Wrap(-1, 5) is 4.
int Wrap(int i, int n) { return ((i % n) + n) % n; }

TV Bez(const TV c[4], double u) {
  const double v = 1 - u;
  return c[0] * (v * v * v) + c[1] * (3 * u * v * v) + c[2] * (3 * u * u * v) + c[3] * (u * u * u);
}

void Line(std::vector<TVectorizeSegment>& out, TPtF p) { out.push_back({false, p, p, p}); }

double PolyLen(const std::vector<TPtF>& pts, int a, int b) {
  double L = 0;
  for (int i = a; i < b; ++i) L += Norm(V(pts[size_t(i + 1)]) - V(pts[size_t(i)]));
  return L;
}

// Least-squares cubic with both end points and end directions fixed, so only the arm lengths a1
// and a2 are unknown. D is what is left of a point once the share of the two end points is taken
// off.
void FitControl(const std::vector<TPtF>& pts, int s, int e, const std::vector<double>& u, TV t1,
                TV t2, double L, TV c[4]) {
  const TV a = V(pts[size_t(s)]), b = V(pts[size_t(e)]);
  double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
  for (int i = 0; i <= e - s; ++i) {
    const double t = u[size_t(i)], v = 1 - t;
    const double B0 = v * v * v, B1 = 3 * t * v * v, B2 = 3 * t * t * v, B3 = t * t * t;
    const TV A1 = t1 * B1, A2 = t2 * B2;
    const TV D = V(pts[size_t(s + i)]) - (a * (B0 + B1) + b * (B2 + B3));
    c11 += Dot(A1, A1);
    c12 += Dot(A1, A2);
    c22 += Dot(A2, A2);
    x1 += Dot(A1, D);
    x2 += Dot(A2, D);
  }
  const double det = c11 * c22 - c12 * c12;
  double a1 = 0, a2 = 0;
  if (det != 0) {
    a1 = (c22 * x1 - c12 * x2) / det;
    a2 = (c11 * x2 - c12 * x1) / det;
  }
  const double chord = Norm(b - a);
  // A negative, nearly zero or overlong arm would fold the curve back or make it overshoot, so
  // both arms become a third of the chord. With a non-zero chord, det == 0 ends here too, as the
  // arms are still 0.
  if (a1 < 1e-6 * chord || a1 > L || a2 < 1e-6 * chord || a2 > L) a1 = a2 = chord / 3;
  c[0] = a;
  c[1] = a + t1 * a1;
  c[2] = b + t2 * a2;
  c[3] = b;
}

// Largest squared distance from the points to the curve, ignoring short outliers: a point counts
// only as far as points within two places on both sides are off as well. Errors 0, 0, 9, 0, 0 give
// 0, but 0, 9, 9, 9, 0 give 9. End points count as 0, so a span of four points or fewer returns 0
// with split left at the middle.
double MaxErr(const std::vector<TPtF>& pts, int s, int e, const std::vector<double>& u,
              const TV c[4], int& split) {
  const int n = e - s + 1;
  std::vector<double> err(size_t(n), 0.0);
  for (int i = 1; i <= n - 2; ++i) {
    const TV d = Bez(c, u[size_t(i)]) - V(pts[size_t(s + i)]);
    err[size_t(i)] = Dot(d, d);
  }
  double best = 0;
  split = (s + e) / 2;
  for (int i = 1; i <= n - 2; ++i) {
    const double left = std::max(err[size_t(std::max(i - 2, 0))], err[size_t(i - 1)]);
    const double right = std::max(err[size_t(i + 1)], err[size_t(std::min(i + 2, n - 1))]);
    const double robust = std::min({err[size_t(i)], left, right});
    if (robust >= best && robust > 0) {
      best = robust;
      split = s + i;
    }
  }
  return best;
}

// One Newton step towards the parameter where the curve is closest to p. A denominator near zero
// keeps u; the result can leave 0..1, so the caller clamps it.
double Newton(TV p, const TV c[4], double u) {
  const TV q = Bez(c, u);
  const double v = 1 - u;
  const TV d1 =
      (c[1] - c[0]) * (3 * v * v) + (c[2] - c[1]) * (6 * u * v) + (c[3] - c[2]) * (3 * u * u);
  const TV d2 = (c[2] - c[1] * 2 + c[0]) * (6 * v) + (c[3] - c[2] * 2 + c[1]) * (6 * u);
  const TV diff = q - p;
  const double den = Dot(d1, d1) + Dot(diff, d2);
  if (std::fabs(den) < 1e-12) return u;
  return u - Dot(diff, d1) / den;
}

void SpanToSegments(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                    const std::vector<TPtF>& dense, int i0, int i1, bool closed,
                    const TArcFitParams& fp, TPtF t1o, TPtF t2o, bool useT1, bool useT2,
                    std::vector<TVectorizeSegment>& out) {
  int steps = 0;
  const std::vector<TPtF> pts = ResampleSpan(key, keyIdx, dense, i0, i1, closed, steps);
  const int nk = int(key.size());
  double klen = 0;
  int k = i0;
  // The step comes before the test because a closed arc with a single corner has i0 == i1, which
  // means a full lap.
  do {
    const int nx = closed ? (k + 1) % nk : k + 1;
    klen += Norm(V(key[size_t(nx)]) - V(key[size_t(k)]));
    k = nx;
  } while (k != i1);
  if (steps < 2 || klen < 8) {
    Line(out, key[size_t(i1)]);
    return;
  }
  // Tangents come from the dense points but look no further than this span's steps, so they don't
  // reach past the next corner.
  TPtF t1 = useT1 ? t1o : OneSidedTangent(dense, keyIdx[size_t(i0)], 1, steps, fp.Lt);
  TPtF t2 = useT2 ? t2o : OneSidedTangent(dense, keyIdx[size_t(i1)], -1, steps, fp.Lt);
  FitCubicSpan(pts, 0, int(pts.size()) - 1, t1, t2, fp, 0, out);
}

}  // namespace

// Cosine of the turn at key point i: 1 is straight on, 0 a right angle, -1 a reversal. Each side
// is measured to the first key point at least 2.5 away, or the last one reached, so a tiny
// neighbouring step doesn't set the angle. If a side has no distinct point the result is 2, above
// any cosine and so not a corner.
float TurnCos(const std::vector<TPtF>& key, int i, bool closed) {
  const int n = int(key.size());
  auto walk = [&](int dir) {
    int j = i;
    for (int s = 0; s < n / 2; ++s) {
      const int nx = closed ? Wrap(j + dir, n) : j + dir;
      if (nx < 0 || nx >= n) break;
      j = nx;
      const float dx = key[size_t(j)].x - key[size_t(i)].x,
                  dy = key[size_t(j)].y - key[size_t(i)].y;
      if (dx * dx + dy * dy >= 6.25f) break;
    }
    return j;
  };
  const int j = walk(-1), k = walk(1);
  if (j == i || k == i) return 2;
  const float ax = key[size_t(i)].x - key[size_t(j)].x, ay = key[size_t(i)].y - key[size_t(j)].y;
  const float bx = key[size_t(k)].x - key[size_t(i)].x, by = key[size_t(k)].y - key[size_t(i)].y;
  const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
  if (la == 0 || lb == 0) return 2;
  return (ax * bx + ay * by) / (la * lb);
}

namespace {

// A strong turn is a corner by itself; a weaker one below CornerCos counts only with a strong one
// at most two key points away. Indices come out ascending, as the span loops need. FitOpenArc adds
// the ends of an open arc itself.
std::vector<int> Corners(const std::vector<TPtF>& key, bool closed, const TArcFitParams& fp) {
  const int n = int(key.size());
  const int lo = closed ? 0 : 1, hi = closed ? n - 1 : n - 2;
  std::vector<float> tc(size_t(n), 2);
  for (int i = lo; i <= hi; ++i) tc[size_t(i)] = TurnCos(key, i, closed);
  auto strong = [&](int i) { return i >= lo && i <= hi && tc[size_t(i)] < fp.CornerCosStrong; };
  std::vector<int> out;
  for (int i = lo; i <= hi; ++i) {
    if (strong(i)) {
      out.push_back(i);
      continue;
    }
    if (tc[size_t(i)] >= fp.CornerCos) continue;
    bool near = false;
    for (int o : {-2, -1, 1, 2}) {
      int j = i + o;
      if (closed) j = Wrap(j, n);
      if (strong(j)) near = true;
    }
    if (near) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<TPtF> ResampleSpan(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                               const std::vector<TPtF>& dense, int i0, int i1, bool closed,
                               int& steps) {
  const int N = int(dense.size());
  const int D0 = keyIdx[size_t(i0)], D1 = keyIdx[size_t(i1)];
  int S = D1 - D0;
  // The distance wraps on a closed arc: with N = 100, going from 90 to 10 takes 20 steps. Equal
  // indices mean a full lap, so 0 becomes N.
  if (closed) {
    S = (D1 + N - D0) % N;
    if (S == 0) S = N;
  }
  steps = S;
  std::vector<TPtF> poly;
  poly.push_back(key[size_t(i0)]);
  for (int k = 1; k <= S - 1; ++k) poly.push_back(dense[size_t(Wrap(D0 + k, N))]);
  poly.push_back(key[size_t(i1)]);
  std::vector<TPtF> pts;
  pts.push_back(poly[0]);
  for (size_t k = 0; k + 1 < poly.size(); ++k) {
    const TV a = V(poly[k]), b = V(poly[k + 1]);
    // Long edges are cut into pieces of at most 2 so that the error test has samples along them:
    // length 5 gives 3 parts.
    const int parts = std::max(1, int(std::ceil(Norm(b - a) / 2)));
    for (int j = 1; j <= parts; ++j) pts.push_back(P(a + (b - a) * (double(j) / parts)));
  }
  pts.back() = key[size_t(i1)];
  const int a = int(pts.size()) - 1;
  const int c = a >= 60 ? 2 : a >= 24 ? 1 : 0;
  if (c > 0) {
    const std::vector<TPtF> src = pts;
    auto at = [&](int i) { return V(src[size_t(std::clamp(i, 0, a))]); };
    // Smooths only where the path turns both ways within the window, so steady curves keep their
    // shape. The weights are 1, 2, 1 for c = 1 and 1, 2, 3, 2, 1 for c = 2. Reading from src keeps
    // smoothed points out of later sums; the end points stay put so that spans still meet.
    for (int i = 1; i <= a - 1; ++i) {
      bool pos = false, neg = false;
      for (int m = i - c; m <= i + c - 1; ++m) {
        const TV d0 = at(m) - at(m - 1), d1 = at(m + 1) - at(m);
        const double z = d0.x * d1.y - d0.y * d1.x;
        if (z > 1e-4) pos = true;
        if (z < -1e-4) neg = true;
      }
      if (!(pos && neg)) continue;
      TV sum{0, 0};
      double sw = 0;
      for (int o = -c; o <= c; ++o) {
        const double wt = c - std::abs(o) + 1;
        sum = sum + at(i + o) * wt;
        sw += wt;
      }
      pts[size_t(i)] = P(sum * (1 / sw));
    }
  }
  return pts;
}

void FitCubicSpan(const std::vector<TPtF>& pts, int s, int e, TPtF t1p, TPtF t2p,
                  const TArcFitParams& fp, int depth, std::vector<TVectorizeSegment>& out) {
  if (s >= e) return;
  const TV pa = V(pts[size_t(s)]), pb = V(pts[size_t(e)]);
  if (e == s + 1) {
    Line(out, pts[size_t(e)]);
    return;
  }
  // Bounds the recursion: past this depth the remaining points are simply joined by lines.
  if (depth > 24) {
    for (int i = s + 1; i <= e; ++i) Line(out, pts[size_t(i)]);
    return;
  }
  const double L = PolyLen(pts, s, e);
  std::vector<double> u(size_t(e - s + 1), 0.0);
  if (L > 0) {
    double acc = 0;
    for (int i = 1; i <= e - s; ++i) {
      acc += Norm(V(pts[size_t(s + i)]) - V(pts[size_t(s + i - 1)]));
      u[size_t(i)] = acc / L;
    }
  }
  TV c[4];
  int split = 0;
  // Control points at thirds of the chord make the cubic a straight line run at even speed, which
  // lets MaxErr test it. F = 0 turns the test off.
  if (fp.F > 0) {
    c[0] = pa;
    c[1] = pa + (pb - pa) * (1.0 / 3);
    c[2] = pa + (pb - pa) * (2.0 / 3);
    c[3] = pb;
    if (MaxErr(pts, s, e, u, c, split) <= fp.F) {
      Line(out, pts[size_t(e)]);
      return;
    }
  }
  const TV t1 = V(t1p), t2 = V(t2p);
  auto emit = [&] { out.push_back({true, P(c[1]), P(c[2]), pts[size_t(e)]}); };
  FitControl(pts, s, e, u, t1, t2, L, c);
  double err = MaxErr(pts, s, e, u, c, split);
  if (err <= fp.E) return emit();
  // Errors are squared, so this allows four times the distance of E. A worse fit is split without
  // trying better parameters first.
  if (err <= 16 * fp.E) {
    for (int it = 0; it < 4; ++it) {
      for (int i = 0; i <= e - s; ++i)
        u[size_t(i)] = std::clamp(Newton(V(pts[size_t(s + i)]), c, u[size_t(i)]), 0.0, 1.0);
      FitControl(pts, s, e, u, t1, t2, L, c);
      err = MaxErr(pts, s, e, u, c, split);
      if (err <= fp.E) return emit();
    }
  }
  if (Norm(pb - pa) < 4 && err <= 4 * fp.E) return emit();
  // Keeps the split strictly inside, so both halves are shorter than the span and neither is
  // empty.
  split = std::clamp(split, s + 1, e - 1);
  TPtF tL = OneSidedTangent(pts, split, -1, split - s, fp.Lt);
  TPtF tR = OneSidedTangent(pts, split, 1, e - split, fp.Lt);
  // On a smooth path tL and tR point opposite ways, so the negated dot product is the cosine of
  // the turn. If the turn is gentle, both halves get one common tangent and join smoothly;
  // otherwise each keeps its own and a corner may remain.
  if (-(tL.x * tR.x + tL.y * tR.y) >= fp.CornerCos) {
    const TPtF T = CentredTangent(pts, split, split - s, e - split, fp.Lt);
    tR = T;
    tL = {-T.x, -T.y};
  }
  FitCubicSpan(pts, s, split, t1p, tL, fp, depth + 1, out);
  FitCubicSpan(pts, split, e, tR, t2p, fp, depth + 1, out);
}

TVectorizeLoop FitClosedArc(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                            const std::vector<TPtF>& dense, const TArcFitParams& fp) {
  TVectorizeLoop fit;
  const int n = int(key.size());
  if (n == 0) return fit;
  fit.Start = key[0];
  // Too few keys for a curve. The edge back to Start is not added as a segment.
  if (n <= 3) {
    for (int i = 1; i < n; ++i) Line(fit.Segments, key[size_t(i)]);
    return fit;
  }
  const std::vector<int> cs = Corners(key, true, fp);
  // Without corners the whole lap is one span from key 0 to itself; opposite tangents at its two
  // ends keep the seam smooth.
  if (cs.empty()) {
    int steps = 0;
    const std::vector<TPtF> pts = ResampleSpan(key, keyIdx, dense, 0, 0, true, steps);
    const int N = int(dense.size());
    const TPtF t1 = CentredTangent(dense, keyIdx[0], N / 2, N / 2, fp.Lt);
    FitCubicSpan(pts, 0, int(pts.size()) - 1, t1, {-t1.x, -t1.y}, fp, 0, fit.Segments);
    return fit;
  }
  fit.Start = key[size_t(cs[0])];
  const int m = int(cs.size());
  for (int k = 0; k < m; ++k)
    SpanToSegments(key, keyIdx, dense, cs[size_t(k)], cs[size_t((k + 1) % m)], true, fp, {}, {},
                   false, false, fit.Segments);
  return fit;
}

TVectorizeLoop FitOpenArc(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                          const std::vector<TPtF>& dense, const TArcFitParams& fp, TPtF tanStart,
                          TPtF tanEnd, bool hasTanStart, bool hasTanEnd) {
  TVectorizeLoop fit;
  const int n = int(key.size());
  if (n == 0) return fit;
  fit.Start = key[0];
  if (n == 2) Line(fit.Segments, key[1]);
  if (n <= 2) return fit;
  std::vector<int> ends{0};
  for (int c : Corners(key, false, fp)) ends.push_back(c);
  ends.push_back(n - 1);
  // The given tangents apply only to the arc's outer ends, so the first span may use tanStart and
  // the last tanEnd; inner corners get their own.
  for (size_t k = 0; k + 1 < ends.size(); ++k)
    SpanToSegments(key, keyIdx, dense, ends[k], ends[k + 1], false, fp, tanStart, tanEnd,
                   k == 0 && hasTanStart, k + 2 == ends.size() && hasTanEnd, fit.Segments);
  return fit;
}

void AppendArcFit(const TVectorizeLoop& fit, bool reversed, std::vector<TVectorizeSegment>& out) {
  if (!reversed) {
    out.insert(out.end(), fit.Segments.begin(), fit.Segments.end());
    return;
  }
  // Going backwards, a segment ends where its predecessor ended, or at Start for the first, and
  // its control points swap. Start A with segments to B and C becomes B, then A, so the caller
  // must already be at C.
  for (int k = int(fit.Segments.size()) - 1; k >= 0; --k) {
    const TVectorizeSegment& s = fit.Segments[size_t(k)];
    const gfx::Point start = k == 0 ? fit.Start : fit.Segments[size_t(k - 1)].P;
    out.push_back({s.IsCurve, s.C2, s.C1, start});
  }
}
