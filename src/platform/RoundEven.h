#pragma once
// plat::RoundI of a float in the default rounding mode (nearest, halves to even),
// without a call into the library.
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

}  // namespace plat
