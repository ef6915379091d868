/*
 * Condenses a Lab picture into one colour per tone and then into the RGB values that get painted.
 * Tone means are stretched, bound to the hue of their region, stylised and, when there are too
 * many, snapped to shared cluster centres. That order matters: region hues are averaged from the
 * stretched colours, and clustering comes last so that nothing pulls merged tones apart again. The
 * finished table is then expanded into three shades and an ink colour per tone, each passed
 * through the gamut search so that every channel ends in 0..1.
 */
#include "engines/labstyle/IllustrationColours.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/toolkit/Random.h"
#include "platform/Rounding.h"

namespace U_Illustration {

namespace {

// Negative input takes the linear branch, so pow is not given a negative base and out-of-gamut
// colours come out as negative numbers instead of NaN.
double SrgbOut(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Inverse of the Lab curve. The cube and the straight line meet at t = 6/29, where both give about
// 0.00886, so there is no step in dark colours.
double FInv(double t) {
  return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
}

// Leaves the converted colour in r, g and bl even when it returns false. The 0.002 margin accepts
// rounding at the edge of the gamut; the caller's clamp removes it.
bool Fits(double l, double a, double b, double& r, double& g, double& bl) {
  LabToRgb(l, a, b, r, g, bl);
  return std::min({r, g, bl}) >= -0.002 && std::max({r, g, bl}) <= 1.002;
}

}  // namespace

// Goes through XYZ with the D65 white point to linear sRGB and then applies the transfer curve.
// Nothing is clamped here, because Fits needs to see how far a channel falls outside 0..1.
void LabToRgb(double l, double a, double b, double& r, double& g, double& bl) {
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double X = 0.95047 * FInv(fx), Y = FInv(fy), Z = 1.08883 * FInv(fz);
  r = SrgbOut(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z);
  g = SrgbOut(-0.969266 * X + 1.8760108 * Y + 0.041556 * Z);
  bl = SrgbOut(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z);
}

void LabToRgbGamut(double l, double a, double b, double& r, double& g, double& bl) {
  if (!Fits(l, a, b, r, g, bl)) {
    // lo is a chroma factor that has fitted, or 0 for plain grey, and hi is one that has not.
    // Fourteen halvings settle the factor to 1/16384. Scaling a and b together keeps hue and
    // lightness.
    double lo = 0, hi = 1;
    for (int i = 0; i < 14; ++i) {
      const double mid = (lo + hi) / 2;
      if (Fits(l, mid * a, mid * b, r, g, bl))
        lo = mid;
      else
        hi = mid;
    }
    // The last probe may have been one that did not fit, so the colour is converted again with the
    // factor that did.
    LabToRgb(l, lo * a, lo * b, r, g, bl);
  }
  r = std::clamp(r, 0.0, 1.0);
  g = std::clamp(g, 0.0, 1.0);
  bl = std::clamp(bl, 0.0, 1.0);
}

double TurnHue(double angle, double target, double limit) {
  // Wraps the difference into -pi..pi. From 3.0 to -3.0 the plain difference is -6, but the short
  // way is +0.283. The returned angle is not wrapped, which does not matter to sin and cos.
  const double d = std::atan2(std::sin(target - angle), std::cos(target - angle));
  return angle + std::clamp(d, -limit, limit);
}

void StyliseColour(double& l, double& a, double& b, double strength) {
  // Strength 0 is not an identity: lightness is still held within 4..98.5 and chroma still goes
  // through tanh, which turns 50 into about 46.5.
  const double x = 2 * strength;
  const double c = std::hypot(a, b);
  double th = std::atan2(b, a);
  // Rises from 0 at chroma 3 to 1 at chroma 12. Hue means little near grey, so this weight fades
  // out the chroma boost and the hue turns there.
  const double e = std::clamp((c - 3) / 9, 0.0, 1.0);
  double g = std::pow(std::max(l, 0.0) / 100, 1 - 0.18 * x);
  // An S-curve around the middle: values below 0.5 get darker and values above it lighter, while
  // 0, 0.5 and 1 stay put.
  g = g + 0.2 * x * std::sin(2 * M_PI * (g - 0.5)) / (2 * M_PI);
  const double l2 = std::clamp(g, 0.04, 0.985) * 100;
  const double m =
      1 + 0.85 * x * e * (0.55 + 0.45 * std::sin(M_PI * std::clamp(l2 / 100, 0.0, 1.0)));
  const double o = std::clamp((c - 14) / 14, 0.0, 1.0);
  const double c2 = 105 * std::tanh((c * m + 5 * x * o) / 105);
  const double dark = std::clamp((45 - l2) / 35, 0.0, 1.0);
  const double light = std::clamp((l2 - 70) / 25, 0.0, 1.0);
  // Shadows turn towards 268 degrees (blue) by at most 32 degrees at full strength, lights towards
  // 88 degrees (yellow) by at most 16. The ranges, below 45 and above 70, do not overlap, so one
  // colour gets at most one turn.
  th = TurnHue(th, 4.677482604980469, 0.27925267815589905 * x * dark * e);
  th = TurnHue(th, 1.535889744758606, 0.13962633907794952 * x * light * e);
  a = c2 * std::cos(th);
  b = c2 * std::sin(th);
  // Near-greys have no hue worth turning, so they are tinted by adding to a and b directly: cooler
  // in the shadows, warmer in the lights.
  const double q = 1 - e;
  const double dk = std::clamp((40 - l2) / 30, 0.0, 1.0);
  const double lt = std::clamp((l2 - 80) / 15, 0.0, 1.0);
  b += q * x * (-7 * dk + 5 * lt);
  a += 1.5 * q * x * dk;
  l = l2;
}

double HistQuantile(const TSingleArray& values, double lo, double hi, double q, double floorValue,
                    int& count) {
  std::vector<int> hist(2000, 0);
  count = 0;
  for (float v : values) {
    // Written as a negation so that NaN is skipped as well.
    if (!(v > floorValue)) continue;
    // Values outside lo..hi land in the first or last bin and still count.
    const int64_t bin = plat::Trunc((v - lo) / (hi - lo) * 2000);
    ++hist[size_t(std::clamp<int64_t>(bin, 0, 1999))];
    ++count;
  }
  const int64_t target = plat::Round(q * count);
  int64_t run = 0;
  for (int i = 0; i < 2000; ++i) {
    run += hist[size_t(i)];
    // Returns the middle of the bin, so the result is exact to half a bin. With no values the
    // target is 0 and the first bin answers at once: 0.025 for a range of 0..100.
    if (run >= target) return lo + (i + 0.5) / 2000 * (hi - lo);
  }
  return hi;
}

void PaletteKMeans(TDoubleArray& l, TDoubleArray& a, TDoubleArray& b, const TDoubleArray& weights,
                   int n, int k, int seed) {
  if (n <= 0 || k <= 0) return;
  U_WC4Base::TWC4Rng rng;
  rng.Seed("illu-palette|" + std::to_string(seed));
  double best = 1e300;
  std::vector<int> bestAssign(size_t(n), 0);
  TDoubleArray bestC(size_t(k) * 3, 0.0);
  const auto dist = [&](int i, const double* c) {
    const double dl = l[size_t(i)] - c[0], da = a[size_t(i)] - c[1], db = b[size_t(i)] - c[2];
    return dl * dl + da * da + db * db;
  };
  for (int restart = 0; restart < 3; ++restart) {
    TDoubleArray cen(size_t(k) * 3), d(size_t(n), 1e30);
    // The first centre is drawn by weight alone, later ones by weight times squared distance to
    // the nearest centre so far, which spreads them out.
    for (int j = 0; j < k; ++j) {
      double total = 0;
      for (int i = 0; i < n; ++i)
        total += j == 0 ? weights[size_t(i)] : weights[size_t(i)] * d[size_t(i)];
      const double r = rng.Uniform(0, 1) * total;
      // Stays in force if rounding keeps the running sum just below r.
      int pick = n - 1;
      double run = 0;
      for (int i = 0; i < n; ++i) {
        run += j == 0 ? weights[size_t(i)] : weights[size_t(i)] * d[size_t(i)];
        if (run >= r) {
          pick = i;
          break;
        }
      }
      cen[size_t(j) * 3] = l[size_t(pick)];
      cen[size_t(j) * 3 + 1] = a[size_t(pick)];
      cen[size_t(j) * 3 + 2] = b[size_t(pick)];
      for (int i = 0; i < n; ++i)
        d[size_t(i)] = std::min(d[size_t(i)], dist(i, &cen[size_t(j) * 3]));
    }
    std::vector<int> assign(size_t(n), -1);
    double cost = 0;
    for (int round = 0; round < 60; ++round) {
      bool changed = false;
      cost = 0;
      for (int i = 0; i < n; ++i) {
        int bj = 0;
        double bd = dist(i, &cen[0]);
        for (int j = 1; j < k; ++j) {
          const double dd = dist(i, &cen[size_t(j) * 3]);
          // A tie stays with the lower centre, so duplicate centres cannot make points swap back
          // and forth.
          if (dd < bd) bd = dd, bj = j;
        }
        cost += weights[size_t(i)] * bd;
        if (assign[size_t(i)] != bj) assign[size_t(i)] = bj, changed = true;
      }
      // Leaves before the centres move, so cost belongs to exactly these centres and assignments.
      if (!changed) break;
      TDoubleArray sum(size_t(k) * 4, 0.0);
      for (int i = 0; i < n; ++i) {
        const size_t j = size_t(assign[size_t(i)]) * 4;
        const double wi = weights[size_t(i)];
        sum[j] += wi * l[size_t(i)];
        sum[j + 1] += wi * a[size_t(i)];
        sum[j + 2] += wi * b[size_t(i)];
        sum[j + 3] += wi;
      }
      // A cluster without weight keeps its old centre, which avoids a division by zero.
      for (int j = 0; j < k; ++j)
        if (sum[size_t(j) * 4 + 3] > 0)
          for (int ch = 0; ch < 3; ++ch)
            cen[size_t(j) * 3 + ch] = sum[size_t(j) * 4 + ch] / sum[size_t(j) * 4 + 3];
    }
    if (cost < best) {
      best = cost;
      bestAssign = assign;
      bestC = cen;
    }
  }
  // The inputs are overwritten only now, because every restart reads them as its data points.
  for (int i = 0; i < n; ++i) {
    const size_t j = size_t(std::max(0, bestAssign[size_t(i)])) * 3;
    l[size_t(i)] = bestC[j];
    a[size_t(i)] = bestC[j + 1];
    b[size_t(i)] = bestC[j + 2];
  }
}

TToneTable ToneColours(const TPlanes& lab, const TIntArray& tones, int nT, int nT0,
                       const TIntArray& regions, int colour, double s, int seed) {
  const size_t n = tones.size();
  TToneTable t;
  for (auto* v : {&t.N, &t.L, &t.A, &t.B}) v->assign(size_t(nT), 0.0);
  for (size_t i = 0; i < n; ++i) {
    const size_t k = size_t(tones[i]);
    t.N[k] += 1;
    t.L[k] += lab[0][i];
    t.A[k] += lab[1][i];
    t.B[k] += lab[2][i];
  }
  for (int k = 0; k < nT; ++k) {
    // A tone without pixels keeps zeros instead of becoming NaN.
    const double d = std::max(t.N[size_t(k)], 1.0);
    t.L[size_t(k)] /= d;
    t.A[size_t(k)] /= d;
    t.B[size_t(k)] /= d;
  }

  int cnt = 0;
  const double lo = HistQuantile(lab[0], 0, 100, 0.01, -1, cnt);
  const double hi = HistQuantile(lab[0], 0, 100, 0.99, -1, cnt);
  // A lightness spread of 80 gives a gain of 1.15, one of 60 hits the cap of 1.4, and from 92
  // upwards nothing is stretched. The middle of the spread moves to 52.
  const double gain = std::min(1.4, 92 / std::max(hi - lo, 1.0));
  if (gain > 1)
    for (double& v : t.L) v = std::clamp((v - (lo + hi) / 2) * gain + 52, 2.0, 98.0);

  TSingleArray chroma(n);
  for (size_t i = 0; i < n; ++i)
    chroma[i] = float(std::hypot(double(lab[1][i]), double(lab[2][i])));
  double c90 = HistQuantile(chroma, 0, 160, 0.9, 6, cnt);
  // With 100 coloured pixels or fewer, 50 makes the gain below clamp to 1, so a nearly grey
  // picture does not get its colour noise amplified. A measured 40 would give 1.2.
  if (cnt <= 100) c90 = 50;
  const double cg = std::clamp(48 / std::max(c90, 0.001), 1.0, 1.6);
  for (int k = 0; k < nT; ++k) t.A[size_t(k)] *= cg, t.B[size_t(k)] *= cg;

  int nR = 0;
  for (int r : regions) nR = std::max(nR, r + 1);
  std::vector<int> region(size_t(nT), 0);
  // Runs backwards so that the first pixel of each tone in picture order has the last word on its
  // region.
  for (size_t i = n; i-- > 0;) region[size_t(tones[i])] = regions[i];
  TDoubleArray ra(size_t(nR), 0.0), rb(size_t(nR), 0.0), rn(size_t(nR), 0.0);
  for (int k = 0; k < std::min(nT0, nT); ++k) {
    const size_t r = size_t(region[size_t(k)]);
    ra[r] += t.N[size_t(k)] * t.A[size_t(k)];
    rb[r] += t.N[size_t(k)] * t.B[size_t(k)];
    rn[r] += t.N[size_t(k)];
  }
  const double strength = std::clamp(colour, 0, 100) / 100.0;
  for (int k = 0; k < nT; ++k) {
    const double tC = std::hypot(t.A[size_t(k)], t.B[size_t(k)]);
    const double tH = std::atan2(t.B[size_t(k)], t.A[size_t(k)]);
    double hue = tH;
    // Tones from nT0 on neither feed the region means nor are bound by them; they keep their own
    // hue.
    if (k < nT0) {
      const size_t r = size_t(region[size_t(k)]);
      const double div = std::max(rn[r], 1.0);
      const double rA = ra[r] / div, rB = rb[r] / div;
      const double rC = std::hypot(rA, rB), rH = std::atan2(rB, rA);
      // In a region of chroma 10 or more a tone may stray 14 degrees from the region's hue. At
      // chroma 2 or less that hue is unreliable and the limit widens to 74 degrees.
      const double lim =
          std::clamp((10 - rC) / 8, 0.0, 1.0) * 1.0471975803375244 + 0.24434609711170197;
      hue = rH + std::clamp(std::atan2(std::sin(tH - rH), std::cos(tH - rH)), -lim, lim);
    }
    t.A[size_t(k)] = tC * std::cos(hue);
    t.B[size_t(k)] = tC * std::sin(hue);
    StyliseColour(t.L[size_t(k)], t.A[size_t(k)], t.B[size_t(k)], strength);
  }

  // The palette size falls from 64 at s = 0 through 40 at 0.5 to 14 at 1.
  const int K =
      s <= 0.5 ? plat::RoundI(64 - 24 * s / 0.5) : plat::RoundI(40 - 26 * (s - 0.5) / 0.5);
  if (nT > K) {
    TDoubleArray w(static_cast<size_t>(nT));
    // The power flattens the weights: a tone of 10000 pixels counts about 40 times as much as one
    // of a single pixel, so small accents keep a say in the palette.
    for (int k = 0; k < nT; ++k) w[size_t(k)] = std::pow(t.N[size_t(k)], 0.4);
    PaletteKMeans(t.L, t.A, t.B, w, nT, K, seed);
  }
  return t;
}

void PaletteEntries(const TToneTable& tones, double texture, TRgbTable& pal, TRgbTable& ink) {
  const size_t nT = tones.L.size();
  // d runs from 2 to 9. At texture 0.5 it is 5.5, so the dark shade lies 3.3 below the tone and
  // the light one 5.5 above.
  const double x = std::clamp(texture, 0.0, 1.0), d = 7 * x + 2;
  for (auto& p : pal) p.assign(nT * 3, 0.0f);
  for (auto& p : ink) p.assign(nT, 0.0f);
  for (size_t t = 0; t < nT; ++t) {
    double rgb[3];
    for (int m = 0; m < 3; ++m) {
      const double l = tones.L[t] + (m == 0 ? -0.6 * d : m == 2 ? d : 0.0);
      LabToRgbGamut(std::clamp(l, 2.0, 99.0), tones.A[t], tones.B[t], rgb[0], rgb[1], rgb[2]);
      for (int c = 0; c < 3; ++c) pal[size_t(c)][3 * t + size_t(m)] = float(rgb[c]);
    }
    // Ink is a darker, slightly duller version of the tone itself: lightness 60 gives 10, and
    // anything up to about 36 stays at 3.
    LabToRgbGamut(std::clamp(0.3 * tones.L[t] - 8, 3.0, 34.0), 0.8 * tones.A[t], 0.8 * tones.B[t],
                  rgb[0], rgb[1], rgb[2]);
    for (int c = 0; c < 3; ++c) ink[size_t(c)][t] = float(rgb[c]);
  }
}

}  // namespace U_Illustration
