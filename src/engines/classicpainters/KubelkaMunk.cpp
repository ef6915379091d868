/*
 * Fills the lookup tables behind the inline mixing and layering, and computes a paint's
 * coefficients and the depth for an opacity. Lin is filled first, since KS, LinKS and KSOver
 * derive from it.
 */
#include "engines/classicpainters/KubelkaMunk.h"

#include <algorithm>

#include "engines/classicpainters/PainterMath.h"

namespace cpaint {

namespace {

double KSOf(double r) {
  r = std::clamp(r, 0.002, 0.998);
  return (1 - r) * (1 - r) / (2 * r);
}

}  // namespace

TKMTables::TKMTables() {
  for (int k = 0; k <= 4096; ++k) Lin[k] = float(DecodeSrgb(k / 4096.0));
  Lin[4097] = 0;
  Lin[4098] = 1;
  for (int k = 0; k <= 4096; ++k) {
    const double y = (k / 4096.0) * (k / 4096.0);
    double e;
    if (y == 0)
      e = 0;
    else if (y <= 0.0031308)
      e = 12.92 * y;
    else
      e = 1.055 * std::pow(y, 1 / 2.4) - 0.055;
    Encode[k] = float(e);
  }
  for (int k = 0; k < 4099; ++k) {
    KS[k] = float(KSOf(Lin[k]));
    LinKS[k][0] = Lin[k];
    LinKS[k][1] = KS[k];
    KSOver[k][0] = KS[k];
    KSOver[k][1] = float(std::sqrt(double(KS[k]) * (double(KS[k]) + 2)));
  }
}

const TKMTables KMTables;

void KMCoeffs(float r, float g, float b, float& kr, float& kg, float& kb, float& s) {
  kr = float(KSOf(KMLin(r)));
  kg = float(KSOf(KMLin(g)));
  kb = float(KSOf(KMLin(b)));
  s = KMStrength(r, g, b);
}

// Inverts KMOver for a paint of reflectance 0.5 (KS 0.25, a 1.25, b 0.75) over black, asking for
// op times 0.5: opacity 0.5 needs a depth of about 0.37. The early returns bound the depth and
// keep op = 0 out of the division.
float HideDepth(float op) {
  if (op >= 0.995f) return 40;
  if (op <= 0.01f) return 0.005f;
  return std::min(40.0f, std::atanh(0.75f / (2 / op - 1.25f)) / 0.75f);
}

}  // namespace cpaint
