#include "engines/oldpaintings/OldPaintingsImage.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/toolkit/Parallel.h"
#include "platform/CpuFeatures.h"
#include "platform/System.h"

namespace {

// ceil(a / b) for b > 0.
inline int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
inline int32_t CeilDiv32(int32_t a, int32_t b) {
  return a >= 0 ? a / b + (a % b != 0) : -((-a) / b);
}

inline void Put(uint8_t* p, uint8_t c0, uint8_t c1, uint8_t c2) {
  p[0] = c0;
  p[1] = c1;
  p[2] = c2;
}

// CeilDiv, with the narrow division (much the faster, the same quotient) when it fits.
inline int64_t CeilDivAny(int64_t a, int64_t b) {
  if (a > INT32_MIN && a <= INT32_MAX && b <= INT32_MAX) return CeilDiv32(int32_t(a), int32_t(b));
  return CeilDiv(a, b);
}

// Steps t0..t1-1 of an edge: q the coordinate that follows the line, its remainder rem
// in (-den, 0], moved by step (|step| <= den, so it carries one way only) after each.
// visit(t, q) lays the step's pixel and says whether the edge goes on.
template <bool Up, class Visit>
inline void StepEdge(int t0, int t1, int64_t q, int64_t rem, int64_t den, int64_t step,
                     const Visit& visit) {
  for (int t = t0; t < t1; ++t) {
    if (!visit(t, q)) break;
    rem += step;
    // Without branches: the carries follow no pattern.
    if constexpr (Up) {
      const int64_t c = rem > 0;
      rem -= den & -c, q += c;
    } else {
      const int64_t c = rem <= -den;
      rem += den & -c, q -= c;
    }
  }
}

// One output row of ResampleBilinear: columns [0, lanesEnd) eight at a time (lanesEnd is
// 0 or leaves the vector loop's reads and writes inside the rows), the rest one by one.
// The weights split 32768 so that the four of a pixel sum to it exactly.
__attribute__((target("avx2"))) void BilinearRowLanes(const uint8_t* top, const uint8_t* bottom,
                                                      uint8_t* out, const int32_t* offs,
                                                      const int32_t* wts, int right, int wy,
                                                      int end) {
  const __m256i vwy = _mm256_set1_epi32(wy), viwy = _mm256_set1_epi32(32768 - wy);
  const __m256i byte = _mm256_set1_epi32(255);
  // The three bytes of each of a half's four pixels, packed to its first twelve bytes.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const auto* t = reinterpret_cast<const int*>(top);
  const auto* b = reinterpret_cast<const int*>(bottom);
  const auto* tr = reinterpret_cast<const int*>(top + right);
  const auto* br = reinterpret_cast<const int*>(bottom + right);
  for (int q = 0; q < end; q += 8) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offs + q));
    const __m256i wx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wts + q));
    const __m256i a = _mm256_i32gather_epi32(t, o, 1), bb = _mm256_i32gather_epi32(tr, o, 1);
    const __m256i c = _mm256_i32gather_epi32(b, o, 1), d = _mm256_i32gather_epi32(br, o, 1);
    const __m256i wtr = _mm256_srli_epi32(_mm256_mullo_epi32(wx, viwy), 15);
    const __m256i wtl = _mm256_sub_epi32(viwy, wtr);
    const __m256i wbr = _mm256_srli_epi32(_mm256_mullo_epi32(wx, vwy), 15);
    const __m256i wbl = _mm256_sub_epi32(vwy, wbr);
    __m256i px = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
      const auto at = [&](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_and_si256(_mm256_srli_epi32(v, 8 * k), byte);
      };
      __m256i sum = _mm256_mullo_epi32(wtl, at(a));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(wtr, at(bb)));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(wbl, at(c)));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(wbr, at(d)));
      px = _mm256_or_si256(px, _mm256_slli_epi32(_mm256_srli_epi32(sum, 15), 8 * k));
    }
    px = _mm256_shuffle_epi8(px, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q * 3), _mm256_castsi256_si128(px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q * 3 + 12), _mm256_extracti128_si256(px, 1));
  }
}

void BilinearRow(const uint8_t* top, const uint8_t* bottom, uint8_t* out, const int32_t* offs,
                 const int32_t* wts, int right, int wy, int lanesEnd, int w) {
  int q = 0;
  if (lanesEnd > 0) {
    q = lanesEnd & ~7;
    BilinearRowLanes(top, bottom, out, offs, wts, right, wy, q);
  }
  const int iwy = 32768 - wy;
  for (; q < w; ++q) {
    const int o = offs[q], wx = wts[q];
    const int tr = (wx * iwy) >> 15, tl = iwy - tr;
    const int br = (wx * wy) >> 15, bl = wy - br;
    const uint8_t *a = top + o, *b = top + o + right, *c = bottom + o, *d = bottom + o + right;
    for (int k = 0; k < 3; ++k)
      out[q * 3 + k] = uint8_t((tl * a[k] + tr * b[k] + bl * c[k] + br * d[k]) >> 15);
  }
}

}  // namespace

void ResampleBilinear(const TOPImage& src, TOPImage& dst) {
  if (dst.W <= 0 || dst.H <= 0 || src.W <= 0 || src.H <= 0) return;
  const int64_t stepX = (int64_t(src.W - 1) << 15) / dst.W;
  const int64_t stepY = (int64_t(src.H - 1) << 15) / dst.H;
  // Each column's left pixel (byte offset) and its weight, the same for every row.
  std::vector<int32_t> cols(size_t(dst.W) * 2);
  int32_t *const offs = cols.data(), *const wts = offs + dst.W;
  for (int q = 0; q < dst.W; ++q) {
    const int64_t fx = q * stepX;
    offs[q] = int32_t(fx >> 15) * 3;
    wts[q] = int32_t(fx & 32767);
  }
  const int right = src.W > 1 ? 3 : 0;
  // Eight columns a step while the four bytes read at the right pixel stay in its row
  // and the two overlapping stores in the output's.
  int lanesEnd = 0;
  if (plat::Avx2Enabled() && dst.W >= 10) {
    lanesEnd = dst.W - 2;
    while (lanesEnd > 0 && offs[lanesEnd - 1] + right + 4 > src.W * 3) --lanesEnd;
  }
  U_WC4Base::ParChunks(dst.H, [&](int r0, int r1) {
    for (int r = r0; r <= r1; ++r) {
      const int64_t fy = r * stepY;
      const int y0 = int(fy >> 15), y1 = src.H > 1 ? y0 + 1 : y0;
      const int wy = int(fy & 32767);
      BilinearRow(src.Row(y0), src.Row(y1), dst.Row(r), offs, wts, right, wy, lanesEnd, dst.W);
    }
  });
}

void ResampleNearest(const TOPImage& src, TOPImage& dst) {
  if (dst.W <= 0 || dst.H <= 0 || src.W <= 0 || src.H <= 0) return;
  const bool copy = std::abs(src.W - dst.W) <= 1 && std::abs(src.H - dst.H) <= 1;
  const auto index = [copy](int i, int s, int d) {
    return copy ? std::min(i, s - 1) : int((int64_t(2 * i + 1) * s) / (2 * int64_t(d)));
  };
  std::vector<int> cols(dst.W);
  for (int q = 0; q < dst.W; ++q) cols[q] = index(q, src.W, dst.W) * 3;
  U_WC4Base::ParChunks(dst.H, [&](int r0, int r1) {
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* in = src.Row(index(r, src.H, dst.H));
      uint8_t* out = dst.Row(r);
      for (int q = 0; q < dst.W; ++q) std::memcpy(out + q * 3, in + cols[q], 3);
    }
  });
}

void ReserveOnLargePages(TOPImage& img, size_t pixels) {
  std::vector<uint8_t> fresh;
  fresh.reserve(std::max(pixels * 3, img.Px.size()));
  plat::AdviseLargePages(fresh.data(), fresh.capacity());
  fresh.assign(img.Px.begin(), img.Px.end());
  img.Px = std::move(fresh);
}

void CopyImageRect(const TOPImage& src, TOPImage& dst, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min({x1, src.W, dst.W});
  y1 = std::min({y1, src.H, dst.H});
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y)
    std::memcpy(dst.Row(y) + x0 * 3, src.Row(y) + x0 * 3, size_t(x1 - x0) * 3);
}

int QuadRowCrossings(const TQuad& p, int y, int xs[4]) {
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    const TQuadPoint& a = p[k];
    const TQuadPoint& b = p[(k + 3) & 3];
    if ((y < a.y) == (y < b.y)) continue;
    int64_t t = int64_t(b.x - a.x) * (y - a.y), u = b.y - a.y;
    if (u < 0) t = -t, u = -u;
    xs[n++] = int(a.x + CeilDivAny(t, u));
  }
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
  return n;
}

void FillQuadBand(TOPImage& img, const TQuad& p, int colour, int clipW, int y0, int y1) {
  int lo = p[0].y, hi = p[0].y;
  for (const TQuadPoint& c : p) lo = std::min(lo, c.y), hi = std::max(hi, c.y);
  if (hi < y0 || lo >= y1) return;
  clipW = std::min(clipW, img.W);
  y1 = std::min(y1, img.H);
  y0 = std::max(y0, 0);
  const uint8_t c0 = uint8_t(colour), c1 = uint8_t(colour >> 8), c2 = uint8_t(colour >> 16);
  // Interior: crossings of each row with the edges, filled pairwise.
  for (int y = std::max(lo, y0); y <= std::min(hi, y1 - 1); ++y) {
    int xs[4];
    const int n = QuadRowCrossings(p, y, xs);
    for (int i = 0; i + 1 < n; i += 2) {
      const int a = std::max(xs[i], 0), b = std::min(xs[i + 1], clipW);
      uint8_t* q = img.Row(y);
      for (int x = a; x < b; ++x) q[x * 3] = c0, q[x * 3 + 1] = c1, q[x * 3 + 2] = c2;
    }
  }
  FillQuadOutlineBand(img, p, colour, clipW, y0, y1);
}

void FillQuadOutlineBand(TOPImage& img, const TQuad& p, int colour, int clipW, int y0, int y1,
                         unsigned edges) {
  clipW = std::min(clipW, img.W);
  y1 = std::min(y1, img.H);
  y0 = std::max(y0, 0);
  if (clipW <= 0 || y0 >= y1) return;
  const uint8_t c0 = uint8_t(colour), c1 = uint8_t(colour >> 8), c2 = uint8_t(colour >> 16);
  // Byte stores may alias the image's own fields: its pixels are reached from locals.
  uint8_t* const px = img.Px.data();
  const size_t w = size_t(img.W);
  for (int k = 0; k < 4; ++k) {
    if ((edges >> k & 1) == 0) continue;
    // Copies: the corners could alias the pixels too.
    const TQuadPoint a = p[k], b = p[(k + 1) & 3];
    const int dx = b.x - a.x, dy = b.y - a.y, adx = std::abs(dx), ady = std::abs(dy);
    if (adx < ady) {
      // Only the steps whose row lies in the band.
      const int sy = dy > 0 ? 1 : -1;
      const int t0 = std::max(0, sy > 0 ? y0 - a.y : a.y - y1 + 1);
      const int t1 = std::min(ady, sy > 0 ? y1 - a.y : a.y - y0 + 1);
      if (t0 >= t1) continue;
      // x = a.x + ceil((2 t dx - ady) / (2 ady)), stepped like the rows below.
      const int64_t den = 2 * int64_t(ady), step = 2 * int64_t(dx);
      const int64_t n0 = 2 * int64_t(t0) * dx - ady;
      const int64_t q = CeilDivAny(n0, den), rem = n0 - q * den;
      // Row offsets in whole numbers: the row before the first is no pointer to form.
      const ptrdiff_t stride = ptrdiff_t(sy) * ptrdiff_t(w) * 3;
      ptrdiff_t row = (ptrdiff_t(a.y) + ptrdiff_t(t0) * sy) * ptrdiff_t(w) * 3 - stride;
      const auto visit = [=, &row](int, int64_t q) {
        const int x = int(a.x + q);
        row += stride;
        if (x >= 0 && x < clipW) Put(px + row + ptrdiff_t(x) * 3, c0, c1, c2);
        return true;
      };
      if (dx >= 0)
        StepEdge<true>(t0, t1, q, rem, den, step, visit);
      else
        StepEdge<false>(t0, t1, q, rem, den, step, visit);
    } else {
      // The rows stay between the ends; y = a.y + ceil((2 t dy - adx) / (2 adx)).
      if (adx == 0 || std::max(a.y, b.y) < y0 || std::min(a.y, b.y) >= y1) continue;
      // Only the steps whose column lies in 0..clipW-1, ending where the rows leave the
      // band (they never turn back).
      const int sx = dx > 0 ? 1 : -1;
      int t0 = std::max(0, sx > 0 ? -a.x : a.x - clipW + 1);
      const int t1 = std::min(adx, sx > 0 ? clipW - a.x : a.x + 1);
      // Nor the steps before the rows reach the band: the first t with y >= y0 (going
      // down) or y < y1 (going up).
      if (dy > 0 && y0 > a.y)
        t0 = int(std::max<int64_t>(t0, (2 * int64_t(y0 - a.y) - 1) * adx / (2 * dy) + 1));
      else if (dy < 0 && y1 <= a.y)
        t0 = int(std::max<int64_t>(
            t0, ((2 * int64_t(a.y - y1) + 1) * adx + 2 * int64_t(ady) - 1) / (2 * int64_t(ady))));
      if (t0 >= t1) continue;
      const int64_t den = 2 * int64_t(adx), step = 2 * int64_t(dy);
      const int64_t n0 = 2 * int64_t(t0) * dy - adx;
      const int64_t q = CeilDivAny(n0, den), rem = n0 - q * den;
      const auto visit = [=](int t, int64_t q) {
        const int y = a.y + int(q);
        if (y >= y0 && y < y1) {
          Put(px + (size_t(y) * w + size_t(a.x + t * sx)) * 3, c0, c1, c2);
          return true;
        }
        return dy > 0 ? y < y1 : y >= y0;
      };
      if (dy >= 0)
        StepEdge<true>(t0, t1, q, rem, den, step, visit);
      else
        StepEdge<false>(t0, t1, q, rem, den, step, visit);
    }
  }
}

void FillQuad(TOPImage& img, const TQuad& corners, uint8_t blue, uint8_t green, uint8_t red) {
  FillQuadBand(img, corners, blue + green * 256 + red * 65536, img.W, 0, img.H);
}
