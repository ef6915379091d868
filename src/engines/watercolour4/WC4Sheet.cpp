/*
 * Derives the planes of a wet sheet from a paper relief and a sizing plane. The constructor's
 * order matters: the normalised height Hh is made first, and the slopes, capacity, mobility and
 * most texture planes are then filtered from it. Noise comes from generators seeded with a name
 * and the sheet size, so equal dimensions repeat the same noise whatever the paper looks like.
 */
#include "engines/watercolour4/WC4Sheet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"

namespace U_WC4Sim {

using namespace U_WC4Base;

// Constants are matched to fields by position, so reordering the double fields of TWC4Params
// silently gives them each other's values.
void WC4ParamsDefaults(TWC4Params& p) {
  p = TWC4Params{0.1, 0.01, 0.2, 50,   0.2,  0.02, 0.04, 3.5,  0.012, 0.08, 0.03, 0.15, 0.004, 0.02,
                 4.0, 6.0,  0.5, 15.0, 0.05, 0.5,  0.08, 0.05, 0.15,  1.5,  0.6,  0.6,  0.25,  1.0};
}

namespace {

TSingleArray Sub(const TSingleArray& a, const TSingleArray& b) {
  TSingleArray r = NewPlane<float>(a.size());
  Each(a.size(), [&](size_t i) { r[i] = a[i] - b[i]; });
  return r;
}

// Scales to unit deviation without removing the mean. The tiny addend keeps an all-zero plane at
// zero instead of dividing by zero.
TSingleArray Unit(TSingleArray a) {
  const float s = StdS(a) + 1e-9f;
  Each(a.size(), [&](size_t i) { a[i] /= s; });
  return a;
}

}  // namespace

TWC4Sheet::TWC4Sheet(const TSingleArray& aPaperH, const TSingleArray& aSizing, int aW, int aH,
                     bool aTextures)
    : W(aW), H(aH) {
  const size_t N = static_cast<size_t>(W) * H;
  const std::string dims = std::to_string(H) + "|" + std::to_string(W);
  auto noise = [&](const char* prefix, const TDoubleArray& sy, const TDoubleArray& sx,
                   const TDoubleArray& wt, TWC4Rng* keep = nullptr) {
    TWC4Rng local;
    TWC4Rng& rng = keep ? *keep : local;
    // The seed text puts height before width, as in "tear|600|800". A caller that passes keep can
    // go on drawing from the stream where the noise stopped.
    rng.Seed(prefix + dims);
    return FractalNoiseFast(rng, W, H, sy, sx, wt);
  };
  // 1. Height: fine relief plus a share of the large-scale relief.
  {
    const TDoubleArray A(aPaperH.begin(), aPaperH.end());
    const TDoubleArray L = GaussIsoD(A, W, H, 3.0);
    const double m = MeanD(L);
    TDoubleArray T = NewPlane<double>(N);
    Each(N, [&](size_t i) { T[i] = A[i] - L[i] + double(0.35f) * (L[i] - m); });
    double q0, q1;
    // Cutting half a percent at both ends stops a few extreme cells from squeezing the range. With
    // q0 = -0.1 and q1 = 0.3, a value of 0.1 becomes 0.5 and 0.4 clamps to 1.
    QuantilePairD(T, 0.005, 0.995, q0, q1);
    // A flat relief has no spread: the sheet is then flat at height 0.
    const double span = q1 - q0;
    AssignPlane(Hh, N);
    Each(N, [&](size_t i) {
      Hh[i] = span > 0 ? static_cast<float>(std::clamp((T[i] - q0) / span, 0.0, 1.0)) : 0.0f;
    });
  }
  // 2. Face slopes; border faces stay 0.
  {
    const TSingleArray S1 = GaussIsoS(Hh, W, H, 1.0);
    TSingleArray GY, GX;
    GradientS(S1, W, H, GY, GX);
    AssignPlane(HX, static_cast<size_t>(W + 1) * H, 0.0f);
    AssignPlane(HY, static_cast<size_t>(W) * (H + 1), 0.0f);
    // A face takes the mean gradient of the two cells it separates. Mind the strides: HX advances
    // W + 1 values a row, HY only W.
    ParFor(H, [&](int y) {
      for (int x = 1; x < W; ++x)
        HX[x + static_cast<size_t>(y) * (W + 1)] =
            0.5f * (GX[x + static_cast<size_t>(y) * W] + GX[x - 1 + static_cast<size_t>(y) * W]);
      if (y > 0)
        for (int x = 0; x < W; ++x)
          HY[x + static_cast<size_t>(y) * W] =
              0.5f * (GY[x + static_cast<size_t>(y) * W] + GY[x + static_cast<size_t>(y - 1) * W]);
    });
  }
  // 3. Capacity.
  AssignPlane(C, N);
  Each(N, [&](size_t i) { C[i] = (0.4f * Hh[i] + 0.4f) * aSizing[i]; });
  // 4-5. Mobility, then the front's uniforms from the same stream.
  {
    const TSingleArray S2 = GaussIsoS(Hh, W, H, 2.0);
    float lo = S2.empty() ? 0 : S2[0], hi = lo;
    for (float v : S2) lo = std::min(lo, v), hi = std::max(hi, v);
    TWC4Rng rng;
    const TSingleArray Ns = noise("spread|", {3, 8, 20}, {3, 8, 20}, {0.6, 1.0, 0.5}, &rng);
    AssignPlane(Mob, N);
    // Hollows carry water more easily than peaks: before noise, g = 0 gives 0.6 and g = 1 gives
    // 0.09. The floor of 0.1 on the noise factor keeps mobility above zero.
    Each(N, [&](size_t i) {
      const float g = (S2[i] - lo) / (hi - lo + 1e-9f);
      Mob[i] = 0.6f * std::clamp(1.2f * (1 - g) * (1 - g) + 0.15f, 0.0f, 1.0f) *
               std::max(1 + 0.25f * Ns[i], 0.1f);
    });
    // These draws continue the spread noise's stream, so any extra draw before them would change
    // FrontRnd.
    const TDoubleArray u = rng.URange(0, 1, static_cast<int>(N));
    AssignPlane(FrontRnd, N);
    Each(N, [&](size_t i) { FrontRnd[i] = static_cast<float>(u[i]); });
  }
  // 6.
  MobMean = MeanS(Mob);
  MobMax = Mob.empty() ? 0 : *std::max_element(Mob.begin(), Mob.end());
  // 7. Edge variation, growing down the sheet.
  {
    const TSingleArray Ne = noise("eta-var|", {30, 90}, {30, 90}, {});
    AssignPlane(EtaVar, N);
    ParFor(H, [&](int y) {
      // A single row takes r = 1, avoiding 0 / 0. Otherwise the factor runs from 0.6 in the top
      // row to 1.4 in the bottom one.
      const double r = y == H - 1 ? 1.0 : double(y) / (H - 1);
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        EtaVar[i] =
            static_cast<float>(std::clamp(1.1f * Ne[i] + 0.9f, 0.0f, 2.4f) * (0.6 + 0.8 * r));
      }
    });
  }
  // Planes needed in both modes must be filled before this return.
  if (!aTextures) return;
  // 8-9. Band-pass and tear noise.
  const TSingleArray B30 = GaussIsoS(Hh, W, H, 3.0);
  {
    const TSingleArray D3 = Sub(GaussIsoS(Hh, W, H, 0.7), B30);
    HF = Unit(D3);
    const TSingleArray Nt = noise("tear|", {1.0, 2.5}, {1.0, 2.5}, {});
    const float sd = StdS(D3) + 1e-9f;
    AssignPlane(TearN, N);
    Each(N, [&](size_t i) { TearN[i] = -0.7f * D3[i] / sd + 0.7f * Nt[i]; });
  }
  // 10.
  {
    const TSingleArray Na = noise("tear-amp|", {30, 60}, {30, 60}, {});
    AssignPlane(TearAmp, N);
    Each(N, [&](size_t i) {
      // The amplitude stays between 0.072 and 0.288.
      TearAmp[i] = 0.18f * (1.2f * std::clamp(0.5f * Na[i] + 0.5f, 0.0f, 1.0f) + 0.4f);
    });
  }
  // 11-13.
  Grain = Unit(Sub(GaussIsoS(Hh, W, H, 0.6), GaussIsoS(Hh, W, H, 2.0)));
  Fine = Unit(Sub(GaussIsoS(Hh, W, H, 0.5), GaussIsoS(Hh, W, H, 1.6)));
  FineA = Unit(Sub(GaussS(Hh, W, H, 0.5, 2.0), GaussS(Hh, W, H, 1.6, 5.0)));
  // 14. Granule groups streaked along the rows.
  {
    const TSingleArray Ng = noise("granule-groups|", {2, 4}, {24, 45}, {});
    AssignPlane(Group, N);
    Each(N, [&](size_t i) { Group[i] = std::clamp(0.9f * Ng[i] + 0.35f, 0.0f, 1.0f); });
  }
  // 15-16.
  Micro = Unit(Sub(Hh, GaussIsoS(Hh, W, H, 1.2)));
  {
    TSingleArray f = NewPlane<float>(N);
    // Fine has unit deviation, so only hollows deeper than half a deviation count: -1.2 gives 0.7,
    // and -2 or lower gives the cap of 1.5.
    Each(N, [&](size_t i) { f[i] = std::clamp(-0.5f - Fine[i], 0.0f, 1.5f); });
    FlocBase = GaussIsoS(f, W, H, 0.7);
  }
}

}  // namespace U_WC4Sim
