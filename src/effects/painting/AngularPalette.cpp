/*
 * Reduces smoothed Lab planes to a small palette and then clears away pieces too small or thin to
 * paint. PaletteLabels clusters a sample of the pixels and assigns the nearest centre to the full
 * picture. Its result has to be split into connected pieces numbered from 1 before MergePieces can
 * take it. Both measure colour with lightness differences weighted by 1.5 after squaring.
 */
#include "effects/painting/AngularPalette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bl {

namespace {

// Scaling L once lets Dist2 use a plain squared distance. Stored palette centres carry the same
// scaling, so L must be multiplied before it is compared with them.
constexpr float kLightWeight = 1.224744871391589f;  // sqrt(1.5)

struct TPoint3 {
  float L, A, B;
};

inline double Dist2(const TPoint3& p, const double* c) {
  const double dl = p.L - c[0], da = p.A - c[1], db = p.B - c[2];
  return dl * dl + da * da + db * db;
}

// Nearest centre; a later centre must be strictly nearer.
inline int Nearest(const TPoint3& p, const std::vector<double>& cen, int k, double& best) {
  int bi = 0;
  best = Dist2(p, &cen[0]);
  for (int c = 1; c < k; ++c) {
    const double d = Dist2(p, &cen[3 * c]);
    if (d < best) {
      best = d;
      bi = c;
    }
  }
  return bi;
}

}  // namespace

void PaletteLabels(const TBL5Grid& g, const std::vector<float>& l, const std::vector<float>& a,
                   const std::vector<float>& b, int k, TSplitMix64& rng, std::vector<int>& pal,
                   TBL5Stats* stats) {
  // Rounded up: 15 pixels give 3 samples, at 0, 7 and 14. The last sample stays inside the
  // picture.
  const int s = (g.N + 6) / 7;
  std::vector<TPoint3> smp(s);
  for (int i = 0; i < s; ++i) {
    const size_t p = static_cast<size_t>(7) * i;
    smp[i] = {l[p] * kLightWeight, a[p], b[p]};
  }
  std::vector<double> best;
  // A kept palette replaces the requested k and draws nothing from rng, so later users of the
  // generator see a different sequence than after a fresh clustering. Have is just read here; the
  // caller sets it.
  if (stats && stats->Have && stats->PalCen.size() > 2) {
    best = stats->PalCen;
    k = static_cast<int>(best.size() / 3);
  } else {
    k = std::max(1, std::min(k, s));
    double bestTotal = std::numeric_limits<double>::infinity();
    std::vector<double> d2(s), cen(3 * static_cast<size_t>(k));
    std::vector<int> idx(s);
    std::vector<double> dist(s);
    for (int restart = 0; restart < 2; ++restart) {
      auto setCentre = [&](int c, int j) {
        cen[3 * c] = smp[j].L;
        cen[3 * c + 1] = smp[j].A;
        cen[3 * c + 2] = smp[j].B;
      };
      // The minimum keeps the index valid should the product round up to s.
      setCentre(0, std::min(s - 1, static_cast<int>(SplitMixUniform(rng) * s)));
      for (int j = 0; j < s; ++j) d2[j] = Dist2(smp[j], &cen[0]);
      for (int c = 1; c < k; ++c) {
        double sum = 0;
        for (int j = 0; j < s; ++j) sum += d2[j];
        // Picks a sample with a chance proportional to its squared distance from the nearest
        // centre so far. For distances 0, 1, 3 and a draw of 0.5, f starts at 2 and goes 2, 1, -2,
        // so sample 2 is taken. The last sample is the fallback for rounding; if the distances are
        // all 0, sample 0 is taken again.
        double f = SplitMixUniform(rng) * sum;
        int pick = s - 1;
        for (int j = 0; j < s; ++j) {
          f -= d2[j];
          if (f <= 0) {
            pick = j;
            break;
          }
        }
        setCentre(c, pick);
        g.Spans(
            s,
            [&](int j0, int j1) {
              for (int j = j0; j < j1; ++j) d2[j] = std::min(d2[j], Dist2(smp[j], &cen[3 * c]));
            },
            4096);
      }
      double total = 0;
      std::vector<double> sums(3 * static_cast<size_t>(k));
      std::vector<int> counts(k);
      for (int it = 0; it < 12; ++it) {
        g.Spans(
            s,
            [&](int j0, int j1) {
              for (int j = j0; j < j1; ++j) idx[j] = Nearest(smp[j], cen, k, dist[j]);
            },
            4096);
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        total = 0;
        // Summed on one thread in sample order, because floating-point sums depend on the order;
        // the thread count then can't change the centres.
        for (int j = 0; j < s; ++j) {
          const int c = idx[j];
          sums[3 * c] += smp[j].L;
          sums[3 * c + 1] += smp[j].A;
          sums[3 * c + 2] += smp[j].B;
          ++counts[c];
          total += dist[j];
        }
        double shift = 0;
        for (int c = 0; c < k; ++c) {
          // A centre without samples stays where it is, which also avoids a division by zero.
          if (counts[c] <= 0) continue;
          double m2 = 0;
          for (int e = 0; e < 3; ++e) {
            const double nv = sums[3 * c + e] / counts[c];
            m2 += (nv - cen[3 * c + e]) * (nv - cen[3 * c + e]);
            cen[3 * c + e] = nv;
          }
          shift = std::max(shift, m2);
        }
        // shift is a squared distance, so the rounds end once no centre moved more than 0.2.
        if (shift <= 0.04) break;
      }
      if (total < bestTotal) {
        bestTotal = total;
        best = cen;
      }
    }
    if (stats) stats->PalCen = best;
  }
  pal.assign(static_cast<size_t>(g.N), 0);
  g.Spans(
      g.N,
      [&](int p0, int p1) {
        double d;
        for (int p = p0; p < p1; ++p)
          pal[p] = Nearest({l[p] * kLightWeight, a[p], b[p]}, best, k, d);
      },
      4096);
}

int MergePieces(const TBL5Grid& g, const std::vector<float>& l, const std::vector<float>& a,
                const std::vector<float>& b, std::vector<int>& labels, int count, int minArea,
                double areaContrast, double lightStep, double thinContrast) {
  const int w = g.W, h = g.H, n = g.N;
  // Each pass measures the pieces anew, since a merge changes areas, means and neighbours. It ends
  // early when nothing is left to merge; after eight passes small pieces may remain.
  for (int pass = 0; pass < 8; ++pass) {
    // Labels start at 1, so slot 0 stays empty and has area 0.
    const int m = count + 1;
    std::vector<double> area(m, 0.0), ml(m, 0.0), ma(m, 0.0), mb(m, 0.0);
    std::vector<int> per(m, 0);
    for (int p = 0; p < n; ++p) {
      const int k = labels[p];
      area[k] += 1;
      ml[k] += l[p];
      ma[k] += a[p];
      mb[k] += b[p];
    }
    for (int k = 0; k < m; ++k)
      if (area[k] > 0) {
        ml[k] /= area[k];
        ma[k] /= area[k];
        mb[k] /= area[k];
      }
    // Counts the pixel sides shared with other pieces, on both pieces at once. Sides on the
    // picture rim don't count.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int p = y * w + x, k = labels[p];
        if (x < w - 1 && labels[p + 1] != k) {
          ++per[k];
          ++per[labels[p + 1]];
        }
        if (y < h - 1 && labels[p + w] != k) {
          ++per[k];
          ++per[labels[p + w]];
        }
      }
    std::vector<char> thin(m), cand(m);
    bool any = false;
    for (int k = 0; k < m; ++k) {
      // Twice the area over the border length approximates half the width of a compact piece. A 4
      // x 4 square inside the picture gives 32 / 16 = 2 and is thin, a 5 x 5 square gives 2.5 and
      // is not. The maximum guards a piece that fills the picture and has no border.
      thin[k] = 2.0 * area[k] / std::max(per[k], 1) < 2.5;
      cand[k] = k > 0 && area[k] > 0 && (area[k] < minArea || thin[k]);
      any = any || cand[k];
    }
    if (!any) break;

    std::vector<int> nearest(m, -1);
    std::vector<double> bestD(m, std::numeric_limits<double>::infinity());
    std::vector<double> hiL(m, -1e9), loL(m, 1e9);
    auto look = [&](int p, int q) {
      if (!cand[p]) return;
      const double dl = ml[p] - ml[q], da = ma[p] - ma[q], db = mb[p] - mb[q];
      const double d = std::sqrt(1.5 * dl * dl + da * da + db * db);
      // On equal distance the lower label wins, so the scan order doesn't matter.
      if (d < bestD[p] || (d == bestD[p] && q < nearest[p])) {
        bestD[p] = d;
        nearest[p] = q;
      }
      hiL[p] = std::max(hiL[p], ml[q]);
      loL[p] = std::min(loL[p], ml[q]);
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int p = y * w + x, k = labels[p];
        if (x < w - 1 && labels[p + 1] != k) {
          look(k, labels[p + 1]);
          look(labels[p + 1], k);
        }
        if (y < h - 1 && labels[p + w] != k) {
          look(k, labels[p + w]);
          look(labels[p + w], k);
        }
      }
    std::vector<int> list;
    for (int k = 1; k < m; ++k) {
      if (!cand[k] || nearest[k] < 0) continue;
      const double d = bestD[k];
      // A small piece survives if its contrast makes up for its size: with a limit of 6000, 10
      // pixels at distance 30 score 9000 and stay, at distance 20 they score 4000 and merge. A
      // thin one has to be lighter or darker than its neighbours by more than lightStep, such as a
      // highlight line.
      const bool held = (!thin[k] && area[k] * d * d > areaContrast && area[k] >= 4) ||
                        (thin[k] && (ml[k] > hiL[k] + lightStep || ml[k] < loL[k] - lightStep) &&
                         d > thinContrast * 0.6 && area[k] >= 6);
      if (!held) list.push_back(k);
    }
    if (list.empty()) break;
    // Smallest first; the stable sort keeps label order among equal areas.
    std::stable_sort(list.begin(), list.end(), [&](int i, int j) { return area[i] < area[j]; });
    std::vector<int> parent(m);
    for (int k = 0; k < m; ++k) parent[k] = k;
    auto find = [&](int x) {
      while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
      }
      return x;
    };
    for (int k : list) {
      // The chosen neighbour may have been merged already in this pass, so both are followed to
      // their roots. Equal roots occur when two pieces choose each other, and linking them would
      // be pointless.
      const int r1 = find(k), r2 = find(nearest[k]);
      if (r1 != r2) parent[r1] = r2;
    }
    std::vector<int> number(m, 0);
    int next = 0;
    // Roots are numbered without gaps from 1, as the next pass expects.
    for (int k = 0; k < m; ++k)
      if (find(k) == k && area[k] > 0) number[k] = ++next;
    for (int p = 0; p < n; ++p) labels[p] = number[find(labels[p])];
    count = next;
  }
  // Runs after any exit from the loop and moves the labels from 1..count to 0..count-1.
  for (int& v : labels) --v;
  return count;
}

}  // namespace bl
