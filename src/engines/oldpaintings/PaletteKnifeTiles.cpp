#include "engines/oldpaintings/PaletteKnifeTiles.h"

#include <algorithm>

#include "engines/oldpaintings/OldPaintingsLanes.h"
#include "engines/oldpaintings/PaletteKnife.h"
#include "platform/CpuFeatures.h"

namespace {

// Rows a candidate's bound may not count: outside its box, the plane or its quad.
struct TSpanLimits {
  int minx, maxx, miny, maxy, H, lo, hi, clipW;
  bool Out(int y) const { return y < miny || y > maxy || y >= H || y < lo || y > hi; }
};

// Columns xa[k]..xb[k]-1 are inside the quad on all four rows of tile row ty0 + k
// (none when xb[k] <= xa[k]).
void TileRowSpansPlain(TQuadRows& crossings, int ty0, int ty1, const TSpanLimits& l, int* xa,
                       int* xb) {
  constexpr int kShift = TKnifeTiles::kShift;
  for (int ty = ty0; ty <= ty1; ++ty) {
    int a = l.minx, b = l.maxx + 1;
    for (int y = ty << kShift; y < (ty + 1) << kShift; ++y) {
      int xs[4] = {0, 0, 0, 0};
      const int m = crossings.Row(y, xs);
      if (l.Out(y) || m < 2) b = a;
      a = std::max({a, xs[0], 0}), b = std::min({b, xs[1], l.clipW});
    }
    xa[ty - ty0] = a, xb[ty - ty0] = b;
  }
}

#ifdef __x86_64__
// The four edges stepped side by side. A row with two crossings (all rows of a quad
// that is not crossed or folded) takes the least and the greatest; others are sorted.
__attribute__((target("avx2"))) void TileRowSpansAvx2(TQuadRows& c, int ty0, int ty1,
                                                      const TSpanLimits& l, int* xa, int* xb) {
  constexpr int kShift = TKnifeTiles::kShift;
  const auto load = [](const int* v) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  };
  const __m128i ax = load(c.Ax), lo = _mm_sub_epi32(load(c.Lo), _mm_set1_epi32(1)), hi = load(c.Hi),
                dq = load(c.Dq), dr = load(c.Dr), u = load(c.U);
  const __m128i moving = _mm_xor_si128(_mm_cmpeq_epi32(u, _mm_setzero_si128()), _mm_set1_epi32(-1));
  __m128i q = load(c.Q), r = load(c.R);
  const __m128i big = _mm_set1_epi32(INT32_MAX), small = _mm_set1_epi32(INT32_MIN);
  for (int ty = ty0; ty <= ty1; ++ty) {
    int a = l.minx, b = l.maxx + 1;
    for (int y = ty << kShift; y < (ty + 1) << kShift; ++y) {
      const __m128i yy = _mm_set1_epi32(y);
      const __m128i xs = _mm_add_epi32(ax, q);
      const __m128i on =
          _mm_and_si128(moving, _mm_and_si128(_mm_cmpgt_epi32(yy, lo), _mm_cmpgt_epi32(hi, yy)));
      r = _mm_add_epi32(r, dr);
      const __m128i carry = _mm_cmpgt_epi32(r, _mm_setzero_si128());
      q = _mm_sub_epi32(_mm_add_epi32(q, dq), carry);
      r = _mm_sub_epi32(r, _mm_and_si128(u, carry));
      const int bits = _mm_movemask_ps(_mm_castsi128_ps(on));
      const int m = __builtin_popcount(unsigned(bits));
      int x0 = 0, x1 = 0;
      if (m == 2) {
        __m128i mn = _mm_blendv_epi8(big, xs, on), mx = _mm_blendv_epi8(small, xs, on);
        mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, 0x4e));
        mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, 0x4e));
        mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, 0xb1));
        mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, 0xb1));
        x0 = _mm_cvtsi128_si32(mn), x1 = _mm_cvtsi128_si32(mx);
      } else if (m > 2) {
        alignas(16) int all[4], v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(all), xs);
        int n = 0;
        for (int k = 0; k < 4; ++k)
          if (bits >> k & 1) v[n++] = all[k];
        std::sort(v, v + n);
        x0 = v[0], x1 = v[1];
      }
      // With fewer than two crossings the span is empty whatever the row's values.
      if (l.Out(y) || m < 2) b = a;
      a = std::max({a, x0, 0}), b = std::min({b, x1, l.clipW});
    }
    xa[ty - ty0] = a, xb[ty - ty0] = b;
  }
}
#endif

}  // namespace

void TKnifeTiles::SetSize(int w, int h) {
  W = w, H = h;
  TW = (w + kSide - 1) >> kShift, TH = (h + kSide - 1) >> kShift;
  Tiles.assign(size_t(TW) * TH, TKnifeTile{});
  Overs.assign(size_t(TW) * TH, 0);
}

void TKnifeTiles::Rows(const uint16_t* err, const TOPImage* source, int ty0, int ty1) {
  for (int ty = ty0; ty < ty1; ++ty) {
    TKnifeTile* row = Tiles.data() + size_t(ty) * TW;
    const int ya = ty << kShift, yb = std::min(ya + kSide, H);
    for (int tx = 0; tx < TW; ++tx) {
      const int xa = tx << kShift, xb = std::min(xa + kSide, W);
      int over = 0, under = 0;
      uint32_t squares = 0, b = 0, g = 0, r = 0;
      for (int y = ya; y < yb; ++y) {
        const uint16_t* e = err + size_t(y) * W;
        for (int x = xa; x < xb; ++x) {
          const int d = e[x] - (Threshold + 1);
          over += std::max(d, 0), under += std::min(d, 0);
        }
        if (!source) continue;
        const uint8_t* s = source->Px.data() + size_t(y) * W * 3;
        for (int x = xa; x < xb; ++x) {
          const uint32_t s0 = s[x * 3], s1 = s[x * 3 + 1], s2 = s[x * 3 + 2];
          b += s0, g += s1, r += s2, squares += s0 * s0 + s1 * s1 + s2 * s2;
        }
      }
      TKnifeTile& t = row[tx];
      t.Over = uint32_t(over), t.Under = int16_t(under);
      Overs[size_t(ty) * TW + tx] = t.Over;
      if (source) t.Squares = squares, t.B = uint16_t(b), t.G = uint16_t(g), t.R = uint16_t(r);
    }
  }
}

void TKnifeTiles::Errors(const uint16_t* err, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, W), y1 = std::min(y1, H);
  if (x0 >= x1 || y0 >= y1) return;
  for (int ty = y0 >> kShift; ty <= (y1 - 1) >> kShift; ++ty) {
    const int ya = ty << kShift, yb = std::min(ya + kSide, H);
    for (int tx = x0 >> kShift; tx <= (x1 - 1) >> kShift; ++tx) {
      const int xa = tx << kShift, xb = std::min(xa + kSide, W);
      int over = 0, under = 0;
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
          const int d = err[size_t(y) * W + x] - (Threshold + 1);
          over += std::max(d, 0), under += std::min(d, 0);
        }
      TKnifeTile& t = Tiles[size_t(ty) * TW + tx];
      t.Over = uint32_t(over), t.Under = int16_t(under);
      Overs[size_t(ty) * TW + tx] = t.Over;
    }
  }
}

void TKnifeTiles::Fetch(int minx, int miny, int maxx, int maxy) const {
  const int tx0 = minx >> kShift, tx1 = maxx >> kShift;
  for (int ty = miny >> kShift; ty <= maxy >> kShift; ++ty) {
    const size_t o = size_t(ty) * TW;
    __builtin_prefetch(Overs.data() + o + tx0);
    __builtin_prefetch(Overs.data() + o + tx1);
    for (int tx = tx0; tx <= tx1; tx += 4) __builtin_prefetch(Tiles.data() + o + tx);
  }
}

bool TKnifeTiles::Fails(const TQuad& q, int lo, int hi, int minx, int miny, int maxx, int maxy,
                        int clipW, int colour, std::vector<int64_t>* rows) const {
  const int64_t cb = colour & 255, cg = (colour >> 8) & 255, cr = (colour >> 16) & 255;
  const int64_t cc = kSide * kSide * (cb * cb + cg * cg + cr * cr);
  // A pixel outside the whole interior tiles adds at most its error above the threshold,
  // one inside them its error less the threshold and a third of the squared distance,
  // which is at least a third of (the distance less 2).
  int64_t bound = -(Threshold + 1);
  const int ty0 = miny >> kShift, ty1 = maxy >> kShift;
  const int tx0 = minx >> kShift, tx1 = maxx >> kShift;
  TQuadRows crossings(q, ty0 << kShift);
  if (rows) rows->resize(size_t(ty1 - ty0 + 2)), rows->back() = 0;
  thread_local std::vector<int> spans;
  spans.resize(2 * size_t(ty1 - ty0 + 1));
  int* spanA = spans.data();
  int* spanB = spanA + (ty1 - ty0 + 1);
  const TSpanLimits limits{minx, maxx, miny, maxy, H, lo, hi, clipW};
#ifdef __x86_64__
  if (plat::Avx2Enabled())
    TileRowSpansAvx2(crossings, ty0, ty1, limits, spanA, spanB);
  else
#endif
    TileRowSpansPlain(crossings, ty0, ty1, limits, spanA, spanB);
  for (int ty = ty0; ty <= ty1; ++ty) {
    // The columns inside on all the tile row's rows.
    const int xa = spanA[ty - ty0], xb = spanB[ty - ty0];
    const TKnifeTile* row = Tiles.data() + size_t(ty) * TW;
    const uint32_t* overs = Overs.data() + size_t(ty) * TW;
    // Tiles fa..fb-1 lie wholly inside.
    const int fa = std::clamp((xa + kSide - 1) >> kShift, tx0, tx1 + 1);
    const int fb = std::clamp(xb >> kShift, fa, tx1 + 1);
    int64_t over = 0;
    for (int tx = tx0; tx < fa; ++tx) over += overs[tx];
    for (int tx = fb; tx <= tx1; ++tx) over += overs[tx];
    for (int tx = fa; tx < fb; ++tx) {
      const TKnifeTile& t = row[tx];
      const int64_t d =
          int64_t(t.Squares) - 2 * (cb * t.B + cg * t.G + cr * t.R) + cc - 2 * kSide * kSide;
      over += int64_t(t.Over) + t.Under - (d > 0 ? (d + 2) / 3 : 0);
    }
    bound += over;
    if (rows) (*rows)[size_t(ty - ty0)] = over;
  }
  if (rows) {
    int64_t below = 0;
    for (size_t k = rows->size(); k-- > 0;) below = (*rows)[k] += below;
  }
  return bound < 0;
}
