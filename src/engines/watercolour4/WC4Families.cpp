/*
 * Chooses, for each painted region of a picture, the pigment or pair of pigments whose colours fit
 * it best. A family's ladder records the density and Lab colour of its mixture on white paper at
 * each amount of a fixed grid. A region is reduced to three target colours at low, middle and high
 * density, and each family is read at those densities and scored by colour distance. The result is
 * an index into the list of families passed in, so that list's order must be kept for as long as
 * the indices are used.
 */
#include "engines/watercolour4/WC4Families.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/Loops.h"
#include "core/toolkit/Stats.h"

namespace U_WC4Optics {

// Amounts are evenly spaced in logarithm, so each step multiplies by the same ratio. The ends are
// set outright because the power may round slightly off them.
std::vector<double> AmountGrid() {
  std::vector<double> xs(kLadder);
  const double a = std::log10(0.005), b = std::log10(4.0);
  for (int i = 0; i < kLadder; ++i) xs[i] = std::pow(10.0, a + (b - a) * i / (kLadder - 1));
  xs[0] = 0.005;
  xs[kLadder - 1] = 4;
  return xs;
}

// The mixture is composited as a picture kLadder pixels wide and one high, a pixel for each
// amount. aFrac must hold a share for each entry of aPig.
void FamilyLadder(const std::vector<int>& aPig, const std::vector<double>& aFrac,
                  const std::vector<double>& aXS, std::vector<double>& aOD,
                  std::vector<std::array<double, 3>>& aLab) {
  TWC4Layer layer;
  layer.Pig = aPig;
  for (size_t j = 0; j < aPig.size(); ++j) {
    TSingleArray amt(kLadder);
    for (int i = 0; i < kLadder; ++i) amt[i] = static_cast<float>(aFrac[j] * aXS[i]);
    layer.Amt.push_back(std::move(amt));
  }
  TPlanes paper(3);
  for (int c = 0; c < 3; ++c) paper[c].assign(kLadder, static_cast<float>(PaperWhite[c]));
  const TPlanes rgb = Composite(paper, kLadder, 1, {layer}, 1.0f);
  aOD.assign(kLadder, 0.0);
  aLab.assign(kLadder, {0, 0, 0});
  for (int i = 0; i < kLadder; ++i) {
    double n[3];
    for (int c = 0; c < 3; ++c) n[c] = std::clamp(rgb[c][i] / PaperWhite[c], 0.0, 1.0);
    SrgbToLab(n[0], n[1], n[2], aLab[i][0], aLab[i][1], aLab[i][2]);
    // Inverts the lightness formula to get luminance, then density: a lightness of 50 gives about
    // 0.18 and a density near 0.73.
    const double fy = (aLab[i][0] + 16) / 116;
    const double d = -std::log10(std::max(fy * fy * fy, 1e-4));
    // The running maximum keeps densities from falling along the ladder, which BestFamily needs to
    // look amounts up by density.
    aOD[i] = i == 0 ? d : std::max(aOD[i - 1], d);
  }
}

std::vector<TWC4Family> FamilyLibrary(const std::vector<int>& aPigments) {
  const std::vector<double> xs = AmountGrid();
  std::vector<TWC4Family> lib;
  auto add = [&](std::vector<int> pig, std::vector<double> frac) {
    TWC4Family f;
    f.Pig = std::move(pig);
    f.Frac = std::move(frac);
    FamilyLadder(f.Pig, f.Frac, xs, f.OD, f.Lab);
    lib.push_back(std::move(f));
  };
  // Single pigments come first, so they win ties in BestFamily. The shares run both ways, so each
  // pair is needed in one order only: three pigments give 3 + 3 * 5 = 18 families.
  for (int p : aPigments) add({p}, {1.0});
  const size_t n = aPigments.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (double f : {0.9, 0.75, 0.5, 0.25, 0.1}) add({aPigments[i], aPigments[j]}, {f, 1 - f});
  return lib;
}

// QuantileS's values at the levels q, from one copy of the values selected in place:
// without a NaN or a negative zero, equal values are alike, so any exact selection
// finds the same ones. Values that hold either, or none, go to QuantileS itself.
void RegionQuantiles(const TSingleArray& a, const double* q, int nq, double* r) {
  bool odd = a.empty();
  for (float v : a) odd = odd || v != v || (v == 0 && std::signbit(v));
  if (odd) {
    for (int j = 0; j < nq; ++j) r[j] = U_WC4Base::QuantileS(a, q[j]);
    return;
  }
  TSingleArray c(a);
  const int b = static_cast<int>(c.size()) - 1;
  for (int j = 0; j < nq; ++j) {
    // With four values and level 0.2 the position is 0.6, so ci is 0 and t is 0.6; values 1 and 2
    // at the bottom then give 1.6.
    const int ci = static_cast<int>(std::floor(q[j] * b));
    std::nth_element(c.begin(), c.begin() + std::min(ci, b), c.end());
    const double lo = c[std::min(ci, b)];
    if (ci >= b) {
      r[j] = lo;
      continue;
    }
    // After the selection nothing past ci is smaller than c[ci], so the least of those is the next
    // value in sorted order.
    const double hi = *std::min_element(c.begin() + ci + 1, c.end());
    const double diff = static_cast<float>(hi - lo);
    const double t = q[j] * b - ci;
    r[j] = static_cast<float>(t >= 0.5 ? hi - diff * (1 - t) : lo + diff * t);
  }
}

int BestFamily(const std::vector<TWC4Family>& aFams, const TPlanes& aCols,
               const TSingleArray& aOD) {
  if (aFams.empty()) return -1;
  const std::vector<double> xs = AmountGrid();
  const double levels[3] = {0.2, 0.5, 0.8};
  double q[3];
  RegionQuantiles(aOD, levels, 3, q);
  // The band of densities around a level widens with the region's spread but is never narrower
  // than 0.03 each way.
  const double tau = std::max(0.03, 0.25 * double(U_WC4Base::StdS(aOD)));
  const size_t n = aOD.size();
  double target[3][3];
  for (int j = 0; j < 3; ++j) {
    double s[3] = {0, 0, 0}, all[3] = {0, 0, 0};
    size_t cnt = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool near = std::abs(double(aOD[i]) - q[j]) <= tau;
      for (int k = 0; k < 3; ++k) {
        all[k] += aCols[k][i];
        if (near) s[k] += aCols[k][i];
      }
      cnt += near;
    }
    // A level can fall in a gap between two clusters of densities with no pixel near it; the mean
    // of the whole region then stands in.
    for (int k = 0; k < 3; ++k) target[j][k] = cnt ? s[k] / double(cnt) : all[k] / double(n);
  }
  int best = -1;
  double bestCost = 1e9;
  std::vector<double> lab(kLadder);
  for (size_t f = 0; f < aFams.size(); ++f) {
    const TWC4Family& fam = aFams[f];
    const double m = fam.OD[kLadder - 1];
    // The last rung is the family's greatest density. Falling short of the 0.8 level by more than
    // 0.05 costs 40 per unit: 0.9 against 1.0 adds 4.
    const double pen = m < q[2] - 0.05 ? 40 * (q[2] - m) : 0.0;
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      // Reads the ladder backwards, from density to amount; the amount then gives the colour.
      const double a = U_WC4Base::Interp(q[j], fam.OD, xs);
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < kLadder; ++i) lab[i] = fam.Lab[i][k];
        const double d = U_WC4Base::Interp(a, xs, lab) - target[j][k];
        d2 += d * d;
      }
      sum += std::sqrt(d2);
    }
    const double cost = sum / 3 + pen;
    // A strict comparison keeps the earliest of equal families.
    if (cost < bestCost) {
      bestCost = cost;
      best = static_cast<int>(f);
    }
  }
  return best;
}

namespace {

// The toolkit's exact paths on this thread, for the scope's life.
class TExactHere {
 public:
  // The former value is restored rather than false, so scopes can nest.
  TExactHere() : FWas(U_WC4Base::WC4Serial) { U_WC4Base::WC4Serial = true; }
  ~TExactHere() { U_WC4Base::WC4Serial = FWas; }
  TExactHere(const TExactHere&) = delete;
  TExactHere& operator=(const TExactHere&) = delete;

 private:
  bool FWas;
};

}  // namespace

// Regions that are unpainted or empty keep -1. Labels in aReg must lie in 0 to count - 1 and aSize
// must hold their exact pixel counts, since both place the pixels in pix.
std::vector<int> RegionFamilies(const std::vector<TWC4Family>& aFams,
                                const U_WC4Base::TIntArray& aReg, const std::vector<int>& aSize,
                                const std::vector<bool>& aPainted, const TPlanes& aLab,
                                const TSingleArray& aOD) {
  const int count = static_cast<int>(aSize.size());
  std::vector<int> start(count + 1, 0);
  // Sizes 3 and 2 give starts 0, 3 and 5: region r owns pix from start[r] up to start[r + 1].
  for (int r = 0; r < count; ++r) start[r + 1] = start[r] + aSize[r];
  std::vector<int> pix = U_WC4Base::NewPlane<int>(aReg.size()),
                   fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < aReg.size(); ++i) pix[fill[aReg[i]]++] = static_cast<int>(i);
  // The largest regions first, in rounds whose regions together hold no more pixels than
  // the largest region or a sixteenth of the picture: the copies made side by side stay
  // about as large as the one copy of the largest region.
  std::vector<int> order;
  for (int r = 0; r < count; ++r)
    if (aPainted[r] && aSize[r] > 0) order.push_back(r);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return aSize[a] > aSize[b]; });
  std::vector<int> best(count, -1);
  if (order.empty()) return best;
  // With 1,600,000 pixels and a largest region of 60,000 the budget is 100,000.
  const size_t budget = std::max(static_cast<size_t>(aSize[order[0]]), aReg.size() / 16);
  size_t first = 0;
  // Reads first by reference, so first may move on only after ParFor returns. Each item writes its
  // own best[r], which needs no lock.
  const auto match = [&](int o) {
    const int r = order[first + o];
    const TExactHere exact;
    TPlanes cols(3, TSingleArray(aSize[r]));
    TSingleArray od(aSize[r]);
    for (int k = 0; k < aSize[r]; ++k) {
      const int p = pix[start[r] + k];
      for (int c = 0; c < 3; ++c) cols[c][k] = aLab[c][p];
      od[k] = aOD[p];
    }
    best[r] = BestFamily(aFams, cols, od);
  };
  while (first < order.size()) {
    // A round takes its first region unconditionally, so the loop always advances, and ends at the
    // first one that does not fit.
    size_t last = first + 1, held = aSize[order[first]];
    while (last < order.size() && held + aSize[order[last]] <= budget) held += aSize[order[last++]];
    U_WC4Base::ParFor(static_cast<int>(last - first), match);
    first = last;
  }
  return best;
}

}  // namespace U_WC4Optics
