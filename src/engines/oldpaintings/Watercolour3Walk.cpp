#include "engines/oldpaintings/Watercolour3Walk.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/Watercolour3.h"
#include "platform/System.h"

namespace {

// diff, move := e, m where t <= diff, as conditional moves: the walk's choice is one
// unpredictable compare per neighbour on its critical path, and e, t and the move come
// from memory that does not wait on it.
[[gnu::always_inline]] inline void TakeIfAtMost(const uint16_t& t, const uint16_t& e,
                                                const int64_t& m, int& diff, int64_t& move) {
#if defined(__x86_64__)
  asm("cmpw %[t], %w[d]\n\t"
      "cmovaew %[e], %w[d]\n\t"
      "cmovaeq %[m], %[v]"
      : [d] "+&r"(diff), [v] "+&r"(move)
      : [t] "m"(t), [e] "m"(e), [m] "m"(m)
      : "cc");
#else
  const bool take = t <= diff;
  diff = take ? e : diff;
  move = take ? m : move;
#endif
}

// A step of the walk in one word: the offset in pixels in the low half, dx and dy in the
// next two bytes.
inline int64_t PackMove(int dx, int dy, int stride) {
  return int64_t(uint32_t(dy * stride + dx)) | int64_t(uint8_t(int8_t(dx))) << 32 |
         int64_t(uint8_t(int8_t(dy))) << 40;
}
inline int MoveDx(int64_t m) { return int8_t(uint8_t(m >> 32)); }
inline int MoveDy(int64_t m) { return int8_t(uint8_t(m >> 40)); }
inline ptrdiff_t MoveOffset(int64_t m) { return int32_t(uint32_t(m)); }

inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

}  // namespace

void ToWalkPlane(const TOPImage& img, TWalkPlane& plane) {
  plane.W = img.W, plane.H = img.H;
  const size_t n = size_t(img.W) * img.H;
  // The walk goes all over the picture: large pages spare it most page walks.
  plane.Px.reserve(n);
  plat::AdviseLargePages(plane.Px.data(), n * sizeof(uint32_t));
  plane.Px.resize(n);
  U_WC4Base::ParChunks(img.H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const uint8_t* in = img.Row(y);
      uint32_t* out = plane.Px.data() + size_t(y) * img.W;
      for (int x = 0; x < img.W; ++x)
        out[x] = uint32_t(in[x * 3]) | uint32_t(in[x * 3 + 1]) << 8 | uint32_t(in[x * 3 + 2]) << 16;
    }
  });
}

void FromWalkPlane(const TWalkPlane& plane, TOPImage& img) {
  U_WC4Base::ParChunks(img.H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const uint32_t* in = plane.Px.data() + size_t(y) * img.W;
      uint8_t* out = img.Row(y);
      for (int x = 0; x < img.W; ++x)
        out[x * 3] = uint8_t(in[x]), out[x * 3 + 1] = uint8_t(in[x] >> 8),
                out[x * 3 + 2] = uint8_t(in[x] >> 16);
    }
  });
}

void WalkWatercolour3(TWalkPlane& plane, int blend, int iterations, TOPRandom& rnd,
                      const std::function<void(int)>& report) {
  const int W = plane.W, H = plane.H, S = plane.W;
  int x = 0, y = 0, diff = 10000, dx = -100, dy = 0;
  const int64_t area = int64_t(W) * H;
  const int brighten = iterations / 2 - blend / 2 + 210;
  uint32_t* const px = plane.Px.data();
  // Neighbours in the order of the choice (dx outer, dy inner): their offsets, moves and
  // the words of their differences and draws below.
  ptrdiff_t offs[8];
  int64_t moves[8];
  for (int i = -1, n = 0; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      if (i || j) offs[n] = ptrdiff_t(j) * S + i, moves[n] = PackMove(i, j, S), ++n;
  constexpr int kWord[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  const int64_t none[3] = {PackMove(-100, -1, S), PackMove(-100, 0, S), PackMove(-100, 1, S)};
  // The seed k draws ahead is A[k] * seed + C[k]; the draws of the neighbours in words
  // 0..3 and 4..7 are made four at a time.
  uint32_t A[9], C[9];
  A[0] = 1, C[0] = 0;
  for (int k = 1; k <= 8; ++k) A[k] = A[k - 1] * 134775813u, C[k] = C[k - 1] * 134775813u + 1u;
  __m128i mulA[2][2], addC[2];
  for (int v = 0; v < 2; ++v) {
    int n[4];
    for (int k = 0; k < 8; ++k)
      if (kWord[k] / 4 == v) n[kWord[k] % 4] = k + 1;
    mulA[v][0] = _mm_set_epi32(0, int(A[n[2]]), 0, int(A[n[0]]));
    mulA[v][1] = _mm_set_epi32(0, int(A[n[3]]), 0, int(A[n[1]]));
    addC[v] = _mm_set_epi32(int(C[n[3]]), int(C[n[2]]), int(C[n[1]]), int(C[n[0]]));
  }
  // Random(3) >= 1 from 0x55555556 on and >= 2 from 0xAAAAAAAB on (signed compares of the
  // seeds with their top bit flipped).
  const __m128i flip = _mm_set1_epi32(int(0x80000000u));
  const __m128i one3 = _mm_set1_epi32(int(0x55555555u ^ 0x80000000u));
  const __m128i two3 = _mm_set1_epi32(int(0xAAAAAAAAu ^ 0x80000000u));
  const __m128i even = _mm_set_epi32(0, -1, 0, -1), zero = _mm_setzero_si128();
  const __m128i four = _mm_set1_epi16(4), ones = _mm_set1_epi8(1);
  const __m128i nudge = _mm_cvtsi32_si128(0x010101);
  alignas(16) uint16_t et[16];  // the differences e, then t = e + r (all ones: e <= 3)
  size_t at = 0;                // index of (x, y)
  int64_t move = 0;
  for (int p = 0; p <= iterations; ++p) {
    report(p * 100 / (iterations + 1));
    int64_t count = 0;
    int phase = 0;  // count mod brighten
    dx = -100;
    move = PackMove(dx, dy, S);
    while (count <= area) {
      if (blend > diff && diff > 3) {
        x += dx, y += dy;
        at += size_t(MoveOffset(move));
      } else {
        x = rnd.Next(W - 2) + 1;
        y = rnd.Next(H - 2) + 1;
        at = size_t(y) * S + x;
      }
      if (unsigned(x - 1) > unsigned(W - 3) || unsigned(y - 1) > unsigned(H - 3)) [[unlikely]] {
        x = rnd.Next(W - 2) + 1;
        y = rnd.Next(H - 2) + 1;
        at = size_t(y) * S + x;
      }
      uint32_t* here = px + at;
      // The walk moves a pixel a step: what it can reach in a few steps is fetched now.
      {
        const size_t lx = size_t(std::max(0, x - 4)), rx = size_t(std::min(W - 1, x + 4));
        if (y >= 4 && y < H - 4) {
          const uint32_t* r = px + size_t(y - 4) * S;
#pragma GCC unroll 9
          for (int d = 0; d < 9; ++d, r += S) {
            __builtin_prefetch(r + lx);
            __builtin_prefetch(r + rx);
          }
        } else {
          for (int d = -4; d <= 4; ++d) {
            const uint32_t* r = px + size_t(std::clamp(y + d, 0, H - 1)) * S;
            __builtin_prefetch(r + lx);
            __builtin_prefetch(r + rx);
          }
        }
      }
      // One load a neighbour: the pixels the last steps wrote come straight from their
      // stores.
      const auto at4 = [&](int a, int b, int c, int d) {
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(here[offs[a]])),
                                                     _mm_cvtsi32_si128(int(here[offs[b]]))),
                                  _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(here[offs[c]])),
                                                     _mm_cvtsi32_si128(int(here[offs[d]]))));
      };
      const uint32_t c0 = *here;
      const __m128i centre = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(c0)), 0);
      const __m128i d1 = AbsDiff(at4(0, 1, 2, 3), centre), d2 = AbsDiff(at4(4, 5, 6, 7), centre);
      const auto sums = [&](__m128i d) {  // words 0 and 4: pixels 0 and 2; 1 and 5: 1 and 3
        return _mm_or_si128(_mm_sad_epu8(_mm_and_si128(d, even), zero),
                            _mm_slli_epi64(_mm_sad_epu8(_mm_andnot_si128(even, d), zero), 16));
      };
      const __m128i e = _mm_or_si128(sums(d1), _mm_slli_epi64(sums(d2), 32));
      uint32_t c = c0;
      if (phase == 0) [[unlikely]] {
        int h = 0, l = 0, s = 0, r = 0, g = 0, b = 0;
        RgbToHls(int(c0 >> 16 & 255), int(c0 >> 8 & 255), int(c0 & 255), h, l, s);
        l = std::min(240, l * 102 / 100);
        HlsToRgb(h, l, s, r, g, b);
        c = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
      }
      if (++phase == brighten) phase = 0;
      // The eight draws from the seed at once; a neighbour is taken where e + r <= diff
      // (e > 3), so the chain through the choice is one compare and move per neighbour.
      const __m128i seed = _mm_set1_epi32(int(rnd.Seed));
      const auto minusR = [&](int v) {
        const __m128i lo = _mm_mul_epu32(seed, mulA[v][0]), hi = _mm_mul_epu32(seed, mulA[v][1]);
        const __m128i s4 = _mm_xor_si128(
            _mm_add_epi32(
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(lo, hi), _mm_unpackhi_epi32(lo, hi)),
                addC[v]),
            flip);
        return _mm_add_epi32(_mm_cmpgt_epi32(s4, one3), _mm_cmpgt_epi32(s4, two3));
      };
      const __m128i t = _mm_or_si128(_mm_sub_epi16(e, _mm_packs_epi32(minusR(0), minusR(1))),
                                     _mm_cmpgt_epi16(four, e));
      _mm_store_si128(reinterpret_cast<__m128i*>(et), e);
      _mm_store_si128(reinterpret_cast<__m128i*>(et + 8), t);
      diff = 500;
      move = none[dy + 1];  // none taken: dx = -100, dy stays
#pragma GCC unroll 8
      for (int n = 0; n < 8; ++n)
        TakeIfAtMost(et[8 + kWord[n]], et[kWord[n]], moves[n], diff, move);
      rnd.Seed = A[8] * rnd.Seed + C[8];
      dx = MoveDx(move), dy = MoveDy(move);
      // (A blend above 484 would mix with no neighbour taken: that pixel lies off the picture.)
      if (diff <= blend + 15 && dx != -100) {
        uint32_t* there = here + MoveOffset(move);
        // Per channel min(255, (c + s) div 2 + (count mod 8) div 5), into both pixels above
        // the threshold; selected rather than branched on.
        const __m128i a = _mm_cvtsi32_si128(int(c)), s = _mm_cvtsi32_si128(int(*there));
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(a, s), _mm_and_si128(_mm_xor_si128(a, s), ones));
        const uint32_t m =
            uint32_t(_mm_cvtsi128_si32(_mm_adds_epu8(mean, (count & 7) >= 5 ? nudge : zero)));
        const bool mix = diff > blend / 5 + 5;
        *here = mix ? m : c0;
        *there = mix ? m : c;
      }
      ++count;
      if ((count & 65535) == 0)
        report(int(std::min<int64_t>(99, (p * area + count) * 100 / ((iterations + 1) * area))));
    }
  }
}
