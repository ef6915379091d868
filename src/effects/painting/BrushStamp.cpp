#include "effects/painting/BrushStamp.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "brushes/Repository.h"
#include "platform/CpuClones.h"
#include "platform/CpuFeatures.h"
#include "platform/gfx/Surface.h"

namespace painting {

namespace {

constexpr int kCell = kBrushCell;

// Mitchell-Netravali, B = C = 1/3.
constexpr float kB = 1.0f / 3, kC = 1.0f / 3;
constexpr float kNear3 = 12 - 9 * kB - 6 * kC, kNear2 = -18 + 12 * kB + 6 * kC, kNear0 = 6 - 2 * kB;
constexpr float kFar3 = -kB - 6 * kC, kFar2 = 6 * kB + 30 * kC, kFar1 = -12 * kB - 48 * kC,
                kFar0 = 8 * kB + 24 * kC;
inline float Mitchell(float x) {
  x = std::fabs(x);
  if (x < 1) return (kNear3 * x * x * x + kNear2 * x * x + kNear0) / 6;
  if (x < 2) return (kFar3 * x * x * x + kFar2 * x * x + kFar1 * x + kFar0) / 6;
  return 0;
}

constexpr int kPad = TCoverageLevel::kPad;

// Narrows a stamp row's columns c0..c1, dy below the centre, to those whose pixel centres
// turned by (cs, sn) may fall in [x0, x1) x [y0, y1); one column of slack on both sides.
// False when none.
bool ClipRowToRect(float dy, float cs, float sn, float x0, float x1, float y0, float y1, int centre,
                   int& c0, int& c1) {
  float cLo = float(c0), cHi = float(c1);
  auto clip = [&](float k, float b, float lo, float hi) {  // lo <= k * dx + b < hi
    if (std::fabs(k) < 1e-6f) {
      if (b < lo || b >= hi) cHi = cLo - 1;
      return;
    }
    float t0 = (lo - b) / k, t1 = (hi - b) / k;
    if (t0 > t1) std::swap(t0, t1);
    cLo = std::max(cLo, t0 + float(centre) - 0.5f - 1);
    cHi = std::min(cHi, t1 + float(centre) - 0.5f + 1);
  };
  clip(cs, dy * sn, x0, x1);
  clip(-sn, dy * cs, y0, y1);
  if (cHi < cLo) return false;
  c0 = std::max(c0, int(std::floor(cLo)));
  c1 = std::min(c1, int(std::ceil(cHi)));
  return c0 <= c1;
}

// Rows of a few operations a pixel go across the pool only from this many on.
constexpr int kLightRows = 1024;

// Texel centres at i + 0.5; the padded plane repeats the edge, so no tap is clamped.
inline float SampleMitchell(const TCoverageLevel& l, float u, float v) {
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
  const float tu = fu - float(iu), tv = fv - float(iv);
  float wx[4], wy[4];
  for (int k = 0; k < 4; ++k) {
    wx[k] = Mitchell(tu - float(k - 1));
    wy[k] = Mitchell(tv - float(k - 1));
  }
  const int stride = l.Stride();
  const uint8_t* p = l.Padded.data() + size_t(iv - 1 + kPad) * stride + size_t(iu - 1 + kPad);
  float sum = 0;
  for (int j = 0; j < 4; ++j, p += stride)
    sum += wy[j] * (wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]);
  return sum;
}

// The stamp row's columns col0, col0 + step, ... in lanes of eight, with the same
// operations in the same order as the one-pixel path: the same bytes. Draws all count
// columns (the last lanes masked) and returns count.
struct TRowSetup {
  float Dy, Cs, Sn, Half, ToCell, AlphaScale, Tr, Tg, Tb;
  int Centre, Lo;
};

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_STAMP_AVX2 1
#define MQ_AVX2 __attribute__((target("avx2")))

// Mitchell's two pieces on |x|, with the operations of the one-pixel path.
MQ_AVX2 inline __m256 MitchellNearLanes(__m256 x) {
  // ((k3 x) x) x + (k2 x) x + ..., as written for one pixel.
  const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(kNear3), x), x), x);
  const __m256 square = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(kNear2), x), x);
  return _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(cube, square), _mm256_set1_ps(kNear0)),
                       _mm256_set1_ps(6));
}
MQ_AVX2 inline __m256 MitchellFarLanes(__m256 x) {
  const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(kFar3), x), x), x);
  const __m256 square = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(kFar2), x), x);
  return _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(cube, square),
                                                   _mm256_mul_ps(_mm256_set1_ps(kFar1), x)),
                                     _mm256_set1_ps(kFar0)),
                       _mm256_set1_ps(6));
}

// Mitchell(x) in the live lanes. A tap's offset puts x on one side of 1 in almost every
// lane (the inner taps near, the outer ones far): then only that piece is computed.
MQ_AVX2 inline __m256 MitchellLanes(__m256 x, __m256 live, bool nearSide) {
  x = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 isNear = _mm256_cmp_ps(x, _mm256_set1_ps(1), _CMP_LT_OQ);
  const __m256 isFar = _mm256_cmp_ps(x, _mm256_set1_ps(2), _CMP_LT_OQ);
  const int nearLanes = _mm256_movemask_ps(_mm256_and_ps(isNear, live));
  const int liveLanes = _mm256_movemask_ps(live);
  if (nearSide && nearLanes == liveLanes) return MitchellNearLanes(x);
  if (!nearSide && nearLanes == 0) return _mm256_and_ps(MitchellFarLanes(x), isFar);
  return _mm256_and_ps(_mm256_blendv_ps(MitchellFarLanes(x), MitchellNearLanes(x), isNear), isFar);
}

MQ_AVX2 int DrawMitchellLanes(const TRowSetup& r, const TCoverageLevel& lv, uint32_t* out, int col0,
                              int step, int count) {
  const int stride = lv.Stride();
  const uint8_t* nearBits = lv.NearBits.data();
  const uint8_t* plane = lv.Padded.data();
  const __m256 half = _mm256_set1_ps(r.Half), negHalf = _mm256_set1_ps(-r.Half);
  const __m256 cs = _mm256_set1_ps(r.Cs), sn = _mm256_set1_ps(r.Sn);
  const __m256 dy = _mm256_set1_ps(r.Dy), toCell = _mm256_set1_ps(r.ToCell);
  const __m256 pointFive = _mm256_set1_ps(0.5f), centre = _mm256_set1_ps(float(r.Centre));
  const __m256i sideMax = _mm256_set1_epi32(lv.Side - 1), byte = _mm256_set1_epi32(0xFF);
  const __m256i strideV = _mm256_set1_epi32(stride);
  const __m256i laneCols =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
  const __m256 dyCs = _mm256_mul_ps(dy, cs), dySn = _mm256_mul_ps(dy, sn);
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  const __m256 scale = _mm256_set1_ps(r.AlphaScale);
  const __m256 tr = _mm256_set1_ps(r.Tr), tg = _mm256_set1_ps(r.Tg), tb = _mm256_set1_ps(r.Tb);
  alignas(32) uint32_t px[8];
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int done = 0;
  for (; done < count; done += 8) {
    const int c = col0 + done * step;
    // The row's last lanes past count are left out and left as they are.
    const int n = std::min(8, count - done);
    const __m256 valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane));
    const __m256i cols = _mm256_add_epi32(_mm256_set1_epi32(c), laneCols);
    const __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(cols), pointFive), centre);
    const __m256 lx = _mm256_add_ps(_mm256_mul_ps(dx, cs), dySn);
    const __m256 ly = _mm256_sub_ps(dyCs, _mm256_mul_ps(dx, sn));
    const __m256 inside =
        _mm256_and_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(lx, negHalf, _CMP_GE_OQ),
                                                  _mm256_cmp_ps(lx, half, _CMP_LT_OQ)),
                                    _mm256_and_ps(_mm256_cmp_ps(ly, negHalf, _CMP_GE_OQ),
                                                  _mm256_cmp_ps(ly, half, _CMP_LT_OQ))),
                      valid);
    // The window is clear where nothing is drawn.
    if (_mm256_movemask_ps(inside) == 0) continue;
    // Lanes outside take the square's corner, whose texels exist; they are masked.
    const __m256 u =
        _mm256_mul_ps(_mm256_add_ps(_mm256_blendv_ps(negHalf, lx, inside), half), toCell);
    const __m256 v =
        _mm256_mul_ps(_mm256_add_ps(_mm256_blendv_ps(negHalf, ly, inside), half), toCell);
    const __m256i iu = _mm256_min_epi32(_mm256_cvttps_epi32(u), sideMax);
    const __m256i iv = _mm256_min_epi32(_mm256_cvttps_epi32(v), sideMax);
    const __m256i pad = _mm256_set1_epi32(kPad);
    const __m256i nearAt = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(iv, pad), strideV),
                                            _mm256_add_epi32(iu, pad));
    // Lanes with no coverage within two texels sum to 0 and stay clear: the test only
    // skips groups none of whose lanes is near, read from the packed bits (a gather
    // costs more, and the bits stay in the first-level cache).
    alignas(32) int32_t nearAt8[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(nearAt8), nearAt);
    // Inside a stroke's cover the first lane is near: one read.
    bool anyNear = false;
    for (int q = 0; q < 8 && !anyNear; ++q)
      anyNear = (nearBits[nearAt8[q] >> 3] >> (nearAt8[q] & 7)) & 1;
    __m256 live = inside;
    if (!anyNear) continue;
    const __m256 fu = _mm256_sub_ps(u, pointFive), fv = _mm256_sub_ps(v, pointFive);
    const __m256 flu = _mm256_floor_ps(fu), flv = _mm256_floor_ps(fv);
    const __m256i ju = _mm256_cvttps_epi32(flu), jv = _mm256_cvttps_epi32(flv);
    const __m256 tu = _mm256_sub_ps(fu, _mm256_cvtepi32_ps(ju));
    const __m256 tv = _mm256_sub_ps(fv, _mm256_cvtepi32_ps(jv));
    __m256 wx[4], wy[4];
    for (int k = 0; k < 4; ++k) {
      const __m256 off = _mm256_set1_ps(float(k - 1));
      const bool nearSide = k == 1 || k == 2;
      wx[k] = MitchellLanes(_mm256_sub_ps(tu, off), live, nearSide);
      wy[k] = MitchellLanes(_mm256_sub_ps(tv, off), live, nearSide);
    }
    const __m256i at = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(jv, _mm256_set1_epi32(kPad - 1)), strideV),
        _mm256_add_epi32(ju, _mm256_set1_epi32(kPad - 1)));
    // Eight loads a tap row beat the gather; the lanes not drawn read the corner's texels
    // and are masked below.
    alignas(32) int32_t at8[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at8), at);
    __m256 sum = zero;
    for (int j = 0; j < 4; ++j) {
      auto word = [&](int q) {
        int32_t t;
        __builtin_memcpy(&t, plane + at8[q] + j * stride, 4);
        return t;
      };
      const __m256i taps =
          _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
      auto tap = [&](int k) MQ_AVX2 {
        return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(taps, 8 * k), byte));
      };
      const __m256 row = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wx[0], tap(0)), _mm256_mul_ps(wx[1], tap(1))),
                        _mm256_mul_ps(wx[2], tap(2))),
          _mm256_mul_ps(wx[3], tap(3)));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(wy[j], row));
    }
    live = _mm256_and_ps(live, _mm256_cmp_ps(sum, zero, _CMP_GT_OQ));
    const __m256 alpha = _mm256_mul_ps(_mm256_min_ps(sum, top), scale);
    const __m256i A = _mm256_cvtps_epi32(alpha);
    const __m256 k = _mm256_div_ps(alpha, top);
    const __m256i R = _mm256_min_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(tr, k)), A);
    const __m256i G = _mm256_min_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(tg, k)), A);
    const __m256i B = _mm256_min_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(tb, k)), A);
    __m256i word =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(A, 24), _mm256_slli_epi32(R, 16)),
                        _mm256_or_si256(_mm256_slli_epi32(G, 8), B));
    // A of 0 leaves the pixel clear, as does every lane not drawn.
    word = _mm256_and_si256(word, _mm256_castps_si256(live));
    word = _mm256_andnot_si256(_mm256_cmpeq_epi32(A, _mm256_setzero_si256()), word);
    if (step == 1 && n == 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c - r.Lo), word);
      continue;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(px), word);
    for (int q = 0; q < n; ++q) out[c + q * step - r.Lo] = px[q];
  }
  return count;
}

// n stamp pixels over the row q: StampOver where the alpha is not 0. Returns how many
// pixels were laid (whole lanes only).
MQ_AVX2 int LayStampLanes(const uint32_t* p, uint32_t* q, int n) {
  const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi32(255);
  const __m256i low = _mm256_set1_epi16(0xFF);
  // Each pixel's alpha byte into its four bytes.
  const __m256i spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3,
                                          3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i pv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i a = _mm256_srli_epi32(pv, 24);
    const __m256i none = _mm256_cmpeq_epi32(a, zero);
    if (_mm256_movemask_epi8(none) == -1) continue;
    const __m256i qv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
    const __m256i k8 =
        _mm256_sub_epi8(_mm256_set1_epi8(char(255)), _mm256_shuffle_epi8(pv, spread));
    auto half = [&](__m256i p16, __m256i q16, __m256i k16) MQ_AVX2 {
      const __m256i qk = _mm256_mullo_epi16(q16, k16);
      const __m256i t = _mm256_srli_epi16(_mm256_add_epi16(qk, _mm256_srli_epi16(qk, 7)), 8);
      return _mm256_and_si256(_mm256_add_epi16(p16, t), low);
    };
    const __m256i lo = half(_mm256_unpacklo_epi8(pv, zero), _mm256_unpacklo_epi8(qv, zero),
                            _mm256_unpacklo_epi8(k8, zero));
    const __m256i hi = half(_mm256_unpackhi_epi8(pv, zero), _mm256_unpackhi_epi8(qv, zero),
                            _mm256_unpackhi_epi8(k8, zero));
    __m256i out = _mm256_packus_epi16(lo, hi);
    out = _mm256_blendv_epi8(out, pv, _mm256_cmpeq_epi32(a, opaque));
    out = _mm256_blendv_epi8(out, qv, none);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), out);
  }
  return i;
}
#endif

// n stamp pixels over the row q, where their alpha is not 0.
void LayStampRow(const uint32_t* p, uint32_t* q, int n, bool lanes) {
  int k = 0;
#ifdef MQ_STAMP_AVX2
  if (lanes) k = LayStampLanes(p, q, n);
#else
  (void)lanes;
#endif
  for (; k < n; ++k)
    if ((p[k] >> 24) != 0) q[k] = StampOver(p[k], q[k]);
}

TCoverageLevel LevelOf(const std::vector<uint8_t>& alpha, int side) {
  TCoverageLevel l;
  l.Side = side;
  const int stride = l.Stride();
  l.Padded.assign(size_t(stride) * stride, 0);
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x)
      l.Padded[size_t(y) * stride + size_t(x)] =
          alpha[size_t(std::clamp(y - kPad, 0, side - 1)) * side +
                size_t(std::clamp(x - kPad, 0, side - 1))];
  // Any non-zero texel within two, rows then columns.
  std::vector<uint8_t> rows(l.Padded.size(), 0);
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x) {
      uint8_t any = 0;
      for (int k = std::max(x - 2, 0); k <= std::min(x + 2, stride - 1); ++k)
        any |= l.Padded[size_t(y) * stride + size_t(k)];
      rows[size_t(y) * stride + size_t(x)] = any != 0;
    }
  l.Near.assign(l.Padded.size(), 0);
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x) {
      uint8_t any = 0;
      for (int k = std::max(y - 2, 0); k <= std::min(y + 2, stride - 1); ++k)
        any |= rows[size_t(k) * stride + size_t(x)];
      l.Near[size_t(y) * stride + size_t(x)] = any;
    }
  l.NearBits.assign((l.Near.size() + 7) / 8, 0);
  for (size_t i = 0; i < l.Near.size(); ++i)
    l.NearBits[i >> 3] |= uint8_t((l.Near[i] != 0) << (i & 7));
  l.NearX0 = l.NearY0 = stride;
  l.NearX1 = l.NearY1 = -1;
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x)
      if (l.Near[size_t(y) * stride + size_t(x)]) {
        l.NearX0 = std::min(l.NearX0, x);
        l.NearX1 = std::max(l.NearX1, x);
        l.NearY0 = std::min(l.NearY0, y);
        l.NearY1 = std::max(l.NearY1, y);
      }
  return l;
}

}  // namespace

TCellCoverage CellCoverageOf(const gfx::Image& cell) {
  TCellCoverage c;
  c.Alpha.assign(size_t(kCell) * kCell, 0);
  const gfx::Image px = cell.isNull() ? gfx::Image() : cell.asPremulBGRA();
  if (!px.isNull()) {
    const int w = std::min(px.width(), kCell), h = std::min(px.height(), kCell);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = px.row32(y);
      for (int x = 0; x < w; ++x) c.Alpha[size_t(y) * kCell + size_t(x)] = uint8_t(row[x] >> 24);
    }
  }
  std::vector<uint8_t> plane = c.Alpha;
  for (int side = kCell;; side /= 2) {
    c.Levels.push_back(LevelOf(plane, side));
    if (side == 1) break;
    const int half = side / 2;
    std::vector<uint8_t> next(size_t(half) * half);
    for (int y = 0; y < half; ++y)
      for (int x = 0; x < half; ++x) {
        const uint8_t* p = plane.data() + size_t(2 * y) * side + size_t(2 * x);
        next[size_t(y) * half + size_t(x)] = uint8_t((p[0] + p[1] + p[side] + p[side + 1] + 2) / 4);
      }
    plane = std::move(next);
  }
  return c;
}

std::vector<TCellCoverage> CellCoveragesOf(const std::vector<gfx::Image>& cells) {
  // Each cell and its levels are its own: the cells go across the pool.
  std::vector<TCellCoverage> out(cells.size());
  plat::ParallelFor(0, int(cells.size()),
                    [&](int i) { out[size_t(i)] = CellCoverageOf(cells[size_t(i)]); });
  return out;
}

void TStampWindow::Reset(int lo, int hi, int centre) {
  Lo = lo;
  Hi = hi;
  Centre = centre;
  const size_t n = hi >= lo ? size_t(hi - lo + 1) * size_t(hi - lo + 1) : 0;
  Px.assign(n, 0);
}

namespace {

// The rows of a cell's stamp in a window lo..hi around centre, as DrawStamp draws them:
// Row(row, out, ...) draws the row's pixels into out[col - lo], leaving the others.
class TStampRows {
 public:
  TStampRows(int lo, int hi, int centre, const TCellCoverage& cell, float size, float angle,
             uint32_t tint, float opacity, TStampSampling sampling)
      : lo_(lo), hi_(hi), centre_(centre), cubic_(sampling == TStampSampling::Mitchell) {
    if (size <= 0 || cell.Levels.empty()) return;
    // The level nearest to the reduction (bilinear only).
    int level = 0;
    if (!cubic_ && size < float(kCell))
      level = std::clamp(int(std::nearbyint(std::log2(float(kCell) / size))), 0,
                         int(cell.Levels.size()) - 1);
    lv_ = &cell.Levels[size_t(level)];
    const TCoverageLevel& lv = *lv_;
    cs_ = std::cos(angle);
    sn_ = std::sin(angle);
    toCell_ = float(lv.Side) / size;
    half_ = size / 2;
    if (lv.NearX1 < lv.NearX0) return;
    // Only texels with a Near texel draw: the square's part that maps onto the Near
    // ones' bounds, a texel wider on both sides.
    const float texel = size / float(lv.Side), half = half_;
    // Within the square itself.
    nx0_ = std::max(float(lv.NearX0 - kPad - 1) * texel - half, -half);
    nx1_ = std::min(float(lv.NearX1 - kPad + 2) * texel - half, half);
    ny0_ = std::max(float(lv.NearY0 - kPad - 1) * texel - half, -half);
    ny1_ = std::min(float(lv.NearY1 - kPad + 2) * texel - half, half);
    // Coverage 0..255 times this gives the stamp's alpha.
    alphaScale_ = opacity * float(tint >> 24) / 255.0f;
    tr_ = float((tint >> 16) & 0xFF);
    tg_ = float((tint >> 8) & 0xFF);
    tb_ = float(tint & 0xFF);
#ifdef MQ_STAMP_AVX2
    lanes_ = plat::Avx2Enabled();
#endif
    draws_ = true;
  }
  bool Draws() const { return draws_; }

  // The columns first + k step (within col0..col1) of the row.
  void Row(int row, uint32_t* out, int step, int first, int col0, int col1) const {
    const TCoverageLevel& lv = *lv_;
    const float cs = cs_, sn = sn_, half = half_, toCell = toCell_;
    const float dy = float(row) + 0.5f - float(centre_);
    int c0 = std::max(lo_, col0), c1 = std::min(hi_, col1);
    if (c1 < c0 || !ClipRowToRect(dy, cs, sn, nx0_, nx1_, ny0_, ny1_, centre_, c0, c1)) return;
    if (step > 1) c0 = first + ((std::max(c0 - first, 0) + step - 1) / step) * step;
    int col = c0;
#ifdef MQ_STAMP_AVX2
    if (cubic_ && lanes_ && c1 >= c0) {
      const TRowSetup setup{dy, cs, sn, half, toCell, alphaScale_, tr_, tg_, tb_, centre_, lo_};
      col += step * DrawMitchellLanes(setup, lv, out, c0, step, (c1 - c0) / step + 1);
    }
#endif
    const int stride = lv.Stride();
    const uint8_t* nearMask = lv.Near.data();
    for (; col <= c1; col += step) {
      const float dx = float(col) + 0.5f - float(centre_);
      // Back through the turn into the square, then into the cell.
      const float lx = dx * cs + dy * sn, ly = -dx * sn + dy * cs;
      if (lx < -half || lx >= half || ly < -half || ly >= half) continue;
      const float u = (lx + half) * toCell, v = (ly + half) * toCell;
      const int iu = std::min(int(u), lv.Side - 1), iv = std::min(int(v), lv.Side - 1);
      if (!nearMask[size_t(iv + kPad) * stride + size_t(iu + kPad)]) continue;
      const float cov = cubic_ ? SampleMitchell(lv, u, v) : SampleCoverageLinear(lv, u, v);
      if (cov <= 0) continue;
      if (const uint32_t px = StampWord(cov, alphaScale_, tr_, tg_, tb_)) out[col - lo_] = px;
    }
  }

 private:
  int lo_, hi_, centre_;
  bool cubic_, lanes_ = false, draws_ = false;
  const TCoverageLevel* lv_ = nullptr;
  float cs_ = 1, sn_ = 0, toCell_ = 1, half_ = 0;
  float nx0_ = 0, nx1_ = 0, ny0_ = 0, ny1_ = 0, alphaScale_ = 0, tr_ = 0, tg_ = 0, tb_ = 0;
};

}  // namespace

void DrawStamp(TStampWindow& w, const TCellCoverage& cell, float size, float angle, uint32_t tint,
               float opacity, TStampSampling sampling, int step, bool fromZero) {
  step = std::max(step, 1);
  const int side = w.Side();
  const int first = fromZero ? ((w.Lo + step - 1) / step) * step : w.Lo;
  if (step == 1) {
    std::fill(w.Px.begin(), w.Px.end(), 0u);
  } else {
    for (int row = first; row <= w.Hi; row += step)
      std::fill_n(w.Px.begin() + ptrdiff_t(row - w.Lo) * side, side, 0u);
  }
  const TStampRows rows(w.Lo, w.Hi, w.Centre, cell, size, angle, tint, opacity, sampling);
  if (!rows.Draws()) return;
  // Each row is its own: large stamps go across the pool.
  ForStampRows(0, (w.Hi - first) / step, [&](int r) {
    const int row = first + r * step;
    rows.Row(row, w.Px.data() + size_t(row - w.Lo) * size_t(side), step, first, w.Lo, w.Hi);
  });
}

#ifdef MQ_STAMP_AVX2
// Relief columns j..end of one row, eight at a time; returns where it stopped. mid[j]
// is the row's alpha at column j, up and down the rows' above and below, px[j] its
// pixel; rowDist the row's distance from the centre c. The weight's quotients of 255
// go through floats: products below 2^22 divide to the integer quotient. fallOf is
// read from eight entries before its first to eight after its last (d - 1).
MQ_AVX2 int ReliefLanes(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint32_t* px,
                        int j, int end, int rowDist, int c, int d, const int* bySlope,
                        const int* fallOf) {
  auto bytes = [&](const uint8_t* q) MQ_AVX2 {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
  };
  auto clamp = [&](__m256i v, int lo, int hi) MQ_AVX2 {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(lo)), _mm256_set1_epi32(hi));
  };
  auto div255 = [&](__m256i v) MQ_AVX2 {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(255.0f)));
  };
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), zero = _mm256_setzero_si256();
  const __m256i byte = _mm256_set1_epi32(0xFF), five = _mm256_set1_epi32(5);
  for (; j + 8 <= end + 1; j += 8) {
    const __m256i g = bytes(mid + j);
    const __m256i gx = clamp(_mm256_sub_epi32(bytes(mid + j + 1), bytes(mid + j - 1)), -40, 40);
    const __m256i gy = clamp(_mm256_sub_epi32(bytes(down + j), bytes(up + j)), -40, 40);
    const __m256i dist =
        _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(
                             _mm256_add_epi32(_mm256_set1_epi32(j), lanes), _mm256_set1_epi32(c))),
                         _mm256_set1_epi32(rowDist));
    __m256i live = _mm256_and_si256(_mm256_cmpgt_epi32(g, five),
                                    _mm256_cmpgt_epi32(_mm256_set1_epi32(d), dist));
    if (_mm256_movemask_epi8(live) == 0) continue;
    __m256i wt = _mm256_i32gather_epi32(bySlope + 80, _mm256_sub_epi32(gx, gy), 4);
    // g g / 255 as (g g 0x8081) >> 23, exact below 2^16.
    const __m256i g2 = _mm256_mullo_epi16(g, g);
    wt = div255(_mm256_mullo_epi32(
        wt, _mm256_srli_epi32(_mm256_mulhi_epu16(g2, _mm256_set1_epi32(0x8081)), 7)));
    // Every lane here lies closer than d: the distances run up from the centre's column
    // and down towards it, so the factors are eight table entries in a row, one way or
    // the other.
    __m256i fall;
    const int* right = fallOf + (rowDist + j - c);
    if (j >= c) {
      fall = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right));
    } else {
      const __m256i left = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fallOf + (rowDist + c - j - 7))),
          _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
      fall = j + 7 < c ? left
                       : _mm256_blendv_epi8(
                             left, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right)),
                             _mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(c - j - 1)));
    }
    wt = clamp(div255(_mm256_mullo_epi32(wt, fall)), -50, 50);
    live = _mm256_andnot_si256(_mm256_cmpeq_epi32(wt, zero), live);
    if (_mm256_movemask_epi8(live) == 0) continue;
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + j));
    const __m256i neg = _mm256_cmpgt_epi32(zero, wt);
    const __m256i darken = _mm256_sub_epi32(byte, _mm256_srli_epi32(_mm256_sub_epi32(zero, wt), 1));
    __m256i out = _mm256_and_si256(p, _mm256_set1_epi32(int(0xFF000000u)));
    for (int sh = 0; sh < 24; sh += 8) {
      const __m256i b = _mm256_and_si256(_mm256_srli_epi32(p, sh), byte);
      const __m256i dark = _mm256_srli_epi32(_mm256_mullo_epi32(b, darken), 8);
      // Truncated towards zero, as the integer quotient of 512.
      const __m256i t = _mm256_mullo_epi32(wt, _mm256_sub_epi32(g, b));
      const __m256i q = _mm256_srai_epi32(
          _mm256_add_epi32(t, _mm256_and_si256(_mm256_srai_epi32(t, 31), _mm256_set1_epi32(511))),
          9);
      const __m256i light = clamp(_mm256_add_epi32(b, q), 0, 255);
      out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_blendv_epi8(light, dark, neg), sh));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + j), _mm256_blendv_epi8(p, out, live));
  }
  return j;
}
#endif

namespace {
// The alpha bytes of n words.
MQ_CLONES_AVX2 void AlphaBytes(const uint32_t* __restrict px, uint8_t* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = uint8_t(px[i] >> 24);
}
}  // namespace

namespace {

// The relief's rows: Row(i, up, mid, down, px) relieves row i given the alpha bytes of
// rows i - 1, i and i + 1 (up[j], mid[j], down[j] at column j) and its pixels px[j].
class TReliefRows {
 public:
  TReliefRows(int centre, int from, int to, int d, int strength)
      : c_(centre), from_(from), to_(to), d_(std::max(d, 1)) {
    // The weight's factors by slope difference, alpha and distance, as the pixels take them.
    for (int k = -80; k <= 80; ++k) bySlope_[k + 80] = (k * strength) / 10;
    for (int g = 0; g < 256; ++g) byAlpha_[g] = (g * g) / 255;
    // Eight entries more on both sides for the lanes' reads.
    byDistance_.assign(size_t(d_) + 2 * kFallPad, 0);
    for (int k = 0; k < d_; ++k) {
      const int fall = 255 - (k * 255) / d_;
      byDistance_[size_t(k + kFallPad)] = (fall * fall) / 255;
    }
#ifdef MQ_STAMP_AVX2
    lanes_ = plat::Avx2Enabled() && std::abs(strength) <= 1000;
#endif
  }
  int D() const { return d_; }

  void Row(int i, const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint32_t* px) const {
    const int c = c_, d = d_;
    const int* fallOf = byDistance_.data() + kFallPad;
    // The columns closer than d to the centre.
    const int e = d - std::abs(i - c);
    int j = std::max(from_, c - e + 1);
    const int end = std::min(to_, c + e - 1);
#ifdef MQ_STAMP_AVX2
    if (lanes_) j = ReliefLanes(up, mid, down, px, j, end, std::abs(i - c), c, d, bySlope_, fallOf);
#endif
    for (; j <= end; ++j) {
      const int g = mid[j];
      const int dist = std::abs(j - c) + std::abs(i - c);
      if (g <= 5 || dist >= d) continue;
      const int gx = std::clamp(mid[j + 1] - mid[j - 1], -40, 40);
      const int gy = std::clamp(down[j] - up[j], -40, 40);
      int wt = bySlope_[gx - gy + 80];
      wt = (wt * byAlpha_[g]) / 255;
      wt = (wt * fallOf[dist]) / 255;
      wt = std::clamp(wt, -50, 50);
      if (wt == 0) continue;
      uint32_t& p = px[j];
      uint32_t out = p & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        int b = int((p >> sh) & 0xFF);
        if (wt < 0)
          b = (b * (255 - (-wt) / 2)) >> 8;
        else
          b = std::clamp(b + (wt * (g - b)) / 512, 0, 255);
        out |= uint32_t(b) << sh;
      }
      p = out;
    }
  }

 private:
  int c_, from_, to_, d_;
  bool lanes_ = false;
  static constexpr int kFallPad = 8;
  int bySlope_[161], byAlpha_[256];
  std::vector<int> byDistance_;
};

}  // namespace

void ApplyStampRelief(TStampWindow& w, int from, int to, int d, int strength) {
  from = std::max(from, w.Lo + 1);
  to = std::min(to, w.Hi - 1);
  if (to < from) return;
  const TReliefRows relief(w.Centre, from, to, d, strength);
  d = relief.D();
  // The slopes read the alpha alone, kept apart so rows can change their colours.
  const int side = w.Side();
  // (The calling thread's buffer: rows on the pool read it through the pointer.)
  thread_local std::vector<uint8_t> scratch;
  scratch.resize(w.Px.size());
  // Only the pixels around the relieved diamond within from..to are read.
  for (int row = from - 1; row <= to + 1; ++row) {
    const int e = d - std::abs(row - w.Centre) + 1;
    const int c0 = std::max(from - 1, w.Centre - e), c1 = std::min(to + 1, w.Centre + e);
    if (c1 < c0) continue;
    const size_t at = size_t(row - w.Lo) * size_t(side) + size_t(c0 - w.Lo);
    AlphaBytes(w.Px.data() + at, scratch.data() + at, c1 - c0 + 1);
  }
  const uint8_t* const alpha = scratch.data();
  ForStampRows(
      from, to,
      [&](int i) {
        const uint8_t* mid = alpha + size_t(i - w.Lo) * size_t(side) - w.Lo;
        relief.Row(i, mid - side, mid, mid + side, &w.At(i, w.Lo) - w.Lo);
      },
      kLightRows);
}

void LayStamp(const TStampWindow& w, gfx::Surface& surface, int x, int y) {
  const int W = surface.width(), H = surface.height(), c = w.Centre;
  const int first = std::max(w.Lo, c - y), last = std::min(w.Hi, H - 1 + c - y);
  if (last < first) return;
  // Write access once, before the rows run in parallel: after a snapshot it moves the
  // pixels, which must not happen on several workers at once.
  auto* base = static_cast<uint8_t*>(surface.pixels());
  if (base == nullptr) return;
  const size_t rowBytes = surface.rowBytes();
  const bool lanes = plat::Avx2Enabled();
  ForStampRows(
      first, last,
      [&](int row) {
        auto* drow = reinterpret_cast<uint32_t*>(base + size_t(y + row - c) * rowBytes);
        const int c0 = std::max(w.Lo, c - x), c1 = std::min(w.Hi, W - 1 + c - x);
        if (c1 >= c0)
          LayStampRow(w.Px.data() + size_t(row - w.Lo) * size_t(w.Side()) + size_t(c0 - w.Lo),
                      drow + x + c0 - c, c1 - c0 + 1, lanes);
      },
      kLightRows);
}

void DrawReliefLayStamp(gfx::Surface& surface, int x, int y, int lo, int hi, int centre,
                        const TCellCoverage& cell, float size, float angle, uint32_t tint,
                        float opacity, TStampSampling sampling, const TStampRelief* relief) {
  const int W = surface.width(), H = surface.height(), c = centre;
  const int first = std::max(lo, c - y), last = std::min(hi, H - 1 + c - y);
  const int c0 = std::max(lo, c - x), c1 = std::min(hi, W - 1 + c - x);
  if (last < first || c1 < c0) return;
  auto* base = static_cast<uint8_t*>(surface.pixels());
  if (base == nullptr) return;
  const TStampRows rows(lo, hi, c, cell, size, angle, tint, opacity, sampling);
  if (!rows.Draws()) return;
  const size_t rowBytes = surface.rowBytes();
  int from = 0, to = -1;
  std::optional<TReliefRows> relieve;
  if (relief != nullptr) {
    from = std::max(relief->From, lo + 1);
    to = std::min(relief->To, hi - 1);
    if (from <= to) relieve.emplace(c, from, to, relief->D, relief->Strength);
  }
  const bool lanes = plat::Avx2Enabled();
  // The relief of a laid column reads the columns beside it.
  const int d0 = std::max(lo, c0 - 1), d1 = std::min(hi, c1 + 1);
  const int side = hi - lo + 1;
  // Three rows of the window (and their alpha), each row's column col at [lo + k side +
  // col - lo]: rows i - 1, i and i + 1 live while row i is laid.
  auto slot = [&](int row) { return size_t((row - lo) % 3) * size_t(side); };
  // Rows b0..b1, from the row above to the row below.
  auto band = [&](int b0, int b1) {
    // Each thread's own rows.
    thread_local std::vector<uint32_t> ring;
    thread_local std::vector<uint8_t> ringAlpha;
    ring.resize(size_t(lo) + 3 * size_t(side));
    ringAlpha.resize(size_t(lo) + 3 * size_t(side));
    auto draw = [&](int row) {
      uint32_t* out = ring.data() + size_t(lo) + slot(row);
      std::fill(out + (d0 - lo), out + (d1 - lo) + 1, 0u);
      rows.Row(row, out, 1, lo, d0, d1);
      AlphaBytes(out + (d0 - lo), ringAlpha.data() + size_t(lo) + slot(row) + size_t(d0 - lo),
                 d1 - d0 + 1);
    };
    const int drawLast = std::min(hi, b1 + 1);
    int next = std::max(lo, b0 - 1);
    for (int i = b0; i <= b1; ++i) {
      for (; next <= std::min(i + 1, drawLast); ++next) draw(next);
      // Column j of row i at px[j].
      uint32_t* px = ring.data() + slot(i);
      if (relieve && i >= from && i <= to) {
        const uint8_t* mid = ringAlpha.data() + slot(i);
        relieve->Row(i, ringAlpha.data() + slot(i - 1), mid, ringAlpha.data() + slot(i + 1), px);
      }
      // Columns c0..c1 of the row over the surface from column x + c0 - c on.
      const uint32_t* p = px + c0;
      auto* q = reinterpret_cast<uint32_t*>(base + size_t(y + i - c) * rowBytes) + (x + c0 - c);
      LayStampRow(p, q, c1 - c0 + 1, lanes);
    }
  };
  // Large stamps go across the pool in bands of rows, each drawing the rows beside it
  // again for the relief.
  constexpr int kBandRows = 32, kParallelRows = 128;
  const int n = last - first + 1;
  if (n < kParallelRows)
    band(first, last);
  else
    plat::ParallelBands(first, last + 1, (n + kBandRows - 1) / kBandRows,
                        [&](int b0, int b1) { band(b0, b1 - 1); });
}

}  // namespace painting
