/*
 * Splits a label map into connected regions and turns a region's border into a polygon that can be
 * simplified, smoothed, measured, cut and filled. LabelRegions builds the TRegions that
 * TraceOutline walks, and TraceOutline thins its path through SimplifyOutline. The polygons handed
 * out are closed implicitly: the last point joins the first without repeating it. No state is kept
 * between calls.
 */
#include "engines/classicpainters/RegionGeometry.h"

#include <algorithm>
#include <cmath>

namespace cpaint {

// Flood fill with its own stack, so a region as large as the picture cannot exhaust the call
// stack. labels must hold w * h entries.
TRegions LabelRegions(const std::vector<int32_t>& labels, int w, int h) {
  TRegions g;
  g.W = w;
  g.H = h;
  g.Id.assign(size_t(w) * size_t(h), -1);
  std::vector<int32_t> stack;
  stack.reserve(1024);
  for (int i = 0; i < w * h; ++i) {
    if (g.Id[size_t(i)] >= 0) continue;
    const int r = g.Count++;
    const int lab = labels[size_t(i)];
    g.Label.push_back(lab);
    g.First.push_back(i);
    g.Size.push_back(0);
    // A pixel gets its Id when it is pushed, not when popped, so it enters the stack once and Size
    // counts it once.
    g.Id[size_t(i)] = r;
    stack.push_back(i);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      ++g.Size[size_t(r)];
      const int x = p % w, y = p / w;
      auto visit = [&](int q) {
        if (g.Id[size_t(q)] < 0 && labels[size_t(q)] == lab) {
          g.Id[size_t(q)] = r;
          stack.push_back(q);
        }
      };
      // The column tests stop p + 1 and p - 1 from wrapping into the neighbouring row.
      if (x + 1 < w) visit(p + 1);
      if (x > 0) visit(p - 1);
      if (y + 1 < h) visit(p + w);
      if (y > 0) visit(p - w);
    }
  }
  return g;
}

// Douglas-Peucker on points s to e with an explicit stack. Only points between the ends are
// marked, so the caller must mark s and e itself.
void SimplifyOutline(const TPolygon& p, int s, int e, float tol, std::vector<uint8_t>& keep) {
  std::vector<std::pair<int, int>> stack;
  stack.reserve(32);
  stack.push_back({s, e});
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a <= 1) continue;
    const double ax = p[size_t(a)].X, ay = p[size_t(a)].Y;
    const double bx = p[size_t(b)].X, by = p[size_t(b)].Y;
    const double len = std::hypot(bx - ax, by - ay);
    double best = -1;
    int m = a;
    for (int k = a + 1; k < b; ++k) {
      const double px = p[size_t(k)].X - ax, py = p[size_t(k)].Y - ay;
      // When both ends coincide there is no line to measure from, so the distance to that point is
      // used.
      const double d =
          len < 0.000001 ? std::hypot(px, py) : std::fabs(px * (by - ay) - py * (bx - ax)) / len;
      if (d > best) {
        best = d;
        m = k;
      }
    }
    if (best > tol) {
      keep[size_t(m)] = 1;
      stack.push_back({a, m});
      stack.push_back({m, b});
    }
  }
}

// Walks the pixel corners with the region on the right hand; d is 0 right, 1 down, 2 left, 3 up.
// The start corner touches the region through its first pixel alone, so the first return there
// closes the loop.
TPolygon TraceOutline(const TRegions& g, int r, float tol) {
  const int first = g.First[size_t(r)];
  const int x0 = first % g.W, y0 = first / g.W;
  int x = x0, y = y0, d = 0;
  TPolygon v;
  v.reserve(64);
  const int64_t limit = 4 * int64_t(g.W) * g.H;
  bool firstStep = true;
  for (;;) {
    int lx, ly, rx, ry;
    switch (d) {
      case 0:
        lx = x, ly = y - 1, rx = x, ry = y;
        break;
      case 1:
        lx = x, ly = y, rx = x - 1, ry = y;
        break;
      case 2:
        lx = x - 1, ly = y, rx = x - 1, ry = y - 1;
        break;
      default:
        lx = x - 1, ly = y - 1, rx = x, ry = y - 1;
        break;
    }
    int nd;
    // Testing the right-hand pixel first makes the walk turn away where two pixels meet only at a
    // corner, which matches the 4-connected labelling.
    if (!g.In(rx, ry, r))
      nd = (d + 1) & 3;
    else if (g.In(lx, ly, r))
      nd = (d + 3) & 3;
    else
      nd = d;
    if (nd != d || firstStep) v.push_back({float(x), float(y)});
    firstStep = false;
    d = nd;
    static const int kDx[4] = {1, 0, -1, 0}, kDy[4] = {0, 1, 0, -1};
    x += kDx[d];
    y += kDy[d];
    if ((x == x0 && y == y0) || int64_t(v.size()) > limit) break;
  }
  if (v.size() < 3) return {};
  const int n = int(v.size());
  v.push_back(v[0]);
  // The loop is split at the point farthest from the start, which gives both simplified chains
  // distinct ends.
  int far = 1;
  float fd = -1;
  for (int k = 1; k < n; ++k) {
    const float dx = v[size_t(k)].X - v[0].X, dy = v[size_t(k)].Y - v[0].Y;
    const float dd = dx * dx + dy * dy;
    if (dd > fd) {
      fd = dd;
      far = k;
    }
  }
  std::vector<uint8_t> keep(size_t(n + 1), 0);
  keep[0] = 1;
  keep[size_t(far)] = 1;
  SimplifyOutline(v, 0, far, tol, keep);
  SimplifyOutline(v, far, n, tol, keep);
  TPolygon out;
  for (int k = 0; k < n; ++k)
    if (keep[size_t(k)]) out.push_back(v[size_t(k)]);
  if (out.size() < 3) return {};
  return out;
}

// Replaces each edge by its points at one and three quarters, doubling the point count: an edge
// from 0 to 8 leaves 2 and 6.
TPolygon CornerCut(const TPolygon& p) {
  TPolygon out;
  out.reserve(2 * p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const TPointF& a = p[i];
    const TPointF& b = p[(i + 1) % p.size()];
    out.push_back({0.75f * a.X + 0.25f * b.X, 0.75f * a.Y + 0.25f * b.Y});
    out.push_back({0.25f * a.X + 0.75f * b.X, 0.25f * a.Y + 0.75f * b.Y});
  }
  return out;
}

// Shoelace sum; the absolute value makes the winding direction irrelevant.
float PolyArea(const TPolygon& p) {
  double s = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TPointF& a = p[i];
    const TPointF& b = p[(i + 1) % p.size()];
    s += double(a.X) * b.Y - double(b.X) * a.Y;
  }
  return float(std::fabs(s) / 2);
}

// Keeps the part on one side of the line through (ax, ay) with direction (d, c). Points exactly on
// the line belong to the non-positive side.
TPolygon ClipHalfPlane(const TPolygon& p, float ax, float ay, float c, float d, bool positive) {
  TPolygon out;
  out.reserve(2 * p.size());
  auto side = [&](const TPointF& q) { return (q.X - ax) * c - (q.Y - ay) * d; };
  auto wanted = [&](float s) { return positive ? s > 0 : s <= 0; };
  for (size_t i = 0; i < p.size(); ++i) {
    const TPointF& v = p[i];
    const TPointF& w = p[(i + 1) % p.size()];
    const float sv = side(v), sw = side(w);
    if (wanted(sv)) out.push_back(v);
    if (wanted(sv) != wanted(sw) && sv != sw) {
      // The share of the edge before the crossing: sides 3 and -1 give 0.75.
      const float t = sv / (sv - sw);
      out.push_back({v.X + (w.X - v.X) * t, v.Y + (w.Y - v.Y) * t});
    }
  }
  return out;
}

void ScanPolygon(const TPolygon& p, int w, int h, const std::function<void(int, int, int)>& span) {
  if (p.empty()) return;
  float mny = p[0].Y, mxy = p[0].Y;
  for (const TPointF& q : p) {
    mny = std::min(mny, q.Y);
    mxy = std::max(mxy, q.Y);
  }
  const int y0 = std::max(0, int(std::floor(mny))), y1 = std::min(h - 1, int(std::ceil(mxy)));
  std::vector<float> xs;
  for (int y = y0; y <= y1; ++y) {
    const float yc = float(y) + 0.5f;
    xs.clear();
    for (size_t i = 0; i < p.size(); ++i) {
      const TPointF& a = p[i];
      const TPointF& b = p[(i + 1) % p.size()];
      // The half-open test counts a vertex on the row centre once and skips horizontal edges,
      // which would divide by zero.
      if ((a.Y <= yc && yc < b.Y) || (b.Y <= yc && yc < a.Y))
        xs.push_back(a.X + (yc - a.Y) / (b.Y - a.Y) * (b.X - a.X));
    }
    if (xs.size() < 2) continue;
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // Crossings at 2.0 and 5.0 fill pixels 2 to 4, so a neighbour starting at 5.0 does not
      // overlap.
      const int xa = std::max(0, int(std::ceil(xs[k] - 0.5f)));
      const int xb = std::min(w - 1, int(std::ceil(xs[k + 1] - 0.5f)) - 1);
      if (xb >= xa) span(y, xa, xb);
    }
  }
}

}  // namespace cpaint
