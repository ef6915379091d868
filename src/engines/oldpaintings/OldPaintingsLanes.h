#pragma once
// AVX2 helpers for eight three-byte pixels (blue, green, red) at a time; only for
// functions built for AVX2.
#ifdef __x86_64__
#include <immintrin.h>

#include <cstdint>

namespace op_lanes {

// Shuffles that take channel c of eight pixels from their bytes 0-15 (Lo) and 8-23 (Hi),
// and that put eight pixels' channels back (Put: from channels 0 and 1 side by side,
// PutC2: from channel 2).
struct TMasks {
  alignas(16) uint8_t Lo[3][16], Hi[3][16];
  alignas(16) uint8_t Put01[2][16], Put2[2][16];
  TMasks() {
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 16; ++j) {
        const int i = 3 * j + c;
        Lo[c][j] = j < 8 && i < 16 ? uint8_t(i) : 0x80;
        Hi[c][j] = j < 8 && i >= 16 ? uint8_t(i - 8) : 0x80;
      }
    for (int half = 0; half < 2; ++half)
      for (int k = 0; k < 16; ++k) {
        const int i = half * 16 + k, px = i / 3, c = i % 3;
        const bool in = i < 24;
        Put01[half][k] = in && c < 2 ? uint8_t(c * 8 + px) : 0x80;
        Put2[half][k] = in && c == 2 ? uint8_t(px) : 0x80;
      }
  }
};
inline const TMasks kMasks;

__attribute__((target("avx2"))) inline __m128i Mask(const uint8_t* m) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Channel c of the eight pixels at p (which reads exactly their 24 bytes), as bytes.
struct TPixels8 {
  __m128i Lo, Hi;
};
__attribute__((target("avx2"))) inline TPixels8 Load8(const uint8_t* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))};
}
__attribute__((target("avx2"))) inline __m128i Channel8(const TPixels8& v, int c) {
  return _mm_or_si128(_mm_shuffle_epi8(v.Lo, Mask(kMasks.Lo[c])),
                      _mm_shuffle_epi8(v.Hi, Mask(kMasks.Hi[c])));
}
__attribute__((target("avx2"))) inline __m256i Channel8x32(const TPixels8& v, int c) {
  return _mm256_cvtepu8_epi32(Channel8(v, c));
}
// Eight 32-bit lanes (0-255) as eight bytes.
__attribute__((target("avx2"))) inline __m128i Bytes8(__m256i v) {
  const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(w, w);
}
// Writes the 24 bytes of eight pixels from their channels (eight bytes each).
__attribute__((target("avx2"))) inline void Store8(uint8_t* p, __m128i c0, __m128i c1, __m128i c2) {
  const __m128i ab = _mm_unpacklo_epi64(c0, c1);
  const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(ab, Mask(kMasks.Put01[0])),
                                  _mm_shuffle_epi8(c2, Mask(kMasks.Put2[0])));
  const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(ab, Mask(kMasks.Put01[1])),
                                  _mm_shuffle_epi8(c2, Mask(kMasks.Put2[1])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), hi);
}
// The sum of eight 32-bit lanes and of four 64-bit lanes.
__attribute__((target("avx2"))) inline int64_t SumLanes32(__m256i v) {
  alignas(32) int32_t l[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), v);
  int64_t sum = 0;
  for (int32_t x : l) sum += x;
  return sum;
}
__attribute__((target("avx2"))) inline int64_t SumLanes64(__m256i v) {
  alignas(32) int64_t l[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), v);
  return l[0] + l[1] + l[2] + l[3];
}
// Truncated x / k for 0 <= x <= 20000 and k 1 to 22 (checked exhaustively).
__attribute__((target("avx2"))) inline __m256i DivSmall(__m256i x, float k) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.0f / k)));
}

}  // namespace op_lanes
#endif
