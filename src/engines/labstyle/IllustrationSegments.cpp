/*
 * Turns colour planes into region labels in two stages, both built on a union-find parent array.
 * SquintSegments joins pixels over sorted colour-difference edges; MergeSegments joins adjacent
 * segments cheapest first, using THeap and version numbers to recognise outdated entries. BusyMap
 * computes a 0..1 texture measure of the kind MergeSegments averages per region to widen its
 * tolerance. Each stage returns gapless labels from 0, because they serve as array indices.
 */
#include "engines/labstyle/IllustrationSegments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Stats.h"
#include "platform/Rounding.h"

using U_WC4Base::GaussIsoS;
using U_WC4Base::GradientS;
using U_WC4Base::ParChunks;

namespace U_Illustration {

// Two loops instead of recursion, so a long chain costs no stack. With 3->2->1->0, a call for 3
// leaves both 3 and 2 pointing straight at 0. A root must be its own parent or the first loop
// never ends.
int FindRoot(TIntArray& parent, int i) {
  int r = i;
  while (parent[size_t(r)] != r) r = parent[size_t(r)];
  while (parent[size_t(i)] != r) {
    const int next = parent[size_t(i)];
    parent[size_t(i)] = r;
    i = next;
  }
  return r;
}

// Items.size() is the capacity and Count the number of live entries. Larger parents slide down
// into the free slot and the item is written once, at its final place.
void THeap::Push(const THeapItem& item) {
  if (Count == int(Items.size())) Items.resize(size_t(Count) * 2 + 1024);
  int p = Count++;
  while (p > 0) {
    const int parent = (p - 1) / 2;
    if (!(item.R < Items[size_t(parent)].R)) break;
    Items[size_t(p)] = Items[size_t(parent)];
    p = parent;
  }
  Items[size_t(p)] = item;
}

// Needs Count > 0, since Items[0] is read unchecked. The last entry refills the top and sinks
// below cheaper children.
THeapItem THeap::Pop() {
  const THeapItem top = Items[0];
  --Count;
  if (Count > 0) {
    const THeapItem moved = Items[size_t(Count)];
    int p = 0;
    for (;;) {
      int c = 2 * p + 1;
      if (c >= Count) break;
      // Slots from Count on hold leftovers of earlier pops, so the right child is tested against
      // Count first.
      if (c + 1 < Count && Items[size_t(c)].R > Items[size_t(c + 1)].R) ++c;
      if (moved.R <= Items[size_t(c)].R) break;
      Items[size_t(p)] = Items[size_t(c)];
      p = c;
    }
    Items[size_t(p)] = moved;
  }
  return top;
}

// Multiplies two ramps: the share of edge pixels nearby and the lack of a common direction. An
// edge share of 0.325 and q = 0.47 give 0.5 * 0.5 = 0.25.
TSingleArray BusyMap(const TSingleArray& l, int w, int h, double u) {
  const size_t n = size_t(w) * size_t(h);
  TSingleArray gy, gx;
  GradientS(GaussIsoS(l, w, h, u), w, h, gy, gx);
  TSingleArray e(n), jxx(n), jyy(n), jxy(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = gx[i], y = gy[i];
    e[i] = std::hypot(x, y) * u > 5 ? 1.0f : 0.0f;
    jxx[i] = float(x * x);
    jyy[i] = float(y * y);
    jxy[i] = float(x * y);
  }
  U_WC4Base::Release(gx);
  U_WC4Base::Release(gy);
  e = GaussIsoS(e, w, h, 9 * u);
  jxx = GaussIsoS(jxx, w, h, 9 * u);
  jyy = GaussIsoS(jyy, w, h, 9 * u);
  jxy = GaussIsoS(jxy, w, h, 9 * u);
  TSingleArray busy(n);
  ParChunks(int(h), [&](int y0, int y1) {
    for (size_t i = size_t(y0) * w; i < size_t(y1 + 1) * w; ++i) {
      const double a = jxx[i], b = jyy[i], c = jxy[i];
      // q is near 1 for parallel lines and near 0 when gradients point every way, so a hatched or
      // straight-edged area does not count as busy. The 1e-6 avoids 0 / 0 in flat areas.
      const double q = std::sqrt((a - b) * (a - b) + 4 * c * c) / (a + b + 1e-6);
      busy[i] =
          float(std::clamp((e[i] - 0.2) / 0.25, 0.0, 1.0) * std::clamp((0.62 - q) / 0.3, 0.0, 1.0));
    }
  });
  return busy;
}

namespace {

struct TEdge {
  int P, Q;
  float W;
};

}  // namespace

// A set gets its number at its first element, even if its root comes later: parent {2, 1, 2} gives
// labels 0, 1, 0 and count 2.
TIntArray NumberRoots(TIntArray& parent, int n, int& count) {
  TIntArray num(static_cast<size_t>(n), -1), out(static_cast<size_t>(n));
  count = 0;
  for (int i = 0; i < n; ++i) {
    const int r = FindRoot(parent, i);
    if (num[size_t(r)] < 0) num[size_t(r)] = count++;
    out[size_t(i)] = num[size_t(r)];
  }
  return out;
}

TIntArray SquintSegments(const TPlanes& lab, int w, int h, double k, int minSize, int& count) {
  const int n = w * h;
  // A row that has one below it owns w - 1 right, w down and 2(w - 1) diagonal edges, 17 for w =
  // 5. The last row has only its right edges.
  const int perRow = 4 * w - 3;
  const size_t m = h > 1 ? size_t(h - 1) * size_t(perRow) + size_t(w - 1) : size_t(w - 1);
  std::vector<TEdge> edges(m);
  const float* L = lab[0].data();
  const float* A = lab[1].data();
  const float* B = lab[2].data();
  const auto weight = [&](int p, int q) {
    const float dl = L[p] - L[q], da = A[p] - A[q], db = B[p] - B[q];
    return float(std::sqrt(double(dl) * dl + double(da) * da + double(db) * db));
  };
  ParChunks(h, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      // The fixed start per row lets parallel chunks fill separate ranges, in the same order
      // whatever the split.
      size_t e = size_t(y) * size_t(perRow);
      const bool down = y + 1 < h;
      for (int x = 0; x < w; ++x) {
        const int p = y * w + x;
        if (x + 1 < w) edges[e++] = {p, p + 1, weight(p, p + 1)};
        if (!down) continue;
        edges[e++] = {p, p + w, weight(p, p + w)};
        if (x + 1 < w) edges[e++] = {p, p + w + 1, weight(p, p + w + 1)};
        if (x > 0) edges[e++] = {p, p + w - 1, weight(p, p + w - 1)};
      }
    }
  });
  float wmax = 0;
  for (const TEdge& e : edges) wmax = std::max(wmax, e.W);
  const double wm = wmax <= 0 ? 1.0 : double(wmax);
  std::vector<uint32_t> start(65537, 0);
  std::vector<uint16_t> bin(m);
  for (size_t i = 0; i < m; ++i) {
    bin[i] = uint16_t(std::min<int64_t>(65535, plat::Trunc(double(edges[i].W) * 65535 / wm)));
    // Counting one slot higher makes start[b], after the running sum, the first position of bin b.
    // The sort keeps edge order within a bin, so results are repeatable.
    ++start[size_t(bin[i]) + 1];
  }
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<TEdge> sorted(m);
  for (size_t i = 0; i < m; ++i) sorted[start[bin[i]]++] = edges[i];
  U_WC4Base::Release(edges);
  U_WC4Base::Release(bin);

  TIntArray parent(static_cast<size_t>(n)), size(size_t(n), 1);
  std::vector<float> thr(static_cast<size_t>(n), float(k));
  for (int i = 0; i < n; ++i) parent[size_t(i)] = i;
  for (const TEdge& e : sorted) {
    int a = FindRoot(parent, e.P), b = FindRoot(parent, e.Q);
    if (a == b || e.W > thr[size_t(a)] || e.W > thr[size_t(b)]) continue;
    if (size[size_t(a)] < size[size_t(b)]) std::swap(a, b);
    parent[size_t(b)] = a;
    size[size_t(a)] += size[size_t(b)];
    // The tolerance shrinks as a segment grows: with k = 30, two pixels joined at weight 4 get 4 +
    // 30 / 2 = 19, and later edges above 19 are refused.
    thr[size_t(a)] = float(double(e.W) + k / size[size_t(a)]);
  }
  // The second pass ignores thresholds. Keeping the sorted order, it joins an undersized segment
  // over its weakest border first.
  for (const TEdge& e : sorted) {
    int a = FindRoot(parent, e.P), b = FindRoot(parent, e.Q);
    if (a == b || (size[size_t(a)] >= minSize && size[size_t(b)] >= minSize)) continue;
    if (size[size_t(a)] < size[size_t(b)]) std::swap(a, b);
    parent[size_t(b)] = a;
    size[size_t(a)] += size[size_t(b)];
  }
  return NumberRoots(parent, n, count);
}

namespace {

// Holds sums rather than means, so a merge is plain addition. Nb must stay symmetric and free of
// duplicates; Link and Remove rely on that.
struct TRegionStats {
  std::vector<double> N, Busy, L, A, B;
  std::vector<char> Alive;
  std::vector<int> Version;
  std::vector<std::vector<int>> Nb;

  void Link(int a, int b) {
    if (a == b) return;
    auto& la = Nb[size_t(a)];
    if (std::find(la.begin(), la.end(), b) != la.end()) return;
    la.push_back(b);
    Nb[size_t(b)].push_back(a);
  }
  static void Remove(std::vector<int>& list, int v) {
    const auto it = std::find(list.begin(), list.end(), v);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
  }
};

}  // namespace

TIntArray MergeSegments(const TIntArray& labels, int count, const TPlanes& lab,
                        const TSingleArray& busy, int w, int h, double area, double tLarge,
                        double tSmall, double sBig, double sTiny, double lWeight, int& newCount) {
  const size_t n = size_t(w) * size_t(h);
  TRegionStats st;
  for (auto* v : {&st.N, &st.Busy, &st.L, &st.A, &st.B}) v->assign(size_t(count), 0.0);
  st.Alive.assign(size_t(count), 1);
  st.Version.assign(size_t(count), 0);
  st.Nb.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    const size_t r = size_t(labels[i]);
    st.N[r] += 1;
    st.Busy[r] += busy[i];
    st.L[r] += lab[0][i];
    st.A[r] += lab[1][i];
    st.B[r] += lab[2][i];
  }
  // Only side-by-side pixels link regions; segments touching just at a corner are not merge
  // candidates.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (x + 1 < w && labels[i + 1] != labels[i]) st.Link(labels[i], labels[i + 1]);
      if (y + 1 < h && labels[i + w] != labels[i]) st.Link(labels[i], labels[i + w]);
    }

  // Colour distance over a tolerance that slides from tSmall to tLarge as the smaller region
  // grows. With tLarge 10, tSmall 20, e equal to hh and no busyness, the tolerance is about 13.7,
  // so a distance of 7 costs 0.51 and merges.
  const auto cost = [&](int i, int j) {
    const double ni = st.N[size_t(i)], nj = st.N[size_t(j)];
    const double g = (st.Busy[size_t(i)] / ni + st.Busy[size_t(j)] / nj) / 2;
    const double e = std::min(ni, nj) / area;
    const double hh = sBig * (3 * g + 1);
    const double lam = lWeight + (1 - lWeight) * std::exp(-e / (2 * hh));
    const double dl = lam * (st.L[size_t(i)] / ni - st.L[size_t(j)] / nj);
    const double da = st.A[size_t(i)] / ni - st.A[size_t(j)] / nj;
    const double db = st.B[size_t(i)] / ni - st.B[size_t(j)] / nj;
    const double d = std::sqrt(dl * dl + da * da + db * db);
    // Tiny regions cost next to nothing, which puts them at the front of the heap while still
    // preferring the closest colour.
    if (e < sTiny * (3 * g + 1)) return d * 0.001;
    return d / ((tLarge + (tSmall - tLarge) * std::exp(-e / hh)) * (1.3 * g + 1));
  };
  THeap heap;
  const auto push = [&](int i, int j) {
    heap.Push({cost(i, j), i, j, st.Version[size_t(i)], st.Version[size_t(j)]});
  };
  for (int p = 0; p < count; ++p)
    for (int q : st.Nb[size_t(p)])
      if (p < q) push(p, q);

  TIntArray parent(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) parent[size_t(i)] = i;
  while (heap.Count > 0) {
    const THeapItem it = heap.Pop();
    // The heap yields its minimum, so every remaining entry costs at least 1 as well.
    if (it.R >= 1) break;
    // Entries are not removed from the heap when a region changes; a dead region or an older
    // version marks them as outdated here.
    if (!st.Alive[size_t(it.A)] || !st.Alive[size_t(it.B)] || st.Version[size_t(it.A)] != it.VA ||
        st.Version[size_t(it.B)] != it.VB)
      continue;
    int keep = it.A, gone = it.B;
    if (st.N[size_t(it.B)] > st.N[size_t(it.A)]) std::swap(keep, gone);
    st.Alive[size_t(gone)] = 0;
    parent[size_t(gone)] = keep;
    st.N[size_t(keep)] += st.N[size_t(gone)];
    st.Busy[size_t(keep)] += st.Busy[size_t(gone)];
    st.L[size_t(keep)] += st.L[size_t(gone)];
    st.A[size_t(keep)] += st.A[size_t(gone)];
    st.B[size_t(keep)] += st.B[size_t(gone)];
    ++st.Version[size_t(keep)];
    const std::vector<int> goneNb = std::move(st.Nb[size_t(gone)]);
    st.Nb[size_t(gone)].clear();
    // Each neighbour of the absorbed region is relinked to the survivor; Link skips those that
    // already bordered it.
    for (int o : goneNb) {
      if (o == keep) continue;
      TRegionStats::Remove(st.Nb[size_t(o)], gone);
      st.Link(keep, o);
    }
    TRegionStats::Remove(st.Nb[size_t(keep)], gone);
    // The survivor's size and means have changed, so its costs to all neighbours are pushed anew
    // under the new version.
    for (int o : st.Nb[size_t(keep)]) push(keep, o);
  }

  // Survivors keep their relative order: if 0 of four regions joins 2, then 1, 2, 3 become 0, 1,
  // 2. Roots are alive, so no pixel gets -1.
  TIntArray num(size_t(count), -1);
  newCount = 0;
  for (int r = 0; r < count; ++r)
    if (st.Alive[size_t(r)]) num[size_t(r)] = newCount++;
  TIntArray out(n);
  for (size_t i = 0; i < n; ++i) out[i] = num[size_t(FindRoot(parent, labels[i]))];
  return out;
}

}  // namespace U_Illustration
