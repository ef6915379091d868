#pragma once
// Kubelka-Munk paint mixing and layering of the stroke model, one channel at a time on
// sRGB-encoded values, through tables built once per process.
#include <cmath>
#include <cstdint>

#include "platform/RoundEven.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cpaint {

// Nearest integer, halves to even (the default rounding mode), for |v| below 2^31;
// INT_MIN beyond and for NaN.
inline int RoundEven(float v) { return plat::RoundEvenI(v); }

struct TKMTables {
  float Lin[4099];        // sRGB decode; 4097 = 0, 4098 = 1
  float Encode[4097];     // sRGB encode of (k / 4096)^2
  float KS[4099];         // (1 - R)^2 / (2R), R = Lin clamped to 0.002..0.998
  float LinKS[4099][2];   // Lin and KS side by side, what a mix reads of a paint
  float KSOver[4099][2];  // KS and sqrt(KS (KS + 2)), what a layer reads side by side
  TKMTables();
};
extern const TKMTables KMTables;

// 4097 for x <= 0 (and NaN), 4098 for x >= 1, else x * 4096 rounded.
inline int KMIndex(float x) {
  if (!(x > 0)) return 4097;
  if (x >= 1) return 4098;
  return RoundEven(x * 4096.0f);
}
inline float KMLin(float x) { return KMTables.Lin[KMIndex(x)]; }
inline float KMEncode(float y) {
  if (!(y > 0)) return 0;
  if (y >= 1) return 1;
  return KMTables.Encode[RoundEven(std::sqrt(y) * 4096.0f)];
}
// Tinting strength; the 0.15 keeps black paint from having none.
inline float KMStrength(float r, float g, float b) {
  return 0.2126f * KMLin(r) + 0.15f + 0.7152f * KMLin(g) + 0.0722f * KMLin(b);
}

void KMCoeffs(float r, float g, float b, float& kr, float& kg, float& kb, float& s);
// Mixes paint 2 into paint 1 in place with weight w (inline: the stroke loops call it
// per pixel).
[[gnu::always_inline]] inline void KMMix(float& r1, float& g1, float& b1, float r2, float g2,
                                         float b2, float w) {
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

// One channel of a layer of paint of the given depth over a ground.
inline float KMOver(float paint, float ground, float depth) {
  const float rg = KMLin(ground);
  float r;
  if (depth < 0.0001f) {
    r = rg;
  } else {
    const int i = KMIndex(paint);
    const float ks = KMTables.KSOver[i][0], b = KMTables.KSOver[i][1], a = ks + 1, h = b * depth;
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

// The depth at which a layer reaches opacity op.
float HideDepth(float op);

}  // namespace cpaint
