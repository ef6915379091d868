#pragma once
// std::exp of many floats at once with the C library's own values. On processors with
// AVX2 and FMA the library's expf takes fixed steps in double precision (a 32-entry
// table of powers of two and a cubic); the same steps run here in eight lanes. Where
// the eight-lane steps do not give std::exp's values (another library, another
// processor) every value comes from std::exp.
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

// Whether ExpLanes8 gives std::exp's values here (checked once against std::exp) and
// the AVX2 loops are on.
bool ExpLanesExact();

#if defined(__x86_64__) && defined(__GNUC__)
// std::exp of the eight lanes of v; call only when ExpLanesExact().
__attribute__((target("avx2,fma"))) __m256 ExpLanes8(__m256 v);

// ExpLanes8 inline, for AVX2 and FMA functions built with no contraction of products and
// sums into FMA (-ffp-contract=off), which would change their values.
#define MQ_EXP_LANES __attribute__((target("avx2,fma"), always_inline)) inline

// 2^(i/32) with i << 47 taken off the bits, so that adding k << 47 scales by 2^(k/32).
alignas(32) inline constexpr uint64_t kExpPow2[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

MQ_EXP_LANES __m128 ExpHalf4(__m128 x) {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d invLn2 = _mm256_set1_pd(0x1.71547652b82fep+5), shift = _mm256_set1_pd(0x1.8p+52);
  // x * 32 / ln 2 = k + r, k rounded to even by the shift.
  __m256d kd = _mm256_fmadd_pd(invLn2, xd, shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  const __m256d r = _mm256_fmsub_pd(invLn2, xd, kd);
  const __m256i t =
      _mm256_add_epi64(_mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExpPow2),
                                              _mm256_and_si256(ki, _mm256_set1_epi64x(31)), 8),
                       _mm256_slli_epi64(ki, 47));
  const __m256d z = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.c6af84b912394p-20),
                                    _mm256_set1_pd(0x1.ebfce50fac4f3p-13));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.62e42ff0c52d6p-6), _mm256_set1_pd(1));
  return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_fmadd_pd(z, r2, y), _mm256_castsi256_pd(t)));
}

MQ_EXP_LANES __m256 ExpLanes8Inline(__m256 v) {
  __m256 e =
      _mm256_set_m128(ExpHalf4(_mm256_extractf128_ps(v, 1)), ExpHalf4(_mm256_castps256_ps128(v)));
  // |v| from 88 up, infinities and NaN: the library takes other steps there.
  const __m256i top =
      _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(v), 20), _mm256_set1_epi32(0x7ff));
  const int odd =
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(top, _mm256_set1_epi32(0x42a))));
  if (odd != 0) {
    alignas(32) float a[8], r[8];
    _mm256_store_ps(a, v);
    _mm256_store_ps(r, e);
    for (int bits = odd; bits != 0; bits &= bits - 1) {
      const int l = __builtin_ctz(unsigned(bits));
      r[l] = std::exp(a[l]);
    }
    e = _mm256_load_ps(r);
  }
  return e;
}

#undef MQ_EXP_LANES
#endif

// out[i] = std::exp(in[i]) for i < n (out may be in).
void ExpArray(const float* in, float* out, size_t n);

}  // namespace cpaint
