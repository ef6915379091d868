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
    KSB[k] = float(std::sqrt(double(KS[k]) * (double(KS[k]) + 2)));
  }
}

const TKMTables KMTables;

void KMCoeffs(float r, float g, float b, float& kr, float& kg, float& kb, float& s) {
  kr = float(KSOf(KMLin(r)));
  kg = float(KSOf(KMLin(g)));
  kb = float(KSOf(KMLin(b)));
  s = KMStrength(r, g, b);
}

void KMMix(float& r1, float& g1, float& b1, float r2, float g2, float b2, float w) {
  if (!(w > 0)) return;
  if (w < 1) {
    const float s1 = KMStrength(r1, g1, b1), s2 = KMStrength(r2, g2, b2);
    w = w * s2 / ((1 - w) * s1 + w * s2);
  }
  if (w >= 1) {
    r1 = r2;
    g1 = g2;
    b1 = b2;
    return;
  }
  auto mix = [w](float c1, float c2) {
    const float k = KMTables.KS[KMIndex(c1)] * (1 - w) + KMTables.KS[KMIndex(c2)] * w;
    return KMEncode(1 + k - std::sqrt(k * k + 2 * k));
  };
  r1 = mix(r1, r2);
  g1 = mix(g1, g2);
  b1 = mix(b1, b2);
}

float KMOver(float paint, float ground, float depth) {
  const float rg = KMLin(ground);
  float r;
  if (depth < 0.0001f) {
    r = rg;
  } else {
    const int i = KMIndex(paint);
    const float ks = KMTables.KS[i], b = KMTables.KSB[i], a = ks + 1, h = b * depth;
    float c;
    if (h > 9) {
      c = b;
    } else if (h < 0.001f) {
      c = 1 / depth + b * h / 3;
    } else {
      const float e = std::exp(-2 * h);
      c = b * (1 + e) / (1 - e);
    }
    r = (1 - rg * (a - c)) / (a + c - rg);
  }
  return KMEncode(r);
}

float HideDepth(float op) {
  if (op >= 0.995f) return 40;
  if (op <= 0.01f) return 0.005f;
  return std::min(40.0f, std::atanh(0.75f / (2 / op - 1.25f)) / 0.75f);
}

}  // namespace cpaint
