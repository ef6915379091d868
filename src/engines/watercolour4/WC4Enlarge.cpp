/*
 * Turns a small three-plane painting into a full-size one on paper. Each plane is enlarged,
 * blurred twice and sharpened by the difference of the blurs. The planes then become logarithms,
 * which a grain factor made from the paper's H01 scales, and return multiplied by the paper's
 * colour and light. Both Enlarge overloads share this path and differ in whether the source is
 * released midway. Planes are overwritten or dropped as work proceeds, so the order of steps
 * matters.
 */
#include "engines/watercolour4/WC4Enlarge.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "engines/watercolour4/WC4Paper.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;

void EnlargeSharpen(TSingleArray& aSh, const TSingleArray& aB, const TSingleArray& aB2,
                    const TSingleArray& aLo, const TSingleArray& aHi, float aSharp) {
  aSh.resize(aB.size());
  Each(aB.size(),
       [&](size_t i) { aSh[i] = std::clamp(aB[i] + aSharp * (aB[i] - aB2[i]), aLo[i], aHi[i]); });
}

namespace {

TPlanes EnlargeOf(const TPlanes& aP, TPlanes* aFree, int w, int h, int W, int H, double aScale,
                  int aSeed, double aTex) {
  const size_t N = static_cast<size_t>(W) * H;
  // The factor comes from the widths alone and sets the blurs for both axes.
  const double d = double(W) / w;
  const int r = plat::RoundI(d);
  TPlanes S(3);
  for (int k = 0; k < 3; ++k) {
    TSingleArray up = ResizeLanczos(aP[k], w, h, W, H);
    const TSingleArray A1 = GaussIsoS(up, W, H, 0.8 * d);
    Release(up);
    TSingleArray A2 = GaussIsoS(A1, W, H, d);
    const TSingleArray lo = MinFilterS(A1, W, H, 2 * r + 1), hi = MaxFilterS(A1, W, H, 2 * r + 1);
    // Strength rises from 1 at no enlargement to 3 at a factor of 2.5 and stays there; a factor of
    // 2 gives about 2.33.
    const float sharp = 1 + 2 * std::clamp(static_cast<float>((d - 1) / 1.5), 0.0f, 1.0f);
    // In place over the second blur: each pixel reads its own value first.
    EnlargeSharpen(A2, A1, A2, lo, hi, sharp);
    S[k] = std::move(A2);
  }
  // The small painting has no reader past its enlargement.
  if (aFree) Release(*aFree);
  // The resampling's and the blurs' row storage goes back before the paper's planes.
  plat::ReturnFreeMemory();
  U_WC4Paper::TWC4Paper paper =
      U_WC4Paper::KeptPaper(W, H, aScale * 2000 / 220, aSeed, true, U_WC4Paper::wpColour);
  plat::ReturnFreeMemory();
  TSingleArray lt = U_WC4Paper::PaperLight(paper, 90, 30, 0.78, 1.0, 0.95, 1.03);
  // Each paper plane is dropped after its last reader.
  paper.Height.reset();
  if (aTex != 1)
    Each(N, [&](size_t i) { lt[i] = static_cast<float>(std::pow(double(lt[i]), aTex)); });
  // The grain widens more slowly than the picture: a factor of 4 widens it about 1.5 times.
  const double e = std::pow(d, 0.3);
  // The difference of two blurs keeps detail between the two widths, scaled to unit deviation; the
  // 1e-9 avoids a division by zero on a flat plane. It reads H01, so both bands must be made
  // before that is reset.
  auto band = [&](double a, double b) {
    TSingleArray x = GaussIsoS(*paper.H01, W, H, a * e);
    const TSingleArray y = GaussIsoS(*paper.H01, W, H, b * e);
    Each(N, [&](size_t i) { x[i] -= y[i]; });
    const float sd = StdS(x) + 1e-9f;
    Each(N, [&](size_t i) { x[i] /= sd; });
    return x;
  };
  TSingleArray HF = band(0.7, 3);
  TSingleArray Gr = band(0.6, 2);
  paper.H01.reset();
  // The pool factor replaces HF in place.
  TSingleArray& pool = HF;
  std::vector<double> rowSum(H, 0);
  std::vector<int64_t> rowCnt(H, 0);
  const float tex = static_cast<float>(aTex);
  ParFor(H, [&](int y) {
    // The row's sums stay in registers: neighbouring rows' totals share cache lines.
    double rs = 0;
    int64_t rc = 0;
    for (int x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      double od = 0;
      for (int k = 0; k < 3; ++k) {
        // The floor keeps the logarithm finite for black or negative values.
        S[k][i] = std::log(std::max(S[k][i], 1e-4f));
        od -= S[k][i];
      }
      od /= 3;
      // Grain weakens as paint darkens: v is 1 at od 0 and about 0.37 at od 0.3.
      const double v = std::exp(-od / 0.3);
      const float p = static_cast<float>(
          std::exp(-double(0.35f) * tex * (double(0.0504f) * HF[i] + 0.3 * v * Gr[i])) *
          (1 - double(0.032f) * tex * std::clamp(double(Gr[i]), 0.0, 2.5)));
      // This overwrites HF[i], so p must be complete first.
      pool[i] = p;
      // Near-white pixels stay out of the mean, which would otherwise follow bare paper.
      if (od > 0.02) rs += p, ++rc;
    }
    rowSum[y] = rs;
    rowCnt[y] = rc;
  });
  double sum = 0;
  int64_t cnt = 0;
  for (int y = 0; y < H; ++y) sum += rowSum[y], cnt += rowCnt[y];
  const double mean = cnt > 0 ? sum / double(cnt) : 1.0;
  Release(Gr);
  const float gain[3] = {1.02f, 1.035f, 1.06f};
  // The result replaces S in place, one colour at a time.
  for (int k = 0; k < 3; ++k) {
    const TSingleArray& alb = *paper.Albedo[k];
    ParFor(H, [&](int y) {
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        // Scaling a logarithm raises the colour to the power q: 0.5 with q 1.1 becomes about 0.47,
        // while 1 stays 1.
        const double q = pool[i] / mean;
        S[k][i] = static_cast<float>(std::exp(S[k][i] * q) * alb[i] * gain[k] * lt[i]);
      }
    });
    paper.Albedo[k].reset();
  }
  return S;
}

}  // namespace

TPlanes Enlarge(const TPlanes& aP, int w, int h, int W, int H, double aScale, int aSeed,
                double aTex) {
  return EnlargeOf(aP, nullptr, w, h, W, H, aScale, aSeed, aTex);
}

TPlanes Enlarge(TPlanes&& aP, int w, int h, int W, int H, double aScale, int aSeed, double aTex) {
  // aP and aFree are the same object here, so nothing may read aP after the release.
  return EnlargeOf(aP, &aP, w, h, W, H, aScale, aSeed, aTex);
}

}  // namespace U_Watercolor4
