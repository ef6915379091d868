/*
 * Walks region borders along pixel corners and stores them as arcs that neighbouring regions
 * share. TraceLoop records the corners where the path turns or meets a junction, cuts the loop at
 * the junctions, and hands the pieces to AddOpenArc, or a loop without junctions to AddClosedArc.
 * Both bring the points into an order that does not depend on the walking direction, so the second
 * region to trace a border finds the first one's arc through ArcIndex.
 */
#include "effects/vector/VectorizeTrace.h"

#include <algorithm>

namespace {
// Directions 0 to 3 are right, down, left and up, with Y growing downwards; adding 1 turns right,
// adding 3 turns left.
constexpr int kDX[4] = {1, 0, -1, 0};
constexpr int kDY[4] = {0, 1, 0, -1};
}  // namespace

bool PointLess(const TPointRec& a, const TPointRec& b) {
  return a.Y < b.Y || (a.Y == b.Y && a.X < b.X);
}

// The order of the points changes the hash, so they must be in canonical order first.
uint64_t HashPoints(const std::vector<TPointRec>& pts) {
  uint64_t hsh = 14695981039346656037ull;
  for (const TPointRec& p : pts) {
    hsh ^= uint32_t(p.X);
    hsh *= 1099511628211ull;
    hsh ^= uint32_t(p.Y);
    hsh *= 1099511628211ull;
  }
  return hsh;
}

TVectTracer::TVectTracer(int width, int height, const std::vector<int>& labels)
    : w(width), h(height), LabelMap(&labels), Visited((size_t(width) * height + 7) / 8, 0) {}

// Three labels around a corner, or two in a checkerboard, make a junction. Outside the image
// counts as label -1, so two regions meeting at the image edge make one too.
bool TVectTracer::IsJunction(int X, int Y) const {
  const int nw = LabelAt(X - 1, Y - 1), ne = LabelAt(X, Y - 1), sw = LabelAt(X - 1, Y),
            se = LabelAt(X, Y);
  if (nw == se && ne == sw && nw != ne) return true;
  int distinct = 1;
  if (ne != nw) ++distinct;
  if (sw != nw && sw != ne) ++distinct;
  if (se != nw && se != ne && se != sw) ++distinct;
  return distinct >= 3;
}

void TVectTracer::TraceLoop(int x0, int y0) {
  const int L = LabelAt(x0, y0);
  auto in = [&](int x, int y) { return LabelAt(x, y) == L && L >= 0; };
  TracePts.clear();
  TraceJunctions.clear();
  int X = x0, Y = y0, d = 1;
  for (;;) {
    if (d == 1) {
      const size_t i = size_t(Y) * w + X;
      Visited[i >> 3] |= uint8_t(1u << (i & 7));
    }
    X += kDX[d];
    Y += kDY[d];
    bool a, b;
    switch (d) {
      case 0:
        a = in(X, Y - 1);
        b = in(X, Y);
        break;
      case 1:
        a = in(X, Y);
        b = in(X - 1, Y);
        break;
      case 2:
        a = in(X - 1, Y);
        b = in(X - 1, Y - 1);
        break;
      default:
        a = in(X - 1, Y - 1);
        b = in(X, Y - 1);
        break;
    }
    // The region lies to the left of the path; a is the pixel ahead on that side, b the one ahead
    // on the other. A missing a turns left even if b is set, which keeps diagonal touches apart as
    // 4-connected labels require.
    const int c = !a ? (d + 3) % 4 : (b ? (d + 1) % 4 : d);
    const bool j = IsJunction(X, Y);
    if (j || c != d) {
      TracePts.push_back({X, Y});
      if (j) TraceJunctions.push_back(int(TracePts.size()) - 1);
    }
    d = c;
    // The start corner can be passed twice in a checkerboard, so the loop ends only when it is
    // about to head down again.
    if (X == x0 && Y == y0 && c == 1) break;
  }
  if (TracePts.size() <= 2) return;
  TRawLoop loop;
  loop.Region = L;
  const int n = int(TracePts.size());
  if (TraceJunctions.empty()) {
    loop.Arcs.push_back({AddClosedArc(TracePts), false});
  } else {
    const int k = int(TraceJunctions.size());
    for (int i = 0; i < k; ++i) {
      const int q0 = TraceJunctions[size_t(i)];
      // The last arc wraps to the first junction: with n = 10 and junctions 2 and 7, the arcs run
      // 2..7 and 7..12, where 12 is point 2.
      const int q1 = i + 1 < k ? TraceJunctions[size_t(i + 1)] : TraceJunctions[0] + n;
      std::vector<TPointRec> pts;
      pts.reserve(size_t(q1 - q0 + 1));
      for (int q = q0; q <= q1; ++q) pts.push_back(TracePts[size_t(q % n)]);
      TArcInstance inst;
      inst.ArcId = AddOpenArc(std::move(pts), inst.Reversed);
      loop.Arcs.push_back(inst);
    }
  }
  RawLoops.push_back(std::move(loop));
}

int TVectTracer::AddOpenArc(std::vector<TPointRec> pts, bool& reversed) {
  reversed = false;
  const size_t n = pts.size();
  // The first pair that differs, compared from both ends, decides the direction; a point list that
  // reads the same both ways is left as it is.
  for (size_t i = 0; i < n; ++i) {
    const TPointRec& f = pts[i];
    const TPointRec& r = pts[n - 1 - i];
    if (f == r) continue;
    if (PointLess(r, f)) {
      std::reverse(pts.begin(), pts.end());
      reversed = true;
    }
    break;
  }
  const uint64_t key = HashPoints(pts);
  if (auto it = ArcIndex.find(key); it != ArcIndex.end()) return it->second;
  TVectArc arc;
  arc.Closed = false;
  arc.Pts = std::move(pts);
  Arcs.push_back(std::move(arc));
  const int id = int(Arcs.size()) - 1;
  ArcIndex.emplace(key, id);
  return id;
}

int TVectTracer::AddClosedArc(const std::vector<TPointRec>& pts) {
  const int n = int(pts.size());
  int s = 0;
  for (int i = 1; i < n; ++i)
    if (PointLess(pts[size_t(i)], pts[size_t(s)])) s = i;
  // From the smallest point the list goes on towards the smaller of its two neighbours, which
  // makes both the start and the direction independent of the trace.
  const bool back = PointLess(pts[size_t((s + n - 1) % n)], pts[size_t((s + 1) % n)]);
  std::vector<TPointRec> canon;
  canon.reserve(size_t(n));
  for (int k = 0; k < n; ++k) canon.push_back(pts[size_t(((back ? s - k : s + k) % n + n) % n)]);
  const uint64_t key = HashPoints(canon);
  if (auto it = ArcIndex.find(key); it != ArcIndex.end()) return it->second;
  TVectArc arc;
  arc.Closed = true;
  arc.Pts = std::move(canon);
  Arcs.push_back(std::move(arc));
  const int id = int(Arcs.size()) - 1;
  ArcIndex.emplace(key, id);
  return id;
}
