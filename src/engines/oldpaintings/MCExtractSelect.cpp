/*
 * Reduces a long list of candidate marks to a good and varied set. CandRank scores quality and
 * CandClass sorts by size and shape; AddBest uses both to cap a list, while PickClasses shares a
 * quota among the classes and leaves the choice within each to PickDiverse. PickDiverse clusters
 * the candidates and keeps the best-ranked one of each cluster.
 */
#include "engines/oldpaintings/MCExtractSelect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace U_MCExtract {

namespace {

using TFeature = std::array<double, 5>;

TFeature FeatureOf(const TCand& c) {
  // Logarithms make ratios count rather than differences: doubling the area adds about 2.8,
  // doubling the elongation about 4.2. Both values must be above zero.
  return {c.L, c.A, c.B, 6 * std::log(double(c.Elong)), 4 * std::log(double(c.Area))};
}

double Dist2(const TFeature& a, const TFeature& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

}  // namespace

double CandRank(const TCand& c) {
  return 10.0 * c.Solid - c.Std - 5.0 * (c.Parts - 1) + 10.0 * c.Score;
}

int CandClass(const TCand& c) {
  // The bounds are inclusive: area 1500 with elongation 2.5 gives 1 + 0 + 3 = 4.
  return (c.Area >= 1500 ? 1 : 0) + (c.Area >= 6000 ? 1 : 0) + (c.Elong >= 2.5f ? 3 : 0);
}

void AddBest(std::vector<TCand>& src, std::vector<TCand>& dst, int limit) {
  std::stable_sort(src.begin(), src.end(),
                   [](const TCand& a, const TCand& b) { return CandRank(a) > CandRank(b); });
  // The counters start afresh on each call, so limit applies per call and not to what dst already
  // holds.
  int counters[6] = {};
  for (const TCand& c : src) {
    const int k = CandClass(c);
    if (counters[k] < limit) dst.push_back(c);
    ++counters[k];
  }
}

std::vector<TCand> PickDiverse(const std::vector<TCand>& list, int quota) {
  const size_t n = list.size();
  if (n <= size_t(std::max(0, quota))) return list;
  if (quota <= 0) return {};
  std::vector<TFeature> f(n);
  std::vector<double> rank(n);
  for (size_t i = 0; i < n; ++i) f[i] = FeatureOf(list[i]), rank[i] = CandRank(list[i]);
  TRng r;
  std::vector<TFeature> centres(static_cast<size_t>(quota));
  centres[0] = f[size_t(Next(r) % n)];
  std::vector<double> d(n, std::numeric_limits<double>::max());
  for (int k = 1; k < quota; ++k) {
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
      // d keeps the squared distance to the nearest centre so far, so only the newest centre needs
      // comparing.
      d[i] = std::min(d[i], Dist2(f[i], centres[size_t(k - 1)]));
      total += d[i];
    }
    // A candidate is drawn with a chance proportional to d, which favours those far from existing
    // centres. With d = 0, 4, 12 and target 8, the running sums 0, 4, 16 pick the third. The last
    // index is the fallback if rounding leaves the sum short.
    const double target = NextDouble(r) * total;
    double run = 0;
    size_t pick = n - 1;
    for (size_t i = 0; i < n; ++i) {
      run += d[i];
      if (run >= target) {
        pick = i;
        break;
      }
    }
    centres[size_t(k)] = f[pick];
  }
  std::vector<int> assign(n, 0);
  for (int round = 0; round < 20; ++round) {
    for (size_t i = 0; i < n; ++i) {
      double best = std::numeric_limits<double>::max();
      for (int k = 0; k < quota; ++k) {
        const double dd = Dist2(f[i], centres[size_t(k)]);
        if (dd < best) best = dd, assign[i] = k;
      }
    }
    std::vector<TFeature> sum(size_t(quota), TFeature{});
    std::vector<int> count(size_t(quota), 0);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < 5; ++j) sum[size_t(assign[i])][j] += f[i][j];
      ++count[size_t(assign[i])];
    }
    for (int k = 0; k < quota; ++k)
      if (count[size_t(k)] > 0)
        for (size_t j = 0; j < 5; ++j) centres[size_t(k)][j] = sum[size_t(k)][j] / count[size_t(k)];
  }
  std::vector<int> best(size_t(quota), -1);
  for (size_t i = 0; i < n; ++i) {
    int& b = best[size_t(assign[i])];
    if (b < 0 || rank[i] > rank[size_t(b)]) b = int(i);
  }
  std::vector<TCand> out;
  // Empty clusters yield nothing, so the result can be shorter than quota.
  for (const int b : best)
    if (b >= 0) out.push_back(list[size_t(b)]);
  return out;
}

std::vector<TCand> PickClasses(const std::vector<TCand>& list, int quota) {
  const size_t n = list.size();
  std::vector<double> rank(n);
  for (size_t i = 0; i < n; ++i) rank[i] = CandRank(list[i]);
  double median = 0;
  if (n > 0) {
    std::vector<double> sorted = rank;
    std::sort(sorted.begin(), sorted.end());
    median = sorted[n / 2];
  }
  std::array<std::vector<TCand>, 6> classes;
  for (size_t i = 0; i < n; ++i)
    if (n < size_t(2 * quota) || rank[i] >= median)
      classes[size_t(CandClass(list[i]))].push_back(list[i]);
  std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return classes[size_t(a)].size() < classes[size_t(b)].size();
  });
  std::vector<TCand> out;
  int limit = quota;
  for (int p = 0; p < 6; ++p) {
    const std::vector<TCand>& cls = classes[size_t(order[size_t(p)])];
    // Small classes go first and pass on what they cannot use. With quota 60 and sizes 2, 5, 20,
    // 30, 30, 30 the shares are 2, 5, 13, 13, 13, 14.
    const int d = std::min(int(cls.size()), limit / (6 - p));
    const std::vector<TCand> picked = PickDiverse(cls, d);
    out.insert(out.end(), picked.begin(), picked.end());
    limit -= d;
  }
  return out;
}

}  // namespace U_MCExtract
