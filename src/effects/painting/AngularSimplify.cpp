/*
 * Thins polylines and rounds their soft bends. SimplifyChain marks corners with a coarse run of
 * itself, drops points of small triangle area, then decides the flags by farthest-point splitting
 * of the survivors; in both stages CrossesForeign can forbid a shortcut over another label.
 * SmoothTurnRuns replaces long enough runs of gentle same-side turns by their Chaikin curve.
 */
#include "effects/painting/AngularSimplify.h"

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

inline double Len(double x, double y) { return std::sqrt(x * x + y * y); }

// Half-pixel samples of the segment, all but the first and last four, that meet a
// label other than the two of the chain.
bool CrossesForeign(const TSimplifyMap& map, const TPoint& pi, const TPoint& pj) {
  if (!map.Labels) return false;
  const int n = static_cast<int>(2.0 * Len(pj.X - pi.X, pj.Y - pi.Y));
  // Segments under 4 pixels give n below 8 and are not sampled, so n is never 0 in the divisions;
  // length 4 reads only the midpoint.
  for (int k = 4; k <= n - 4; ++k) {
    const int y = std::clamp(static_cast<int>(pi.Y + static_cast<double>((pj.Y - pi.Y) * k) / n), 0,
                             map.H - 1);
    const int x = std::clamp(static_cast<int>(pi.X + static_cast<double>((pj.X - pi.X) * k) / n), 0,
                             map.W - 1);
    const int l = map.Labels[static_cast<size_t>(y) * map.W + x];
    if (l != map.LabelA && l != map.LabelB) return true;
  }
  return false;
}

}  // namespace

void SimplifyChain(std::vector<bool>& keep, const TPoint* pts, int count, double tol,
                   double elimFactor, double devSlope, double devFloor, double cornerLen,
                   const TSimplifyMap& map) {
  keep.assign(count, true);
  if (count < 3) return;

  std::vector<bool> corner(count, false);
  if (cornerLen > 0) {
    std::vector<bool> coarse;
    // Factor 0 switches the area elimination off and cornerLen 0 ends the recursion, which leaves
    // farthest-point splitting at tolerance 1.25.
    SimplifyChain(coarse, pts, count, 1.25, 0.0, 0.0, 1.0, 0.0, TSimplifyMap{});
    int a = -1, m = -1;
    for (int i = 0; i < count; ++i) {
      if (!coarse[i]) continue;
      if (a >= 0 && m >= 0) {
        const double ax = pts[m].X - pts[a].X, ay = pts[m].Y - pts[a].Y;
        const double bx = pts[i].X - pts[m].X, by = pts[i].Y - pts[m].Y;
        const double la = Len(ax, ay), lb = Len(bx, by);
        // The dot product is la * lb * cos(turn). Legs (10, 0) and (0, 10) give 0 against 64.3, a
        // corner; (10, 0) and (10, 2) give 100 against about 65.6, none.
        if (la >= cornerLen && lb >= cornerLen && la * double(0.643f) * lb >= ax * bx + ay * by)
          corner[m] = true;
      }
      a = m;
      m = i;
    }
  }

  // Elimination by triangle area with a doubling threshold, on a linked list.
  std::vector<int> prev(count), next(count);
  for (int i = 0; i < count; ++i) {
    prev[i] = i - 1;
    next[i] = i + 1;
  }
  const double hMax = (elimFactor * tol) * (elimFactor * tol);
  // With tol 1 and elimFactor 2 the limit climbs 0.6, 1.2, 2.4, 4, and only after a pass that
  // removes nothing, so the flattest points go first.
  double lim = std::min(hMax, 0.6);
  for (;;) {
    bool removed = false;
    int i = next[0];
    while (i < count - 1) {
      const int p = prev[i], q = next[i];
      const double ux = pts[i].X - pts[p].X, uy = pts[i].Y - pts[p].Y;
      const double vx = pts[q].X - pts[p].X, vy = pts[q].Y - pts[p].Y;
      const double r = std::fabs(ux * vy - uy * vx) / 2.0;
      bool removable = lim > r;
      if (removable && devSlope > 0) {
        const double s = Len(vx, vy);
        // Twice the area over the base is the point's distance from the shortcut; longer shortcuts
        // may stray further, and devFloor is allowed at any length.
        if (s > 1e-6 && 2.0 * r / s > std::max(devFloor, devSlope * s)) removable = false;
      }
      if (removable && !corner[i] && !CrossesForeign(map, pts[p], pts[q])) {
        next[p] = q;
        prev[q] = p;
        keep[i] = false;
        removed = true;
        // The triangle of q has just changed, so q waits for the next pass, which a removal always
        // brings.
        i = q < count - 1 ? next[q] : count;
      } else {
        i = q;
      }
    }
    if (removed) continue;
    if (lim >= hMax) break;
    lim = std::min(hMax, 2.0 * lim);
  }

  std::vector<int> surv;
  for (int i = 0; i < count; i = next[i]) surv.push_back(i);
  const int m = static_cast<int>(surv.size());
  // From here a point is kept only as an end, a corner or a split point.
  std::fill(keep.begin(), keep.end(), false);
  keep[0] = keep[count - 1] = true;
  std::vector<std::pair<int, int>> stack;
  stack.reserve(2 * static_cast<size_t>(m) + 4);
  int anchor = 0;
  for (int j = 1; j < m; ++j)
    if (corner[surv[j]] || j == m - 1) {
      keep[surv[j]] = true;
      stack.emplace_back(anchor, j);
      anchor = j;
    }

  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    const TPoint& sa = pts[surv[a]];
    const TPoint& sb = pts[surv[b]];
    const double dx = sb.X - sa.X, dy = sb.Y - sa.Y;
    const double o = Len(dx, dy);
    double largest = -1;
    int f = a + 1;
    for (int j = a + 1; j < b; ++j) {
      const TPoint& p = pts[surv[j]];
      // This is the distance times o, divided out after the loop. When the ends coincide, as in a
      // closed chain, the squared distance from sa takes its place.
      const double e = o >= 1e-6
                           ? std::fabs(dy * (p.X - sa.X) - dx * (p.Y - sa.Y))
                           : double(p.X - sa.X) * (p.X - sa.X) + double(p.Y - sa.Y) * (p.Y - sa.Y);
      if (e > largest) {
        largest = e;
        f = j;
      }
    }
    const double d = o >= 1e-6 ? largest / o : std::sqrt(largest);
    // A span within tolerance is still split when its chord crosses a foreign label, unless no
    // inner point leaves the chord. Since f lies strictly between a and b, the spans shrink and
    // the loop ends.
    const bool split = d > tol ||
                       (devSlope > 0 && o >= 1e-6 && d > std::max(devFloor, devSlope * o)) ||
                       (largest > 0 && CrossesForeign(map, sa, sb));
    if (split) {
      keep[surv[f]] = true;
      stack.emplace_back(a, f);
      stack.emplace_back(f, b);
    }
  }
}

// Each pass turns n points into 2n, cutting every edge at a quarter and three quarters: (0, 0),
// (4, 0), (4, 4) becomes (0, 0), (1, 0), (3, 0), (4, 1), (4, 3), (4, 4). Fewer than three points
// come back unchanged.
std::vector<TDPt> Chaikin(const std::vector<TDPt>& pts, int iterations) {
  std::vector<TDPt> cur = pts;
  for (int it = 0; it < iterations; ++it) {
    const int n = static_cast<int>(cur.size());
    if (n < 3) break;
    std::vector<TDPt> q(2 * static_cast<size_t>(n));
    q[0] = cur[0];
    for (int k = 0; k + 1 < n; ++k) {
      q[2 * k + 1] = {0.75 * cur[k].X + 0.25 * cur[k + 1].X, 0.75 * cur[k].Y + 0.25 * cur[k + 1].Y};
      q[2 * k + 2] = {0.25 * cur[k].X + 0.75 * cur[k + 1].X, 0.25 * cur[k].Y + 0.75 * cur[k + 1].Y};
    }
    q[2 * n - 1] = cur[n - 1];
    cur = std::move(q);
  }
  return cur;
}

std::vector<TDPt> SmoothTurnRuns(const std::vector<TDPt>& pts, int minRun, double minAngle,
                                 double maxAngle, int iterations) {
  const int n = static_cast<int>(pts.size());
  if (n < minRun + 2) return pts;
  std::vector<double> angle(n, 0.0);
  std::vector<bool> gentle(n, false);
  for (int i = 1; i < n - 1; ++i) {
    const double x1 = pts[i].X - pts[i - 1].X, y1 = pts[i].Y - pts[i - 1].Y;
    const double x2 = pts[i + 1].X - pts[i].X, y2 = pts[i + 1].Y - pts[i].Y;
    angle[i] = std::atan2(x1 * y2 - y1 * x2, x1 * x2 + y1 * y2) * 57.29577951308232;
    gentle[i] = std::fabs(angle[i]) >= minAngle && std::fabs(angle[i]) <= maxAngle;
  }
  auto sign = [](double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
  std::vector<TDPt> out;
  out.reserve(2 * static_cast<size_t>(n) + 16);
  out.push_back(pts[0]);
  int i = 1;
  while (i < n - 1) {
    if (gentle[i]) {
      int j = i;
      while (j < n - 1 && gentle[j] && sign(angle[j]) == sign(angle[i])) ++j;
      if (j - i >= minRun) {
        // The run i..j-1 takes a neighbour on both sides as fixed ends. Their copies are left out
        // below, as point j is still to be handled by the loop or pushed last.
        const std::vector<TDPt> sub(pts.begin() + (i - 1), pts.begin() + (j + 1));
        const std::vector<TDPt> sm = Chaikin(sub, iterations);
        out.insert(out.end(), sm.begin() + 1, sm.end() - 1);
        i = j;
        continue;
      }
    }
    out.push_back(pts[i]);
    ++i;
  }
  out.push_back(pts[n - 1]);
  return out;
}

}  // namespace bl
