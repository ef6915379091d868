/*
 * Turns a picture into painting targets: adjusted Lab planes, an optical density plane, a focus
 * map and a palette. Target rewrites the same Lab planes step by step, so every stage depends on
 * the colours left by the one before. FocalWeight and Subjects each produce a weight plane, and
 * the larger value steers the skin correction, the return of fine lightness and the thinning of
 * highlights.
 */
#include "engines/watercolour4/WC4Target.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Stats.h"
#include "engines/watercolour4/WC4Palette.h"
#include "platform/Rounding.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;

namespace {

float Cl(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Multiplies four ramps, so one failed test gives 0. The result is 1 for chroma 12 to 32 with hue
// 36 to 70 degrees, and 0 outside chroma 6 to 40 or hue 28 to 78.
float Skin(float a, float b) {
  const float C = std::sqrt(a * a + b * b);
  const float h = static_cast<float>(std::atan2(double(b), double(a)) * 180 / M_PI);
  return Cl((C - 6) / 6) * Cl((h - 28) / 8) * Cl((78 - h) / 8) * Cl((40 - C) / 8);
}

}  // namespace

// Scores local contrast plus a share of chroma, favours the centre, and lays one Gaussian around
// the highest score. The peak's position goes out through aFX and aFY. Both w and h must be
// positive.
TSingleArray FocalWeight(const TPlanes& aLab, int w, int h, int& aFX, int& aFY) {
  const double s = std::max(w, h) / 2000.0;
  const size_t n = static_cast<size_t>(w) * h;
  TPlanes fine(3), coarse(3);
  for (int c = 0; c < 3; ++c) {
    fine[c] = GaussIsoS(aLab[c], w, h, 4 * s);
    coarse[c] = GaussIsoS(aLab[c], w, h, 60 * s);
  }
  TDoubleArray sal = NewPlane<double>(n);
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      double e2 = 0;
      for (int c = 0; c < 3; ++c) {
        const double d = double(fine[c][i]) - coarse[c][i];
        e2 += d * d;
      }
      const double e = std::sqrt(e2) + 0.3 * std::sqrt(double(fine[1][i]) * fine[1][i] +
                                                       double(fine[2][i]) * fine[2][i]);
      // The centre bias is mild: halfway down the left edge the score still keeps about 0.29 of
      // its value.
      const double dx = (x - w / 2.0) / (0.45 * w), dy = (y - h / 2.0) / (0.45 * h);
      sal[i] = e * std::exp(-(dx * dx + dy * dy));
    }
  });
  sal = GaussIsoD(sal, w, h, 40 * s);
  // The strict comparison lets the first pixel in row order win a tie.
  size_t best = 0;
  for (size_t i = 1; i < n; ++i)
    if (sal[i] > sal[best]) best = i;
  aFY = static_cast<int>(best / w);
  aFX = static_cast<int>(best % w);
  // The spread is 16 percent of the diagonal: 320 pixels for 1600 by 1200, where the weight has
  // dropped to 0.61.
  const double g = 0.16 * std::sqrt(double(w) * w + double(h) * h);
  TSingleArray focus = NewPlane<float>(n);
  Each(n, [&](size_t i) {
    const double x = double(i % w) - aFX, y = double(i / w) - aFY;
    focus[i] = static_cast<float>(std::exp(-(x * x + y * y) / (2 * g * g)));
  });
  return focus;
}

// Finds compact shapes darker than their surroundings and returns a soft 0 to 1 mask of at most
// six. aScale must be above 0, since its reciprocal sets the reduction step.
TSingleArray Subjects(const TSingleArray& aL, int w, int h, double aScale) {
  const double S = aScale;
  const int m = S >= 1 ? 1 : std::max(2, plat::RoundI(1 / S));
  // Rounding up keeps the later lookup by x / m inside the grid: w = 10 and m = 3 give 4 columns,
  // and x = 9 reads column 3.
  const int sw = (w + m - 1) / m, sh = (h + m - 1) / m;
  TSingleArray sub(static_cast<size_t>(sw) * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      sub[static_cast<size_t>(y) * sw + x] = aL[static_cast<size_t>(y * m) * w + x * m];
  const int nn = std::max(3, plat::RoundI(120 * S / m));
  // Closing fills dark spots narrower than the window, so subtracting the original leaves how much
  // darker each spot is than its surroundings.
  TSingleArray hat = CloseS(sub, sw, sh, nn);
  for (size_t i = 0; i < hat.size(); ++i) hat[i] -= sub[i];
  const size_t n = static_cast<size_t>(w) * h;
  TSingleArray dh = NewPlane<float>(n);
  TByteArray mask = NewPlane<uint8_t>(n);
  Each(n, [&](size_t i) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    dh[i] = hat[static_cast<size_t>(y / m) * sw + x / m];
    mask[i] = dh[i] > 18 ? 1 : 0;
  });
  // Opening removes specks before labelling, so they neither become components nor link larger
  // ones.
  mask = BinOpen(mask, w, h, 1);
  int count = 0;
  const TIntArray lab = LabelComponents(mask, w, h, count);
  TSingleArray out = NewPlane<float>(n, 0.0f);
  if (count == 0) return out;
  std::vector<double> area(count + 1, 0), sum(count + 1, 0);
  for (size_t i = 0; i < n; ++i)
    if (lab[i] > 0) area[lab[i]] += 1, sum[lab[i]] += dh[i];
  std::vector<std::pair<double, int>> cand;
  // The score is mean depth times the root of the area, negated so that an ascending sort puts the
  // strongest first: depth 30 over 400 pixels gives -600. Equal scores go to the lower label.
  for (int c = 1; c <= count; ++c)
    if (area[c] >= 160 * S * S && area[c] <= 0.03 * double(w) * h)
      cand.push_back({-(sum[c] / area[c]) * std::sqrt(area[c]), c});
  std::sort(cand.begin(), cand.end());
  if (cand.size() > 6) cand.resize(6);
  if (cand.empty()) return out;
  std::vector<uint8_t> keep(count + 1, 0);
  for (const auto& c : cand) keep[c.second] = 1;
  TByteArray km = NewPlane<uint8_t>(n);
  Each(n, [&](size_t i) { km[i] = lab[i] > 0 && keep[lab[i]] ? 1 : 0; });
  km = BinDilate(km, w, h, std::max(1, static_cast<int>(plat::Trunc(4 * S))));
  TSingleArray f = NewPlane<float>(n);
  Each(n, [&](size_t i) { f[i] = km[i]; });
  f = GaussIsoS(f, w, h, 2 * S);
  // The gain saturates where the blurred mask reaches two thirds, leaving a soft rim only at the
  // outside.
  Each(n, [&](size_t i) { out[i] = std::clamp(1.5f * f[i], 0.0f, 1.0f); });
  return out;
}

// aOut is cleared first, so nothing from an earlier call survives. aWhole serves the palette step
// alone; all other planes come from aImg.
void Target(const TPlanes& aImg, int w, int h, double aScale, int aSeed, const TPlanes& aWhole,
            int aWholeW, int aWholeH, double aWhite, TTargetOut& aOut) {
  aOut = TTargetOut();
  const double S = aScale;
  const size_t n = static_cast<size_t>(w) * h;
  // 1-2. Palette from a subsample of the whole picture (previews) or this one.
  {
    const bool whole = aWhole.size() == 3 && aWholeW > 0 && aWholeH > 0;
    const TPlanes& src = whole ? aWhole : aImg;
    const int pw = whole ? aWholeW : w, ph = whole ? aWholeH : h;
    // Takes every k-th pixel, so a long side of 2400 gives k = 3 and 800 samples.
    const int k = std::max(1, std::max(pw, ph) / 800);
    const int w2 = (pw + k - 1) / k, h2 = (ph + k - 1) / k;
    TPlanes sub(3, TSingleArray(static_cast<size_t>(w2) * h2));
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x)
          sub[c][static_cast<size_t>(y) * w2 + x] = src[c][static_cast<size_t>(y * k) * pw + x * k];
    U_WC4Optics::ExtractPalette(sub, w2, h2, aSeed, aOut.Wh, aOut.Palette);
  }
  // 3. Lab.
  TPlanes lab(3, TSingleArray(n));
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      double c[3];
      // Dividing by the extracted white makes that colour 1 in each channel; the 0.001 floor
      // prevents division by zero.
      for (int k = 0; k < 3; ++k)
        c[k] = std::clamp(aImg[k][i] / std::max(aOut.Wh[k], 0.001), 0.0, 1.0);
      double L, A, B;
      U_WC4Optics::SrgbToLab(c[0], c[1], c[2], L, A, B);
      lab[0][i] = float(L), lab[1][i] = float(A), lab[2][i] = float(B);
    }
  });
  TSingleArray &L = lab[0], &A = lab[1], &B = lab[2];
  // 4. Neighbourhood hue of the mid-tones.
  TSingleArray gA, gB, F = NewPlane<float>(n);
  {
    TSingleArray wt = NewPlane<float>(n), aw = NewPlane<float>(n), bw = NewPlane<float>(n);
    // wt favours coloured pixels with lightness around 30 to 45. F marks dark near-greys, reaching
    // 1 at chroma 2.5 or less and lightness 30 or less.
    Each(n, [&](size_t i) {
      const float C = std::sqrt(A[i] * A[i] + B[i] * B[i]);
      wt[i] = C * Cl((L[i] - 20) / 10) * Cl((55 - L[i]) / 10);
      aw[i] = A[i] * wt[i];
      bw[i] = B[i] * wt[i];
      F[i] = Cl((4 - C) / 1.5f) * Cl((40 - L[i]) / 10);
    });
    TSingleArray D = GaussIsoS(wt, w, h, 40 * S);
    for (float& v : D) v += 0.000001f;
    gA = GaussIsoS(aw, w, h, 40 * S);
    gB = GaussIsoS(bw, w, h, 40 * S);
    const TSingleArray cover = GaussIsoS(TSingleArray(n, 1.0f), w, h, 40 * S);
    // Dividing by D turns the blurred sums into a weighted mean hue. u fades it where coloured
    // mid-tones are scarce: an average weight of 1.5 halves it. Dividing by cover offsets weight
    // lost by the blur at the borders.
    Each(n, [&](size_t i) {
      const float u = Cl(D[i] / (3 * cover[i]));
      gA[i] = gA[i] / D[i] * u;
      gB[i] = gB[i] / D[i] * u;
    });
  }
  // 5-6. Coloured shadows, warm dark greys.
  U_WC4Optics::ColourShadowPlanes(L, A, B, gA, gB, 18, 2.5f);
  Release(gA, gB);
  {
    const float cs = static_cast<float>(std::cos(15 * M_PI / 180)),
                sn = static_cast<float>(std::sin(15 * M_PI / 180));
    // Turns marked greys to a hue of 15 degrees at 35 percent of their chroma, so chroma 2 becomes
    // 0.7 when F is 1. F dates from step 4, while C is read after the shadow colouring.
    Each(n, [&](size_t i) {
      const float C = std::sqrt(A[i] * A[i] + B[i] * B[i]);
      const float k = 0.35f * C * F[i];
      A[i] = (1 - F[i]) * A[i] + k * cs;
      B[i] = (1 - F[i]) * B[i] + k * sn;
    });
  }
  Release(F);
  // 7-8. Focus.
  TSingleArray focus = FocalWeight(lab, w, h, aOut.FX, aOut.FY);
  {
    const TSingleArray P = Subjects(L, w, h, S);
    Each(n, [&](size_t i) { focus[i] = std::max(focus[i], P[i]); });
  }
  // 9. Skin lifted towards its bright neighbourhood.
  TSingleArray Lsrc = NewPlane<float>(n);
  {
    TSingleArray fl = NewPlane<float>(n), skin = NewPlane<float>(n);
    Each(n, [&](size_t i) {
      skin[i] = Skin(A[i], B[i]);
      fl[i] = skin[i] > 0.5f ? L[i] : 0.0f;
    });
    // Setting the lowest bit makes the window odd and at least 1; S = 1 gives 81.
    const int nn = static_cast<int>(plat::Trunc(80 * S)) | 1;
    const TSingleArray M = GaussIsoS(MaxFilterS(fl, w, h, nn), w, h, nn / 4.0);
    // T below L0 gives t = 0, so skin is never darkened. With L0 = 50, M = 70 and full weights, T
    // is 65 and L rises to 59.75, while chroma drops by a quarter and hue turns back 25 degrees.
    Each(n, [&](size_t i) {
      const float L0 = L[i];
      const float T = std::min({M[i] - 5, 72.0f, L0 + 15});
      const float t = Cl((T - L0) / 12);
      const float s = focus[i] * skin[i] * t * Cl((L0 - 20) / 8);
      L[i] = L0 + 0.65f * s * (T - L0);
      if (s != 0) {
        const double C = std::sqrt(double(A[i]) * A[i] + double(B[i]) * B[i]) * (1 - 0.25 * s);
        const double hh = std::atan2(double(B[i]), double(A[i])) - 25 * s * M_PI / 180;
        A[i] = static_cast<float>(C * std::cos(hh));
        B[i] = static_cast<float>(C * std::sin(hh));
      }
      Lsrc[i] = std::clamp(L[i], 0.0f, 100.0f);
    });
  }
  // 10. Lightness simplified by a bilateral filter.
  const TSingleArray Lbil = Bilateral({Lsrc}, w, h, 12, 15 * S)[0];
  // 11. Final pass.
  TSingleArray sk = NewPlane<float>(n);
  // Skin is measured again because step 9 has moved hue and chroma.
  Each(n, [&](size_t i) { sk[i] = Skin(A[i], B[i]) * focus[i]; });
  sk = GaussIsoS(sk, w, h, 2 * S);
  aOut.OD.resize(n);
  const float white = static_cast<float>(aWhite);
  // Brightens the simplified lightness, then lets focus bring back the detail in Lsrc. Without
  // focus or skin, lb = 50 has dk = 0.83 and ends near 63.3.
  Each(n, [&](size_t i) {
    const float lb = Lbil[i];
    const float dk = Cl((lb - 25) / 30) * (1 - 0.3f * sk[i]);
    float l = std::clamp(static_cast<float>(lb + dk * (100 * std::pow(lb / 100.0, 0.6) - lb) +
                                            focus[i] * (Lsrc[i] - lb)),
                         0.0f, 100.0f);
    float a = A[i], b = B[i];
    if (white > 0) {
      const float C = std::sqrt(a * a + b * b);
      // Only light, nearly neutral colours move towards white: K reaches the full aWhite at
      // lightness 80 and chroma 8.
      const float K = white * Cl((l - 55) / 25) * Cl((22 - C) / 14);
      l += K * (100 - l);
      a *= 1 - K;
      b *= 1 - K;
    }
    const float g = Cl((l - 30) / 25);
    a *= 1 + 0.25f * g;
    b *= 1 + 0.25f * g;
    L[i] = l, A[i] = a, B[i] = b;
    // Inverts the cube-root lightness curve to get luminance, then density: l = 50 gives about
    // 0.73 and l = 100 gives 0. In full focus, lightness from 84 up keeps only 30 percent of its
    // density.
    const double fy = (l + 16) / 116.0;
    const double Y = std::clamp(fy * fy * fy, 0.0001, 1.0);
    aOut.OD[i] = static_cast<float>(-std::log10(Y) * (1 - 0.7 * focus[i] * Cl((l - 72) / 12)));
  });
  // L, A and B refer into lab, so this move hands over their final values and must come after the
  // last use of them.
  aOut.Lab = std::move(lab);
  aOut.Focus = std::move(focus);
}

}  // namespace U_Watercolor4
