/*
 * A label map and a smoothed Lab picture become the RGB wash. Neighbouring regions of similar
 * colour are merged first, then each merged region gets a stylised flat colour, and large ones a
 * blurred shading taken from their own deviations. Small regions that nearly match the large
 * neighbour at their border borrow its colour. The order matters: the border comparison needs both
 * the flat colours and the shading, and the final per-pixel pass needs all of these.
 */
#include "engines/labstyle/ComicBookColours.h"

#include <numeric>
#include <unordered_map>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Resample.h"
#include "engines/labstyle/ComicBookRegions.h"
#include "engines/labstyle/IllustrationColours.h"
#include "engines/labstyle/IllustrationSegments.h"

namespace U_ComicBook {

using U_Illustration::FindRoot;
using U_WC4Base::GaussIsoS;

namespace {

// Lightness counts for less than hue and saturation: a difference of (10, 4, 3) gives sqrt(49 + 16
// + 9), about 8.6.
double LabDistance(const double* p, const double* q) {
  const double dl = 0.7 * (p[0] - q[0]), da = p[1] - q[1], db = p[2] - q[2];
  return std::sqrt(dl * dl + da * da + db * db);
}

}  // namespace

TPlanes RegionColours(const TPlanes& smooth, const TIntArray& labels, int count, int w, int h,
                      double c, double lt, double u, double area, double levLo, double levHi) {
  const size_t n = labels.size();
  TRegionSums sums = RegionSums(labels, count, smooth);
  // Divides by the pixel count, so it may be called for labels that occur in the picture and not
  // for empty ones.
  const auto meanOf = [&](const TRegionSums& s, int l, double* m) {
    for (int k = 0; k < 3; ++k) m[k] = s.Sum[size_t(k)][size_t(l)] / s.Count[size_t(l)];
  };

  // Boundary edge strength and length per adjacent pair of labels.
  const std::vector<int64_t> pairs = AdjacentPairs(labels, w, h, count);
  std::vector<double> edgeSum(pairs.size(), 0.0);
  std::vector<int> edgeLen(pairs.size(), 0);
  {
    const TSingleArray* planes[3] = {&smooth[0], &smooth[1], &smooth[2]};
    const TSingleArray eb = EdgeStrength(planes, 3, w, h, u);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        const int a = labels[size_t(i)];
        // Looking right and down visits each pair of touching pixels once.
        for (int q : {x + 1 < w ? i + 1 : -1, y + 1 < h ? i + w : -1}) {
          if (q < 0 || labels[size_t(q)] == a) continue;
          const int b = labels[size_t(q)];
          // Packs the pair with the smaller label first: with count 100, labels 7 and 3 give 307,
          // which the merge loop splits back into 3 and 7. The binary search relies on pairs being
          // sorted and holding this key.
          const int64_t key = int64_t(std::min(a, b)) * count + std::max(a, b);
          const size_t k =
              size_t(std::lower_bound(pairs.begin(), pairs.end(), key) - pairs.begin());
          edgeSum[k] += std::max(eb[size_t(i)], eb[size_t(q)]);
          edgeLen[k] += 1;
        }
      }
  }

  // Similar neighbours merge, the root of a under the root of b; means unmerged.
  TIntArray root(static_cast<size_t>(count));
  std::iota(root.begin(), root.end(), 0);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const int a = int(pairs[k] / count), b = int(pairs[k] % count);
    double ma[3], mb[3];
    meanOf(sums, a, ma);
    meanOf(sums, b, mb);
    const double d = LabDistance(ma, mb);
    // Below 6 the colours merge whatever lies between them; from 6 to 11 the mean edge along the
    // border must also be weak. Since the original means are compared, a chain of small
    // differences can join regions whose ends differ by more.
    if (d < 11 && (d < 6 || edgeSum[k] / std::max(edgeLen[k], 1) < 1.8)) {
      const int ra = FindRoot(root, a), rb = FindRoot(root, b);
      if (ra != rb) root[size_t(ra)] = rb;
    }
  }
  // Flattens the forest, so from here root[l] is the final region without a search.
  for (int l = 0; l < count; ++l) root[size_t(l)] = FindRoot(root, l);
  TRegionSums merged;
  merged.Count.assign(size_t(count), 0.0);
  for (auto& v : merged.Sum) v.assign(size_t(count), 0.0);
  for (int l = 0; l < count; ++l) {
    const size_t r = size_t(root[size_t(l)]);
    // Adding sums and counts weights the new mean by area. Labels that are not roots keep a count
    // of 0 and are skipped below.
    merged.Count[r] += sums.Count[size_t(l)];
    for (int k = 0; k < 3; ++k) merged.Sum[size_t(k)][r] += sums.Sum[size_t(k)][size_t(l)];
  }
  sums = {};

  // Flat colours of the merged regions.
  const double s = std::min(1.4, 92 / std::max(levHi - levLo, 1.0));
  std::vector<std::array<double, 3>> flat(size_t(count), {0, 0, 0});
  std::vector<uint8_t> white(size_t(count), 0), big(size_t(count), 0);
  for (int r = 0; r < count; ++r) {
    if (!(merged.Count[size_t(r)] > 0)) continue;
    double m[3];
    meanOf(merged, r, m);
    double L = m[0], a = m[1], b = m[2];
    const double l0 = L;
    // With levels 20 to 80, a lightness of 70 becomes (70 - 50) * 1.4 + 52 = 80.
    if (s > 1) L = std::clamp((L - (levLo + levHi) / 2) * s + 52, 2.0, 98.0);
    U_Illustration::StyliseColour(L, a, b, std::min(c, 1.5) * 0.34);
    const double t = std::clamp(2 - c, 0.0, 1.0);
    // Moves lightness part of the way to 100: at c = 1 and lt = 1 a value of 50 rises to 62, at lt
    // = 2 to 82.
    L = L + (100 - L) * (0.24 * t * std::min(lt, 1.0) + 0.4 * std::max(lt - 1, 0.0));
    // Below the middle light setting the brightening is scaled back towards the region's own mean;
    // at 0 none of it remains.
    if (lt < 1 && L > l0) L = l0 + (L - l0) * lt;
    a *= 0.92;
    b *= 0.92;
    // Decided before a and b are multiplied by c, so that factor cannot push a pale region across
    // the limit.
    white[size_t(r)] = L > 91 && std::hypot(a, b) < 9;
    a *= c;
    b *= c;
    // Strong colours are darkened as saturation rises: c = 2 with a chroma of 40 or more takes off
    // 6.
    if (c > 1) L -= (c - 1) * 6 * std::clamp(std::hypot(a, b) / 40, 0.0, 1.0);
    big[size_t(r)] = merged.Count[size_t(r)] / area > 0.01;
    flat[size_t(r)] = {L, a, b};
  }

  // Shading: the low frequencies of the big regions' deviations from their means.
  TPlanes detail;
  {
    // A sixth of the size makes the wide blur cheap: sigma 5 here spans about 30 pixels of the
    // full plane.
    const int dw = std::max(4, w / 6), dh = std::max(4, h / 6);
    const double lim[3] = {16, 12, 12};
    const double gain[3] = {std::max(s, 1.0), 1, 1};
    const double post[3] = {0.7, 0.7 * std::min(c, 1.5), 0.7 * std::min(c, 1.5)};
    for (int k = 0; k < 3; ++k) {
      TSingleArray r(n);
      U_WC4Base::Each(n, [&](size_t i) {
        const size_t g = size_t(root[size_t(labels[i])]);
        r[i] = big[g] ? float(smooth[k][i] - merged.Sum[size_t(k)][g] / merged.Count[g]) : 0.0f;
      });
      r = U_WC4Base::ResizeLanczos(GaussIsoS(r, w, h, 3.0), w, h, dw, dh);
      // Gain comes before the limit and the damping after it, so lightness shading stays within 16
      // * 0.7 = 11.2.
      for (float& v : r) v = float(std::clamp(v * gain[k], -lim[k], lim[k]) * post[k]);
      detail[k] = ResizeLinear(GaussIsoS(r, dw, dh, 5.0), dw, dh, w, h);
    }
  }

  // Small regions along big ones: the colours the big side shows at their boundary.
  struct TBoundary {
    int S, G, Count = 0;
    double Sum[3] = {0, 0, 0};
  };
  std::vector<TBoundary> bounds;
  std::unordered_map<int64_t, int> index;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int p = y * w + x;
      const int rp = root[size_t(labels[size_t(p)])];
      for (int q : {x + 1 < w ? p + 1 : -1, y + 1 < h ? p + w : -1}) {
        if (q < 0) continue;
        const int rq = root[size_t(labels[size_t(q)])];
        if (rp == rq || big[size_t(rp)] == big[size_t(rq)]) continue;
        const bool pBig = big[size_t(rp)] != 0;
        // Sorts the two sides into small region sr and big region gr, with g the pixel on the big
        // side.
        const int sr = pBig ? rq : rp, gr = pBig ? rp : rq, g = pBig ? p : q;
        if (white[size_t(sr)] || white[size_t(gr)]) continue;
        const auto [it, fresh] = index.try_emplace(int64_t(sr) * count + gr, int(bounds.size()));
        if (fresh) bounds.push_back({sr, gr});
        TBoundary& bd = bounds[size_t(it->second)];
        bd.Count += 1;
        // Flat colour plus shading is what the big region will show at this very pixel.
        for (int k = 0; k < 3; ++k) bd.Sum[k] += flat[size_t(gr)][size_t(k)] + detail[k][size_t(g)];
      }
    }
  std::vector<int> mainBound(size_t(count), -1);
  for (size_t k = 0; k < bounds.size(); ++k) {
    int& m = mainBound[size_t(bounds[k].S)];
    // The longest shared border wins; on a tie the one found first stays.
    if (m < 0 || bounds[k].Count > bounds[size_t(m)].Count) m = int(k);
  }
  std::vector<int> absorb(size_t(count), -1);
  for (int r = 0; r < count; ++r) {
    if (mainBound[size_t(r)] < 0) continue;
    const TBoundary& bd = bounds[size_t(mainBound[size_t(r)])];
    const double m[3] = {bd.Sum[0] / bd.Count, bd.Sum[1] / bd.Count, bd.Sum[2] / bd.Count};
    if (LabDistance(flat[size_t(r)].data(), m) < 14) absorb[size_t(r)] = bd.G;
  }

  TPlanes out;
  for (auto& p : out) p.resize(n);
  U_WC4Base::Each(n, [&](size_t i) {
    int r = root[size_t(labels[i])];
    // One step is enough, because small regions are the ones absorbed and their targets are big.
    if (absorb[size_t(r)] >= 0) r = absorb[size_t(r)];
    double v[3];
    // Paper regions take the exact paper colour, without shading.
    if (white[size_t(r)]) {
      for (int k = 0; k < 3; ++k) v[k] = kPaper[k];
    } else {
      const double L = flat[size_t(r)][0] + detail[0][i];
      const double a = flat[size_t(r)][1] + detail[1][i];
      const double b = flat[size_t(r)][2] + detail[2][i];
      // The plain conversion is tried first and the gamut variant used when a channel leaves 0..1.
      U_Illustration::LabToRgb(L, a, b, v[0], v[1], v[2]);
      if (std::min({v[0], v[1], v[2]}) < 0 || std::max({v[0], v[1], v[2]}) > 1)
        U_Illustration::LabToRgbGamut(L, a, b, v[0], v[1], v[2]);
    }
    for (int k = 0; k < 3; ++k) out[k][i] = float(v[k]);
  });
  return out;
}

}  // namespace U_ComicBook
