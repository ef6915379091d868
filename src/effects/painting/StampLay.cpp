#include "effects/painting/StampLay.h"

#include <algorithm>
#include <cmath>

#include "brushes/Repository.h"
#include "platform/CpuFeatures.h"
#include "platform/gfx/Surface.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define MQ_STAMP_AVX2 1
#endif

namespace painting {
namespace {

constexpr int kCell = kBrushCell;
constexpr int kPad = TCoverageLevel::kPad;

// The bilinear stamp of a cell as DrawStamp draws it into a window lo..hi around centre:
// Row(row, col0, col1, emit) calls emit(col, word) for the non-zero pixels of a row
// between the columns col0..col1 (within the window).
class TLinearStamp {
 public:
  TLinearStamp(int lo, int hi, int centre, const TCellCoverage& cell, float size, float angle,
               uint32_t tint, float opacity)
      : lo_(lo), hi_(hi), centre_(centre) {
    lv_ = &cell.Levels[size_t(StampLevel(cell, size))];
    cs_ = std::cos(angle);
    sn_ = std::sin(angle);
    toCell_ = float(lv_->Side) / size;
    half_ = size / 2;
    // Coverage 0..255 times this gives the stamp's alpha.
    alphaScale_ = opacity * float(tint >> 24) / 255.0f;
    tr_ = float((tint >> 16) & 0xFF);
    tg_ = float((tint >> 8) & 0xFF);
    tb_ = float(tint & 0xFF);
  }

  // The columns c0..c1 of a row that may be covered; false when none.
  [[gnu::always_inline]] inline bool Span(int row, int col0, int col1, int& c0, int& c1) const {
    const float dy = float(row) + 0.5f - float(centre_);
    if (!StampRowSpan(dy, cs_, sn_, half_, lo_, hi_, centre_, c0, c1)) return false;
    c0 = std::max(c0, col0);
    c1 = std::min(c1, col1);
    return c0 <= c1;
  }

  // Only the columns anchor + k * step when step > 1.
  template <class Emit>
  [[gnu::always_inline]] inline void Row(int row, int col0, int col1, Emit&& emit, int step = 1,
                                         int anchor = 0) const {
    int c0, c1;
    if (!Span(row, col0, col1, c0, c1)) return;
    if (step > 1) c0 += ((anchor - c0) % step + step) % step;
    const TCoverageLevel& lv = *lv_;
    const int stride = lv.Stride();
    const uint8_t* nearMask = lv.Near.data();
    const float cs = cs_, sn = sn_, half = half_, toCell = toCell_;
    const float dy = float(row) + 0.5f - float(centre_);
    for (int col = c0; col <= c1; col += step) {
      const float dx = float(col) + 0.5f - float(centre_);
      // Back through the turn into the square, then into the cell.
      const float lx = dx * cs + dy * sn, ly = -dx * sn + dy * cs;
      if (lx < -half || lx >= half || ly < -half || ly >= half) continue;
      const float u = (lx + half) * toCell, v = (ly + half) * toCell;
      const int iu = std::min(int(u), lv.Side - 1), iv = std::min(int(v), lv.Side - 1);
      if (!nearMask[size_t(iv + kPad) * stride + size_t(iu + kPad)]) continue;
      const float cov = SampleCoverageLinear(lv, u, v);
      if (cov <= 0) continue;
      if (const uint32_t px = StampWord(cov, alphaScale_, tr_, tg_, tb_)) emit(col, px);
    }
  }

#ifdef MQ_STAMP_AVX2
  // Row for the rows first..last with bilinear sampling composited over the surface
  // (stamp row row, column col at rows[row + rowShift][col + shift]), eight columns at a
  // time, the level's texels read in pairs:
  // the same pixels as Row then StampOver (a sample whose quad is zero has no coverage,
  // so Row's test of the texels near it is not needed). On a grid of the surface (Grid),
  // only at the surface pixels whose row and column are multiples of step, surface pixel
  // (gx * step, gy * step) at word gx of rows[gy].
  template <bool Grid>
  __attribute__((target("avx2"))) void LayRowsLinearAvx2(int first, int last, int col0, int col1,
                                                         uint8_t* rows, size_t rowBytes,
                                                         int rowShift, int shift,
                                                         const uint16_t* pairs, int step = 1) const;
#endif

 private:
  int lo_, hi_, centre_;
  const TCoverageLevel* lv_ = nullptr;
  float cs_ = 1, sn_ = 0, toCell_ = 1, half_ = 0, alphaScale_ = 0, tr_ = 0, tg_ = 0, tb_ = 0;
};

#ifdef MQ_STAMP_AVX2
template <bool Grid>
__attribute__((target("avx2"))) void TLinearStamp::LayRowsLinearAvx2(
    int first, int last, int col0, int col1, uint8_t* rows, size_t rowBytes, int rowShift,
    int shift, const uint16_t* pairs, int step) const {
  if constexpr (!Grid) step = 1;
  const TCoverageLevel& lv = *lv_;
  const int stride = lv.Stride();
  const __m256 cs = _mm256_set1_ps(cs_), sn = _mm256_set1_ps(sn_), half = _mm256_set1_ps(half_);
  const __m256 negHalf = _mm256_set1_ps(-half_), toCell = _mm256_set1_ps(toCell_);
  const __m256 centre = _mm256_set1_ps(float(centre_)), pointFive = _mm256_set1_ps(0.5f);
  const __m256 f255 = _mm256_set1_ps(255.0f), scale = _mm256_set1_ps(alphaScale_);
  const __m256 tr = _mm256_set1_ps(tr_), tg = _mm256_set1_ps(tg_), tb = _mm256_set1_ps(tb_);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i laneCols = Grid ? _mm256_mullo_epi32(lane, _mm256_set1_epi32(step)) : lane;
  const __m256i strideV = _mm256_set1_epi32(stride);
  const __m256i pad = _mm256_set1_epi32(kPad * stride + kPad), byte = _mm256_set1_epi32(0xFF);
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(-1);
  const __m256i i255 = _mm256_set1_epi32(255);
  // On a grid, from the first row and column at a multiple of step (row + rowShift and
  // col + shift are >= 0 in the window).
  if constexpr (Grid) first += ((-(first + rowShift)) % step + step) % step;
  // The surface row and word of the span's first column, counted without a division
  // per row and per eight columns.
  for (int row = first, outRow = (first + rowShift) / step; row <= last; row += step, ++outRow) {
    int c0, c1;
    if (!Span(row, col0, col1, c0, c1)) continue;
    int outCol = c0 + shift;
    if constexpr (Grid) {
      const int at = c0 + shift;
      int q = at / step, rest = at - q * step;
      if (rest < 0) {
        rest += step;
        --q;
      }
      if (rest != 0) {
        c0 += step - rest;
        ++q;
      }
      if (c0 > c1) continue;
      outCol = q;
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(rows + size_t(outRow) * rowBytes);
    // The canvas row a few below, about as wide as this one, is asked for meanwhile.
    if (!Grid && row + kStampRowsAhead <= last) {
      const uint8_t* ahead =
          reinterpret_cast<const uint8_t*>(out + shift) + kStampRowsAhead * rowBytes;
      const int from = std::max(c0 - 8, col0), to = std::min(c1 + 8, col1);
      for (int col = from; col <= to + 15; col += 16)
        __builtin_prefetch(ahead + size_t(std::min(col, to)) * 4, 1);
    }
    const float dy = float(row) + 0.5f - float(centre_);
    const __m256 dySn = _mm256_set1_ps(dy * sn_), dyCs = _mm256_set1_ps(dy * cs_);
    const __m256i lastCol = _mm256_set1_epi32(c1);
    for (int col = c0; col <= c1; col += 8 * step, outCol += 8) {
      const __m256i cols = _mm256_add_epi32(_mm256_set1_epi32(col), laneCols);
      __m256i ok = _mm256_xor_si256(_mm256_cmpgt_epi32(cols, lastCol), ones);
      const __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(cols), pointFive), centre);
      const __m256 lx = _mm256_add_ps(_mm256_mul_ps(dx, cs), dySn);
      const __m256 ly =
          _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_setzero_ps(), dx), sn), dyCs);
      const __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(lx, negHalf, _CMP_GE_OQ),
                                                        _mm256_cmp_ps(lx, half, _CMP_LT_OQ)),
                                          _mm256_and_ps(_mm256_cmp_ps(ly, negHalf, _CMP_GE_OQ),
                                                        _mm256_cmp_ps(ly, half, _CMP_LT_OQ)));
      ok = _mm256_and_si256(ok, _mm256_castps_si256(inside));
      if (_mm256_testz_si256(ok, ok)) continue;
      const __m256 u = _mm256_mul_ps(_mm256_add_ps(lx, half), toCell);
      const __m256 v = _mm256_mul_ps(_mm256_add_ps(ly, half), toCell);
      const __m256 fu = _mm256_sub_ps(u, pointFive), fv = _mm256_sub_ps(v, pointFive);
      const __m256 flu = _mm256_floor_ps(fu), flv = _mm256_floor_ps(fv);
      const __m256 tu = _mm256_sub_ps(fu, flu), tv = _mm256_sub_ps(fv, flv);
      const __m256i at = _mm256_and_si256(
          ok,
          _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(flv), strideV),
                                            _mm256_cvttps_epi32(flu)),
                           pad));
      // Eight loads beat the gather here; the lanes outside read halfword 0 and are cleared.
      alignas(32) int where[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(where), at);
      int q8[8];
      for (int k = 0; k < 8; ++k) __builtin_memcpy(&q8[k], pairs + where[k], 4);
      const __m256i quad = _mm256_and_si256(
          ok, _mm256_setr_epi32(q8[0], q8[1], q8[2], q8[3], q8[4], q8[5], q8[6], q8[7]));
      if (_mm256_testz_si256(quad, quad)) continue;
      const __m256 r00 = _mm256_cvtepi32_ps(_mm256_and_si256(quad, byte));
      const __m256 r10 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(quad, 8), byte));
      const __m256 r01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(quad, 16), byte));
      const __m256 r11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(quad, 24));
      const __m256 top = _mm256_add_ps(r00, _mm256_mul_ps(_mm256_sub_ps(r01, r00), tu));
      const __m256 bottom = _mm256_add_ps(r10, _mm256_mul_ps(_mm256_sub_ps(r11, r10), tu));
      const __m256 cov = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), tv));
      ok = _mm256_and_si256(
          ok, _mm256_castps_si256(_mm256_cmp_ps(cov, _mm256_setzero_ps(), _CMP_GT_OQ)));
      const __m256 alpha = _mm256_mul_ps(_mm256_min_ps(cov, f255), scale);
      const __m256i A = _mm256_cvtps_epi32(alpha);
      ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(A, zero), ok);
      if (_mm256_testz_si256(ok, ok)) continue;
      const __m256 k = _mm256_div_ps(alpha, f255);
      const __m256i R = _mm256_min_epu32(_mm256_cvtps_epi32(_mm256_mul_ps(tr, k)), A);
      const __m256i G = _mm256_min_epu32(_mm256_cvtps_epi32(_mm256_mul_ps(tg, k)), A);
      const __m256i B = _mm256_min_epu32(_mm256_cvtps_epi32(_mm256_mul_ps(tb, k)), A);
      int* dst = reinterpret_cast<int*>(out + outCol);
      // Eight columns within the surface row are read and written whole, the others kept
      // as they were; past the row's end only the stamp's own.
      const bool whole = col + 7 * step <= col1;
      const __m256i q = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))
                              : _mm256_maskload_epi32(dst, ok);
      // Each channel of q times 255 - A in 16 bits (the products and the rounding fit),
      // the stamp's word added bytewise (the channels wrap as the plain loop's do).
      const __m256i keep = _mm256_sub_epi32(i255, A);
      const __m256i keep2 = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
      auto over = [&](__m256i q16, __m256i k16) __attribute__((target("avx2"))) {
        const __m256i qk = _mm256_mullo_epi16(q16, k16);
        return _mm256_srli_epi16(_mm256_add_epi16(qk, _mm256_srli_epi16(qk, 7)), 8);
      };
      const __m256i kept = _mm256_packus_epi16(
          over(_mm256_unpacklo_epi8(q, zero), _mm256_unpacklo_epi32(keep2, keep2)),
          over(_mm256_unpackhi_epi8(q, zero), _mm256_unpackhi_epi32(keep2, keep2)));
      const __m256i word =
          _mm256_or_si256(_mm256_or_si256(B, _mm256_slli_epi32(G, 8)),
                          _mm256_or_si256(_mm256_slli_epi32(R, 16), _mm256_slli_epi32(A, 24)));
      const __m256i result = _mm256_add_epi8(word, kept);
      if (whole)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(q, result, ok));
      else
        _mm256_maskstore_epi32(dst, ok, result);
    }
  }
}

#endif

}  // namespace

int StampLevel(const TCellCoverage& cell, float size) {
  if (size >= float(kCell)) return 0;
  return std::clamp(int(std::nearbyint(std::log2(float(kCell) / size))), 0,
                    int(cell.Levels.size()) - 1);
}

TCellQuads CellQuadsOf(const TCellCoverage& cell, float minSize, float maxSize) {
  TCellQuads q;
  if (cell.Levels.empty() || minSize <= 0 || maxSize < minSize) return q;
  q.Levels.resize(cell.Levels.size());
  for (int level = StampLevel(cell, maxSize); level <= StampLevel(cell, minSize); ++level) {
    const TCoverageLevel& lv = cell.Levels[size_t(level)];
    const int n = lv.Stride();
    std::vector<uint16_t>& pairs = q.Levels[size_t(level)];
    // One halfword more: the last sample's word reads past the plane's.
    pairs.assign(size_t(n) * size_t(n) + 1, 0);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const size_t i = size_t(y) * size_t(n) + size_t(x);
        pairs[i] = uint16_t(lv.Padded[i] | (y + 1 < n ? lv.Padded[i + size_t(n)] : 0) << 8);
      }
  }
  return q;
}

void PrefetchStampTexels(const TCellCoverage& cell, const TCellQuads& quads, float size) {
  if (size <= 0 || cell.Levels.empty()) return;
  const size_t level = size_t(StampLevel(cell, size));
  if (level >= quads.Levels.size()) return;
  const std::vector<uint16_t>& pairs = quads.Levels[level];
  const auto* p = reinterpret_cast<const char*>(pairs.data());
  const size_t bytes = pairs.size() * sizeof(uint16_t);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}

void PrefetchStampRows(const gfx::PixelMap& surface, int x, int y, int lo, int hi, int centre,
                       float size, float angle, int rows) {
  if (size <= 0 || rows <= 0) return;
  const int W = surface.width(), H = surface.height(), c = centre;
  const int first = std::max(lo, c - y);
  const int last = std::min({hi, H - 1 + c - y, first + std::min(rows, hi - lo) - 1});
  const int col0 = std::max(lo, c - x), col1 = std::min(hi, W - 1 + c - x);
  const auto* base = static_cast<const uint8_t*>(surface.addr);
  if (last < first || col1 < col0 || base == nullptr) return;
  const size_t rowBytes = surface.rowBytes;
  const float cs = std::cos(angle), sn = std::sin(angle), half = size / 2;
  for (int row = first; row <= last; ++row) {
    int c0, c1;
    const float dy = float(row) + 0.5f - float(c);
    if (!StampRowSpan(dy, cs, sn, half, lo, hi, c, c0, c1)) continue;
    c0 = std::max(c0, col0);
    // The wide loop reads whole groups of eight words from the span's first.
    c1 = std::min(c1 + 7, col1);
    if (c0 > c1) continue;
    // Columns from c0 on lie in the surface (c0 >= c - x).
    const uint8_t* row0 = base + size_t(y + row - c) * rowBytes;
    for (int col = c0; col <= c1 + 15; col += 16)
      __builtin_prefetch(row0 + size_t(x - c + std::min(col, c1)) * 4, 1);
  }
}

void DrawLayStamp(gfx::Surface& surface, int x, int y, int lo, int hi, int centre,
                  const TCellCoverage& cell, const TCellQuads& quads, float size, float angle,
                  uint32_t tint, float opacity) {
  if (size <= 0 || cell.Levels.empty()) return;
  const int W = surface.width(), H = surface.height(), c = centre;
  if (std::max(lo, c - y) > std::min(hi, H - 1 + c - y) ||
      std::max(lo, c - x) > std::min(hi, W - 1 + c - x))
    return;
  DrawLayStamp(surface.pixelMap(), x, y, lo, hi, centre, cell, quads, size, angle, tint, opacity);
}

void DrawLayStamp(const gfx::PixelMap& pixels, int x, int y, int lo, int hi, int centre,
                  const TCellCoverage& cell, const TCellQuads& quads, float size, float angle,
                  uint32_t tint, float opacity) {
  if (size <= 0 || cell.Levels.empty()) return;
  const int W = pixels.width(), H = pixels.height(), c = centre;
  const int first = std::max(lo, c - y), last = std::min(hi, H - 1 + c - y);
  const int c0 = std::max(lo, c - x), c1 = std::min(hi, W - 1 + c - x);
  if (last < first || c1 < c0) return;
  auto* base = static_cast<uint8_t*>(pixels.addr);
  if (base == nullptr) return;
  const size_t rowBytes = pixels.rowBytes;
  const TLinearStamp stamp(lo, hi, centre, cell, size, angle, tint, opacity);
  const size_t level = size_t(StampLevel(cell, size));
  const uint16_t* pairs = level < quads.Levels.size() && !quads.Levels[level].empty()
                              ? quads.Levels[level].data()
                              : nullptr;
  const bool lanes = plat::Avx2Enabled() && pairs != nullptr;
#ifdef MQ_STAMP_AVX2
  if (lanes) {
    // Small stamps in one call: the row's constants are set up once.
    constexpr int kParallelRows = 256;
    if (last - first + 1 < kParallelRows)
      stamp.LayRowsLinearAvx2<false>(first, last, c0, c1, base, rowBytes, y - c, x - c, pairs);
    else
      ForStampRows(first, last, [&](int row) {
        stamp.LayRowsLinearAvx2<false>(row, row, c0, c1, base, rowBytes, y - c, x - c, pairs);
      });
    return;
  }
#endif
  ForStampRows(first, last, [&](int row) {
    auto* drow = reinterpret_cast<uint32_t*>(base + size_t(y + row - c) * rowBytes);
    stamp.Row(row, c0, c1, [&](int col, uint32_t p) {
      uint32_t& q = drow[x + col - c];
      q = StampOver(p, q);
    });
  });
}

void DrawLayStampGrid(uint32_t* grid, int step, int w, int h, int x, int y, int lo, int hi,
                      int centre, const TCellCoverage& cell, const TCellQuads& quads, float size,
                      float angle, uint32_t tint, float opacity) {
  if (size <= 0 || cell.Levels.empty() || grid == nullptr || step < 1) return;
  const int c = centre;
  const int first = std::max(lo, c - y), last = std::min(hi, h - 1 + c - y);
  const int c0 = std::max(lo, c - x), c1 = std::min(hi, w - 1 + c - x);
  if (last < first || c1 < c0) return;
  const size_t gridW = size_t((w + step - 1) / step);
  const TLinearStamp stamp(lo, hi, centre, cell, size, angle, tint, opacity);
  const size_t level = size_t(StampLevel(cell, size));
  const uint16_t* pairs = level < quads.Levels.size() && !quads.Levels[level].empty()
                              ? quads.Levels[level].data()
                              : nullptr;
#ifdef MQ_STAMP_AVX2
  if (plat::Avx2Enabled() && pairs != nullptr) {
    stamp.LayRowsLinearAvx2<true>(first, last, c0, c1, reinterpret_cast<uint8_t*>(grid), gridW * 4,
                                  y - c, x - c, pairs, step);
    return;
  }
#endif
  const int firstRow = first + ((-(first + y - c)) % step + step) % step;
  for (int row = firstRow; row <= last; row += step) {
    uint32_t* grow = grid + size_t((y + row - c) / step) * gridW;
    stamp.Row(
        row, c0, c1,
        [&](int col, uint32_t p) {
          uint32_t& q = grow[(x + col - c) / step];
          q = StampOver(p, q);
        },
        step, c - x);
  }
}

}  // namespace painting
