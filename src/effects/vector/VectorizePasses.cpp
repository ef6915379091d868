/*
 * Cleans the labelled regions and the palette. SliverPass dissolves thin in-between ribbons into
 * their neighbours, ChatterPass breaks up two-colour checkerboards, and both write a new palette
 * index per pixel and hand it to LabelRegions, which the following work depends on. VibrancePass
 * changes only palette colours. The two region passes measure palette distances, so running
 * VibrancePass before them would change their decisions.
 */
#include "effects/vector/VectorizePasses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>

#include "core/EffectProgress.h"
#include "effects/vector/VectorizePalette.h"
#include "effects/vector/VectorizeRegions.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"

// Each iteration finds ribbon regions, picks a target colour for them, then lets the surrounding
// colours grow into their pixels. It stops early once no region qualifies.
void SliverPass(TVectorizeWork& v) {
  const int w = v.w, h = v.h;
  if (v.RegionCount <= 1) return;
  for (int r = 1; r <= 4; ++r) {
    const int n = v.RegionCount;
    std::vector<int> perim(size_t(n), 0), len1(size_t(n), 0), len2(size_t(n), 0);
    std::vector<int> n1(size_t(n), -1), n2(size_t(n), -1);
    // The picture's edge counts as border, so a corner pixel adds 2 to its region.
    for (int x = 0; x < w; ++x) {
      ++perim[size_t(v.LabelMap[size_t(x)])];
      ++perim[size_t(v.LabelMap[size_t(h - 1) * w + x])];
    }
    for (int y = 0; y < h; ++y) {
      ++perim[size_t(v.LabelMap[size_t(y) * w])];
      ++perim[size_t(v.LabelMap[size_t(y) * w + w - 1])];
    }
    for (size_t e = 0; e < v.BorderPairs.size(); ++e) {
      const int entry = v.BorderPairs[e];
      // An entry packs a pixel and a direction: bit 0 set pairs it with the pixel below, clear
      // with the one to the right. Entry 21 is pixel 10 and the one below it.
      const int p = entry >> 1;
      ++perim[size_t(v.LabelMap[size_t(p)])];
      ++perim[size_t(v.LabelMap[size_t((entry & 1) ? p + w : p + 1)])];
      if ((e & 65535) == 0) {
        v.ReportSubProgress(54, 4, int64_t(r - 1) * 9 * h + p / w, int64_t(18) * h);
        CheckCancellation();
      }
    }
    // Only ribbon candidates read their two best neighbours.
    std::vector<uint8_t> cand(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      const int C = v.RegionPal[size_t(i)];
      // Area against perimeter catches strips under about 2.5 pixels wide. A 100 x 2 strip has 4 *
      // 200 < 5 * 204 and qualifies; 100 x 3 has 1200 against 1030 and does not. Accents, with
      // indices from WuCount up, are exempt.
      cand[size_t(i)] = C != kVectNoColor && C < v.WuCount &&
                        (4 * int64_t(v.RegionArea[size_t(i)]) < 5 * int64_t(perim[size_t(i)]) ||
                         v.RegionArea[size_t(i)] < v.S.MinArea);
    }
    std::vector<uint64_t> pairs;
    for (const int entry : v.BorderPairs) {
      const int p = entry >> 1;
      const int a = v.LabelMap[size_t(p)];
      const int b = v.LabelMap[size_t((entry & 1) ? p + w : p + 1)];
      if (cand[size_t(a)] || cand[size_t(b)])
        pairs.push_back(uint64_t(uint32_t(std::min(a, b))) << 32 | uint32_t(std::max(a, b)));
    }
    // Pairs in increasing order, each with its shared length.
    std::sort(pairs.begin(), pairs.end());
    // Keeps the two neighbours with the longest shared border. The strict comparisons let the
    // first offer win a tie, and the sorted pairs make that the lower label, whatever the order of
    // BorderPairs.
    auto offer = [&](int g, int nb, int L) {
      if (L > len1[size_t(g)]) {
        n2[size_t(g)] = n1[size_t(g)];
        len2[size_t(g)] = len1[size_t(g)];
        n1[size_t(g)] = nb;
        len1[size_t(g)] = L;
      } else if (L > len2[size_t(g)]) {
        n2[size_t(g)] = nb;
        len2[size_t(g)] = L;
      }
    };
    for (size_t i = 0; i < pairs.size();) {
      size_t j = i + 1;
      while (j < pairs.size() && pairs[j] == pairs[i]) ++j;
      const int a = int(pairs[i] >> 32), b = int(pairs[i] & 0xFFFFFFFFu);
      const int L = int(j - i);
      i = j;
      if (v.RegionPal[size_t(b)] != kVectNoColor) offer(a, b, L);
      if (v.RegionPal[size_t(a)] != kVectNoColor) offer(b, a, L);
    }
    std::vector<int> target(static_cast<size_t>(n));
    std::vector<float> maxDist(size_t(n), 0);
    std::vector<uint8_t> marked(size_t(n), 0);
    for (int i = 0; i < n; ++i) target[size_t(i)] = v.RegionPal[size_t(i)];
    std::vector<int> enclosed;
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      const int C = v.RegionPal[size_t(i)];
      if (C == kVectNoColor || C >= v.WuCount || n1[size_t(i)] < 0 || n2[size_t(i)] < 0) continue;
      if (!(4 * v.RegionArea[size_t(i)] < 5 * perim[size_t(i)] ||
            v.RegionArea[size_t(i)] < v.S.MinArea))
        continue;
      const int A = v.RegionPal[size_t(n1[size_t(i)])], B = v.RegionPal[size_t(n2[size_t(i)])];
      const float dAC = ColorDist(v, A, C), dCB = ColorDist(v, C, B);
      // With the same colour on both sides there is no in-between to test. These regions wait
      // until their neighbours' targets are known.
      if (A == B) {
        enclosed.push_back(i);
        continue;
      }
      const float dAB = ColorDist(v, A, B);
      // C must lie roughly between two clearly different colours: the detour through it at most a
      // quarter longer than the direct way, and near the line. Greys 100, 150, 200 give 150 + 150
      // against 300 and pass.
      if (dAB < 30 || dAC + dCB > 1.25f * dAB || LineDist(v, A, B, C) > 45) continue;
      const int tgt = dCB >= dAC ? A : B, other = tgt == A ? B : A;
      // A coloured ribbon stays if its tint fits the farther side clearly better than the nearer
      // one.
      if (Saturation(v, C) > 0.25f && ChromaDist(v, C, tgt) > ChromaDist(v, C, other) + 0.03f)
        continue;
      target[size_t(i)] = tgt;
      // The larger distance is stored, so pixels may later take the colour of either side, not
      // just the target.
      maxDist[size_t(i)] = std::max(dAC, dCB);
      marked[size_t(i)] = 1;
      changed = true;
    }
    // A strip between two ribbons that both move to T would be left stranded, so it follows them
    // if its own colour is near enough. Targets set earlier in this loop are seen by later strips.
    for (int i : enclosed) {
      const int T = target[size_t(n1[size_t(i)])];
      if (target[size_t(n2[size_t(i)])] != T || T == v.RegionPal[size_t(i)]) continue;
      const float d = ColorDist(v, T, v.RegionPal[size_t(i)]);
      if (d < 165) {
        target[size_t(i)] = T;
        maxDist[size_t(i)] = d;
        marked[size_t(i)] = 1;
        changed = true;
      }
    }
    if (!changed) break;

    const size_t np = size_t(w) * h;
    std::vector<uint8_t> idx(np), settled(np), fresh(np, 0);
    std::vector<int> todo;
    {
      // Rows in bands on the pool; the marked pixels joined in row order.
      const int bands = std::min(h, plat::ParallelWorkers() * 4);
      std::vector<std::vector<int>> found(static_cast<size_t>(bands));
      plat::ParallelBands(0, h, bands, [&](int k, int y0, int y1) {
        std::vector<int>& out = found[size_t(k)];
        for (size_t p = size_t(y0) * w; p < size_t(y1) * w; ++p) {
          const int g = v.LabelMap[p];
          idx[p] = v.RegionPal[size_t(g)];
          settled[p] = !marked[size_t(g)];
          if (marked[size_t(g)]) out.push_back(int(p));
        }
      });
      for (const std::vector<int>& f : found) todo.insert(todo.end(), f.begin(), f.end());
    }
    // Each round takes one layer of pixels from the settled surroundings, so a ribbon 4 wide is
    // filled from both sides in 2 rounds. After 8 rounds the rest is left alone.
    for (int k = 1; k <= 8; ++k) {
      v.ReportSubProgress(54, 4, (int64_t(r - 1) * 9 + k) * h, int64_t(18) * h);
      CheckCancellation();
      bool any = false;
      for (int p : todo) {
        const int x = p % w, y = p / w, g = v.LabelMap[size_t(p)];
        const int own = v.RegionPal[size_t(g)];
        int best = -1;
        float bestD = 0;
        const int qs[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1,
                           y + 1 < h ? p + w : -1};
        for (int q : qs) {
          if (q < 0 || !settled[size_t(q)] || idx[size_t(q)] == kVectNoColor) continue;
          const float d = ColorDist(v, idx[size_t(q)], own);
          // Keeps out a settled neighbour whose colour is farther away than the two sides of the
          // ribbon were.
          if (d > maxDist[size_t(g)]) continue;
          if (best < 0 || d < bestD) {
            best = idx[size_t(q)];
            bestD = d;
          }
        }
        if (best >= 0) {
          idx[size_t(p)] = uint8_t(best);
          fresh[size_t(p)] = 1;
          any = true;
        }
      }
      if (!any) break;
      std::vector<int> rest;
      for (int p : todo) {
        // New pixels become sources only after the whole round. Settling them at once would let a
        // colour run along the scan direction and take the entire ribbon.
        if (fresh[size_t(p)]) {
          settled[size_t(p)] = 1;
          fresh[size_t(p)] = 0;
        } else {
          rest.push_back(p);
        }
      }
      todo = std::move(rest);
    }
    // Pixels no round could reach keep their region's colour.
    for (int p : todo) idx[size_t(p)] = v.RegionPal[size_t(v.LabelMap[size_t(p)])];
    // The next iteration reads labels, areas and border pairs, so they must match the new indices
    // first.
    LabelRegions(v, idx);
    CheckCancellation();
  }
}

void ChatterPass(TVectorizeWork& v) {
  const int w = v.w, h = v.h;
  std::vector<uint8_t> ch(size_t(w) * h);
  plat::ParallelFor(0, h, [&](int y) {
    const size_t row = size_t(y) * w;
    for (int x = 0; x < w; ++x) ch[row + x] = v.RegionPal[size_t(v.LabelMap[row + x])];
  });
  // Only a window of a b / b a (two colours) can flip a pixel, so the windows are
  // visited in row order among those that match at the start and those that hold a
  // pixel flipped before them.
  auto matches = [&](size_t p) {
    // Reads the pixel to the right and the row below, so p may not lie in the last column or row.
    const int a = ch[p], b = ch[p + 1];
    return a != b && a != kVectNoColor && b != kVectNoColor && ch[p + w + 1] == a && ch[p + w] == b;
  };
  std::vector<size_t> start;
  if (w > 1 && h > 1) {
    const int rows = h - 1, bands = std::min(rows, plat::ParallelWorkers() * 4);
    std::vector<std::vector<size_t>> found(static_cast<size_t>(bands));
    plat::ParallelBands(0, rows, bands, [&](int k, int y0, int y1) {
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x + 1 < w; ++x)
          if (matches(size_t(y) * w + x)) found[size_t(k)].push_back(size_t(y) * w + x);
    });
    for (const std::vector<size_t>& f : found) start.insert(start.end(), f.begin(), f.end());
  }
  // Smallest position first. Merged with the sorted start list, it gives one ascending walk over
  // the windows.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> later;
  bool flipped = false;
  int reportedRow = -1;
  size_t si = 0, last = SIZE_MAX;
  while (si < start.size() || !later.empty()) {
    size_t p;
    if (later.empty() || (si < start.size() && start[si] < later.top())) {
      p = start[si++];
    } else {
      p = later.top();
      later.pop();
    }
    // A window can be queued several times or stand in both lists; its copies come out one after
    // another, so comparing with the last one is enough.
    if (p == last) continue;
    last = p;
    const int y = int(p / size_t(w));
    if (y / 256 != reportedRow) {
      reportedRow = y / 256;
      v.ReportSubProgress(59, 1, y, h);
      CheckCancellation();
    }
    // An earlier flip may have resolved a window that matched at the start.
    if (!matches(p)) continue;
    const int a = ch[p], b = ch[p + 1];
    const size_t q[4] = {p, p + 1, p + w, p + w + 1};
    int best = -1, bestCost = 18000;
    for (int k = 0; k < 4; ++k) {
      const int cur = ch[q[k]], other = cur == a ? b : a;
      // What the flip costs in fit to the pixel's real colour; it is negative when the other
      // colour fits better. If none of the four costs less than 18000, the pattern stays.
      const int cost = PixelDist2(v, int(q[k]), other) - PixelDist2(v, int(q[k]), cur);
      if (cost < bestCost) {
        bestCost = cost;
        best = k;
      }
    }
    if (best < 0) continue;
    const size_t f = q[best];
    ch[f] = uint8_t(ch[f] == a ? b : a);
    flipped = true;
    const int fx = int(f % size_t(w)), fy = int(f / size_t(w));
    // The flipped pixel belongs to up to four windows: for (5, 3) they start at (4, 2), (5, 2),
    // (4, 3) and (5, 3). Only those ahead of p are queued, so the walk moves forward and ends.
    for (int dy = -1; dy <= 0; ++dy)
      for (int dx = -1; dx <= 0; ++dx) {
        const int x0 = fx + dx, y0 = fy + dy;
        if (x0 < 0 || y0 < 0 || x0 + 1 >= w || y0 + 1 >= h) continue;
        const size_t win = size_t(y0) * w + x0;
        if (win > p) later.push(win);
      }
  }
  if (flipped) LabelRegions(v, ch);
}

void VibrancePass(TVectorizeWork& v) {
  for (int i = 0; i < kVectPalCap; ++i) {
    const double R = v.PalR[i], G = v.PalG[i], B = v.PalB[i];
    const double Y = 0.299 * R + 0.587 * G + 0.114 * B;
    const double mx = std::max({R, G, B});
    if (mx <= 0) continue;
    const double mn = std::min({R, G, B});
    const double s = (mx - mn) / mx;
    // Spreads the channels away from the luma Y, more for dull colours: up to 1.35 near grey, 1 at
    // full saturation. (200, 150, 100) has Y = 159.25 and gain 1.175 and becomes (207, 148, 90).
    // Calling the pass twice strengthens the colours twice.
    double gain = 1 + 0.35 * (1 - s);
    for (double c : {R, G, B})
      if (c > Y && Y + (c - Y) * gain > 255) gain = std::min(gain, (255 - Y) / (c - Y));
    if (gain < 1) gain = 1;
    auto f = [&](double c) {
      return uint8_t(std::clamp<int64_t>(plat::Round(Y + (c - Y) * gain), 0, 255));
    };
    v.PalR[i] = f(R);
    v.PalG[i] = f(G);
    v.PalB[i] = f(B);
  }
}
