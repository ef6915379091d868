/*
 * Cuts a palette index map into 4-connected regions and dissolves the small ones into neighbours.
 * LabelRegions fills LabelMap, RegionCount, RegionArea, RegionPal and BorderPairs of the shared
 * TVectorizeWork. MergeSmallRegions needs those five as left for one and the same map, joins
 * regions in a union-find over their labels, and ends by labelling the merged colours afresh so
 * that the five agree again. Labelling runs on bands of rows in parallel and stitches them
 * afterwards; the merge passes run on the calling thread.
 */
#include "effects/vector/VectorizeRegions.h"

#include <algorithm>
#include <string>

#include "core/DiagFolder.h"
#include "core/EffectProgress.h"
#include "core/toolkit/Parallel.h"
#include "effects/vector/VectorizeDump.h"
#include "effects/vector/VectorizePalette.h"
#include "platform/Format.h"
#include "platform/Parallel.h"

namespace {

// Returns the root of x and shortens the path on the way by pointing nodes at their grandparents.
// It writes to parent even as a lookup, so one array must not be searched from several threads;
// each labelling band therefore has its own.
int Find(std::vector<int>& parent, int x) {
  while (parent[size_t(x)] != x) {
    parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
    x = parent[size_t(x)];
  }
  return x;
}

// Distinct neighbours tracked per region in a pass; one more sets NbOverflow, and the choice of
// target falls back to KindNb or NearestNb.
constexpr int kSlots = 24;

// Arrays indexed by region label; NbSlot, NbShare and NbDist hold kSlots entries per region,
// starting at label * kSlots. Apart from Parent, the contents count for one pass.
struct TMergeWork {
  std::vector<int> Parent, RootOf, BorderCount, NearestNb, KindNb, NbSlot, NbShare, NbDist;
  std::vector<int> NearestDist, KindDist;
  std::vector<uint8_t> NbOverflow;
};

}  // namespace

void LabelRegions(TVectorizeWork& v, const std::vector<uint8_t>& index) {
  const int w = v.w, h = v.h;
  v.BorderPairs.clear();
  v.LabelMap.assign(size_t(w) * h, 0);
  // The borders in row order: bands of rows gather theirs on the pool, then the lists
  // are joined in band order.
  {
    constexpr int kBandRows = 32;
    const int bands = (h + kBandRows - 1) / kBandRows;
    std::vector<std::vector<int>> found(static_cast<size_t>(bands));
    plat::ParallelFor(0, bands, [&](int b) {
      std::vector<int>& out = found[size_t(b)];
      for (int y = b * kBandRows; y < std::min(h, (b + 1) * kBandRows); ++y) {
        const size_t row = size_t(y) * w;
        const uint8_t* in = index.data() + row;
        const uint8_t* down = y + 1 < h ? in + w : nullptr;
        for (int x = 0; x < w; ++x) {
          // An entry is twice the pixel's position, plus 1 for the border to the pixel below: with
          // w = 10, pixel (3, 2) is 23 and gives 46 for its right border, 47 for its lower one.
          // Entries fit an int up to 2^30 pixels.
          if (x + 1 < w && in[x + 1] != in[x]) out.push_back(int(2 * (row + x)));
          if (down != nullptr && down[x] != in[x]) out.push_back(int(2 * (row + x) + 1));
        }
      }
    });
    std::vector<size_t> at(size_t(bands) + 1, 0);
    // Running sums give each band its own range of BorderPairs, so the parallel copies do not
    // overlap.
    for (int b = 0; b < bands; ++b) at[size_t(b) + 1] = at[size_t(b)] + found[size_t(b)].size();
    v.BorderPairs.resize(at.back());
    plat::ParallelFor(0, bands, [&](int b) {
      std::copy(found[size_t(b)].begin(), found[size_t(b)].end(),
                v.BorderPairs.begin() + ptrdiff_t(at[size_t(b)]));
      U_WC4Base::Release(found[size_t(b)]);
    });
  }
  // Bands of rows are labelled on the pool, each from its own first row; the runs that
  // meet across a band's first row are then joined.
  constexpr int kLabelRows = 64;
  const int bands = (h + kLabelRows - 1) / kLabelRows;
  struct TBandLabels {
    std::vector<int> Parent, Pixels;
    std::vector<uint8_t> Pal;
  };
  std::vector<TBandLabels> local(static_cast<size_t>(bands));
  plat::ParallelFor(0, bands, [&](int b) {
    CheckCancellation();
    TBandLabels& L = local[size_t(b)];
    std::vector<int>& parent = L.Parent;
    const int y0 = b * kLabelRows, y1 = std::min(h, y0 + kLabelRows);
    for (int y = y0; y < y1; ++y) {
      const size_t row = size_t(y) * w;
      const uint8_t* in = index.data() + row;
      // A band's first row ignores the row above, whose labels belong to another band and may
      // still be in the writing.
      const uint8_t* up = y > y0 ? in - w : nullptr;
      int* lab = v.LabelMap.data() + row;
      const int* labUp = lab - w;
      // Runs of one index; each takes the label of the runs above it that it touches.
      for (int x = 0; x < w;) {
        const uint8_t c = in[x];
        int x1 = x + 1;
        while (x1 < w && in[x1] == c) ++x1;
        int l = -1, last = -1;
        if (up != nullptr)
          for (int k = x; k < x1; ++k) {
            if (up[k] != c || labUp[k] == last) continue;
            last = labUp[k];
            // The first label touched above names the run; a different root touched later is the
            // same region coming down a second arm, as in a U, and is hung under the first.
            const int u = Find(parent, last);
            if (l < 0)
              l = u;
            else if (u != l)
              parent[size_t(u)] = l;
          }
        if (l < 0) {
          l = int(parent.size());
          parent.push_back(l);
          L.Pixels.push_back(0);
          L.Pal.push_back(c);
        }
        std::fill(lab + x, lab + x1, l);
        // Counted on the run's own label, which may later stop being a root; the counts are summed
        // per component at the end.
        L.Pixels[size_t(l)] += x1 - x;
        x = x1;
      }
    }
  });
  // Local labels are shifted by first[b] into one common numbering: if band 0 made 5 labels, label
  // 2 of band 1 becomes 7.
  std::vector<size_t> first(size_t(bands) + 1, 0);
  for (int b = 0; b < bands; ++b)
    first[size_t(b) + 1] = first[size_t(b)] + local[size_t(b)].Parent.size();
  std::vector<int> parent(first.back());
  for (int b = 0; b < bands; ++b) {
    std::vector<int>& p = local[size_t(b)].Parent;
    for (size_t l = 0; l < p.size(); ++l)
      parent[first[size_t(b)] + l] = int(first[size_t(b)]) + Find(p, int(l));
  }
  for (int b = 1; b < bands; ++b) {
    const size_t row = size_t(b) * kLabelRows * w;
    const uint8_t* in = index.data() + row;
    const int* lab = v.LabelMap.data() + row;
    for (int x = 0; x < w; ++x) {
      if (in[x - w] != in[x]) continue;
      const int a = Find(parent, int(first[size_t(b) - 1]) + lab[x - w]);
      const int c = Find(parent, int(first[size_t(b)]) + lab[x]);
      if (a != c) parent[size_t(std::max(a, c))] = std::min(a, c);
    }
  }
  // A component's first pixel in row order made its smallest label (bands in order,
  // labels in the order their runs are met), so numbering the roots in label order
  // numbers the components in the order they are met.
  std::vector<int> number(parent.size(), -1);
  int count = 0;
  for (size_t l = 0; l < parent.size(); ++l) {
    const int r = Find(parent, int(l));
    if (number[size_t(r)] < 0) number[size_t(r)] = count++;
    number[l] = number[size_t(r)];
  }
  plat::ParallelFor(0, h, [&](int y) {
    // LabelMap still holds band-local labels here, so each row must look them up in its own band's
    // part of number.
    const int* num = number.data() + first[size_t(y / kLabelRows)];
    int* lab = v.LabelMap.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) lab[x] = num[lab[x]];
  });
  v.RegionCount = count;
  v.RegionArea.assign(size_t(count), 0);
  v.RegionPal.assign(size_t(count), 0);
  for (int b = 0; b < bands; ++b) {
    const TBandLabels& L = local[size_t(b)];
    for (size_t l = 0; l < L.Parent.size(); ++l) {
      const int g = number[first[size_t(b)] + l];
      v.RegionArea[size_t(g)] += L.Pixels[l];
      // All labels of a component carry the same palette index, so it does not matter which one is
      // written last.
      v.RegionPal[size_t(g)] = L.Pal[l];
    }
  }
}

// Palette entries from WuCount up get a third of the minimum, but at least 1: with MinArea 100
// they need 33 pixels, the others 100.
int MinRegionArea(const TVectorizeWork& v, int label) {
  const int pal = v.RegionPal[size_t(label)];
  return pal < v.WuCount ? v.S.MinArea : std::max(1, v.S.MinArea / 3);
}

void MergeSmallRegions(TVectorizeWork& v, int base, int span, int64_t total) {
  const int n = v.RegionCount, w = v.w;
  // A region has at least one pixel, so a minimum of 1 leaves nothing to merge.
  if (v.S.MinArea <= 1 || n <= 1) return;
  TMergeWork m;
  m.Parent.resize(size_t(n));
  for (int i = 0; i < n; ++i) m.Parent[size_t(i)] = i;
  m.RootOf.resize(size_t(n));
  m.BorderCount.resize(size_t(n));
  m.NearestNb.resize(size_t(n));
  m.KindNb.resize(size_t(n));
  m.NearestDist.resize(size_t(n));
  m.KindDist.resize(size_t(n));
  m.NbOverflow.resize(size_t(n));
  m.NbSlot.resize(size_t(n) * kSlots);
  m.NbShare.resize(size_t(n) * kSlots);
  m.NbDist.resize(size_t(n) * kSlots);

  // The palette stays fixed while merging: distances and kinds once per pair.
  std::vector<int> dist2(size_t(kVectPalCap) * kVectPalCap);
  std::vector<uint8_t> otherKind(size_t(kVectPalCap) * kVectPalCap);
  for (int a = 0; a < kVectPalCap; ++a)
    for (int b = 0; b < kVectPalCap; ++b) {
      dist2[size_t(a) * kVectPalCap + b] = PalDist2(v, a, b);
      otherKind[size_t(a) * kVectPalCap + b] = IsOtherKind(v, a, b);
    }
  auto kindDiffers = [&](int a, int b) { return otherKind[size_t(a) * kVectPalCap + b] != 0; };
  auto palDist2 = [&](int a, int b) { return dist2[size_t(a) * kVectPalCap + b]; };
  const bool dump = DiagOn(TDiagDump::Vectorize);
  std::string merges;
  if (dump) {
    DumpLabelMap(v, "22_ids_" + std::to_string(v.MergeDumpNumber));
    merges = "round;region;area;rgb;target;tarea;trgb;sharecnt;border;over\n";
  }
  // note(r, nb, d, k) is k notes of one border in a row.
  auto note = [&](int r, int nb, int d, int k) {
    // Regions that are large enough look for no target, so nothing is collected for them.
    if (v.RegionArea[size_t(r)] >= MinRegionArea(v, r)) return;
    m.BorderCount[size_t(r)] += k;
    if (m.NearestNb[size_t(r)] < 0 || d < m.NearestDist[size_t(r)]) {
      m.NearestNb[size_t(r)] = nb;
      m.NearestDist[size_t(r)] = d;
    }
    // KindNb is the nearest neighbour of r's own kind; NearestNb above disregards kinds.
    if (m.KindNb[size_t(r)] < 0 || d < m.KindDist[size_t(r)]) {
      if (!kindDiffers(v.RegionPal[size_t(r)], v.RegionPal[size_t(nb)])) {
        m.KindNb[size_t(r)] = nb;
        m.KindDist[size_t(r)] = d;
      }
    }
    if (m.NbOverflow[size_t(r)]) return;
    int* slot = &m.NbSlot[size_t(r) * kSlots];
    int* share = &m.NbShare[size_t(r) * kSlots];
    for (int s = 0; s < kSlots; ++s) {
      if (slot[s] == nb) {
        share[s] += k;
        return;
      }
      // NbSlot is reset to -1 in each pass, so a negative slot ends the list. Share and distance
      // are written when a slot is claimed and need no reset.
      if (slot[s] < 0) {
        slot[s] = nb;
        share[s] = k;
        m.NbDist[size_t(r) * kSlots + s] = d;
        return;
      }
    }
    m.NbOverflow[size_t(r)] = 1;
  };

  // The labels do not change while merging: consecutive border pairs of the same two
  // labels are noted together.
  struct TBorderRun {
    int A, B, Count, Row;
  };
  std::vector<TBorderRun> runs;
  for (const int entry : v.BorderPairs) {
    const int p = entry >> 1;
    const int q = (entry & 1) ? p + w : p + 1;
    const int a = v.LabelMap[size_t(p)], b = v.LabelMap[size_t(q)];
    if (!runs.empty() && runs.back().A == a && runs.back().B == b)
      ++runs.back().Count;
    else
      runs.push_back({a, b, 1, p / w});
  }
  // A pass gathers border statistics for the current roots, then merges by them. Merging changes
  // the borders and areas, so passes repeat until one merges nothing, 64 at the most.
  for (int pass = 1; pass <= 64; ++pass) {
    std::fill(m.NearestNb.begin(), m.NearestNb.end(), -1);
    std::fill(m.KindNb.begin(), m.KindNb.end(), -1);
    std::fill(m.NearestDist.begin(), m.NearestDist.end(), 0);
    std::fill(m.KindDist.begin(), m.KindDist.end(), 0);
    std::fill(m.BorderCount.begin(), m.BorderCount.end(), 0);
    std::fill(m.NbOverflow.begin(), m.NbOverflow.end(), 0);
    std::fill(m.NbSlot.begin(), m.NbSlot.end(), -1);
    for (int i = 0; i < n; ++i) m.RootOf[size_t(i)] = Find(m.Parent, i);
    for (size_t e = 0; e < runs.size(); ++e) {
      const TBorderRun& run = runs[e];
      if ((e & 65535) == 0) {
        v.ReportSubProgress(base, span, int64_t(pass - 1) * v.h + run.Row, total);
        CheckCancellation();
      }
      const int ra = m.RootOf[size_t(run.A)];
      const int rb = m.RootOf[size_t(run.B)];
      if (ra == rb) continue;
      const int pa = v.RegionPal[size_t(ra)], pb = v.RegionPal[size_t(rb)];
      // kVectNoColor is 255 and lies outside the kVectPalCap tables, so it must be sorted out
      // before palDist2 is asked.
      if (pa == kVectNoColor || pb == kVectNoColor) continue;
      const int d = palDist2(pa, pb);
      note(ra, rb, d, run.Count);
      note(rb, ra, d, run.Count);
    }
    bool merged = false;
    for (int l = 0; l < n; ++l) {
      if (Find(m.Parent, l) != l || v.RegionPal[size_t(l)] == kVectNoColor) continue;
      // The area is tested again because l may have absorbed other regions earlier in this pass.
      if (v.RegionArea[size_t(l)] >= MinRegionArea(v, l) || m.NearestNb[size_t(l)] < 0) continue;
      int target = -1, targetShare = -1;
      if (!m.NbOverflow[size_t(l)]) {
        int bestD = 0;
        const int* slot = &m.NbSlot[size_t(l) * kSlots];
        const int* share = &m.NbShare[size_t(l) * kSlots];
        for (int s = 0; s < kSlots && slot[s] >= 0; ++s) {
          const int nb = slot[s];
          const int d = m.NbDist[size_t(l) * kSlots + s];
          if (target >= 0 && d >= bestD) continue;
          // A candidate holds at least 60 percent of the border or is of the same kind; the
          // nearest colour wins, the earlier slot on a tie. Of 20 border notes, a neighbour of
          // another kind qualifies with 13 but not with 11.
          if (share[s] >= 0.6 * m.BorderCount[size_t(l)] ||
              !kindDiffers(v.RegionPal[size_t(l)], v.RegionPal[size_t(nb)])) {
            target = nb;
            targetShare = share[s];
            bestD = d;
          }
        }
      }
      if (target < 0)
        target = m.KindNb[size_t(l)] >= 0 ? m.KindNb[size_t(l)] : m.NearestNb[size_t(l)];
      // The noted neighbour may itself have been merged in this pass, perhaps into l, so its
      // present root is taken. Without the test that follows, l could become its own target and
      // count its area twice.
      target = Find(m.Parent, target);
      if (target == l) continue;
      const int area = v.RegionArea[size_t(l)];
      if (dump) {
        const int lp = v.RegionPal[size_t(l)], tp = v.RegionPal[size_t(target)];
        merges += plat::Format(
            "%d;%d;%d;%d,%d,%d;%d;%d;%d,%d,%d;%d;%d;%d\n", pass, l, area, v.PalR[lp], v.PalG[lp],
            v.PalB[lp], target, v.RegionArea[size_t(target)], v.PalR[tp], v.PalG[tp], v.PalB[tp],
            targetShare, m.BorderCount[size_t(l)], m.NbOverflow[size_t(l)] ? 1 : 0);
      }
      // Specks below an eighth of the minimum merge whatever the colour; larger ones need a colour
      // distance of at most 150. With a minimum of 100, area 12 (96 < 100) always passes and area
      // 13 (104) depends on the colour.
      if (!(int64_t(area) * 8 < MinRegionArea(v, l) ||
            ColorDist(v, v.RegionPal[size_t(l)], v.RegionPal[size_t(target)]) <= 150))
        continue;
      m.Parent[size_t(l)] = target;
      // The larger of the two keeps its colour, so this comparison must come before the areas are
      // added.
      if (v.RegionArea[size_t(target)] < area) v.RegionPal[size_t(target)] = v.RegionPal[size_t(l)];
      v.RegionArea[size_t(target)] += area;
      merged = true;
    }
    if (!merged) break;
  }
  if (dump) {
    WriteDiagFile(TDiagDump::Vectorize, "21_merges_" + std::to_string(v.MergeDumpNumber) + ".csv",
                  merges);
    v.MergeDumpNumber = 1;
  }
  // Only the roots' RegionPal is kept current during merging, so each label takes its colour from
  // its root.
  std::vector<uint8_t> rootPal(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) rootPal[size_t(i)] = v.RegionPal[size_t(Find(m.Parent, i))];
  m = {};
  std::vector<uint8_t> finalIdx(v.LabelMap.size());
  plat::ParallelFor(0, v.h, [&](int y) {
    const size_t row = size_t(y) * w;
    for (int x = 0; x < w; ++x) finalIdx[row + x] = rootPal[size_t(v.LabelMap[row + x])];
  });
  // Touching regions that ended up with the same palette index fuse here, and labels run without
  // gaps again.
  LabelRegions(v, finalIdx);
}
