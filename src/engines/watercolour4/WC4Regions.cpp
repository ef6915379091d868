/*
 * Turns a label plane into finished regions and derives per-region data from it. OrganicEdges
 * smooths borders with two passes of VoteFilter, renumbers with CompactLabels and lets
 * DissolveBridges hand thin in-between regions to their thick neighbours. BarrierMask flags strong
 * colour edges, and Turns weighs such an edge plane when it groups regions and orders the groups.
 * RegionalOD fits a sloped plane to a density in each region, walking the pixel lists of
 * PixelsByRegion. Functions that take a region count index arrays by label, so labels must run
 * from 0 to that count - 1.
 */
#include "engines/watercolour4/WC4Regions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Stats.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;

// Gives each cell the label with the largest sum of weights in its window. A vote weighs by its
// distance and, with a guide, also by its colour distance to the centre cell; without a guide
// aSigmaC is not read. The result is a new plane, so the votes see old labels only.
TIntArray VoteFilter(const TIntArray& aLabels, int w, int h, double aSigmaS, const TPlanes* aGuide,
                     double aSigmaC) {
  std::vector<float> cw(1025);
  float cs = 0;
  if (aGuide) {
    // The table is indexed by squared colour distance times cs and reaches to 3 aSigmaC. For
    // aSigmaC 6 that is a square of 324, so cs is about 3.16 and a squared distance of 100 reads
    // entry 316. Larger ones are capped to entry 1024, which weighs 0.
    cs = static_cast<float>(1024 / ((3 * aSigmaC) * (3 * aSigmaC)));
    for (int i = 0; i < 1024; ++i)
      cw[i] = static_cast<float>(std::exp(-(i / double(cs)) / (2 * aSigmaC * aSigmaC)));
    cw[1024] = 0;
  }
  const int R = std::max(1, static_cast<int>(std::ceil(2.5 * aSigmaS)));
  const int D = 2 * R + 1;
  std::vector<float> wt(static_cast<size_t>(D) * D);
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx)
      wt[(dy + R) * D + dx + R] =
          static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2 * aSigmaS * aSigmaS)));
  // Row by row, whether a cell's label fills the window's columns of its row: a
  // window whose rows all do holds one label, which wins whatever the weights.
  TByteArray flat(aLabels.size());
  ParFor(h, [&](int y) {
    const int* r = aLabels.data() + static_cast<size_t>(y) * w;
    uint8_t* f = flat.data() + static_cast<size_t>(y) * w;
    // The row is walked run by run, with windows cut at the picture's sides. With w = 10, R = 2
    // and a run over columns 0 to 4, columns 0 to 2 are flat and 3 and 4 are not.
    int x0 = 0;
    while (x0 < w) {
      int x1 = x0;
      while (x1 + 1 < w && r[x1 + 1] == r[x0]) ++x1;
      for (int x = x0; x <= x1; ++x)
        f[x] = std::max(0, x - R) >= x0 && std::min(w - 1, x + R) <= x1;
      x0 = x1 + 1;
    }
  });
  TIntArray out(aLabels.size());
  ParFor(h, [&](int y) {
    // At most 12 labels compete in a window; votes for a thirteenth are dropped. The centre's own
    // label takes slot 0 with weight 0, and since a later slot must be strictly heavier to win, a
    // tie for the lead stays with the centre.
    int lab[12];
    float lw[12];
    std::vector<float> tw(D);
    const int y0 = std::max(0, y - R), y1 = std::min(h - 1, y + R);
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      bool one = true;
      for (int yy = y0; yy <= y1 && one; ++yy) {
        const size_t q = static_cast<size_t>(yy) * w + x;
        // The flag speaks for one row only, so the centre column must also agree from row to row.
        one = flat[q] != 0 && aLabels[q] == aLabels[p];
      }
      if (one) {
        out[p] = aLabels[p];
        continue;
      }
      int n = 1, last = 0;
      lab[0] = aLabels[p];
      lw[0] = 0;
      const int xa = std::max(-R, -x), xb = std::min(R, w - 1 - x);
      for (int dy = -R; dy <= R; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        const size_t q0 = static_cast<size_t>(yy) * w + x;
        const float* wr = wt.data() + static_cast<size_t>(dy + R) * D + R;
        // The row's weights first, in a loop of their own, then its votes in order.
        if (aGuide) {
          const float *g0 = (*aGuide)[0].data() + q0, *g1 = (*aGuide)[1].data() + q0,
                      *g2 = (*aGuide)[2].data() + q0;
          const double p0 = (*aGuide)[0][p], p1 = (*aGuide)[1][p], p2 = (*aGuide)[2][p];
          for (int dx = xa; dx <= xb; ++dx) {
            const double e0 = double(g0[dx]) - p0, e1 = double(g1[dx]) - p1,
                         e2 = double(g2[dx]) - p2;
            double d2 = 0;
            d2 += e0 * e0;
            d2 += e1 * e1;
            d2 += e2 * e2;
            // d2 * cs is at least 0, so the int's truncation is the index's.
            tw[dx + R] = wr[dx] * cw[static_cast<int>(std::min(d2 * cs, 1024.0))];
          }
        } else {
          for (int dx = xa; dx <= xb; ++dx) tw[dx + R] = wr[dx];
        }
        const int* lr = aLabels.data() + q0;
        for (int dx = xa; dx <= xb; ++dx) {
          const int l = lr[dx];
          int at = -1;
          if (lab[last] == l) {
            at = last;
          } else {
            for (int k = 0; k < n; ++k)
              if (lab[k] == l) {
                at = k;
                break;
              }
          }
          if (at < 0) {
            if (n >= 12) continue;
            at = n++;
            lab[at] = l;
            lw[at] = 0;
          }
          last = at;
          lw[at] += tw[dx + R];
        }
      }
      int best = 0;
      for (int k = 1; k < n; ++k)
        if (lw[k] > lw[best]) best = k;
      out[p] = lab[best];
    }
  });
  return out;
}

// Closes the gaps in the numbering: {7, 2, 7, 5} becomes {2, 0, 2, 1} with aCount 3. Labels index
// the map directly, so they must not be negative; an empty plane gives aCount 0.
TIntArray CompactLabels(const TIntArray& aLabels, int& aCount) {
  // The labels are numbered in ascending order of their values.
  int hi = 0;
  for (int l : aLabels) hi = std::max(hi, l);
  std::vector<int> map(static_cast<size_t>(hi) + 1, -1);
  for (int l : aLabels) map[l] = 0;
  aCount = 0;
  for (int& m : map)
    if (m == 0) m = aCount++;
  TIntArray out(aLabels.size());
  Each(out.size(), [&](size_t i) { out[i] = map[aLabels[i]]; });
  return out;
}

// The rows' records in one list sorted by key, the rows' storage freed.
template <class T>
std::vector<T> JoinedByKey(std::vector<std::vector<T>>& aRows) {
  std::vector<T> all;
  size_t total = 0;
  for (const auto& r : aRows) total += r.size();
  all.reserve(total);
  for (auto& r : aRows) {
    all.insert(all.end(), r.begin(), r.end());
    std::vector<T>().swap(r);
  }
  // The sort is not stable, so records of one key may come in any order; the callers only add them
  // up.
  std::sort(all.begin(), all.end(), [](const T& a, const T& b) { return a.Key < b.Key; });
  return all;
}

// Removes thin regions whose colour lies between those of two thick neighbours. Thickness is the
// largest EDT value in the region, taken from a mask that is 0 along label borders; the picture's
// own rim is no border. aCount is the label count on entry and the possibly smaller one on return.
TIntArray DissolveBridges(const TIntArray& aLabels, int& aCount, const TPlanes& aFeat, int w, int h,
                          double aLimit) {
  const size_t N = aLabels.size();
  const int n = aCount;
  TByteArray inside = NewPlane<uint8_t>(N, 1);
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const int l = aLabels[i];
      if ((x > 0 && aLabels[i - 1] != l) || (x < w - 1 && aLabels[i + 1] != l) ||
          (y > 0 && aLabels[i - w] != l) || (y < h - 1 && aLabels[i + w] != l))
        inside[i] = 0;
    }
  });
  const TDoubleArray d = EDT(inside, w, h);
  std::vector<double> thick = NewPlane<double>(n, 0), cnt = NewPlane<double>(n, 0);
  std::vector<std::array<double, 3>> mean(n, {0, 0, 0});
  {
    // Regions on the team, each region's pixels in pixel order.
    const TRegionPixels px = PixelsByRegion(aLabels, n);
    ParChunks(n, [&](int r0, int r1) {
      for (int r = r0; r <= r1; ++r) {
        cnt[r] = static_cast<double>(px.Start[r + 1] - px.Start[r]);
        for (size_t k = px.Start[r]; k < px.Start[r + 1]; ++k) {
          const size_t i = static_cast<size_t>(px.Pix[k]);
          thick[r] = std::max(thick[r], d[i]);
          for (int c = 0; c < 3; ++c) mean[r][c] += aFeat[c][i];
        }
      }
    });
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < 3; ++c) mean[r][c] /= std::max(1.0, cnt[r]);
  // Every contact of a thin region as a key with its count, rows on the team (a run of
  // one key along a row counted at once), sorted and summed.
  struct TKey {
    int64_t Key;
    int Cnt;
  };
  std::vector<std::vector<TKey>> rows(static_cast<size_t>(h));
  ParFor(h, [&](int y) {
    std::vector<TKey>& out = rows[y];
    auto one = [&](int a, int b) {
      // The pair packs into one integer: with n = 1000, regions 3 and 17 give 3017, and division
      // and remainder by n bring them back. It takes 64 bits because n * n can exceed an int.
      const int64_t key = int64_t(a) * n + b;
      if (!out.empty() && out.back().Key == key)
        ++out.back().Cnt;
      else
        out.push_back({key, 1});
    };
    auto pair = [&](int a, int b) {
      if (thick[a] <= aLimit) one(a, b);
      if (thick[b] <= aLimit) one(b, a);
    };
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (x < w - 1 && aLabels[i] != aLabels[i + 1]) pair(aLabels[i], aLabels[i + 1]);
      if (y < h - 1 && aLabels[i] != aLabels[i + w]) pair(aLabels[i], aLabels[i + w]);
    }
  });
  const std::vector<TKey> keys = JoinedByKey(rows);
  std::vector<int> n1 = NewPlane<int>(n, -1), n2 = NewPlane<int>(n, -1), c1 = NewPlane<int>(n, 0),
                   c2 = NewPlane<int>(n, 0);
  for (size_t s = 0; s < keys.size();) {
    const int64_t key = keys[s].Key;
    size_t e = s;
    int c = 0;
    while (e < keys.size() && keys[e].Key == key) c += keys[e++].Cnt;
    s = e;
    const int a = static_cast<int>(key / n), b = static_cast<int>(key % n);
    // Only thick neighbours can be the ends of a bridge. n1 and n2 become the two with the most
    // contact; on equal counts the lower label stays first, as the keys ascend.
    if (!(thick[b] > aLimit)) continue;
    if (c > c1[a]) {
      n2[a] = n1[a], c2[a] = c1[a];
      n1[a] = b, c1[a] = c;
    } else if (c > c2[a]) {
      n2[a] = b, c2[a] = c;
    }
  }
  auto dist = [&](int a, int b) {
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (mean[a][c] - mean[b][c]) * (mean[a][c] - mean[b][c]);
    return std::sqrt(s);
  };
  std::vector<bool> bridge(n, false);
  bool any = false;
  // The way through the region's mean may be at most 1.3 times the direct distance of its
  // neighbours. With neighbours 10 apart, distances of 6 and 6 make a bridge (12 against 13),
  // while 7 and 7 do not.
  for (int r = 0; r < n; ++r)
    if (thick[r] <= aLimit && n1[r] >= 0 && n2[r] >= 0 &&
        1.3 * dist(n1[r], n2[r]) >= dist(n1[r], r) + dist(r, n2[r]))
      bridge[r] = any = true;
  if (!any) return aLabels;
  TIntArray out = PlaneCopyOf(aLabels);
  Each(N, [&](size_t i) {
    const int r = aLabels[i];
    if (!bridge[r]) return;
    double d1 = 0, d2 = 0;
    for (int c = 0; c < 3; ++c) {
      d1 += (aFeat[c][i] - mean[n1[r]][c]) * (aFeat[c][i] - mean[n1[r]][c]);
      d2 += (aFeat[c][i] - mean[n2[r]][c]) * (aFeat[c][i] - mean[n2[r]][c]);
    }
    out[i] = d2 < d1 ? n2[r] : n1[r];
  });
  return CompactLabels(out, aCount);
}

// A small region can lose all its cells in the votes, so the labels are compacted before
// DissolveBridges, which sizes its arrays by aCount and indexes them by label. The spatial sigma
// is 2.1 at scale 1 and never below 1.8.
TIntArray OrganicEdges(const TIntArray& aLabels, int w, int h, double aScale, int /*aSeed*/,
                       const TPlanes& aFeat, int& aCount) {
  const double ss = std::max(1.8, 2.1 * aScale);
  TIntArray l = VoteFilter(aLabels, w, h, ss, &aFeat, 6);
  l = VoteFilter(l, w, h, ss, &aFeat, 6);
  l = CompactLabels(l, aCount);
  return DissolveBridges(l, aCount, aFeat, w, h, 2.5);
}

// Takes a central difference along one axis, then 1-2-1 weights across it. A ramp rising by 1 per
// pixel gives 2 * 4 = 8 away from the rim, where clamped coordinates repeat the outermost cells.
TSingleArray SobelS(const TSingleArray& p, int w, int h, bool aAlongX) {
  const size_t n = p.size();
  TSingleArray t = NewPlane<float>(n), out = NewPlane<float>(n);
  auto at = [&](const TSingleArray& a, int x, int y) {
    return a[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
  };
  Each(n, [&](size_t i) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    t[i] = aAlongX ? at(p, x + 1, y) - at(p, x - 1, y) : at(p, x, y + 1) - at(p, x, y - 1);
  });
  Each(n, [&](size_t i) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    out[i] = aAlongX ? 2 * t[i] + at(t, x, y - 1) + at(t, x, y + 1)
                     : 2 * t[i] + at(t, x - 1, y) + at(t, x + 1, y);
  });
  return out;
}

TByteArray BarrierMask(const TPlanes& aLab, const TSingleArray& aFocus, int w, int h,
                       double aScale) {
  std::vector<TSingleArray> bl(3);
  for (int c = 0; c < 3; ++c) bl[c] = GaussIsoS(aLab[c], w, h, 2 * aScale);
  const std::vector<TSingleArray> f = Bilateral(bl, w, h, 12, 3 * aScale);
  const size_t n = static_cast<size_t>(w) * h;
  TSingleArray m2 = NewPlane<float>(n, 0.0f);
  for (int c = 0; c < 3; ++c) {
    const TSingleArray sy = SobelS(f[c], w, h, false), sx = SobelS(f[c], w, h, true);
    Each(n, [&](size_t i) { m2[i] += sy[i] * sy[i] + sx[i] * sx[i]; });
  }
  TByteArray out = NewPlane<uint8_t>(n);
  const float s = static_cast<float>(aScale);
  Each(n, [&](size_t i) {
    const float m = std::sqrt(m2[i]);
    // Dividing by 8 undoes the Sobel gain, and dividing by s lets the limit grow with the scale.
    // The limit falls from 4 at focus 0 through 3.25 at 0.3 to 2.5 from 0.6 on, so places in focus
    // flag weaker edges.
    out[i] = (m / 8) / s > 4 - 1.5f * std::clamp(aFocus[i] / 0.6f, 0.0f, 1.0f) ? 1 : 0;
  });
  return out;
}

// A counting sort on the team: the bands count their pixels per region, the counts become write
// positions, and the bands then fill disjoint slots, so no lock is needed. Both passes must cut
// the plane alike.
TRegionPixels PixelsByRegion(const TIntArray& aLabels, int n) {
  const size_t N = aLabels.size();
  TRegionPixels px;
  px.Start.assign(static_cast<size_t>(n) + 1, 0);
  // Each band's count of every region, then where its pixels of the region go.
  const size_t un = static_cast<size_t>(std::max(n, 1));
  // One band per 65536 pixels, but at most 2^21 counters in all and 64 bands. A million pixels in
  // 200 regions take 15 bands; with 500000 regions the counters allow only 4.
  const int bands = static_cast<int>(
      std::clamp<size_t>(std::min<size_t>(N / 65536, (size_t(1) << 21) / un), 1, 64));
  const size_t bs = (N + bands - 1) / bands;
  std::vector<size_t> at(static_cast<size_t>(bands) * un, 0);
  ParFor(bands, [&](int b) {
    size_t* c = at.data() + static_cast<size_t>(b) * un;
    for (size_t i = b * bs, e = std::min(N, (b + 1) * bs); i < e; ++i) ++c[aLabels[i]];
  });
  size_t sum = 0;
  for (int r = 0; r < n; ++r) {
    px.Start[r] = sum;
    // Taking the bands in order keeps a region's pixels ascending. If region 0 has 3 pixels in
    // band 0 and 2 in band 1, these write from 0 and from 3, and region 1 starts at 5.
    for (int b = 0; b < bands; ++b) {
      size_t& c = at[static_cast<size_t>(b) * un + r];
      const size_t k = c;
      c = sum;
      sum += k;
    }
  }
  px.Start[n] = sum;
  AssignPlane(px.Pix, N);
  ParFor(bands, [&](int b) {
    size_t* c = at.data() + static_cast<size_t>(b) * un;
    for (size_t i = b * bs, e = std::min(N, (b + 1) * bs); i < e; ++i)
      px.Pix[c[aLabels[i]]++] = static_cast<int32_t>(i);
  });
  return px;
}

// Replaces the density in each region by a weighted least-squares plane. aGain scales the slopes
// only, so 0 leaves the flat mean. aPixels, if given, must come from the same labels and n.
TDoubleArray RegionalOD(const TSingleArray& aOD, const TIntArray& aLabels, int n, int w, int h,
                        const TDoubleArray& aWeight, double aGain, const TRegionPixels* aPixels) {
  TRegionPixels own;
  if (!aPixels) own = PixelsByRegion(aLabels, n);
  const TRegionPixels& px = aPixels ? *aPixels : own;
  std::vector<double> sw = NewPlane<double>(n, 0), mx = NewPlane<double>(n, 0),
                      my = NewPlane<double>(n, 0), mo = NewPlane<double>(n, 0);
  // Regions on the team, each region's pixels in pixel order.
  ParChunks(n, [&](int r0, int r1) {
    for (int r = r0; r <= r1; ++r)
      for (size_t k = px.Start[r]; k < px.Start[r + 1]; ++k) {
        const int i = px.Pix[k], x = i % w, y = i / w;
        const double wt = aWeight[i];
        sw[r] += wt, mx[r] += wt * x, my[r] += wt * y, mo[r] += wt * aOD[i];
      }
  });
  for (int r = 0; r < n; ++r) {
    sw[r] += 0.000000001;
    mx[r] /= sw[r], my[r] /= sw[r], mo[r] /= sw[r];
  }
  std::vector<std::array<double, 6>> S(n, {0, 0, 0, 0, 0, 0});
  ParChunks(n, [&](int r0, int r1) {
    for (int r = r0; r <= r1; ++r)
      for (size_t k = px.Start[r]; k < px.Start[r + 1]; ++k) {
        const int i = px.Pix[k], x = i % w, y = i / w;
        const double wt = aWeight[i], dx = x - mx[r], dy = y - my[r], d = aOD[i] - mo[r];
        S[r][0] += wt * dx * dx, S[r][1] += wt * dx * dy, S[r][2] += wt * dy * dy;
        S[r][3] += wt * dx * d, S[r][4] += wt * dy * d, S[r][5] += wt * d * d;
      }
  });
  std::vector<double> sx = NewPlane<double>(n), sy = NewPlane<double>(n), sd = NewPlane<double>(n);
  for (int r = 0; r < n; ++r) {
    // The added f damps the slopes and, with non-negative weights, keeps g at 1 or more even for a
    // region of one pixel or one line.
    const double f = 0.001 * (S[r][0] + S[r][2]) + 1;
    const double g = (S[r][0] + f) * (S[r][2] + f) - S[r][1] * S[r][1];
    sx[r] = ((S[r][2] + f) * S[r][3] - S[r][1] * S[r][4]) / g * aGain;
    sy[r] = ((S[r][0] + f) * S[r][4] - S[r][1] * S[r][3]) / g * aGain;
    sd[r] = std::sqrt(std::max(S[r][5] / sw[r], 0.0));
  }
  TDoubleArray out(static_cast<size_t>(w) * h);
  Each(out.size(), [&](size_t i) {
    const int r = aLabels[i];
    const double x = double(i % w), y = double(i / w);
    const double v = mo[r] + sx[r] * (x - mx[r]) + sy[r] * (y - my[r]);
    // A fitted slope can run far off at the ends of a long region, so the value is held within two
    // weighted standard deviations of the mean.
    out[i] = std::min(std::max(v, mo[r] - 2 * sd[r]), mo[r] + 2 * sd[r]);
  });
  return out;
}

// Joins similar neighbouring regions into groups and gives each eligible group the lowest turn no
// conflicting group has taken, as in greedy graph colouring. A group is eligible if one of its
// members is; the others end with turn 0.
std::vector<int> Turns(const TIntArray& aLabels, int aCount, int w, int h, const TByteArray& aEdge,
                       const std::vector<std::array<double, 3>>& aMean,
                       const std::vector<int>& aCnt, std::vector<bool>& aEligible,
                       const std::vector<double>& aWeight) {
  const int n = aCount;
  // A pair's pixel edges and flagged edges are counted: a run of edges of one pair along
  // a row is one record, each row's on the team, and the records of a pair are summed.
  struct TRec {
    int64_t Key;
    int Cnt, Bar;
  };
  std::vector<std::vector<TRec>> rows(static_cast<size_t>(std::max(0, 2 * h - 1)));
  ParFor(static_cast<int>(rows.size()), [&](int k) {
    std::vector<TRec>& out = rows[k];
    auto add = [&](size_t p, size_t q) {
      const int a = aLabels[p], b = aLabels[q];
      if (a == b) return;
      const int64_t key = int64_t(std::min(a, b)) * n + std::max(a, b);
      const int bar = aEdge[p] != 0 || aEdge[q] != 0;
      if (!out.empty() && out.back().Key == key)
        ++out.back().Cnt, out.back().Bar += bar;
      else
        out.push_back({key, 1, bar});
    };
    const size_t row = static_cast<size_t>(k < h ? k : k - h) * w;
    if (k < h)
      for (int x = 0; x + 1 < w; ++x) add(row + x, row + x + 1);
    else
      for (int x = 0; x < w; ++x) add(row + x, row + w + x);
  });
  const std::vector<TRec> recs = JoinedByKey(rows);
  std::vector<std::vector<int>> conf(n);
  struct TPair {
    int A, B;
    double D;
    int Order;
  };
  std::vector<TPair> join;
  for (size_t s = 0; s < recs.size();) {
    size_t e = s;
    int flagged = 0;
    int64_t edges = 0;
    while (e < recs.size() && recs[e].Key == recs[s].Key)
      flagged += recs[e].Bar, edges += recs[e++].Cnt;
    const int a = static_cast<int>(recs[s].Key / n), b = static_cast<int>(recs[s].Key % n);
    const double f = double(flagged) / double(edges);
    double d2 = 0;
    for (int c = 0; c < 3; ++c) d2 += (aMean[a][c] - aMean[b][c]) * (aMean[a][c] - aMean[b][c]);
    const double d = std::sqrt(d2);
    // A flagged border separates two regions once their colour distance exceeds this. The lower
    // weight of the pair raises it from 6 towards 20: 0.5 gives 13. Beyond a distance of 40 they
    // conflict with no flagged edge at all.
    const double soft = aWeight.empty() ? 6.0 : 6 + (20 - 6) * std::min(aWeight[a], aWeight[b]);
    if ((f > 0.35 && d > soft) || d > 40) {
      conf[a].push_back(b);
      conf[b].push_back(a);
    } else {
      join.push_back({a, b, d, static_cast<int>(join.size())});
    }
    s = e;
  }
  std::sort(join.begin(), join.end(), [](const TPair& x, const TPair& y) {
    return x.D != y.D ? x.D < y.D : x.Order < y.Order;
  });
  std::vector<int> par = NewPlane<int>(n);
  std::iota(par.begin(), par.end(), 0);
  std::vector<std::vector<int>> mem(n);
  std::vector<int64_t> gcnt(n);
  for (int r = 0; r < n; ++r) mem[r] = {r}, gcnt[r] = aCnt[r];
  auto root = [&](int x) {
    while (par[x] != x) {
      par[x] = par[par[x]];
      x = par[x];
    }
    return x;
  };
  for (const TPair& p : join) {
    int ra = root(p.A), rb = root(p.B);
    if (ra == rb) continue;
    // The smaller group goes into the larger and only its members' conflicts are searched. A
    // conflict is listed on both sides, so this finds it whichever group it came from.
    if (mem[rb].size() > mem[ra].size()) std::swap(ra, rb);
    bool clash = false;
    for (int m : mem[rb]) {
      for (int c : conf[m])
        if (root(c) == ra) {
          clash = true;
          break;
        }
      if (clash) break;
    }
    if (clash) continue;
    par[rb] = ra;
    mem[ra].insert(mem[ra].end(), mem[rb].begin(), mem[rb].end());
    mem[rb].clear();
    gcnt[ra] += gcnt[rb];
  }
  std::vector<bool> rootElig(n, false);
  for (int r = 0; r < n; ++r)
    if (aEligible[r]) rootElig[root(r)] = true;
  for (int r = 0; r < n; ++r) aEligible[r] = rootElig[root(r)];
  std::vector<int> order = NewPlane<int>(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int64_t ga = gcnt[root(a)], gb = gcnt[root(b)];
    return ga != gb ? ga > gb : a < b;
  });
  std::vector<int> turn = NewPlane<int>(n, -1);
  // Larger groups choose first. A group has at most `entries` conflicting neighbours with a turn,
  // so a free one exists inside `used` and the search ends.
  for (int r : order) {
    if (root(r) != r || !aEligible[r]) continue;
    size_t entries = 0;
    for (int m : mem[r]) entries += conf[m].size();
    std::vector<bool> used(entries + 2, false);
    for (int m : mem[r])
      for (int c : conf[m]) {
        const int t = turn[root(c)];
        if (t >= 0 && t < static_cast<int>(used.size())) used[t] = true;
      }
    int t = 0;
    while (used[t]) ++t;
    turn[r] = t;
  }
  std::vector<int> out = NewPlane<int>(n);
  for (int r = 0; r < n; ++r) out[r] = std::max(0, turn[root(r)]);
  return out;
}

}  // namespace U_Watercolor4
