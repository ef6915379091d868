#pragma once
// Small numeric helpers the classic painter stages share.
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MQ_CPU_PAUSE() _mm_pause()
#else
#define MQ_CPU_PAUSE() ((void)0)
#endif

namespace cpaint {

// 0.299 R + 0.587 G + 0.114 B, products and sum in double.
inline float Luma(double r, double g, double b) { return float(0.299 * r + 0.587 * g + 0.114 * b); }
inline float Clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
// t^2 (3 - 2t) of t clamped to 0..1.
inline float SmoothUnit(float t) { return t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t); }
inline float SmoothStep(float e0, float e1, float x) { return SmoothUnit((x - e0) / (e1 - e0)); }
// sRGB to linear light.
inline double DecodeSrgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace cpaint
