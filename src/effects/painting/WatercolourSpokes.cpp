/*
 * Computes the sizes, outlines and acceptance of star-shaped patches. The direction tables feed
 * GrowSpokes, which writes one length per spoke; SmoothSpokes evens these lengths out in place,
 * and both SpokePatch and AcceptRatio read them, one for the outline and one for how much
 * improvement to demand. CommitIfCloser takes the patch as drawn pixels, measures the error with
 * and without it, and changes the canvas only on success. Tables and length arrays must share the
 * same spoke count.
 */
#include "effects/painting/WatercolourSpokes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Random.h"

namespace watercolour {

namespace {

// Nearest, halves to even (the processor's rounding mode).
inline int RoundI(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }

inline int Channel(uint32_t p, int shift) { return int((p >> shift) & 255u); }

// The weights of red and blue shift with the mean red of the two colours. The result is not
// limited to 255: opaque black against opaque white gives 765.
inline int Distance(uint32_t a, uint32_t b) {
  const int aa = int(a >> 24), ba = int(b >> 24);
  if (aa < 10 || ba < 10) return aa < 10 && ba < 10 ? 0 : 255;
  const int ar = Channel(a, 16), br = Channel(b, 16);
  const int dr = ar - br, dg = Channel(a, 8) - Channel(b, 8), db = Channel(a, 0) - Channel(b, 0);
  const uint32_t rm = uint32_t(ar + br) / 2;
  const uint32_t v = (((rm + 512) * uint32_t(dr * dr)) >> 8) + 4 * uint32_t(dg * dg) +
                     (((767 - rm) * uint32_t(db * db)) >> 8);
  const int d0 = RoundI(std::sqrt(double(v)));
  if (aa == ba) return d0;
  // Alphas that differ by 102 raise the distance by a fifth, so 50 becomes 60.
  const float f = 1.0f + 0.5f * float(std::abs(aa - ba)) / 255.0f;
  return RoundI(float(d0) * f);
}

}  // namespace

// More complexity means more spokes, a tighter tolerance and less smoothing: p2 = 50 gives 25
// spokes, a base tolerance of 100 (50 with sanity) and a sigma of 0.55. As T is clamped, sigma
// stays between 0.3 and 0.8 and can be divided by.
TSpokeSettings SpokeSettings(int p1, int p2, int p3, int p4, int w, int h, bool preview,
                             bool sanity) {
  TSpokeSettings s;
  const double t = std::clamp(p2 / 100.0, 0.0, 1.0);
  s.T = t;
  s.Spokes = std::max(3, p2 / 2);
  s.ToleranceBase = RoundI(140 - 80 * t);
  s.SpokeTolerance = sanity ? std::max(15, s.ToleranceBase / 2) : s.ToleranceBase;
  s.Sigma = float(0.8 - 0.5 * t);
  // Both sides must exceed 2048 before anything scales: 4096 x 3072 gives 3, while 5000 x 2000
  // stays at 1.
  s.SizeScale = w > 2048 && h > 2048 ? std::min(5.0, double(w) * h / 4194304.0) : 1.0;
  // A preview's count follows the picture's side length: with p1 = 9, a 400 x 400 preview plans
  // 800 shapes against 5000 for the full run.
  const int shapes = preview ? std::max(50, RoundI(std::sqrt(double(w) * h) * 0.2 * (p1 + 1)))
                             : RoundI(500.0 * (p1 + 1));
  s.ShapeCount = RoundI(shapes * s.SizeScale);
  // Grows faster than the slider: p3 = 50 gives 60 before scaling.
  s.Size = float((double(p3) * p3 * 0.02 + p3 * 0.2) * s.SizeScale);
  s.Opacity = float(std::clamp(p4, 0, 100)) / 100.0f;
  return s;
}

// The first half of the steps gets one patch each, since negative values are cut to 0. With 100
// steps, step 75 gets 3 and step 100 gets 5.
int PathsOfStep(int i, int shapeCount) {
  if (shapeCount <= 0) return 1;
  return std::max(0, RoundI(8.0 * (i - shapeCount / 2) / shapeCount)) + 1;
}

// Counts steps 1 to shapeCount inclusive, so a painting loop must use the same range for the total
// to agree. A count of 0 or less gives 0.
int64_t PlannedPathCount(int shapeCount) {
  int64_t n = 0;
  for (int s = 1; s <= shapeCount; ++s) n += PathsOfStep(s, shapeCount);
  return n;
}

int MaxSpokeLength(float size, int i, int shapeCount) {
  if (shapeCount <= 0) return 1;
  // For size 60 and 100 steps, step 50 gives 243 and step 100 gives 1. The product is taken in
  // double, so it cannot overflow an int.
  return RoundI((double(size) + 0.5) * 8 * (shapeCount - i) / shapeCount) + 1;
}

int ColorDistance(uint32_t a, uint32_t b) { return Distance(a, b); }

// Needs n of at least 1 and a sigma other than 0, as it divides by both.
TSpokeTables MakeSpokeTables(int n, float sigma) {
  TSpokeTables t;
  t.N = n;
  t.Cos.resize(size_t(n) + 1);
  t.Sin.resize(size_t(n) + 1);
  const double step = 2 * M_PI / n;
  // Entry n repeats direction 0, so that SpokePatch can close the outline without wrapping its
  // table index.
  for (int k = 0; k <= n; ++k) {
    t.Cos[size_t(k)] = float(std::cos(k * step));
    t.Sin[size_t(k)] = float(std::sin(k * step));
  }
  t.KSum = 0;
  for (int j = -3; j <= 3; ++j) {
    const float q = float(j) / sigma;
    // The weights are left unnormalised and SmoothSpokes divides by KSum. At sigma 0.55 a spoke
    // keeps about 72 percent of its own length and takes about 14 percent from each direct
    // neighbour.
    t.K[j + 3] = float(std::exp(-0.5 * double(q) * q));
    t.KSum += t.K[j + 3];
  }
  return t;
}

// Every step costs budget, more where the colour is off, and a spoke's length is the last step it
// survived. On a perfectly matching colour a step costs 2, so a budget of 40 reaches length 19.
void GrowSpokes(const TWordView& src, const TSpokeTables& t, float cx, float cy, uint32_t seed,
                const TGrowRules& rules, int* len) {
  // The spokes are independent once their budgets are drawn (in spoke order), so they
  // advance side by side: the reads of different spokes, scattered over the picture's
  // rows, then overlap instead of waiting one after another.
  struct TSpoke {
    // Budget is used up along the way; Steps keeps the value drawn at the start as a hard limit on
    // the number of steps.
    int K, Budget, Steps;
  };
  constexpr int kBatch = 64;
  TSpoke live[kBatch];
  const double x0 = cx, y0 = cy;
  for (int first = 0; first < t.N; first += kBatch) {
    int count = 0, longest = 0;
    for (int k = first; k < std::min(t.N, first + kBatch); ++k) {
      // MaxLen = 40 gives a budget of 40 to 49. The draws happen here, in spoke order, so that the
      // interleaved walk below does not affect the random sequence.
      const int budget = rules.MaxLen + plat::Random(rules.MaxLen) / 4;
      // Set before the walk, so a spoke that stops at once, or never starts, still has length 1.
      len[k] = 1;
      if (budget >= 1) live[count++] = {k, budget, budget};
      longest = std::max(longest, budget);
    }
    for (int step = 1; step <= longest && count > 0; ++step) {
      for (int i = 0; i < count;) {
        TSpoke& sp = live[i];
        bool stop = step > sp.Steps;
        if (!stop) {
          const int px = RoundI(x0 + step * double(t.Cos[size_t(sp.K)]));
          const int py = RoundI(y0 + step * double(t.Sin[size_t(sp.K)]));
          // A spoke that leaves the picture keeps its last length inside it.
          stop = px < 0 || py < 0 || px >= src.W || py >= src.H;
          if (!stop) {
            // The pixel two steps on, clamped into the picture.
            const int qx =
                std::clamp(RoundI(x0 + (step + 2) * double(t.Cos[size_t(sp.K)])), 0, src.W - 1);
            const int qy =
                std::clamp(RoundI(y0 + (step + 2) * double(t.Sin[size_t(sp.K)])), 0, src.H - 1);
            // Only a hint to the cache, without effect on the result.
            __builtin_prefetch(src.Base + size_t(qy) * src.Stride + qx);
            const uint32_t p = src.At(px, py);
            int& budget = sp.Budget;
            // Nearly transparent pixels halve the budget, and above a complexity of 0.6 they end
            // the spoke at once.
            if (rules.Transparent && (p >> 24) < 10) {
              budget /= 2;
              stop = rules.T > 0.6;
            } else {
              const int d = Distance(p, seed);
              // Crossing the tolerance costs a share of the budget and then a part of the
              // distance. At T = 0.5 and a tolerance of 100, a distance of 160 takes a budget of
              // 40 to 30, then 10, and the step itself leaves 9.
              if (d > rules.SpokeTolerance) {
                budget = rules.T > 0.8 ? budget / 2 : (3 * budget) / 4;
                budget -= RoundI(d / 8.0);
              } else {
                budget -= std::max(1, RoundI(d / 16.0));
              }
            }
            if (!stop) {
              stop = --budget <= 0;
              if (!stop) len[sp.K] = step;
            }
          }
        }
        // The last live spoke fills the gap and i stays put, so that spoke still takes its turn in
        // this step. The order of live does not matter, because each spoke writes only its own
        // length.
        if (stop)
          live[i] = live[--count];
        else
          ++i;
      }
    }
  }
}

// The averages go to tmp first, so each spoke is computed from unsmoothed neighbours. Adding n
// before the modulo keeps the index from going negative. Lengths of at least 1 stay at least 1.
void SmoothSpokes(const TSpokeTables& t, int* len, float* tmp) {
  const int n = t.N;
  if (n < 5) return;
  for (int k = 0; k < n; ++k) {
    float sum = 0;
    for (int j = -3; j <= 3; ++j) sum += float(len[(k + j + n) % n]) * t.K[j + 3];
    tmp[k] = sum / t.KSum;
  }
  for (int k = 0; k < n; ++k) len[k] = RoundI(tmp[k]);
}

gfx::Path SpokePatch(const TSpokeTables& t, float cx, float cy, const int* len) {
  gfx::Path path;
  const int n = t.N;
  path.moveTo(cx + float(len[0]) * t.Cos[0], cy + float(len[0]) * t.Sin[0]);
  for (int k = 1; k <= n; ++k) {
    // At k = n this is the first length again, which brings the outline back to its start.
    const float l = float(len[k % n]);
    path.lineTo(cx + l * t.Cos[size_t(k)], cy + l * t.Sin[size_t(k)]);
  }
  path.close();
  return path;
}

// An even patch must improve the canvas more than a ragged one: equal lengths give 1.7, lengths
// from 10 to 40 give 1.4.
double AcceptRatio(const int* len, int n) {
  if (n <= 0) return 1.7;
  const auto [mn, mx] = std::minmax_element(len, len + n);
  const double irregularity = *mx == 0 ? 0.0 : 1.0 - double(*mn) / double(*mx);
  return std::max(1.0, 1.7 - 0.4 * irregularity);
}

namespace {

// Per 16-bit lane: the composite P + K * (255 - alpha of P) div 255 of two pixels.
struct TLanes {
  __m128i P, K, S;
};

// Saturating subtraction leaves 0 in one of the two directions, so the OR yields the difference:
// 10 and 30 give 0 and 20.
inline __m128i AbsDiff16(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
}

// v div 255 for 0 <= v <= 65025.
inline __m128i Div255(__m128i v) {
  // Exact without a division: 254 gives 0, 255 gives 1 and 65025 gives 255. The sum peaks at 65280
  // and so stays within 16 bits.
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)),
                        8);
}

// 255 - alpha, repeated over the four lanes of each of the two pixels.
inline __m128i InverseAlpha(__m128i p16) {
  // 0xFF picks lane 3 of each half, where the alpha of a premultiplied BGRA pixel sits.
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0xFF), 0xFF);
  return _mm_sub_epi16(_mm_set1_epi16(255), a);
}

// Set bits of 0..15.
constexpr int kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

inline __m128i Composite(__m128i p16, __m128i k16) {
  return _mm_add_epi16(p16, Div255(_mm_mullo_epi16(k16, InverseAlpha(p16))));
}

}  // namespace

// Measures the whole box first and writes only after acceptance, so a refused stroke leaves the
// canvas as it was. Nothing is clipped here: the box must lie inside both canvas and source.
bool CommitIfCloser(const TStrokeBox& box, const TWordView& src, uint32_t* canvas,
                    size_t canvasStride, double ratio) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  // Colour lanes only.
  const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  int64_t before = 0, after = 0, count = 0;
  for (int by = 0; by < box.BH; ++by) {
    const uint32_t* st = box.Stroke + size_t(by) * box.BW;
    const uint32_t* kr = canvas + size_t(box.Y0 + by) * canvasStride + box.X0;
    const uint32_t* sr = src.Base + size_t(box.Y0 + by) * src.Stride + box.X0;
    // The 32-bit sums are emptied into the 64-bit totals after each row, which keeps them from
    // overflowing on large boxes.
    __m128i sumBefore = zero, sumAfter = zero;
    int bx = 0;
    for (; bx + 4 <= box.BW; bx += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st + bx));
      // Pixels whose alpha is 0 do not count.
      const __m128i covered =
          _mm_xor_si128(_mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero), _mm_set1_epi32(-1));
      const int mask = _mm_movemask_ps(_mm_castsi128_ps(covered));
      if (mask == 0) continue;
      count += kBits[mask];
      const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kr + bx));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sr + bx));
      for (int half = 0; half < 2; ++half) {
        const __m128i p16 = half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero);
        const __m128i k16 = half ? _mm_unpackhi_epi8(k, zero) : _mm_unpacklo_epi8(k, zero);
        const __m128i s16 = half ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
        // Doubles each 32-bit pixel mask so that it covers all four 16-bit lanes of its pixel.
        const __m128i c16 =
            half ? _mm_unpackhi_epi32(covered, covered) : _mm_unpacklo_epi32(covered, covered);
        const __m128i keep = _mm_and_si128(c16, colour);
        const __m128i comp = Composite(p16, k16);
        // Multiplying by ones adds neighbouring 16-bit lanes into 32-bit sums.
        sumBefore = _mm_add_epi32(sumBefore,
                                  _mm_madd_epi16(_mm_and_si128(AbsDiff16(k16, s16), keep), ones));
        sumAfter = _mm_add_epi32(sumAfter,
                                 _mm_madd_epi16(_mm_and_si128(AbsDiff16(comp, s16), keep), ones));
      }
    }
    alignas(16) int32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sumBefore);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), sumAfter);
    before += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    after += int64_t(lanes[4]) + lanes[5] + lanes[6] + lanes[7];
    // The last 0 to 3 pixels of the row; the integer division here gives the same values as
    // Div255, so the box width does not sway the decision.
    for (; bx < box.BW; ++bx) {
      const uint32_t p = st[bx];
      const int inv = 255 - int(p >> 24);
      if (inv == 255) continue;
      ++count;
      const uint32_t k = kr[bx], s = sr[bx];
      for (int sh = 0; sh <= 16; sh += 8) {
        const int kc = Channel(k, sh), sc = Channel(s, sh);
        const int comp = Channel(p, sh) + (kc * inv) / 255;
        before += std::abs(kc - sc);
        after += std::abs(comp - sc);
      }
    }
  }
  // At a ratio of 1.7, an old error of 1700 needs a new one below 1000. A stroke whose summed
  // channel error averages at most 18 per pixel passes even without a gain. A box with no covered
  // pixel fails both tests.
  const bool accept =
      (before > 0 && double(before) > double(after) * ratio) || (count > 0 && after <= 18 * count);
  if (!accept) return false;
  for (int by = 0; by < box.BH; ++by) {
    const uint32_t* st = box.Stroke + size_t(by) * box.BW;
    uint32_t* kr = canvas + size_t(box.Y0 + by) * canvasStride + box.X0;
    int bx = 0;
    for (; bx + 4 <= box.BW; bx += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st + bx));
      const __m128i bare = _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero);
      if (_mm_movemask_ps(_mm_castsi128_ps(bare)) == 0xF) continue;
      const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kr + bx));
      const __m128i lo = Composite(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(k, zero));
      const __m128i hi = Composite(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(k, zero));
      const __m128i out = _mm_packus_epi16(lo, hi);
      // Bare pixels keep their canvas bits, the others take the composite.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kr + bx),
                       _mm_or_si128(_mm_and_si128(bare, k), _mm_andnot_si128(bare, out)));
    }
    for (; bx < box.BW; ++bx) {
      const uint32_t p = st[bx];
      const int inv = 255 - int(p >> 24);
      if (inv == 255) continue;
      const uint32_t k = kr[bx];
      uint32_t out = 0;
      // Alpha is composited here too, unlike in the measurement; the cap at 255 matches the
      // saturating pack above.
      for (int sh = 0; sh <= 24; sh += 8)
        out |= uint32_t(std::min(255, Channel(p, sh) + (Channel(k, sh) * inv) / 255)) << sh;
      kr[bx] = out;
    }
  }
  return true;
}

}  // namespace watercolour
