#pragma once
// The painter's grain sampled bilinearly at eight positions, from its plane of row pairs
// (TPainter::GrainPairs). The sampling only for AVX2 functions.
#include <cstddef>
#include <cstdint>

namespace cpaint {

// The pairs of a row of the grain's row pairs: the grain's 512 columns and the first again.
constexpr size_t kGrainPairRow = 513;

}  // namespace cpaint

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "engines/classicpainters/FloatLanes.h"

namespace cpaint::lanes {

// The grain between its rows a and columns b of every lane, as TPainter::GrainAt(b, a)
// computes it. q: the row pairs. Every lane reads, its position wrapped into the plane.
MQ_FLOAT_LANES __m256 GrainBilinear8(const float* q, __m256 a, __m256 b) {
  static_assert(kGrainPairRow == 513);
  const __m256i ia = _mm256_cvttps_epi32(a), ib = _mm256_cvttps_epi32(b);
  const __m256 fa = _mm256_sub_ps(a, _mm256_cvtepi32_ps(ia)),
               fb = _mm256_sub_ps(b, _mm256_cvtepi32_ps(ib));
  // The byte offset of each lane's pair r, c: (513 r + c) 8.
  const __m256i k511 = _mm256_set1_epi32(511);
  const __m256i r = _mm256_and_si256(ia, k511), c = _mm256_and_si256(ib, k511);
  const __m256i at =
      _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 9), r), c), 3);
  // Two offsets a 64-bit move: cheaper than taking each alone, and lanes l and l + 4
  // share a vector below.
  const __m128i lo = _mm256_castsi256_si128(at), hi = _mm256_extracti128_si256(at, 1);
  const uint64_t o01 = uint64_t(_mm_cvtsi128_si64(lo)), o23 = uint64_t(_mm_extract_epi64(lo, 1)),
                 o45 = uint64_t(_mm_cvtsi128_si64(hi)), o67 = uint64_t(_mm_extract_epi64(hi, 1));
  const char* base = reinterpret_cast<const char*>(q);
  auto four = [base](uint64_t o) { return _mm_loadu_ps(reinterpret_cast<const float*>(base + o)); };
  // Lane l's texels (r, c), (r + 1, c), (r, c + 1), (r + 1, c + 1) beside lane l + 4's.
  const __m256 p0 = _mm256_insertf128_ps(_mm256_castps128_ps256(four(o01 & 0xFFFFFFFFu)),
                                         four(o45 & 0xFFFFFFFFu), 1),
               p1 = _mm256_insertf128_ps(_mm256_castps128_ps256(four(o01 >> 32)), four(o45 >> 32),
                                         1),
               p2 = _mm256_insertf128_ps(_mm256_castps128_ps256(four(o23 & 0xFFFFFFFFu)),
                                         four(o67 & 0xFFFFFFFFu), 1),
               p3 = _mm256_insertf128_ps(_mm256_castps128_ps256(four(o23 >> 32)), four(o67 >> 32),
                                         1);
  const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpackhi_ps(p0, p1),
               t2 = _mm256_unpacklo_ps(p2, p3), t3 = _mm256_unpackhi_ps(p2, p3);
  const __m256 v00 = _mm256_shuffle_ps(t0, t2, 0x44), v10 = _mm256_shuffle_ps(t0, t2, 0xEE),
               v01 = _mm256_shuffle_ps(t1, t3, 0x44), v11 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 ifa = _mm256_sub_ps(_mm256_set1_ps(1), fa),
               ifb = _mm256_sub_ps(_mm256_set1_ps(1), fb);
  const __m256 top = _mm256_add_ps(_mm256_mul_ps(v00, ifb), _mm256_mul_ps(v01, fb));
  const __m256 bot = _mm256_add_ps(_mm256_mul_ps(v10, ifb), _mm256_mul_ps(v11, fb));
  return _mm256_add_ps(_mm256_mul_ps(top, ifa), _mm256_mul_ps(bot, fa));
}

}  // namespace cpaint::lanes

#endif
