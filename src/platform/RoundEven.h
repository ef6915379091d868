#pragma once
// Nearest integer in the default rounding mode (halves to even), without a call into
// the library; INT_MIN beyond the int range and for NaN.
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

inline int RoundEvenI(float v) {
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int>(std::nearbyint(v));
#endif
}

inline int RoundEvenD(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<int>(std::nearbyint(v));
#endif
}

}  // namespace plat
