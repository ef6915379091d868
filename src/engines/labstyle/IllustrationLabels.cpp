/*
 * Works on label maps, where each pixel holds the number of its area: splits them into connected
 * pieces, smooths their borders by vote, merges pieces that are too small and divides areas into
 * lightness bands. A separate search picks out small isolated dark or light spots. Merging starts
 * from connected pieces and hands back consecutive numbers from 0, which suits the steps that
 * index arrays by label. Parallel loops write only to their own rows or their own area's pixels,
 * so they need no locks.
 */
#include "engines/labstyle/IllustrationLabels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Morphology.h"
#include "platform/Rounding.h"

using U_WC4Base::GaussIsoS;
using U_WC4Base::ParFor;
using U_WC4Base::TDoubleArray;

namespace U_Illustration {

namespace {

// 1 where the whole (2r+1)^2 window around a pixel holds its own label.
std::vector<char> UniformWindows(const TIntArray& labels, int w, int h, int r) {
  // If the minimum and the maximum of the window both equal the pixel's label, no other label
  // occurs in it. Doubles hold every int label exactly.
  const TDoubleArray d(labels.begin(), labels.end());
  const TDoubleArray lo = U_WC4Base::MinMaxD(d, w, h, r, r, r, r, false);
  const TDoubleArray hi = U_WC4Base::MinMaxD(d, w, h, r, r, r, r, true);
  std::vector<char> u(labels.size());
  for (size_t i = 0; i < u.size(); ++i) u[i] = lo[i] == d[i] && hi[i] == d[i];
  return u;
}

}  // namespace

TIntArray ConnectedLabels(const TIntArray& labels, int w, int h, int& count) {
  const int n = w * h;
  TIntArray parent(static_cast<size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int p = y * w + x;
      // Only the right and lower neighbours are compared; the left and upper pairs were handled
      // from the other side. Diagonal contact does not connect, so areas touching at a corner stay
      // separate.
      for (int q : {x + 1 < w ? p + 1 : -1, y + 1 < h ? p + w : -1}) {
        if (q < 0 || labels[size_t(q)] != labels[size_t(p)]) continue;
        const int a = FindRoot(parent, p), b = FindRoot(parent, q);
        if (a != b) parent[size_t(b)] = a;
      }
    }
  return NumberRoots(parent, n, count);
}

TIntArray VoteFilter(const TIntArray& labels, int w, int h, double sigma0, double sigma1,
                     const TSingleArray* busy) {
  int rd[2] = {0, 0};
  std::vector<float> wt[2];
  const double sig[2] = {sigma0, sigma1};
  for (int i = 0; i < 2; ++i) {
    // A sigma of 0 or less leaves radius 0. The window is then the pixel itself, counts as
    // uniform, and the label passes through unchanged without a kernel.
    if (sig[i] <= 0) continue;
    // The kernel is cut at 2.5 sigma: sigma 2 gives radius 5 and an 11 x 11 window.
    const int r = std::max(1, int(plat::Ceil(2.5 * sig[i])));
    rd[i] = r;
    wt[i].resize(size_t(2 * r + 1) * size_t(2 * r + 1));
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        wt[i][size_t((dy + r) * (2 * r + 1) + dx + r)] =
            float(std::exp(-(dx * dx + dy * dy) / (2 * sig[i] * sig[i])));
  }
  const bool two = busy && rd[1] > 0;
  std::vector<char> uniform[2];
  uniform[0] = UniformWindows(labels, w, h, rd[0]);
  if (two) uniform[1] = UniformWindows(labels, w, h, rd[1]);

  // Runs of equal labels along the rows, and prefix sums of the kernel rows: a
  // window row adds whole runs at a time, in the order a pixel scan meets them.
  TIntArray runEnd(labels.size());
  ParFor(h, [&](int y) {
    const int* row = labels.data() + size_t(y) * w;
    int* end = runEnd.data() + size_t(y) * w;
    // Filled from the right, so each pixel takes over the run end its right neighbour already
    // knows.
    end[w - 1] = w - 1;
    for (int x = w - 2; x >= 0; --x) end[x] = row[x] == row[x + 1] ? end[x + 1] : x;
  });
  std::vector<double> pre[2];
  for (int i = 0; i < 2; ++i) {
    const int r = rd[i], side = 2 * r + 1;
    if (r == 0) continue;
    // One extra column of zeros lets the weight of columns a..b be read as pre[b + 1] - pre[a],
    // also for a = 0.
    pre[i].assign(size_t(side) * size_t(side + 1), 0.0);
    for (int ky = 0; ky < side; ++ky)
      for (int kx = 0; kx < side; ++kx)
        pre[i][size_t(ky) * (side + 1) + kx + 1] =
            pre[i][size_t(ky) * (side + 1) + kx] + wt[i][size_t(ky) * side + kx];
  }

  TIntArray res(labels.size());
  ParFor(h, [&](int y) {
    int lab[12];
    float sum[12];
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const int win = two && (*busy)[p] > 0.5f ? 1 : 0;
      const int own = labels[p];
      // Most of the work is skipped inside areas, where the vote can have only one outcome.
      if (uniform[win][p]) {
        res[p] = own;
        continue;
      }
      const int r = rd[win], side = 2 * r + 1;
      // The pixel's own label takes slot 0, which gives it the advantage in a tie.
      int used = 1;
      lab[0] = own;
      sum[0] = 0;
      const int ylo = std::max(0, y - r), yhi = std::min(h - 1, y + r);
      const int xlo = std::max(0, x - r), xhi = std::min(w - 1, x + r);
      for (int yy = ylo; yy <= yhi; ++yy) {
        const int* row = labels.data() + size_t(yy) * w;
        const int* end = runEnd.data() + size_t(yy) * w;
        // Prefix sums of this kernel row, indexed by picture column + 1.
        const double* kp = pre[win].data() + size_t(yy - y + r) * (side + 1) + r - x;
        // Jumps from run to run, cut off at the window's edge. With r = 2 and x = 10, columns
        // 8..12 map to kernel columns 0..4.
        for (int xx = xlo; xx <= xhi;) {
          const int l = row[xx];
          const int e = std::min(end[xx], xhi);
          int j = 0;
          while (j < used && lab[j] != l) ++j;
          // Twelve labels are tracked for each pixel; the votes of any further label are ignored.
          if (j == used && used < 12) {
            lab[used] = l;
            sum[used++] = 0;
          }
          if (j < used) sum[j] += float(kp[e + 1] - kp[xx]);
          xx = e + 1;
        }
      }
      int best = 0;
      // Strictly greater, so equal sums keep the earlier label and a border does not shift without
      // a majority.
      for (int j = 1; j < used; ++j)
        if (sum[j] > sum[best]) best = j;
      res[p] = lab[best];
    }
  });
  return res;
}

TIntArray AbsorbSmallRegions(const TIntArray& labels, int w, int h, double minArea,
                             const TSingleArray* busy, const TIntArray* groups,
                             const TPlanes* colour, int& count, double colourGap,
                             double keepFraction) {
  const size_t n = size_t(w) * size_t(h);
  int m = 0;
  TIntArray c = ConnectedLabels(labels, w, h, m);
  std::vector<int> size(size_t(m), 0);
  std::vector<double> busySum(size_t(m), 0.0);
  for (size_t i = 0; i < n; ++i) {
    ++size[size_t(c[i])];
    if (busy) busySum[size_t(c[i])] += (*busy)[i];
  }
  std::vector<double> thr(static_cast<size_t>(m));
  std::vector<char> small(static_cast<size_t>(m));
  bool any = false;
  for (int k = 0; k < m; ++k) {
    const double beta = busy ? busySum[size_t(k)] / std::max(size[size_t(k)], 1) : 0.0;
    // Busy pieces must be larger to survive: with minArea 20, a mean busyness of 0.5 asks for 50
    // pixels and one of 1 for 80.
    thr[size_t(k)] = busy ? minArea * (3 * beta + 1) : minArea;
    small[size_t(k)] = thr[size_t(k)] > size[size_t(k)];
    any |= small[size_t(k)] != 0;
  }
  // With nothing to merge, the connected pieces themselves are the result, so the labels are
  // renumbered in this case too.
  if (!any) {
    count = m;
    return c;
  }

  // Neighbours of the small pieces with their shared border lengths.
  std::vector<std::vector<std::pair<int, int>>> nb(static_cast<size_t>(m));
  const auto add = [&](int a, int b) {
    auto& list = nb[size_t(a)];
    for (auto& e : list)
      if (e.first == b) {
        ++e.second;
        return;
      }
    list.push_back({b, 1});
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      // At the right and lower edge q is p itself, which the equality test then skips.
      for (size_t q : {x + 1 < w ? p + 1 : p, y + 1 < h ? p + w : p}) {
        const int a = c[p], b = c[q];
        if (a == b) continue;
        // Only small pieces look for a new home, so lists are kept for them alone. Each call adds
        // one pixel edge to the shared border.
        if (small[size_t(a)]) add(a, b);
        if (small[size_t(b)]) add(b, a);
      }
    }
  std::vector<int> group;
  if (groups) {
    group.assign(size_t(m), 0);
    // One value per piece, taken from its last pixel, so groups should not change within a
    // connected piece.
    for (size_t i = 0; i < n; ++i) group[size_t(c[i])] = (*groups)[i];
  }
  std::vector<double> mean;
  if (colour) {
    mean.assign(size_t(m) * 3, 0.0);
    for (size_t i = 0; i < n; ++i)
      for (int ch = 0; ch < 3; ++ch) mean[size_t(c[i]) * 3 + ch] += (*colour)[size_t(ch)][i];
    for (int k = 0; k < m; ++k)
      for (int ch = 0; ch < 3; ++ch) mean[size_t(k) * 3 + ch] /= std::max(size[size_t(k)], 1);
  }

  std::vector<int> parent(static_cast<size_t>(m)), grown(size.begin(), size.end());
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int k) {
    while (parent[size_t(k)] != k) {
      // Halves the path while climbing, which keeps later lookups short.
      parent[size_t(k)] = parent[size_t(parent[size_t(k)])];
      k = parent[size_t(k)];
    }
    return k;
  };
  std::vector<int> order;
  for (int k = 0; k < m; ++k)
    if (small[size_t(k)]) order.push_back(k);
  // Smallest first, so that specks join each other or a neighbour before larger pieces are judged.
  // The stable sort keeps equal sizes in label order and the result repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return size[size_t(a)] < size[size_t(b)]; });
  for (int k : order) {
    const int e = root(k);
    // Pieces absorbed earlier may already have made this one large enough to stay.
    if (grown[size_t(e)] >= thr[size_t(k)]) continue;
    const auto& list = nb[size_t(k)];
    // A piece that is nearly large enough stays if its mean colour is at least colourGap away from
    // every neighbour. The means are those of the original pieces and do not follow the merges.
    if (colour && size[size_t(k)] >= keepFraction * thr[size_t(k)] && !list.empty()) {
      double dmin = 1e300;
      for (const auto& [o, len] : list) {
        double d2 = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const double d = mean[size_t(k) * 3 + ch] - mean[size_t(o) * 3 + ch];
          d2 += d * d;
        }
        dmin = std::min(dmin, std::sqrt(d2));
      }
      if (dmin >= colourGap) continue;
    }
    int best = -1;
    double bestW = -1;
    for (const auto& [o, len] : list) {
      const int r = root(o);
      if (r == e) continue;
      // Border with the same group counts four times: 5 pixels of it outweigh 19 pixels of border
      // with another group.
      const double wgt = groups && group[size_t(r)] == group[size_t(e)] ? 4.0 * len : len;
      if (wgt > bestW) bestW = wgt, best = r;
    }
    if (best >= 0) {
      // Moves everything already merged with this piece as well. The receiver stays the root, so
      // its group goes on standing for the whole.
      parent[size_t(e)] = best;
      grown[size_t(best)] += grown[size_t(e)];
    }
  }
  std::vector<int> num(size_t(m), -1);
  count = 0;
  TIntArray out(n);
  for (size_t i = 0; i < n; ++i) {
    const int r = root(c[i]);
    // Numbers are given out at the first pixel met, which closes the gaps left by absorbed pieces.
    if (num[size_t(r)] < 0) num[size_t(r)] = count++;
    out[i] = num[size_t(r)];
  }
  return out;
}

// Two passes of a box average, rows then columns, each counting only pixels of the same label, so
// values do not bleed across borders. Every row average counts the same in the second pass,
// however many pixels went into it.
TSingleArray SmoothInLabel(const TSingleArray& v, const TIntArray& labels, int w, int h,
                           int radius) {
  TSingleArray t(v.size()), res(v.size());
  ParFor(h, [&](int y) {
    const size_t row = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int l = labels[row + x];
      double s = 0;
      int k = 0;
      for (int xx = std::max(0, x - radius); xx <= std::min(w - 1, x + radius); ++xx)
        if (labels[row + xx] == l) s += v[row + xx], ++k;
      // k is at least 1, because the window includes the pixel itself.
      t[row + x] = float(s / k);
    }
  });
  // Must wait for the whole first pass, since it reads t from the rows above and below.
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const int l = labels[p];
      double s = 0;
      int k = 0;
      for (int yy = std::max(0, y - radius); yy <= std::min(h - 1, y + radius); ++yy) {
        const size_t q = size_t(yy) * w + x;
        if (labels[q] == l) s += t[q], ++k;
      }
      res[p] = float(s / k);
    }
  });
  return res;
}

TIntArray SplitTones(const TIntArray& labels, int count, const TSingleArray& ls, int w, int h,
                     double area, double gap, double minFrac) {
  const size_t n = size_t(w) * size_t(h);
  TIntArray out(n);
  std::vector<int> start(size_t(count) + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    // Each area owns four consecutive numbers, its own times 4 plus a band of 0..3. Areas that are
    // not divided keep band 0.
    out[i] = labels[i] * 4;
    ++start[size_t(labels[i]) + 1];
  }
  // A counting sort: afterwards the pixels of area r lie in pix from start[r] up to start[r + 1],
  // so each task gets its pixels without scanning the picture.
  for (int r = 0; r < count; ++r) start[size_t(r) + 1] += start[size_t(r)];
  std::vector<int> pix(n), fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) pix[size_t(fill[size_t(labels[i])]++)] = int(i);

  ParFor(count, [&](int r) {
    const int b0 = start[size_t(r)], f = start[size_t(r) + 1] - b0;
    // Areas below the given share of the picture, or with fewer than 8 pixels, stay whole.
    if (area * minFrac > f || f < 8) return;
    std::vector<float> v(static_cast<size_t>(f));
    for (int j = 0; j < f; ++j) v[size_t(j)] = ls[size_t(pix[size_t(b0 + j)])];
    std::sort(v.begin(), v.end());
    const int a = f - 1;
    // Quantile of the sorted values with linear interpolation between neighbours; the last value
    // is returned directly so that i + 1 stays in range.
    const auto Q = [&](double x) {
      const int i = int(plat::Trunc(x * a));
      if (i >= a) return double(v[size_t(a)]);
      return double(v[size_t(i)]) + (x * a - i) * (double(v[size_t(i) + 1]) - v[size_t(i)]);
    };
    // Uses the middle 94 percent, so a few outliers do not create bands. A spread of 25 with a gap
    // of 10 gives trunc(2.5) + 1 = 3 levels.
    const int levels = int(std::min<int64_t>(4, plat::Trunc((Q(0.97) - Q(0.03)) / gap) + 1));
    if (levels < 2) return;
    double c[4];
    for (int j = 0; j < levels; ++j) c[j] = Q((j + 0.5) / levels);
    // With sorted values and prefix sums, the mean of any band is one subtraction and one
    // division.
    std::vector<double> pre(size_t(f) + 1, 0.0);
    for (int j = 0; j < f; ++j) pre[size_t(j) + 1] = pre[size_t(j)] + v[size_t(j)];
    // One-dimensional k-means: cut halfway between neighbouring centres, then move each centre to
    // the mean of its band. An empty band keeps its centre.
    for (int round = 0; round < 12; ++round) {
      int b[5];
      b[0] = 0;
      b[levels] = f;
      for (int j = 1; j < levels; ++j) {
        const double mid = (c[j - 1] + c[j]) / 2;
        b[j] = int(std::upper_bound(v.begin(), v.end(), mid,
                                    [](double m, float x) { return m < double(x); }) -
                   v.begin());
      }
      for (int j = 0; j < levels; ++j)
        if (b[j] < b[j + 1]) c[j] = (pre[size_t(b[j + 1])] - pre[size_t(b[j])]) / (b[j + 1] - b[j]);
    }
    double thr[3];
    int nt = 0;
    // Centres closer than half the gap get no threshold between them, so their bands fall together
    // and the band numbers stay without holes.
    for (int j = 0; j + 1 < levels; ++j)
      if (c[j + 1] - c[j] >= gap / 2) thr[nt++] = (c[j] + c[j + 1]) / 2;
    if (nt == 0) return;
    for (int j = 0; j < f; ++j) {
      const int p = pix[size_t(b0 + j)];
      int band = 0;
      while (band < nt && thr[band] < ls[size_t(p)]) ++band;
      out[size_t(p)] = r * 4 + band;
    }
  });
  return out;
}

TIntArray FindDetails(const TPlanes& lab, const TSingleArray& busy, int w, int h, double u,
                      double area, int& count) {
  const size_t n = size_t(w) * size_t(h);
  const TSingleArray g1 = GaussIsoS(lab[0], w, h, 1.6 * u);
  const TSingleArray g2 = GaussIsoS(lab[0], w, h, 6 * u);
  TSingleArray delta(n);
  TIntArray cls(n);
  for (size_t i = 0; i < n; ++i) {
    delta[i] = g1[i] - g2[i];
    // Subtracting the wide blur from the narrow one leaves spots that differ from their
    // surroundings. Light ones need a larger difference than dark ones.
    cls[i] = delta[i] < -6 ? 1 : delta[i] > 9 ? 2 : 0;
  }
  int m = 0;
  const TIntArray comp = ConnectedLabels(cls, w, h, m);
  struct TComp {
    int Size = 0, Class = 0;
    double Peak = 0, Busy = 0, X = 0, Y = 0;
  };
  std::vector<TComp> cs(static_cast<size_t>(m));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      TComp& k = cs[size_t(comp[i])];
      ++k.Size;
      k.Class = cls[i];
      k.Peak = std::max(k.Peak, double(std::fabs(delta[i])));
      k.Busy += busy[i];
      k.X += x;
      k.Y += y;
    }
  std::vector<int> cand;
  std::vector<size_t> centre(static_cast<size_t>(m));
  TSingleArray density(n, 0.0f);
  for (int k = 0; k < m; ++k) {
    const TComp& c = cs[size_t(k)];
    // Rejects the background class, specks, large areas, spots in busy surroundings and weak
    // peaks. With u = 2 a spot needs at least 36 pixels.
    if (c.Class == 0 || c.Size < 9 * u * u || c.Size > 0.0015 * area || c.Busy / c.Size >= 0.3 ||
        c.Peak < (c.Class == 1 ? 13 : 16))
      continue;
    const int cx = std::clamp(plat::RoundI(c.X / c.Size), 0, w - 1);
    const int cy = std::clamp(plat::RoundI(c.Y / c.Size), 0, h - 1);
    centre[size_t(k)] = size_t(cy) * w + cx;
    density[centre[size_t(k)]] += 1;
    cand.push_back(k);
  }
  count = 0;
  TIntArray out(n, 0);
  if (cand.empty()) return out;
  // Each candidate is a single unit at its centre, so the blur measures how crowded the
  // surroundings are.
  density = GaussIsoS(density, w, h, 30 * u);
  std::vector<int> num(size_t(m), 0);
  // A lone unit blurred with sigma s peaks at 1 / (2 pi s^2), so multiplying by the inverse gives
  // about 1 for an isolated spot. Above 12 the spots form a pattern and are dropped.
  const double s = 30 * u;
  for (int k : cand)
    if (2 * M_PI * s * s * density[centre[size_t(k)]] <= 12) num[size_t(k)] = ++count;
  // Details are numbered from 1; 0 marks pixels that belong to none.
  for (size_t i = 0; i < n; ++i) out[i] = num[size_t(comp[i])];
  return out;
}

}  // namespace U_Illustration
