/*
 * Walks the boundary between positive and non-positive grid values cell by cell and turns each
 * closed walk into a thinned polygon. The scan looks for an unvisited edge where a walk can enter,
 * follows exits from cell to cell until it is back at that edge, and hands the collected crossings
 * to Close, which drops specks and simplifies the rest. The grid is held by reference and must
 * outlive the trace.
 */
#include "effects/stylize/IsoContour.h"

#include <cmath>
#include <cstdint>

namespace {

// 0.04 is 0.2 squared, measured after scaling to output coordinates.
constexpr float kKeepTolerance = 0.04f;  // squared distance

struct TTracer {
  const std::vector<float>& Grid;
  int GW, GH;
  float OX, OY, Scale;
  std::vector<uint8_t> Visited;
  std::vector<uint8_t> In;  // per grid point: value > 0
  std::vector<gfx::Point> Pts;
  std::vector<uint8_t> Keep;

  float V(int gx, int gy) const { return Grid[size_t(gx) + size_t(gy) * GW]; }
  // Corner c of cell (x, y), clockwise from the top left.
  void Corner(int x, int y, int c, int& cx, int& cy) const {
    cx = x + (c == 1 || c == 2 ? 1 : 0);
    cy = y + (c >= 2 ? 1 : 0);
  }
  bool Inside(int x, int y, int c) const {
    int cx, cy;
    Corner(x, y, c, cx, cy);
    return In[size_t(cx) + size_t(cy) * GW] != 0;
  }
  // Walking edge e clockwise, 1 means going from inside to outside and -1 the reverse. The
  // neighbouring cell walks the shared edge the other way, so an exit here (-1) is an entry there
  // (1).
  int Sign(int x, int y, int e) const {
    const bool a = Inside(x, y, e), b = Inside(x, y, (e + 1) & 3);
    return a && !b ? 1 : (!a && b ? -1 : 0);
  }
  // Top edges get even ids and left edges odd ones; right and bottom reuse the neighbour's left
  // and top id, so both cells mark the same slot.
  size_t EdgeId(int x, int y, int e) const {
    switch (e) {
      case 0:
        return 2 * (size_t(x) + size_t(y) * GW);
      case 1:
        return 2 * (size_t(x) + size_t(y) * GW) + 3;
      case 2:
        return 2 * (size_t(x) + size_t(y + 1) * GW);
      default:
        return 2 * (size_t(x) + size_t(y) * GW) + 1;
    }
  }
  int Exit(int x, int y, int n) const {
    int found[4], count = 0;
    for (int e = 0; e < 4; ++e)
      if (Sign(x, y, e) == -1) found[count++] = e;
    if (count == 0) return -1;
    if (count == 1) return found[0];
    const float mean = (V(x, y) + V(x + 1, y) + V(x + 1, y + 1) + V(x, y + 1)) / 4;
    // A saddle has two exits. With corners 1, -0.2, 1, -0.2 the mean is 0.4, so the walk cuts off
    // an outside corner and the inside ones stay joined; otherwise it cuts off the inside corner
    // n.
    return mean > 0 ? (n + 1) & 3 : (n + 3) & 3;
  }
  gfx::Point Crossing(int x, int y, int e) const {
    int x0, y0, x1, y1;
    Corner(x, y, e, x0, y0);
    Corner(x, y, (e + 1) & 3, x1, y1);
    const float d0 = V(x0, y0), d1 = V(x1, y1);
    // Linear zero between the corners: 1 and -3 give 0.25 of the way.
    const float f = d0 == d1 ? 0.5f : d0 / (d0 - d1);
    return {OX + (x0 + (x1 - x0) * f) * Scale + 0.5f, OY + (y0 + (y1 - y0) * f) * Scale + 0.5f};
  }

  // Keeps the point farthest from the chord i0-i1 if it exceeds the tolerance, then treats both
  // halves the same way. When the ends coincide, the distance to the end point is used instead.
  void Simplify(int i0, int i1) {
    if (i1 - i0 < 2) return;
    const gfx::Point A = Pts[i0];
    const float dx = Pts[i1].x - A.x, dy = Pts[i1].y - A.y;
    const float l2 = dx * dx + dy * dy;
    int best = -1;
    float bestM = kKeepTolerance;
    for (int i = i0 + 1; i < i1; ++i) {
      const gfx::Point p = Pts[i];
      float m;
      if (l2 > 1e-12f) {
        const float c = dx * (p.y - A.y) - dy * (p.x - A.x);
        m = c * c / l2;
      } else {
        m = (p.x - A.x) * (p.x - A.x) + (p.y - A.y) * (p.y - A.y);
      }
      if (m > bestM) {
        bestM = m;
        best = i;
      }
    }
    if (best < 0) return;
    Keep[best] = 1;
    Simplify(i0, best);
    Simplify(best, i1);
  }

  void Close(std::vector<TVectorizeLoop>& loops) {
    const int n = int(Pts.size());
    if (n < 3) return;
    double s = 0;
    for (int i = 0; i < n; ++i) {
      const gfx::Point a = Pts[i], b = Pts[(i + 1) % n];
      s += double(a.x) * b.y - double(b.x) * a.y;
    }
    // The sum is twice the signed area, so outlines under 0.2 square units are dropped; fabs lets
    // both winding directions, outer outlines and holes, pass.
    if (std::fabs(s) < 0.4) return;
    // A closed outline has no chord to measure against, so it is split at the point farthest from
    // the first one and each half is simplified alone.
    int b = 1;
    float bd = -1;
    for (int i = 1; i < n; ++i) {
      const float dx = Pts[i].x - Pts[0].x, dy = Pts[i].y - Pts[0].y;
      const float d = dx * dx + dy * dy;
      if (d > bd) {
        bd = d;
        b = i;
      }
    }
    Pts.push_back(Pts[0]);
    Keep.assign(size_t(n) + 1, 0);
    Keep[0] = Keep[b] = Keep[n] = 1;
    Simplify(0, b);
    Simplify(b, n);
    TVectorizeLoop loop;
    loop.Start = Pts[0];
    for (int i = 1; i < n; ++i)
      if (Keep[i]) loop.Segments.push_back({false, {}, {}, Pts[i]});
    if (loop.Segments.size() < 2) return;
    if (loops.size() == loops.capacity()) loops.reserve(std::max<size_t>(2 * loops.size(), 16));
    loops.push_back(std::move(loop));
  }
};

}  // namespace

std::vector<TVectorizeLoop> TraceIsoLoops(const std::vector<float>& grid, int gw, int gh,
                                          float originX, float originY, float scale) {
  std::vector<TVectorizeLoop> loops;
  if (gw < 2 || gh < 2 || grid.size() < size_t(gw) * gh) return loops;
  TTracer t{grid, gw, gh, originX, originY, scale, {}, {}, {}, {}};
  t.Visited.assign(size_t(gw) * gh * 2, 0);
  t.In.resize(size_t(gw) * gh);
  for (size_t i = 0; i < t.In.size(); ++i) t.In[i] = grid[i] > 0;
  t.Pts.reserve(256);
  // One step per edge id at most, a bound that ends a walk which never meets its start.
  const int64_t maxSteps = int64_t(gw) * gh * 2;
  for (int y = 0; y <= gh - 2; ++y)
    for (int x = 0; x <= gw - 2; ++x) {
      const uint8_t* top = t.In.data() + size_t(y) * gw + x;
      const int inside = top[0] + top[1] + top[gw] + top[gw + 1];
      if (inside == 0 || inside == 4) continue;  // no edge crosses the contour
      for (int e = 0; e < 4; ++e) {
        if (t.Sign(x, y, e) != 1 || t.Visited[t.EdgeId(x, y, e)]) continue;
        t.Pts.clear();
        int cx = x, cy = y, n = e;
        int64_t steps = 0;
        for (;;) {
          t.Visited[t.EdgeId(cx, cy, n)] = 1;
          const int ex = t.Exit(cx, cy, n);
          if (ex < 0) break;
          t.Pts.push_back(t.Crossing(cx, cy, ex));
          static constexpr int kDx[4] = {0, 1, 0, -1}, kDy[4] = {-1, 0, 1, 0};
          cx += kDx[ex];
          cy += kDy[ex];
          // Leaving by the right edge (1) means entering the next cell by its left edge (3).
          n = (ex + 2) & 3;
          ++steps;
          if ((cx == x && cy == y && n == e) || steps > maxSteps || cx < 0 || cy < 0 ||
              cx > gw - 2 || cy > gh - 2)
            break;
        }
        t.Close(loops);
      }
    }
  loops.shrink_to_fit();
  return loops;
}
