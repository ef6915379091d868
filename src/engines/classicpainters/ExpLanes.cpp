/*
 * Takes std::exp of float arrays, eight at a time where that gives the same bits and one at a time
 * elsewhere. ExpArray asks ExpLanesExact before it enters the AVX2 loop, so a processor without
 * those instructions does not reach them. The verdict comes from CheckExpLanes, which compares
 * sample values once and is then remembered.
 */
#include "engines/classicpainters/ExpLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/CpuFeatures.h"

namespace cpaint {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void ExpEight(const float* in, float* out) {
  _mm256_storeu_ps(out, ExpLanes8(_mm256_loadu_ps(in)));
}
#endif

bool CheckExpLanes() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
  // Every 65537th float from -128 to 128 and its neighbours, and the values past the ends
  // of the library's main steps.
  alignas(32) float in[8], out[8];
  int n = 0;
  // Gathers values and compares them only when eight are there; true may just mean that the group
  // is not full yet.
  auto check = [&](float v) {
    in[n++] = v;
    if (n < 8) return true;
    n = 0;
    ExpEight(in, out);
    for (int l = 0; l < 8; ++l) {
      const float e = std::exp(in[l]);
      // Compares bits, so the sign of zero counts and equal NaNs pass.
      if (std::memcmp(&e, &out[l], sizeof e) != 0) return false;
    }
    return true;
  };
  for (float v : {0.0f, -0.0f, 88.0f, 88.72283f, 89.0f, -87.0f, -103.0f, -103.5f, -104.0f, -200.0f,
                  INFINITY, -INFINITY, NAN, 1e-30f, -1e-30f, 0.5f})
    if (!check(v)) return false;
  uint32_t b = 0;
  // The step is 2^16 + 1, so the low bits of the samples vary too.
  for (uint32_t k = 0; k < 0x43000000u; k += 65537) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      b = k | sign;
      float v;
      std::memcpy(&v, &b, sizeof v);
      if (!check(v) || !check(std::nextafter(v, 1.0f))) return false;
    }
  }
  // Fills up the last group, which would otherwise go unchecked.
  while (n != 0)
    if (!check(0.25f)) return false;
  return true;
#else
  return false;
#endif
}

}  // namespace

bool ExpLanesExact() {
  // The check runs on the first call only; the AVX2 switch is read on each.
  static const bool exact = CheckExpLanes();
  return exact && plat::Avx2Enabled();
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) __m256 ExpLanes8(__m256 v) { return ExpLanes8Inline(v); }

namespace {

__attribute__((target("avx2,fma"))) void ExpArrayLanes(const float* in, float* out, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, ExpLanes8(_mm256_loadu_ps(in + i)));
  for (; i < n; ++i) out[i] = std::exp(in[i]);
}

}  // namespace
#endif

void ExpArray(const float* in, float* out, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (n >= 8 && ExpLanesExact()) {
    ExpArrayLanes(in, out, n);
    return;
  }
#endif
  for (size_t i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

}  // namespace cpaint
