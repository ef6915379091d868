/*
 * Cuts a picture into flat colour planes in three movements: smoothing, clustering and merging.
 * Pixels are grouped by Lab colour and position around a grid of centres, and touching groups are
 * then joined through a heap that yields the cheapest pair first. The group sums in st, the
 * union-find links in parent and the counters in version change together at each merge, and heap
 * entries computed before such a change are recognised by their versions and dropped. The
 * surviving groups are numbered densely, their borders are tidied, and the mean colours are read
 * from the unsmoothed input.
 */
#include "engines/classicpainters/PlaneMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engines/classicpainters/PainterMath.h"
#include "engines/classicpainters/PainterRaster.h"
#include "platform/Rounding.h"

namespace cpaint {

namespace {

// One candidate merge of groups P and Q at cost C. VP and VQ are the versions of the two groups
// when C was computed; a differing version later means that C is out of date.
struct TPlaneEdge {
  float C;
  int32_t P, Q, VP, VQ;
};

// Min-heap by C; equal costs do not move past each other.
class TEdgeHeap {
 public:
  bool Empty() const { return FN == 0; }
  void Push(const TPlaneEdge& e) {
    // FN is the number of live entries, not FA.size(): the array only grows, doubling from 1024,
    // and popped slots are reused.
    if (FN >= int(FA.size())) FA.resize(std::max<size_t>(1024, 2 * size_t(FN)));
    int i = FN++;
    FA[size_t(i)] = e;
    while (i > 0) {
      const int p = (i - 1) / 2;
      if (!(FA[size_t(p)].C > FA[size_t(i)].C)) break;
      std::swap(FA[size_t(p)], FA[size_t(i)]);
      i = p;
    }
  }
  // Needs a heap that is not empty. The last entry moves to the root and sinks; with one entry
  // left it is copied onto itself and the loop ends at once.
  TPlaneEdge Pop() {
    const TPlaneEdge top = FA[0];
    FA[0] = FA[size_t(--FN)];
    int i = 0;
    for (;;) {
      const int l = 2 * i + 1, r = l + 1;
      if (l >= FN) break;
      int c = l;
      // The right child wins only when strictly cheaper, so the path taken on ties is fixed.
      if (r < FN && FA[size_t(r)].C < FA[size_t(l)].C) c = r;
      if (!(FA[size_t(c)].C < FA[size_t(i)].C)) break;
      std::swap(FA[size_t(c)], FA[size_t(i)]);
      i = c;
    }
    return top;
  }

 private:
  std::vector<TPlaneEdge> FA;
  int FN = 0;
};

}  // namespace

// The needed area is uniform with grow at 0, and cx, cy and halfDiag are then not read, so callers
// may pass zeros; with grow above 0, halfDiag must not be 0 because it divides.
TPlaneMap BuildPlaneMap(const float* const planes[3], int w, int h, float cell, float strength,
                        float minArea, float edgeSigma, float soft, TOPTeam* team, float cx,
                        float cy, float halfDiag, float grow) {
  const size_t n = size_t(w) * size_t(h);
  // 1. Smoothing.
  std::vector<TPlane> sm(3);
  // Works on copies because planes is read again, unsmoothed, for the soft blur and for the final
  // means.
  for (int c = 0; c < 3; ++c) sm[size_t(c)].assign(planes[c], planes[c] + n);
  DomainTransform({sm[0].data(), sm[1].data(), sm[2].data()}, w, h, edgeSigma, 0.12f, team);
  if (soft > 0) {
    const TPlane g = GaussBlurCopy(planes[1], w, h, std::max(0.7f, edgeSigma / 6), team);
    TPlane sharp(n);
    ParBands(team, h, [&](int y0, int y1) {
      for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < w; ++x) {
          const float* row = g.data() + size_t(y) * w;
          // Neighbours are clamped at the border, so the difference there spans one pixel instead
          // of two.
          const float dx = row[std::min(x + 1, w - 1)] - row[std::max(x - 1, 0)];
          const float dy =
              g[size_t(std::min(y + 1, h - 1)) * w + x] - g[size_t(std::max(y - 1, 0)) * w + x];
          const float gg = std::sqrt(dx * dx + dy * dy);
          // Ramp over gradient per pixel, scaled by edgeSigma / 6: it starts at 0.01 and is full
          // at 0.04. With edgeSigma 6 and gg 0.05 this gives (0.025 - 0.01) / 0.03 = 0.5.
          const float f = (gg * 0.5f * edgeSigma / 6 - 0.01f) / 0.03f;
          sharp[size_t(y) * w + x] = SmoothUnit(f);
        }
    });
    GaussBlur(sharp, w, h, soft * 0.3f, team);
    for (int c = 0; c < 3; ++c) {
      const TPlane b = GaussBlurCopy(planes[c], w, h, soft, team);
      TPlane& s = sm[size_t(c)];
      // Where sharp is 0 the plainly blurred picture is taken; from sharp 0.4 upward the
      // edge-preserving result stays untouched, so soft does not wash out contours.
      for (size_t i = 0; i < n; ++i) s[i] = b[i] + (s[i] - b[i]) * std::min(1.0f, 2.5f * sharp[i]);
    }
  }
  // 2. Lab.
  TPlane L(n), A(n), B(n);
  ParBands(team, h, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * w; i < size_t(y1 + 1) * w; ++i)
      CPRgbToLab(float(DecodeSrgb(Clamp01(sm[0][i]))), float(DecodeSrgb(Clamp01(sm[1][i]))),
                 float(DecodeSrgb(Clamp01(sm[2][i]))), L[i], A[i], B[i]);
  });
  sm.clear();
  // 3. Seeds.
  const int S = std::max(3, plat::RoundI(cell));
  // Rounded up so that a partial cell at the border gets a centre too: w 10 and S 4 give 3
  // columns, the last one starting at x 8 with its centre clamped to 9.
  const int GW = std::max(1, (w + S - 1) / S), GH = std::max(1, (h + S - 1) / S);
  const int K = GW * GH;
  struct TCentre {
    float X, Y, L, A, B;
  };
  std::vector<TCentre> ctr(static_cast<size_t>(K));
  for (int gy = 0; gy < GH; ++gy)
    for (int gx = 0; gx < GW; ++gx) {
      const int x = std::min(w - 1, gx * S + S / 2), y = std::min(h - 1, gy * S + S / 2);
      const size_t i = size_t(y) * w + x;
      ctr[size_t(gy * GW + gx)] = {float(x), float(y), L[i], A[i], B[i]};
    }
  // Weighs position against colour: a distance of S pixels counts as much as a Lab distance of 10.
  const float wpos = (10.0f / S) * (10.0f / S);
  std::vector<int32_t> lab(n, 0);
  // 4. Clustering.
  struct TSums {
    int32_t N;
    double L, A, B, X, Y;
  };
  std::vector<TSums> st(static_cast<size_t>(K));
  for (int round = 0; round < 6; ++round) {
    ParBands(team, h, [&](int y0, int y1) {
      for (int y = y0; y <= y1; ++y) {
        const int cyy = std::min(GH - 1, y / S);
        for (int x = 0; x < w; ++x) {
          const int cxx = std::min(GW - 1, x / S);
          const size_t i = size_t(y) * w + x;
          int best = cyy * GW + cxx;
          float bd = std::numeric_limits<float>::max();
          // Only the centres that began in the 3 x 3 cells around the pixel's own cell compete,
          // however far they have moved, which keeps the work per pixel constant for any K.
          for (int gy = std::max(0, cyy - 1); gy <= std::min(GH - 1, cyy + 1); ++gy)
            for (int gx = std::max(0, cxx - 1); gx <= std::min(GW - 1, cxx + 1); ++gx) {
              const TCentre& c = ctr[size_t(gy * GW + gx)];
              const float dl = L[i] - c.L, da = A[i] - c.A, db = B[i] - c.B;
              const float dx = float(x) - c.X, dy = float(y) - c.Y;
              const float d = dl * dl + da * da + db * db + wpos * (dx * dx + dy * dy);
              if (d < bd) {
                bd = d;
                best = gy * GW + gx;
              }
            }
          lab[i] = best;
        }
      }
    });
    // The sums are gathered serially, so the order of the floating-point additions, and with it
    // the result, does not depend on how the rows were split into bands.
    std::fill(st.begin(), st.end(), TSums{0, 0, 0, 0, 0, 0});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        TSums& s = st[size_t(lab[i])];
        ++s.N;
        s.L += L[i];
        s.A += A[i];
        s.B += B[i];
        s.X += x;
        s.Y += y;
      }
    if (round < 5)
      for (int k = 0; k < K; ++k) {
        const TSums& s = st[size_t(k)];
        // A centre that won no pixel stays where it is; dividing by its zero count would spoil it.
        if (s.N > 0)
          ctr[size_t(k)] = {float(s.X / s.N), float(s.Y / s.N), float(s.L / s.N), float(s.A / s.N),
                            float(s.B / s.N)};
      }
  }
  // 5. The last round's statistics are those of the final assignment (st above).
  // 6. Adjacency.
  std::vector<int64_t> keys;
  keys.reserve(1024);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const int a = lab[i];
      if (x + 1 < w && lab[i + 1] != a) {
        const int b = lab[i + 1];
        // Packs an unordered pair into one sortable number, smaller index first: with K 100,
        // groups 7 and 3 give 307, taken apart again by / K and % K. It takes 64 bits because K *
        // K can exceed 32.
        keys.push_back(int64_t(std::min(a, b)) * K + std::max(a, b));
      }
      if (y + 1 < h && lab[i + size_t(w)] != a) {
        const int b = lab[i + size_t(w)];
        keys.push_back(int64_t(std::min(a, b)) * K + std::max(a, b));
      }
    }
  std::sort(keys.begin(), keys.end());
  std::vector<std::vector<int32_t>> nb(static_cast<size_t>(K));
  // mark holds the number of the last merge that listed a root, so it never needs clearing; merges
  // is at least 1 when compared, and -1 matches none.
  std::vector<int32_t> parent(static_cast<size_t>(K)), version(size_t(K), 0), mark(size_t(K), -1);
  for (int k = 0; k < K; ++k) parent[size_t(k)] = k;
  const float minA = std::max(1.0f, minArea);
  auto find = [&](int k) {
    while (parent[size_t(k)] != k) {
      // Path halving: each step links k to its grandparent, so later lookups are shorter.
      parent[size_t(k)] = parent[size_t(parent[size_t(k)])];
      k = parent[size_t(k)];
    }
    return k;
  };
  // Lab distance of the two mean colours, reduced while the smaller group lies below the needed
  // area g. Distance 12 with 100 pixels against g 400 costs 12 * 0.5 = 6; with 400 pixels it costs
  // the full 12. Both groups must hold pixels.
  auto mergeCost = [&](int p, int q) {
    const TSums& a = st[size_t(p)];
    const TSums& b = st[size_t(q)];
    const double dl = a.L / a.N - b.L / b.N, da = a.A / a.N - b.A / b.N, db = a.B / a.N - b.B / b.N;
    const double d = std::sqrt(dl * dl + da * da + db * db);
    double g = minA;
    if (grow > 0) {
      const TSums& s = b.N < a.N ? b : a;
      const double r = std::hypot(s.X / s.N - cx, s.Y / s.N - cy) / halfDiag;
      // The needed area stays at minA up to 0.25 of halfDiag from (cx, cy) and rises smoothly to
      // minA * (1 + grow) at 0.8.
      double t = std::clamp((r - 0.25) / 0.55, 0.0, 1.0);
      t = t * t * (3 - 2 * t);
      g = minA * (1 + grow * t);
    }
    return float(d * std::min(1.0, std::sqrt(std::min(a.N, b.N) / g)));
  };
  TEdgeHeap heap;
  auto pushEdge = [&](int p, int q) {
    heap.Push({mergeCost(p, q), p, q, version[size_t(p)], version[size_t(q)]});
  };
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i] == keys[i - 1]) continue;
    const int p = int(keys[i] / K), q = int(keys[i] % K);
    if (st[size_t(p)].N <= 0 || st[size_t(q)].N <= 0) continue;
    nb[size_t(p)].push_back(q);
    nb[size_t(q)].push_back(p);
    pushEdge(p, q);
  }
  // 7. Merging.
  int merges = 0;
  std::vector<int32_t> fresh;
  while (!heap.Empty()) {
    const TPlaneEdge e = heap.Pop();
    // Outdated entries are skipped here instead of being searched for in the heap: the parent test
    // catches absorbed groups, the version test those that have grown since.
    if (parent[size_t(e.P)] != e.P || parent[size_t(e.Q)] != e.Q || version[size_t(e.P)] != e.VP ||
        version[size_t(e.Q)] != e.VQ)
      continue;
    // Everything left in the heap costs at least this much, so no further merge can qualify.
    if (e.C > strength) break;
    const int keep = st[size_t(e.P)].N < st[size_t(e.Q)].N ? e.Q : e.P;
    const int gone = keep == e.P ? e.Q : e.P;
    parent[size_t(gone)] = keep;
    TSums& a = st[size_t(keep)];
    const TSums& b = st[size_t(gone)];
    a.N += b.N;
    a.L += b.L;
    a.A += b.A;
    a.B += b.B;
    a.X += b.X;
    a.Y += b.Y;
    // Must follow the new sums and precede pushEdge below, so that old edges of keep expire and
    // the fresh ones carry the current version.
    ++version[size_t(keep)];
    ++merges;
    fresh.clear();
    for (const auto* list : {&nb[size_t(keep)], &nb[size_t(gone)]})
      for (int m : *list) {
        // The lists may still name groups absorbed earlier; find turns them into their present
        // roots. The link from gone to keep is already set, so the pair itself drops out by r !=
        // keep.
        const int r = find(m);
        if (r != keep && mark[size_t(r)] != merges) {
          mark[size_t(r)] = merges;
          fresh.push_back(r);
        }
      }
    nb[size_t(gone)].clear();
    nb[size_t(keep)] = fresh;
    for (int r : fresh) pushEdge(keep, r);
  }
  // 8. Labels.
  std::vector<int32_t> number(size_t(K), -1);
  int count = 0;
  for (int k = 0; k < K; ++k)
    if (st[size_t(k)].N > 0 && parent[size_t(k)] == k) number[size_t(k)] = count++;
  // Original superpixel counts were merged into roots; every pixel's superpixel has a root.
  std::vector<int32_t> cur(n);
  // Kept serial because find rewrites parent as it goes.
  for (size_t i = 0; i < n; ++i) cur[i] = number[size_t(find(lab[i]))];
  // 9. Clean-up.
  std::vector<int32_t> next(n);
  // Majority vote over 3 x 3 pixels. At least 5 of 9 are needed, so the winner is unique; a
  // one-pixel line across a plane holds 3 and gives way to the other 6. Reading cur and writing
  // next keeps the bands independent.
  for (int pass = 0; pass < 4; ++pass) {
    ParBands(team, h, [&](int y0, int y1) {
      for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < w; ++x) {
          int v[9], k = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              v[k++] = cur[size_t(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)];
          int best = -1, bestN = 0;
          for (int a = 0; a < 9; ++a) {
            int c = 0;
            for (int b = 0; b < 9; ++b) c += v[b] == v[a];
            if (c > bestN) {
              bestN = c;
              best = v[a];
            }
          }
          const size_t i = size_t(y) * w + x;
          next[i] = bestN >= 5 ? best : cur[i];
        }
    });
    cur.swap(next);
  }
  // 10. Means.
  TPlaneMap out;
  out.Count = count;
  out.Means.assign(size_t(3 * count), 0.0f);
  std::vector<double> sums(size_t(3 * count), 0.0);
  std::vector<int64_t> cnt(size_t(count), 0);
  for (size_t i = 0; i < n; ++i) {
    const int l = cur[i];
    ++cnt[size_t(l)];
    for (int c = 0; c < 3; ++c) sums[size_t(3 * l + c)] += planes[c][i];
  }
  // The vote can erase a small label entirely. It still counts in Count, and the divisor of at
  // least 1 gives it a mean of 0.
  for (int l = 0; l < count; ++l)
    for (int c = 0; c < 3; ++c)
      out.Means[size_t(3 * l + c)] =
          float(sums[size_t(3 * l + c)] / double(std::max<int64_t>(1, cnt[size_t(l)])));
  out.Labels = std::move(cur);
  return out;
}

}  // namespace cpaint
