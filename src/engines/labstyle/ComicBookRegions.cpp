/*
 * Builds and reshapes label maps that assign each pixel to a flat colour region. SegmentRegions
 * makes the first map from colour and ink; SplitOutliers refines a map by marking deviating
 * pixels, then passes it through FillLineLabels and AbsorbColour, which in turn relies on
 * RegionSums and AdjacentPairs. Merging works on parent arrays whose roots NumberRoots finally
 * renumbers. Labels index the sum arrays directly, so they have to lie in 0..count-1 wherever a
 * count is passed along.
 */
#include "engines/labstyle/ComicBookRegions.h"

#include <numeric>

#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "engines/labstyle/IllustrationLabels.h"
#include "engines/labstyle/IllustrationSegments.h"

namespace U_ComicBook {

using U_Illustration::FindRoot;
using U_Illustration::NumberRoots;

// Joins pixels over ever heavier edges, each component carrying its own limit, and then forces
// undersized components into a neighbour. The edge number alone encodes both end pixels, so no
// edge list is stored.
TIntArray SegmentRegions(const TPlanes& smooth, const TSingleArray& dark, int w, int h, double k,
                         double p, int minSize, int& count) {
  const int n = w * h;
  // Edge 2i goes to the right neighbour of pixel i, edge 2i + 1 to the lower one.
  TSingleArray wt(size_t(2) * n, -1.0f);
  // A row writes only the edges that start at its own pixels, so rows can run in parallel. Edges
  // that would leave the picture keep -1 and are skipped by the sort.
  U_WC4Base::ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      for (int d = 0; d < 2; ++d) {
        if (d == 0 ? x + 1 >= w : y + 1 >= h) continue;
        const int j = d == 0 ? i + 1 : i + w;
        const double dl = smooth[0][size_t(i)] - smooth[0][size_t(j)];
        const double da = smooth[1][size_t(i)] - smooth[1][size_t(j)];
        const double db = smooth[2][size_t(i)] - smooth[2][size_t(j)];
        wt[size_t(2 * i + d)] = float(std::sqrt(dl * dl + da * da + db * db) +
                                      p * std::max(dark[size_t(i)], dark[size_t(j)]));
      }
    }
  });
  // Counting sort on Trunc(32 w); equal buckets keep the generation order.
  int buckets = 1;
  for (float v : wt)
    if (v >= 0) buckets = std::max(buckets, int(32.0 * v) + 1);
  // Counts are stored one slot up, so the running sum turns start[b] into the first position of
  // bucket b. Weights 0.50 and 0.53 both fall into bucket 16 and stay in edge order, which makes
  // the result repeatable.
  std::vector<int> start(size_t(buckets) + 1, 0);
  for (float v : wt)
    if (v >= 0) ++start[size_t(int(32.0 * v)) + 1];
  for (int b = 0; b < buckets; ++b) start[size_t(b) + 1] += start[size_t(b)];
  std::vector<int> order(static_cast<size_t>(start[size_t(buckets)]));
  // Placing an edge advances its bucket's start, so the array no longer holds the bucket
  // beginnings after this loop.
  for (int e = 0; e < 2 * n; ++e)
    if (wt[size_t(e)] >= 0) order[size_t(start[size_t(int(32.0 * wt[size_t(e)]))]++)] = e;

  TIntArray parent(static_cast<size_t>(n)), size(size_t(n), 1);
  std::iota(parent.begin(), parent.end(), 0);
  // A single pixel has size 1, so its limit k / 1 is simply k.
  std::vector<float> thr(static_cast<size_t>(n), float(k));
  const auto ends = [&](int e, int& a, int& b) {
    const int i = e >> 1;
    a = FindRoot(parent, i);
    b = FindRoot(parent, (e & 1) ? i + w : i + 1);
  };
  for (int e : order) {
    int ra, rb;
    ends(e, ra, rb);
    const float we = wt[size_t(e)];
    // The edge has to be within the limits of both components. With k = 10, two pixels joined over
    // weight 2 get the limit 2 + 10 / 2 = 7; the bonus shrinks with size, so large regions accept
    // only edges close to those they already contain.
    if (ra == rb || we > thr[size_t(ra)] || we > thr[size_t(rb)]) continue;
    if (size[size_t(rb)] > size[size_t(ra)]) std::swap(ra, rb);
    parent[size_t(rb)] = ra;
    size[size_t(ra)] += size[size_t(rb)];
    thr[size_t(ra)] = float(double(we) + k / size[size_t(ra)]);
  }
  // The limits are ignored here, but the same order is kept, so a small component leaves over its
  // weakest border first. Afterwards a component below minSize can remain only if it fills the
  // whole picture.
  for (int e : order) {
    int ra, rb;
    ends(e, ra, rb);
    if (ra == rb || (size[size_t(ra)] >= minSize && size[size_t(rb)] >= minSize)) continue;
    if (size[size_t(rb)] > size[size_t(ra)]) std::swap(ra, rb);
    parent[size_t(rb)] = ra;
    size[size_t(ra)] += size[size_t(rb)];
  }
  return NumberRoots(parent, n, count);
}

TRegionSums RegionSums(const TIntArray& labels, int count, const TPlanes& planes) {
  TRegionSums s;
  s.Count.assign(size_t(count), 0.0);
  for (auto& c : s.Sum) c.assign(size_t(count), 0.0);
  for (size_t i = 0; i < labels.size(); ++i) {
    const size_t l = size_t(labels[i]);
    s.Count[l] += 1;
    for (int c = 0; c < 3; ++c) s.Sum[size_t(c)][l] += planes[c][i];
  }
  return s;
}

std::vector<int64_t> AdjacentPairs(const TIntArray& labels, int w, int h, int count) {
  std::vector<int64_t> keys;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      const int a = labels[size_t(i)];
      for (int q : {x + 1 < w ? i + 1 : -1, y + 1 < h ? i + w : -1}) {
        if (q < 0) continue;
        const int b = labels[size_t(q)];
        // With count = 10, labels 7 and 3 give 3 * 10 + 7 = 37 from either side, and division and
        // remainder by count restore the pair. The 64-bit product avoids overflow with many
        // labels.
        if (a != b) keys.push_back(int64_t(std::min(a, b)) * count + std::max(a, b));
      }
    }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Spreads labels into the ink with a two-pass distance transform: the first pass brings them from
// the left and above, the second from the right and below. Steps of 1 and 1.414 only approximate
// true distance. If ink covers everything, 1e30 + 1 is still 1e30 as a float, so no label changes.
void FillLineLabels(TIntArray& labels, const TSingleArray& dark, int w, int h) {
  constexpr float kDiag = 1.4142135f;
  TSingleArray d(dark.size());
  for (size_t i = 0; i < d.size(); ++i) d[i] = dark[i] >= 0.3f ? 1e30f : 0.0f;
  const auto relax = [&](int p, int x, int y, float step) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const int q = y * w + x;
    if (d[size_t(p)] > d[size_t(q)] + step) {
      d[size_t(p)] = d[size_t(q)] + step;
      labels[size_t(p)] = labels[size_t(q)];
    }
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int p = y * w + x;
      if (d[size_t(p)] == 0) continue;
      relax(p, x - 1, y, 1);
      relax(p, x, y - 1, 1);
      relax(p, x - 1, y - 1, kDiag);
      relax(p, x + 1, y - 1, kDiag);
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      const int p = y * w + x;
      if (d[size_t(p)] == 0) continue;
      relax(p, x + 1, y, 1);
      relax(p, x, y + 1, 1);
      relax(p, x + 1, y + 1, kDiag);
      relax(p, x - 1, y + 1, kDiag);
    }
}

TIntArray AbsorbColour(const TIntArray& labels, const TPlanes& planes, int w, int h, double minSize,
                       int& count2) {
  int n = 0;
  // One label may cover several separate pieces; each piece is judged by its own size and colour
  // from here on.
  const TIntArray c = U_Illustration::ConnectedLabels(labels, w, h, n);
  TRegionSums s = RegionSums(c, n, planes);

  // Neighbour lists in the order of the sorted pair keys.
  const std::vector<int64_t> pairs = AdjacentPairs(c, w, h, n);
  // The neighbours of piece i end up in nb from first[i] up to first[i + 1]. Each pair is counted
  // for both of its pieces, hence twice the room.
  std::vector<int> first(size_t(n) + 1, 0), nb(pairs.size() * 2);
  for (int64_t key : pairs) {
    ++first[size_t(key / n) + 1];
    ++first[size_t(key % n) + 1];
  }
  for (int i = 0; i < n; ++i) first[size_t(i) + 1] += first[size_t(i)];
  {
    // A copy serves as write cursor because first is still needed intact as the list bounds below.
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int64_t key : pairs) {
      const int a = int(key / n), b = int(key % n);
      nb[size_t(fill[size_t(a)]++)] = b;
      nb[size_t(fill[size_t(b)]++)] = a;
    }
  }

  // Groups with member lists (root first, then absorbed regions in order).
  TIntArray parent(static_cast<size_t>(n)), next(size_t(n), -1), tail(static_cast<size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  std::iota(tail.begin(), tail.end(), 0);
  TIntArray order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Smallest pieces go first by their initial size; the order is not updated as groups grow, and
  // equal sizes keep label order.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return s.Count[size_t(a)] < s.Count[size_t(b)]; });
  for (int ci : order) {
    const int r = FindRoot(parent, ci);
    // The size tested is that of the whole group, so a piece whose group has meanwhile grown large
    // enough causes no further join.
    if (!(s.Count[size_t(r)] < minSize)) continue;
    double mr[3];
    for (int k = 0; k < 3; ++k) mr[k] = s.Sum[size_t(k)][size_t(r)] / s.Count[size_t(r)];
    int best = -1;
    double bestD = 0;
    // Neighbour lists belong to the original pieces, so the lists of all members are walked and
    // each entry is mapped to its present group. The strict comparison keeps the first of equally
    // near groups.
    for (int m = r; m >= 0; m = next[size_t(m)])
      for (int j = first[size_t(m)]; j < first[size_t(m) + 1]; ++j) {
        const int rq = FindRoot(parent, nb[size_t(j)]);
        if (rq == r) continue;
        double d = 0;
        for (int k = 0; k < 3; ++k) {
          const double v = s.Sum[size_t(k)][size_t(rq)] / s.Count[size_t(rq)] - mr[k];
          d += v * v;
        }
        if (best < 0 || d < bestD) best = rq, bestD = d;
      }
    // A group without any other neighbour already covers the picture and stays as it is.
    if (best < 0) continue;
    // Sums and counts are valid only at a root, so they move to the new one. Appending the member
    // list through tail takes constant time, whatever its length.
    parent[size_t(r)] = best;
    s.Count[size_t(best)] += s.Count[size_t(r)];
    for (int k = 0; k < 3; ++k) s.Sum[size_t(k)][size_t(best)] += s.Sum[size_t(k)][size_t(r)];
    next[size_t(tail[size_t(best)])] = r;
    tail[size_t(best)] = tail[size_t(r)];
  }
  const TIntArray group = NumberRoots(parent, n, count2);
  TIntArray out(c.size());
  for (size_t i = 0; i < c.size(); ++i) out[i] = group[size_t(c[i])];
  return out;
}

TIntArray SplitOutliers(const TIntArray& labels, int count, const TPlanes& smooth,
                        const TSingleArray& dark, int w, int h, double t, double minSize,
                        int& count2) {
  const TRegionSums s = RegionSums(labels, count, smooth);
  const size_t n = labels.size();
  TByteArray mask(n, 0);
  U_WC4Base::Each(n, [&](size_t i) {
    // Ink pixels are left out because they receive their label from FillLineLabels afterwards.
    if (!(dark[i] < 0.3f)) return;
    const size_t l = size_t(labels[i]);
    double d = 0;
    for (int c = 0; c < 3; ++c) {
      const double v = smooth[c][i] - s.Sum[size_t(c)][l] / s.Count[l];
      d += v * v;
    }
    // Squares are compared to avoid the root. With t = 6 a difference of (4, 4, 2) gives exactly
    // 36 and stays in its region.
    mask[i] = d > t * t;
  });
  // Opening removes specks and thin threads, so only compact patches split off.
  mask = U_WC4Base::BinOpen(mask, w, h, 1);
  TIntArray split = labels;
  for (size_t i = 0; i < n; ++i)
    if (mask[i]) split[i] = count + labels[i];
  // Filling has to follow the split, so that ink beside a new patch can take the patch's label.
  // AbsorbColour then renumbers everything without gaps.
  FillLineLabels(split, dark, w, h);
  return AbsorbColour(split, smooth, w, h, minSize, count2);
}

// Votes read the input and write a separate map, so the result does not depend on the order of
// pixels or rows.
TIntArray VoteShapes(const TIntArray& labels, int w, int h) {
  TIntArray out(labels.size());
  U_WC4Base::ParFor(h, [&](int y) {
    int win[25];
    for (int x = 0; x < w; ++x) {
      int m = 0;
      for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy)
        for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx)
          win[m++] = labels[size_t(yy) * w + xx];
      std::sort(win, win + m);
      const int own = labels[size_t(y) * w + x];
      int best = win[0], bestN = 0, ownN = 0;
      for (int i = 0; i < m;) {
        int j = i;
        while (j < m && win[j] == win[i]) ++j;
        // Runs come in ascending label order and only a longer one replaces the best. In a corner
        // window with four 1s, four 2s and one 5, a pixel labelled 2 stays 2, while the pixel
        // labelled 5 becomes 1.
        if (j - i > bestN) best = win[i], bestN = j - i;
        if (win[i] == own) ownN = j - i;
        i = j;
      }
      out[size_t(y) * w + x] = ownN == bestN ? own : best;
    }
  });
  return out;
}

}  // namespace U_ComicBook
