/*
 * Chooses the paper white and a small set of pigments for a photograph, and pushes the dark end of
 * L*a*b* colours towards a shadow hue. ExtractPalette samples the picture, divides by its
 * estimated white, runs the samples through ColourShadows and measures their distance to the
 * simulated swatches of SwatchCandidates. GroupOf files swatches by pigment pair, so the cost of a
 * set comes from a table instead of new optics. ColourShadows and ColourShadowPlanes share
 * ShadowCore in double and float. Nothing is kept between calls, and the random picks depend on
 * aSeed.
 */
#include "engines/watercolour4/WC4Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/toolkit/Loops.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Stats.h"

namespace U_WC4Optics {

using U_WC4Base::TDoubleArray;

namespace {

// Swatch evaluation in Double over the reference paper.
struct TSwatch {
  double Rb[kBands];

  // Starts as bare paper. The clamp to 1 matters to Layer, whose divisor 1 - r * Rb must stay
  // positive.
  TSwatch() {
    for (int w = 0; w < kBands; ++w) {
      double v = 0;
      for (int c = 0; c < 3; ++c) v += RgbToSpectrum[w][c] * PaperWhite[c];
      Rb[w] = std::clamp(v, 0.0, 1.0);
    }
  }

  // Kubelka-Munk layer of thickness x over what Rb holds, so the order of calls is the order of
  // painting. The floors on S and b avoid division by zero for a band without scattering or
  // absorption, and the cap of 30 keeps sinh and cosh finite. At x = 0, r is 0 and t is 1, which
  // leaves Rb as it was.
  void Layer(const double* k, const double* s, double x) {
    for (int w = 0; w < kBands; ++w) {
      const double S = std::max(s[w], 1e-4);
      const double a = k[w] / S + 1;
      const double b = std::sqrt(std::max(a * a - 1, 1e-8));
      const double xx = std::min(b * S * x, 30.0);
      const double sh = std::sinh(xx), ch = std::cosh(xx);
      const double d = a * sh + b * ch;
      const double r = sh / d, t = b / d;
      Rb[w] = r + t * t * Rb[w] / (1 - r * Rb[w]);
    }
  }

  void Pigment(int p, double x) {
    double k[kBands], s[kBands];
    for (int w = 0; w < kBands; ++w) k[w] = PigmentK[p][w], s[w] = PigmentS[p][w];
    Layer(k, s, x);
  }

  TCand Cand(int a, int b) const {
    double rgb[3] = {0, 0, 0};
    for (int w = 0; w < kBands; ++w) {
      // Saunderson correction for the surface: 0.03 is reflected at once, and 0.9409 is 0.97
      // squared.
      const double c = 0.9409 * Rb[w] / (1 - 0.03 * Rb[w]) + 0.03;
      for (int ch = 0; ch < 3; ++ch) rgb[ch] += c * SpectrumToRgb[ch][w];
    }
    // Swatches are stated relative to the paper, as ExtractPalette states samples relative to the
    // photograph's white, so the two can be compared.
    for (int ch = 0; ch < 3; ++ch)
      rgb[ch] = std::clamp(std::clamp(rgb[ch], 0.0, 1.0) / PaperWhite[ch], 0.0, 1.0);
    double l, aa, bb;
    SrgbToLab(rgb[0], rgb[1], rgb[2], l, aa, bb);
    return {a, b, float(l), float(aa), float(bb)};
  }
};

// Fourteen thicknesses in equal ratios of about 1.33, from 0.04 to 1.6; step 5 is about 0.165. The
// ends are literals, free of rounding in pow.
double Grid(int i) {
  if (i == 0) return 0.04;
  if (i == 13) return 1.6;
  return 0.04 * std::pow(40.0, i / 13.0);
}

template <class T>
T Clamp01(T v) {
  return std::clamp(v, T(0), T(1));
}

// The shadow colouring on three arrays; T is the arithmetic of the form.
template <class T>
void ShadowCore(T* L, T* A, T* B, size_t n, const T* ga, const T* gb, T F, T c, T q) {
  auto norm = [](T& x, T& y) {
    const T len = std::max(T(std::sqrt(x * x + y * y)), T(1e-6));
    x /= len;
    y /= len;
  };
  // Mean a*b* of the highlights and of the coloured mid-darks, summed in double even when T is
  // float.
  double hs[2] = {0, 0}, ms[2] = {0, 0};
  size_t hn = 0, mn = 0;
  for (size_t i = 0; i < n; ++i) {
    if (L[i] > 70) hs[0] += A[i], hs[1] += B[i], ++hn;
    if (L[i] > 20 && L[i] < 55 && std::sqrt(A[i] * A[i] + B[i] * B[i]) > 4)
      ms[0] += A[i], ms[1] += B[i], ++mn;
  }
  T h[2] = {0, 0}, m[2] = {0, 0};
  // With 20 cells or fewer the mean stays zero, its weight below becomes 0 and the constant bluish
  // part alone sets the direction.
  if (hn > 20) h[0] = T(hs[0] / double(hn)), h[1] = T(hs[1] / double(hn));
  if (mn > 20) m[0] = T(ms[0] / double(mn)), m[1] = T(ms[1] / double(mn));
  const T hl = std::sqrt(h[0] * h[0] + h[1] * h[1]), ml = std::sqrt(m[0] * m[0] + m[1] * m[1]);
  const T dh = std::min(hl / T(8), T(1)), dm = std::min(ml / T(8), T(1));
  const T hx = h[0] / std::max(hl, T(1e-6)), hy = h[1] / std::max(hl, T(1e-6));
  const T mx = m[0] / std::max(ml, T(1e-6)), my = m[1] / std::max(ml, T(1e-6));
  // Deep shadows lean away from the highlight hue and towards the mid-dark hue; the lighter
  // shadows of Hx, Hy drop the highlight term. The constants of both point the same way.
  T Dx = -dh * hx + T(0.6) * dm * mx + T(0.085), Dy = -dh * hy + T(0.6) * dm * my + T(-0.4925);
  norm(Dx, Dy);
  T Hx = dm * mx + T(0.051), Hy = dm * my + T(-0.2955);
  norm(Hx, Hy);
  // A cell reads and writes only its own values: cells on the team.
  U_WC4Base::Each(n, [&](size_t i) {
    const T l0 = L[i];
    // Stretches q..40 onto F..40 and joins the untouched range at 40. With F = 14 and q = 5, a
    // lightness of 22.5 becomes 14 + 17.5 * 26 / 35 = 27. Callers cap q at 25, so the divisor is
    // at least 15.
    if (l0 < 40) L[i] = std::max(F, F + (l0 - q) * (T(40) - F) / (T(40) - q));
    // The steps below use the lightness from before the stretch: t is 0 up to 25 and 1 from 45.
    const T t = Clamp01((l0 - T(25)) / T(20));
    T tx = (1 - t) * Dx + t * Hx, ty = (1 - t) * Dy + t * Hy;
    if (ga) {
      const T g = std::sqrt(ga[i] * ga[i] + gb[i] * gb[i]);
      // The guide's hue takes over in proportion to its chroma and fully from 6, as a nearly grey
      // guide has no dependable hue.
      const T k = Clamp01(g / T(6));
      tx = k * ga[i] / std::max(g, T(1e-6)) + (1 - k) * tx;
      ty = k * gb[i] / std::max(g, T(1e-6)) + (1 - k) * ty;
      norm(tx, ty);
    }
    const T C = std::sqrt(A[i] * A[i] + B[i] * B[i]);
    // Share of the shadow hue: 1 up to a chroma of 0.3 c, 0 from c on. For c = 5 and C = 3.25 it
    // is 0.5. c must be above zero.
    const T v = Clamp01((c - C) / (T(0.7) * c));
    T ux = (1 - v) * A[i] / std::max(C, T(1e-6)) + v * tx;
    T uy = (1 - v) * B[i] / std::max(C, T(1e-6)) + v * ty;
    norm(ux, uy);
    const T cf =
        std::max(T(14) * Clamp01((T(35) - l0) / T(25)), T(7) * Clamp01((T(55) - l0) / T(20)));
    // Chroma is raised to the floor cf but not lowered. The floor is 14 at lightness 10, 7 at 35,
    // 3.5 at 45 and 0 from 55.
    const T c2 = std::max(C, cf);
    A[i] = ux * c2;
    B[i] = uy * c2;
  });
}

}  // namespace

int GroupOf(int a, int b) {
  if (a < 0) return kPaperGroup;
  if (b < 0) b = a;
  const int i = std::min(a, b), j = std::max(a, b);
  // Row by row numbering of the upper triangle for 13 pigments, 0 to 90, which puts paper at 91.
  // The pair (2, 5) gives 24 - 1 + 5 = 28, and so does (5, 2).
  return i * 12 - i * (i - 1) / 2 + j;
}

std::vector<TCand> SwatchCandidates() {
  std::vector<TCand> out;
  // Paper 1, single pigments 13 * 14, mixtures 78 * 6 * 14 and glazes 156 * 25 add up to 10635.
  out.reserve(10635);
  {
    double l, a, b;
    SrgbToLab(1, 1, 1, l, a, b);
    out.push_back({-1, -1, float(l), float(a), float(b)});
  }
  for (int p = 0; p < kPigments; ++p)
    for (int g = 0; g < 14; ++g) {
      TSwatch s;
      s.Pigment(p, Grid(g));
      out.push_back(s.Cand(p, -1));
    }
  for (int p = 0; p < kPigments; ++p)
    for (int q = p + 1; q < kPigments; ++q)
      for (double f : {1.0, 0.9, 0.75, 0.5, 0.25, 0.1}) {
        // A mixture is one layer whose K and S are weighted means, unlike the glazes below, which
        // are two layers.
        double k[kBands], sc[kBands];
        for (int w = 0; w < kBands; ++w) {
          k[w] = f * PigmentK[p][w] + (1 - f) * PigmentK[q][w];
          sc[w] = f * PigmentS[p][w] + (1 - f) * PigmentS[q][w];
        }
        for (int g = 0; g < 14; ++g) {
          TSwatch s;
          s.Layer(k, sc, Grid(g));
          out.push_back(s.Cand(p, q));
        }
      }
  for (int p = 0; p < kPigments; ++p)
    for (int q = 0; q < kPigments; ++q) {
      // Ordered pairs, since q over p differs in colour from p over q; GroupOf still puts both in
      // one group.
      if (p == q) continue;
      for (int u : {5, 7, 9, 11, 13})
        for (int v : {5, 7, 9, 11, 13}) {
          TSwatch s;
          s.Pigment(p, Grid(u));
          s.Pigment(q, Grid(v));
          out.push_back(s.Cand(p, q));
        }
    }
  return out;
}

void ColourShadows(std::vector<TLab>& aLabs, double aFloor, double aChroma) {
  const size_t n = aLabs.size();
  if (n == 0) return;
  TDoubleArray L(n), A(n), B(n);
  for (size_t i = 0; i < n; ++i) L[i] = aLabs[i][0], A[i] = aLabs[i][1], B[i] = aLabs[i][2];
  // The darkest one percent sets the bottom of the stretch; the cap of 25 keeps a pale picture
  // from being stretched steeply.
  const double q = std::min(U_WC4Base::QuantileD(L, 0.01), 25.0);
  ShadowCore<double>(L.data(), A.data(), B.data(), n, nullptr, nullptr, aFloor, aChroma, q);
  for (size_t i = 0; i < n; ++i) aLabs[i] = {L[i], A[i], B[i]};
}

void ColourShadowPlanes(TSingleArray& aL, TSingleArray& aA, TSingleArray& aB,
                        const TSingleArray& aGA, const TSingleArray& aGB, float aFloor,
                        float aChroma) {
  if (aL.empty()) return;
  const float q = std::min(float(U_WC4Base::QuantileS(aL, 0.01)), 25.0f);
  // The guide counts when both planes are given, and must then be as long as aL, as it is read by
  // the same index.
  const bool guide = !aGA.empty() && !aGB.empty();
  ShadowCore<float>(aL.data(), aA.data(), aB.data(), aL.size(), guide ? aGA.data() : nullptr,
                    guide ? aGB.data() : nullptr, aFloor, aChroma, q);
}

void ExtractPalette(const TPlanes& aImg, int w, int h, int aSeed, std::array<double, 3>& aWhite,
                    std::vector<int>& aPigments) {
  aWhite = {0, 0, 0};
  aPigments.clear();
  if (w <= 0 || h <= 0) return;
  // A. Samples on a grid.
  const int s = std::max(1, std::max(w, h) / 160);
  std::vector<std::array<float, 3>> rgb;
  TDoubleArray Y;
  // The step gives about 160 samples along the long side: 4000 x 3000 has a step of 25 and 160 *
  // 120 samples.
  for (int y = 0; y < h; y += s)
    for (int x = 0; x < w; x += s) {
      const size_t p = static_cast<size_t>(y) * w + x;
      const std::array<float, 3> c = {aImg[0][p], aImg[1][p], aImg[2][p]};
      rgb.push_back(c);
      Y.push_back(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]);
    }
  const size_t n = rgb.size();
  // B. Paper white.
  const double y99 = U_WC4Base::QuantileD(Y, 0.99);
  std::vector<size_t> bright;
  TDoubleArray brightY;
  for (size_t i = 0; i < n; ++i) {
    double l, a, b;
    SrgbToLabS(rgb[i][0], rgb[i][1], rgb[i][2], l, a, b);
    if (std::sqrt(a * a + b * b) < 2.5 && Y[i] >= 0.6 * y99) {
      bright.push_back(i);
      brightY.push_back(Y[i]);
    }
  }
  std::array<double, 3> white = {y99, y99, y99};
  // Nearly neutral bright samples must exceed 0.2% of all, 39 of 19200, or the white stays a grey
  // at y99.
  if (double(bright.size()) > 0.002 * double(n)) {
    const double y90 = U_WC4Base::QuantileD(brightY, 0.9);
    double sum[3] = {0, 0, 0};
    size_t cnt = 0;
    for (size_t i : bright)
      if (Y[i] >= y90) {
        for (int c = 0; c < 3; ++c) sum[c] += rgb[i][c];
        ++cnt;
      }
    for (int c = 0; c < 3; ++c) white[c] = sum[c] / double(cnt);
  }
  // Keeps the tint of the white but sets its luminance to y99. The floor of 0.001 covers a black
  // picture.
  const double f = y99 / std::max(0.2126 * white[0] + 0.7152 * white[1] + 0.0722 * white[2], 0.001);
  for (double& c : white) c *= f;
  aWhite = white;
  // C. Sample colours.
  std::vector<TLab> labs(n);
  for (size_t i = 0; i < n; ++i) {
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = std::clamp(rgb[i][k] / std::max(white[k], 0.001), 0.0, 1.0);
    SrgbToLab(c[0], c[1], c[2], labs[i][0], labs[i][1], labs[i][2]);
  }
  ColourShadows(labs, 14, 5);
  // D. Swatches.
  const std::vector<TCand> cands = SwatchCandidates();
  std::vector<int> candG(cands.size());
  for (size_t c = 0; c < cands.size(); ++c) candG[c] = GroupOf(cands[c].A, cands[c].B);
  // E. Scoring samples and their weights.
  U_WC4Base::TWC4Rng rng;
  rng.Seed("palette|" + std::to_string(aSeed));
  const int m = static_cast<int>(std::min<size_t>(n, 5000));
  const U_WC4Base::TIntArray pick = rng.ChoiceNoRep(static_cast<int>(n), m, {});
  std::vector<float> PL[3];
  for (auto& p : PL) p.resize(m);
  TDoubleArray wt(m);
  double wsum = 0;
  for (int j = 0; j < m; ++j) {
    const TLab& l = labs[pick[j]];
    for (int k = 0; k < 3; ++k) PL[k][j] = float(l[k]);
    // A grey sample weighs 1 and one of chroma 50 weighs 3, so small vivid areas still influence
    // the choice. The weights are then scaled to sum to 1.
    wt[j] = std::sqrt(l[1] * l[1] + l[2] * l[2]) / 25 + 1;
    wsum += wt[j];
  }
  for (double& v : wt) v /= wsum;
  // F. Per group, the nearest candidate of every scoring sample.
  std::vector<std::vector<float>> grp(
      92, std::vector<float>(m, std::numeric_limits<float>::infinity()));
  U_WC4Base::ParFor(m, [&](int j) {
    // Each j writes its own column of every row, so the team needs no lock.
    for (size_t c = 0; c < cands.size(); ++c) {
      const float dl = PL[0][j] - cands[c].L, da = PL[1][j] - cands[c].Aa,
                  db = PL[2][j] - cands[c].Bb;
      const float d = std::sqrt(dl * dl + da * da + db * db);
      float& g = grp[candG[c]][j];
      if (d < g) g = d;
    }
  });
  // G. Cost of a set.
  auto cost = [&](const std::vector<int>& set) {
    bool in[kPigments] = {};
    for (int p : set) in[p] = true;
    std::vector<const float*> rows = {grp[kPaperGroup].data()};
    // Bare paper is in every set, then every pair within it including a pigment with itself: six
    // pigments give 22 rows.
    for (int i = 0; i < kPigments; ++i)
      for (int j = i; j < kPigments; ++j)
        if (in[i] && in[j]) rows.push_back(grp[GroupOf(i, j)].data());
    double total = 0;
    for (int j = 0; j < m; ++j) {
      float d = rows[0][j];
      for (size_t r = 1; r < rows.size(); ++r) d = std::min(d, rows[r][j]);
      // The cap of 25 stops a few unreachable colours from ruling the total.
      total += std::min(double(d), 25.0) * wt[j];
    }
    return float(total);
  };
  // H. Greedy choice: a yellow, a red and a blue first.
  const std::vector<std::vector<int>> passes = {{8, 2, 11}, {10, 0, 1}, {6, 7, 12, 4}};
  std::vector<int> chosen;
  float prev = 0;
  for (int pass = 0; pass < 12; ++pass) {
    std::vector<int> tried;
    if (pass < 3)
      tried = passes[pass];
    else
      for (int p = 0; p < kPigments; ++p) tried.push_back(p);
    int win = -1;
    float winCost = std::numeric_limits<float>::infinity();
    for (int p : tried) {
      if (std::find(chosen.begin(), chosen.end(), p) != chosen.end()) continue;
      std::vector<int> set = chosen;
      set.push_back(p);
      const float c = cost(set);
      if (win < 0 || c < winCost) win = p, winCost = c;
    }
    if (win < 0) continue;
    // Six pigments are taken whatever the gain; a further one must lower the cost by at least 0.3.
    // From 4.0, a best cost of 3.8 ends the choice.
    if (chosen.size() >= 6 && winCost > prev - 0.3f) break;
    chosen.push_back(win);
    prev = winCost;
  }
  // I. Pruning.
  std::vector<int> list = chosen;
  // Tries pigments in the order they were chosen against the list as already shortened, and drops
  // one if the cost rises by less than 0.15. Even the first yellow, red or blue can go, but six
  // remain.
  for (int p : chosen) {
    if (list.size() <= 6) break;
    std::vector<int> without;
    for (int q : list)
      if (q != p) without.push_back(q);
    if (cost(without) - cost(list) < 0.15f) list = std::move(without);
  }
  aPigments = list;
}

}  // namespace U_WC4Optics
