#include "engines/oldpaintings/Brushstrokes3.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsLanes.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "engines/oldpaintings/Watercolour3.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace {

// A row's consecutive brush pixels: row by, columns bx..bx+n-1, values V[at..at+n-1];
// on a picture of the shape's width, pixel Off from the brush's corner; the first pass's
// distances take its first Nd pixels when the whole brush lies inside the picture.
struct TBrushRun {
  int by, bx, n, at;
  int64_t Off = 0;
  int Nd = 0;
};

// The brush pixels that print (value below 250) in runs, in row order.
struct TBrushShape {
  int64_t Count = 0;
  int Side = 0, PictureW = 0;  // the brush's side (0: not square) and the picture's width
  std::vector<TBrushRun> Runs;
  std::vector<uint8_t> V;
  std::vector<uint8_t> V3;  // each value three times
  std::vector<uint8_t> V6;  // each value six times
};

void ListBrushPixels(const TOPImage& brush, int pictureW, TBrushShape& shape) {
  shape.Count = 0;
  shape.Side = brush.W == brush.H ? brush.W : 0;
  shape.PictureW = pictureW;
  shape.Runs.clear();
  shape.V.clear();
  shape.V3.clear();
  shape.V6.clear();
  for (int y = 0; y < brush.H; ++y)
    for (int x = 0; x < brush.W; ++x) {
      const int v = brush.Px[(size_t(y) * brush.W + x) * 3 + 2];
      if (v >= 250) continue;
      ++shape.Count;
      if (!shape.Runs.empty() && shape.Runs.back().by == y &&
          shape.Runs.back().bx + shape.Runs.back().n == x)
        ++shape.Runs.back().n;
      else
        shape.Runs.push_back({y, x, 1, int(shape.V.size())});
      shape.V.push_back(uint8_t(v));
    }
  // The centre the trials put at their place is (Side / 2, Side / 2).
  const int h = shape.Side / 2;
  for (TBrushRun& r : shape.Runs) {
    r.Off = int64_t(r.by) * pictureW + r.bx;
    r.Nd = r.by >= 2 * h ? 0 : std::clamp(2 * h - r.bx, 0, r.n);
  }
  // Read past the last run by the wide loops.
  const size_t n = shape.V.size();
  shape.V3.assign(n * 3 + 32, 0);
  shape.V6.assign(n * 6 + 32, 0);
  for (size_t i = 0; i < n; ++i) {
    std::fill_n(shape.V3.data() + i * 3, 3, shape.V[i]);
    std::fill_n(shape.V6.data() + i * 6, 6, shape.V[i]);
  }
}

// Sums over n pixels q (work) and o (canvas), three bytes each: the work's channels
// (blue, green, red) and the channel distances of the two.
struct TRunSums {
  int64_t Q[3] = {0, 0, 0};
  int64_t Dist = 0;
};

// A trial: the shape with its centre (hx, hy) at (x, y) on the W x H work and canvas,
// Step bytes from one pixel to the next in both (6 when they are interleaved).
struct TTrial {
  const TBrushShape* Shape;
  const uint8_t* Work;
  const uint8_t* Canvas;
  int W, H, x, y, S, hx, hy, Step;
  size_t At(int px, int py) const { return (size_t(py) * W + px) * size_t(Step); }
  // Whether every run lands whole on the interior, as the shape's runs were listed for;
  // then the brush's corner is pixel Corner.
  bool Inside() const {
    const int x0 = x - hx, y0 = y - hy;
    return Shape->Side == S && Shape->PictureW == W && hx == S / 2 && hy == S / 2 && x0 >= 1 &&
           y0 >= 1 && x0 + S <= W - 1 && y0 + S <= H - 1;
  }
  int64_t Corner() const { return int64_t(y - hy) * W + (x - hx); }
};

// Where a run lands: row py, its pixels k0..k1-1 on the canvas's interior from column px0.
struct TRunAt {
  int px0, py, k0, k1;
};

inline bool RunAt(const TTrial& t, const TBrushRun& r, TRunAt& p) {
  p.py = t.y + r.by - t.hy;
  p.px0 = t.x + r.bx - t.hx;
  p.k0 = std::max(0, 1 - p.px0);
  p.k1 = std::min(r.n, t.W - 1 - p.px0);
  return p.py > 0 && p.py < t.H - 1 && p.k0 < p.k1;
}

// RunAt, known to hold when the trial lies inside.
inline bool RunAtOr(const TTrial& t, bool inside, const TBrushRun& r, TRunAt& p) {
  if (!inside) return RunAt(t, r, p);
  p.py = t.y + r.by - t.hy, p.px0 = t.x + r.bx - t.hx, p.k0 = 0, p.k1 = r.n;
  return true;
}

// The first pass's distances take the run's pixels k0..DistEnd-1.
inline int DistEnd(const TTrial& t, const TBrushRun& r, const TRunAt& p) {
  return r.by >= 2 * t.hy ? p.k0 : std::clamp(2 * t.hx - r.bx, p.k0, p.k1);
}

// The second pass's pixels of a run that are not blended (rows 0 and S-1, columns 0 and
// S-1): each is the canvas itself (on an odd side, its neighbour). Sets the blended
// pixels b0..b1-1.
int64_t RunEdgesAt(const TTrial& t, const TBrushRun& r, const TRunAt& p, int& b0, int& b1);

__attribute__((always_inline)) inline int64_t RunEdges(const TTrial& t, const TBrushRun& r,
                                                       const TRunAt& p, int& b0, int& b1) {
  // Most runs lie inside the brush's border: all their pixels blend.
  if (r.by > 0 && r.by < t.S - 1 && r.bx > 0 && r.bx + r.n < t.S) {
    b0 = p.k0, b1 = p.k1;
    return 0;
  }
  return RunEdgesAt(t, r, p, b0, b1);
}

int64_t RunEdgesAt(const TTrial& t, const TBrushRun& r, const TRunAt& p, int& b0, int& b1) {
  const int S = t.S;
  const bool odd = S & 1;
  const auto edge = [&](int k) {
    const int bx = r.bx + k, px = p.px0 + k;
    const int qx = odd && bx == S - 1 ? px - 1 : px;
    const int qy = odd && r.by == S - 1 ? p.py - 1 : p.py;
    const uint8_t* o = t.Canvas + t.At(qx, qy);
    const uint8_t* q = t.Work + t.At(px, p.py);
    return int64_t(std::abs(q[0] - o[0]) + std::abs(q[1] - o[1]) + std::abs(q[2] - o[2]));
  };
  int64_t sum = 0;
  if (r.by == 0 || r.by == S - 1) {
    b0 = b1 = p.k0;
    for (int k = p.k0; k < p.k1; ++k) sum += edge(k);
    return sum;
  }
  b0 = std::max(p.k0, 1 - r.bx), b1 = std::min(p.k1, S - 1 - r.bx);
  for (int k = p.k0; k < std::min(b0, p.k1); ++k) sum += edge(k);
  for (int k = std::max(b1, p.k0); k < p.k1; ++k) sum += edge(k);
  return sum;
}

// The distance of the work q from the canvas o blended with the mean mc by values v.
int64_t BlendDistPlain(const uint8_t* q, const uint8_t* o, const uint8_t* v, int n, const int* mc) {
  int64_t sum = 0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      sum += std::abs(q[i * 3 + c] - ((o[i * 3 + c] * v[i] + mc[c] * (255 - v[i])) >> 8));
  return sum;
}

// The print of n pixels o with the mean mc by the shape's values from at.
void PrintPlain(uint8_t* o, const TBrushShape& shape, int at, int n, const int* mc) {
  const uint8_t* v = shape.V.data() + at;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      o[i * 3 + c] = uint8_t((o[i * 3 + c] * v[i] + mc[c] * (255 - v[i])) >> 8);
}

// A run of the first pass: the work's and the canvas's bytes on the interior, its
// pixels, and the bytes (of Step a pixel) the sums and the distances take.
struct TFirstRun {
  const uint8_t *q, *o;
  int n, nq, nd;
};

// The next run from index i that lands on the interior; false after the last. corner:
// the brush's corner when the trial lies inside, else -1.
__attribute__((always_inline)) inline bool NextFirstRun(const TTrial& t, int64_t corner, size_t& i,
                                                        TFirstRun& f) {
  const std::vector<TBrushRun>& runs = t.Shape->Runs;
  if (corner >= 0) {
    if (i >= runs.size()) return false;
    const TBrushRun& r = runs[i++];
    const size_t at = size_t(corner + r.Off) * size_t(t.Step);
    f.q = t.Work + at;
    f.o = t.Canvas + at;
    f.n = r.n;
    f.nq = r.n * t.Step;
    f.nd = r.Nd * t.Step;
    return true;
  }
  for (; i < runs.size(); ++i) {
    const TBrushRun& r = runs[i];
    TRunAt p;
    if (!RunAt(t, r, p)) continue;
    f.q = t.Work + t.At(p.px0 + p.k0, p.py);
    f.o = t.Canvas + t.At(p.px0 + p.k0, p.py);
    f.n = p.k1 - p.k0;
    f.nq = f.n * t.Step;
    f.nd = (DistEnd(t, r, p) - p.k0) * t.Step;
    ++i;
    return true;
  }
  return false;
}

// A trial's first pass: the work's sums and the distances over its runs on the
// canvas's interior; returns the pixels summed.
int64_t FirstPassPlain(const TTrial& t, TRunSums& s) {
  int64_t n = 0;
  TFirstRun f;
  const int64_t corner = t.Inside() ? t.Corner() : -1;
  for (size_t ri = 0; NextFirstRun(t, corner, ri, f);) {
    for (int i = 0; i < f.nq; i += 3)
      for (int c = 0; c < 3; ++c) s.Q[c] += f.q[i + c];
    for (int i = 0; i < f.nd; ++i) s.Dist += std::abs(f.q[i] - f.o[i]);
    n += f.n;
  }
  return n;
}

// The second pass: the blended distance of the runs with the mean mc, stopping once it
// reaches G (it only grows).
int64_t SecondPassPlain(const TTrial& t, const int* mc, int64_t G) {
  const TBrushShape& shape = *t.Shape;
  int64_t sum = 0;
  const bool inside = t.Inside();
  for (size_t i = 0; i < shape.Runs.size() && sum < G; ++i) {
    const TBrushRun& r = shape.Runs[i];
    TRunAt p;
    if (!RunAtOr(t, inside, r, p)) continue;
    int b0, b1;
    sum += RunEdges(t, r, p, b0, b1);
    if (b1 > b0)
      sum += BlendDistPlain(t.Work + t.At(p.px0 + b0, p.py), t.Canvas + t.At(p.px0 + b0, p.py),
                            shape.V.data() + r.at + b0, b1 - b0, mc);
  }
  return sum;
}

#ifdef __x86_64__
// Channel byte masks of 32 pixels' 96 bytes in three 32-byte pieces.
struct TChannelBytes {
  alignas(32) uint8_t M[2][3][32];  // channel 0 and 1; piece
  TChannelBytes() {
    for (int c = 0; c < 2; ++c)
      for (int piece = 0; piece < 3; ++piece)
        for (int j = 0; j < 32; ++j) M[c][piece][j] = (piece * 32 + j) % 3 == c ? 0xFF : 0;
  }
};
const TChannelBytes kChannelBytes;

// 32 bytes of 0xFF then 32 zero bytes: 32 bytes from kPrefix + 32 - m keep the first m.
struct TPrefixBytes {
  alignas(64) uint8_t B[64];
  TPrefixBytes() {
    for (int i = 0; i < 64; ++i) B[i] = i < 32 ? 0xFF : 0;
  }
};
const TPrefixBytes kPrefix;

__attribute__((target("avx2"))) inline __m256i FirstBytes(int m) {
  m = m < 0 ? 0 : m > 32 ? 32 : m;
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPrefix.B + 32 - m));
}

__attribute__((target("avx2"))) inline __m256i Load32(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The first pass in byte sums, the sums kept in lanes over all runs. A run's last piece
// is taken in lanes too: it reads up to 31 bytes past the run's end (an interior row has
// a row after it), and the bytes past the run count nothing.
__attribute__((target("avx2"))) int64_t FirstPassAvx2(const TTrial& t, TRunSums& s) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i all = zero, c0 = zero, c1 = zero, dist = zero;
  int64_t n = 0;
  TFirstRun f;
  const int64_t corner = t.Inside() ? t.Corner() : -1;
  for (size_t ri = 0; NextFirstRun(t, corner, ri, f);) {
    const uint8_t *q = f.q, *o = f.o;
    const int nq = f.nq, nd = f.nd;
    // One piece's bytes a at offset at, the distances only before nd.
    const auto add = [&](__m256i a, int at, int piece)
        __attribute__((always_inline, target("avx2"))) {
      all = _mm256_add_epi64(all, _mm256_sad_epu8(a, zero));
      c0 = _mm256_add_epi64(
          c0, _mm256_sad_epu8(_mm256_and_si256(a, Load32(kChannelBytes.M[0][piece])), zero));
      c1 = _mm256_add_epi64(
          c1, _mm256_sad_epu8(_mm256_and_si256(a, Load32(kChannelBytes.M[1][piece])), zero));
      if (at + 32 <= nd) {
        dist = _mm256_add_epi64(dist, _mm256_sad_epu8(a, Load32(o + at)));
      } else if (at < nd) {
        const __m256i keep = FirstBytes(nd - at);
        dist = _mm256_add_epi64(dist, _mm256_sad_epu8(_mm256_and_si256(a, keep),
                                                      _mm256_and_si256(Load32(o + at), keep)));
      }
    };
    int at = 0, piece = 0;
    // The whole pieces, then the last one through a mask.
    for (; at + 32 <= nq; at += 32, piece = piece == 2 ? 0 : piece + 1)
      add(Load32(q + at), at, piece);
    if (at < nq) add(_mm256_and_si256(Load32(q + at), FirstBytes(nq - at)), at, piece);
    n += f.n;
  }
  const int64_t s0 = op_lanes::SumLanes64(c0), s1 = op_lanes::SumLanes64(c1);
  s.Q[0] += s0, s.Q[1] += s1, s.Q[2] += op_lanes::SumLanes64(all) - s0 - s1;
  s.Dist += op_lanes::SumLanes64(dist);
  return n;
}

// (o * v + m * iv) >> 8 in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i BlendHalf(__m256i o, __m256i v, __m256i m,
                                                         __m256i iv) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(o, v), _mm256_mullo_epi16(m, iv)),
                           8);
}

// The blend of 32 canvas bytes o with the mean bytes m by the brush bytes v (a pixel's
// value under each of its bytes), in 16-bit lanes: o * v + m * (255 - v) stays below 2^16.
__attribute__((target("avx2"))) inline __m256i Blend32(__m256i o, __m256i v, __m256i m) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i iv = _mm256_xor_si256(v, _mm256_set1_epi8(char(0xFF)));
  const __m256i lo = BlendHalf(_mm256_unpacklo_epi8(o, zero), _mm256_unpacklo_epi8(v, zero),
                               _mm256_unpacklo_epi8(m, zero), _mm256_unpacklo_epi8(iv, zero));
  const __m256i hi = BlendHalf(_mm256_unpackhi_epi8(o, zero), _mm256_unpackhi_epi8(v, zero),
                               _mm256_unpackhi_epi8(m, zero), _mm256_unpackhi_epi8(iv, zero));
  return _mm256_packus_epi16(lo, hi);
}

// The mean's bytes for 32 pixels (blue, green, red ...) in three 32-byte pieces.
struct TMeanBytes {
  __m256i M[3];
};
__attribute__((target("avx2"))) inline TMeanBytes MeanBytes(const int* mc) {
  // The 96 bytes are the words w0 w1 w2 repeated.
  const uint32_t b = uint8_t(mc[0]), g = uint8_t(mc[1]), r = uint8_t(mc[2]);
  const __m256i words =
      _mm256_setr_epi32(int(b | g << 8 | r << 16 | b << 24), int(g | r << 8 | b << 16 | g << 24),
                        int(r | b << 8 | g << 16 | r << 24), 0, 0, 0, 0, 0);
  TMeanBytes m;
  m.M[0] = _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 1, 2, 0, 1, 2, 0, 1));
  m.M[1] = _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(2, 0, 1, 2, 0, 1, 2, 0));
  m.M[2] = _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(1, 2, 0, 1, 2, 0, 1, 2));
  return m;
}

// The second pass in 32-byte pieces, a run's last piece too (bytes past it count nothing;
// the brush bytes have 32 bytes after their end).
__attribute__((target("avx2"))) int64_t SecondPassAvx2(const TTrial& t, const int* mc, int64_t G) {
  const TBrushShape& shape = *t.Shape;
  const TMeanBytes m = MeanBytes(mc);
  int64_t edges = 0, sum = 0;
  __m256i acc = _mm256_setzero_si256();
  const bool inside = t.Inside();
  for (size_t ri = 0; ri < shape.Runs.size() && sum < G; ++ri) {
    const TBrushRun& r = shape.Runs[ri];
    TRunAt p;
    if (!RunAtOr(t, inside, r, p)) continue;
    int b0, b1;
    edges += RunEdges(t, r, p, b0, b1);
    const int nb = (b1 - b0) * 3;
    const uint8_t* q = t.Work + t.At(p.px0 + b0, p.py);
    const uint8_t* o = t.Canvas + t.At(p.px0 + b0, p.py);
    const uint8_t* v = shape.V3.data() + size_t(r.at + b0) * 3;
    // The distance of a piece's bytes under keep to their blend.
    const auto add = [&](int at, int piece, __m256i keep)
        __attribute__((always_inline, target("avx2"))) {
      const __m256i nc = Blend32(Load32(o + at), Load32(v + at), m.M[piece]);
      acc = _mm256_add_epi64(
          acc, _mm256_sad_epu8(_mm256_and_si256(Load32(q + at), keep), _mm256_and_si256(nc, keep)));
    };
    const __m256i every = _mm256_set1_epi8(char(0xFF));
    int at = 0, piece = 0;
    for (; at + 32 <= nb; at += 32, piece = piece == 2 ? 0 : piece + 1) add(at, piece, every);
    if (at < nb) add(at, piece, FirstBytes(nb - at));
    sum = edges + op_lanes::SumLanes64(acc);
  }
  return sum;
}

// Byte masks of 16 interleaved pixels' 96 bytes (work blue, green, red, then canvas
// blue, green, red) in three 32-byte pieces: the work's bytes, its channels 0 and 1.
struct TPairBytes {
  alignas(32) uint8_t Work[3][32], Channel[2][3][32];
  TPairBytes() {
    for (int piece = 0; piece < 3; ++piece)
      for (int j = 0; j < 32; ++j) {
        const int b = (piece * 32 + j) % 6;
        Work[piece][j] = b < 3 ? 0xFF : 0;
        for (int c = 0; c < 2; ++c) Channel[c][piece][j] = b == c ? 0xFF : 0;
      }
  }
};
const TPairBytes kPairBytes;

// The first pass on the interleaved planes, the sums kept in lanes over all runs: a
// piece's canvas bytes are read 3 bytes on, under the work's bytes they go with. A run's
// last piece reads up to 34 bytes past the run (an interior row has a row after it);
// the bytes past the run count nothing.
__attribute__((target("avx2"))) int64_t FirstPassPairAvx2(const TTrial& t, TRunSums& s) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i all = zero, c0 = zero, c1 = zero, dist = zero;
  int64_t n = 0;
  TFirstRun f;
  // One piece's bytes a (the work's only), the distances under keep.
  const auto add = [&](__m256i a, int piece) __attribute__((always_inline, target("avx2"))) {
    all = _mm256_add_epi64(all, _mm256_sad_epu8(a, zero));
    c0 = _mm256_add_epi64(
        c0, _mm256_sad_epu8(_mm256_and_si256(a, Load32(kPairBytes.Channel[0][piece])), zero));
    c1 = _mm256_add_epi64(
        c1, _mm256_sad_epu8(_mm256_and_si256(a, Load32(kPairBytes.Channel[1][piece])), zero));
  };
  const int64_t corner = t.Inside() ? t.Corner() : -1;
  for (size_t ri = 0; NextFirstRun(t, corner, ri, f);) {
    const uint8_t* q = f.q;
    const int nq = f.nq, nd = f.nd;
    int at = 0, piece = 0;
    // The whole pieces, then the last one through a mask.
    for (; at + 32 <= nq; at += 32, piece = piece == 2 ? 0 : piece + 1) {
      const __m256i work = Load32(kPairBytes.Work[piece]);
      const __m256i a = _mm256_and_si256(Load32(q + at), work);
      add(a, piece);
      if (at < nd) {
        const __m256i keep = at + 32 <= nd ? work : _mm256_and_si256(work, FirstBytes(nd - at));
        dist = _mm256_add_epi64(dist, _mm256_sad_epu8(_mm256_and_si256(a, keep),
                                                      _mm256_and_si256(Load32(q + at + 3), keep)));
      }
    }
    if (at < nq) {
      const __m256i work = Load32(kPairBytes.Work[piece]);
      const __m256i a =
          _mm256_and_si256(Load32(q + at), _mm256_and_si256(work, FirstBytes(nq - at)));
      add(a, piece);
      if (at < nd) {
        const __m256i keep = _mm256_and_si256(work, FirstBytes(nd - at));
        dist = _mm256_add_epi64(dist, _mm256_sad_epu8(_mm256_and_si256(a, keep),
                                                      _mm256_and_si256(Load32(q + at + 3), keep)));
      }
    }
    n += f.n;
  }
  const int64_t s0 = op_lanes::SumLanes64(c0), s1 = op_lanes::SumLanes64(c1);
  s.Q[0] += s0, s.Q[1] += s1, s.Q[2] += op_lanes::SumLanes64(all) - s0 - s1;
  s.Dist += op_lanes::SumLanes64(dist);
  return n;
}

// The second pass on the interleaved planes, the blend made under the work's bytes.
__attribute__((target("avx2"))) int64_t SecondPassPairAvx2(const TTrial& t, const int* mc,
                                                           int64_t G) {
  const TBrushShape& shape = *t.Shape;
  alignas(32) uint8_t mean[96];
  for (int j = 0; j < 96; ++j) mean[j] = j % 6 < 3 ? uint8_t(mc[j % 6]) : 0;
  int64_t edges = 0, sum = 0;
  __m256i acc = _mm256_setzero_si256();
  const bool inside = t.Inside();
  for (size_t ri = 0; ri < shape.Runs.size() && sum < G; ++ri) {
    const TBrushRun& r = shape.Runs[ri];
    TRunAt p;
    if (!RunAtOr(t, inside, r, p)) continue;
    int b0, b1;
    edges += RunEdges(t, r, p, b0, b1);
    const int nb = (b1 - b0) * 6;
    const uint8_t* q = t.Work + t.At(p.px0 + b0, p.py);
    const uint8_t* v = shape.V6.data() + size_t(r.at + b0) * 6;
    int at = 0, piece = 0;
    // The whole pieces, then the last one through a mask.
    for (; at + 32 <= nb; at += 32, piece = piece == 2 ? 0 : piece + 1) {
      const __m256i work = Load32(kPairBytes.Work[piece]);
      const __m256i nc = Blend32(Load32(q + at + 3), Load32(v + at), Load32(mean + piece * 32));
      acc = _mm256_add_epi64(
          acc, _mm256_sad_epu8(_mm256_and_si256(Load32(q + at), work), _mm256_and_si256(nc, work)));
    }
    if (at < nb) {
      const __m256i keep = _mm256_and_si256(Load32(kPairBytes.Work[piece]), FirstBytes(nb - at));
      const __m256i nc = Blend32(Load32(q + at + 3), Load32(v + at), Load32(mean + piece * 32));
      acc = _mm256_add_epi64(
          acc, _mm256_sad_epu8(_mm256_and_si256(Load32(q + at), keep), _mm256_and_si256(nc, keep)));
    }
    sum = edges + op_lanes::SumLanes64(acc);
  }
  return sum;
}

// Places (x, y) drawn ahead of the steps: their pixel indices and the stream after each.
// Refilled eight at a time, so head + count stays a multiple of eight.
struct TPlaceRing {
  static constexpr int kSize = 64;
  alignas(32) std::pair<int, int> XY[kSize];
  alignas(32) uint32_t Index[kSize], After[kSize];
  int Head = 0, Count = 0;
  uint32_t Seed = 0;  // the stream after the last place in the ring
  uint32_t Next = 0;  // the stream before the head place
};

// The stream k = 1..16 draws after a seed s is A_k * s + C_k; a place takes two draws.
struct TStreamSteps {
  alignas(32) uint32_t AX[8], CX[8], AY[8], CY[8];
  uint32_t A16 = 1, C16 = 0;
  TStreamSteps() {
    for (int k = 1; k <= 16; ++k) {
      A16 *= 134775813u;
      C16 = C16 * 134775813u + 1u;
      if (k & 1)
        AX[k / 2] = A16, CX[k / 2] = C16;
      else
        AY[k / 2 - 1] = A16, CY[k / 2 - 1] = C16;
    }
  }
};
const TStreamSteps kSteps;

__attribute__((target("avx2"))) inline __m256i Load8(const uint32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// Random(n) of eight seeds.
__attribute__((target("avx2"))) inline __m256i Below(__m256i s, __m256i n) {
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s, n), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), n);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// Fills the ring from its tail to at least 57 places, asking for their bits. W * H stays
// below 2^32.
__attribute__((target("avx2"))) void FillPlaces(TPlaceRing& ring, int head, int& count, int W,
                                                int H, const uint64_t* bits) {
  const __m256i ax = Load8(kSteps.AX), cx = Load8(kSteps.CX);
  const __m256i ay = Load8(kSteps.AY), cy = Load8(kSteps.CY);
  const __m256i w = _mm256_set1_epi32(W), h = _mm256_set1_epi32(H);
  uint32_t s = ring.Seed;
  for (; count <= TPlaceRing::kSize - 8; count += 8) {
    const int tail = (head + count) & (TPlaceRing::kSize - 1);
    const __m256i sv = _mm256_set1_epi32(int(s));
    const __m256i sy = _mm256_add_epi32(_mm256_mullo_epi32(sv, ay), cy);
    const __m256i x = Below(_mm256_add_epi32(_mm256_mullo_epi32(sv, ax), cx), w);
    const __m256i y = Below(sy, h);
    const __m256i lo = _mm256_unpacklo_epi32(x, y), hi = _mm256_unpackhi_epi32(x, y);
    __m256i* xy = reinterpret_cast<__m256i*>(ring.XY + tail);
    _mm256_store_si256(xy, _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_store_si256(xy + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
    const __m256i i = _mm256_add_epi32(_mm256_mullo_epi32(y, w), x);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.Index + tail), i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.After + tail), sy);
    const __m256i word = _mm256_srli_epi32(i, 6);
    const __m128i w0 = _mm256_castsi256_si128(word), w1 = _mm256_extracti128_si256(word, 1);
    __builtin_prefetch(bits + uint32_t(_mm_cvtsi128_si32(w0)));
    __builtin_prefetch(bits + uint32_t(_mm_extract_epi32(w0, 1)));
    __builtin_prefetch(bits + uint32_t(_mm_extract_epi32(w0, 2)));
    __builtin_prefetch(bits + uint32_t(_mm_extract_epi32(w0, 3)));
    __builtin_prefetch(bits + uint32_t(_mm_cvtsi128_si32(w1)));
    __builtin_prefetch(bits + uint32_t(_mm_extract_epi32(w1, 1)));
    __builtin_prefetch(bits + uint32_t(_mm_extract_epi32(w1, 2)));
    __builtin_prefetch(bits + uint32_t(_mm_extract_epi32(w1, 3)));
    s = kSteps.A16 * s + kSteps.C16;
  }
  ring.Seed = s;
}

// The shuffles that put 8 pixels' 24 bytes under the canvas bytes of three 16-byte
// pieces of the interleaved plane, from the bytes at 0 and at 8, and those pieces' work
// bytes.
struct TPairShuffles {
  alignas(16) int8_t From[3][16];
  alignas(16) uint8_t Work[3][16];
  TPairShuffles() {
    for (int piece = 0; piece < 3; ++piece)
      for (int j = 0; j < 16; ++j) {
        const int b = piece * 16 + j, px = b / 6, c = b % 6 - 3;
        Work[piece][j] = c < 0 ? 0xFF : 0;
        From[piece][j] = int8_t(c < 0 ? -128 : px * 3 + c - (piece == 2 ? 8 : 0));
      }
  }
};
const TPairShuffles kPairShuffles;

// Copies n pixels' canvas bytes c into the interleaved plane p (6 bytes a pixel).
__attribute__((target("avx2"))) void CanvasToPairsAvx2(const uint8_t* c, uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i * 3));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i * 3 + 8));
    for (int piece = 0; piece < 3; ++piece) {
      __m128i* to = reinterpret_cast<__m128i*>(p + i * 6 + piece * 16);
      const __m128i from = _mm_shuffle_epi8(
          piece == 2 ? b : a,
          _mm_load_si128(reinterpret_cast<const __m128i*>(kPairShuffles.From[piece])));
      const __m128i work = _mm_and_si128(
          _mm_loadu_si128(to),
          _mm_load_si128(reinterpret_cast<const __m128i*>(kPairShuffles.Work[piece])));
      _mm_storeu_si128(to, _mm_or_si128(work, from));
    }
  }
  for (; i < n; ++i) std::copy_n(c + i * 3, 3, p + i * 6 + 3);
}

// The shuffles that gather 16 pixels' red bytes (byte 2 of each, 3 or 6 bytes a pixel)
// from the 16-byte pieces of their bytes, in pixel order.
struct TRedShuffles {
  alignas(16) int8_t Apart[3][16], Pairs[6][16];
  TRedShuffles() {
    std::fill_n(&Apart[0][0], 3 * 16, int8_t(-128));
    std::fill_n(&Pairs[0][0], 6 * 16, int8_t(-128));
    for (int k = 0; k < 16; ++k) {
      Apart[(k * 3 + 2) / 16][k] = int8_t((k * 3 + 2) % 16);
      Pairs[(k * 6 + 2) / 16][k] = int8_t((k * 6 + 2) % 16);
    }
  }
};
const TRedShuffles kRedShuffles;

// Bit k: pixel k's red bytes of a and b (pixels of Pieces * 16 / 16 bytes from there)
// differ by thr or more.
template <int Pieces>
__attribute__((target("avx2"))) inline uint32_t RedsDiffer16(const uint8_t* a, const uint8_t* b,
                                                             const int8_t (*shuffles)[16],
                                                             __m128i thr) {
  __m128i reds = _mm_setzero_si128();
  for (int p = 0; p < Pieces; ++p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p * 16));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p * 16));
    const __m128i dist = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    reds = _mm_or_si128(
        reds,
        _mm_shuffle_epi8(dist, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles[p]))));
  }
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(reds, thr), reds)));
}

// The differ bits of pixels i.. in blocks of 16 while a block ends by e, from the red
// bytes wr and cr (step 3 or 6 bytes a pixel; 0 <= thr <= 255); returns the pixel after
// the last block. A block's bits go into the words it covers, no others.
__attribute__((target("avx2"))) size_t JudgeDiffersAvx2(uint64_t* differs, size_t i, size_t e,
                                                        const uint8_t* wr, const uint8_t* cr,
                                                        size_t step, int thr) {
  const __m128i t = _mm_set1_epi8(char(uint8_t(thr)));
  const uint8_t *a = wr - 2, *b = cr - 2;
  for (; i + 16 <= e; i += 16) {
    const uint64_t bits = step == 6 ? RedsDiffer16<6>(a + i * 6, b + i * 6, kRedShuffles.Pairs, t)
                                    : RedsDiffer16<3>(a + i * 3, b + i * 3, kRedShuffles.Apart, t);
    uint64_t* word = differs + (i >> 6);
    const int sh = int(i & 63);
    word[0] = (word[0] & ~(uint64_t(0xFFFF) << sh)) | bits << sh;
    if (sh > 48) word[1] = (word[1] & ~(uint64_t(0xFFFF) >> (64 - sh))) | bits >> (64 - sh);
  }
  return i;
}

// The print in 32-byte pieces, the last one through a copy (a run may end the picture).
__attribute__((target("avx2"))) void PrintAvx2(uint8_t* o, const TBrushShape& shape, int at, int n,
                                               const int* mc) {
  const TMeanBytes m = MeanBytes(mc);
  const uint8_t* v = shape.V3.data() + size_t(at) * 3;
  const int nb = n * 3;
  int i = 0;
  for (; i + 32 <= nb; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(o + i);
    _mm256_storeu_si256(
        p, Blend32(_mm256_loadu_si256(p),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)), m.M[(i / 32) % 3]));
  }
  if (i < nb) {
    alignas(32) uint8_t last[32] = {};
    std::memcpy(last, o + i, size_t(nb - i));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(last),
        Blend32(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)), m.M[(i / 32) % 3]));
    std::memcpy(o + i, last, size_t(nb - i));
  }
}
#endif

// A box of pixels, corners included.
struct TBox {
  int x0, y0, x1, y1;
};

// Up to 16 boxes side by side; the unused ones meet nothing.
struct TBoxList {
  static constexpr int kSize = 16;
  alignas(32) int X0[kSize], Y0[kSize], X1[kSize], Y1[kSize];
  int N = 0;
  TBoxList() { Clear(); }
  void Clear() {
    std::fill_n(X0, kSize, INT_MAX), std::fill_n(Y0, kSize, INT_MAX);
    std::fill_n(X1, kSize, INT_MIN), std::fill_n(Y1, kSize, INT_MIN);
    N = 0;
  }
  void Add(const TBox& b) { X0[N] = b.x0, Y0[N] = b.y0, X1[N] = b.x1, Y1[N] = b.y1, ++N; }
};

bool MeetsPlain(const TBoxList& l, const TBox& a) {
  for (int i = 0; i < l.N; ++i)
    if (a.x0 <= l.X1[i] && a.x1 >= l.X0[i] && a.y0 <= l.Y1[i] && a.y1 >= l.Y0[i]) return true;
  return false;
}

#ifdef __x86_64__
__attribute__((target("avx2"))) bool MeetsAvx2(const TBoxList& l, const TBox& a) {
  const __m256i x0 = _mm256_set1_epi32(a.x0), y0 = _mm256_set1_epi32(a.y0);
  const __m256i x1 = _mm256_set1_epi32(a.x1), y1 = _mm256_set1_epi32(a.y1);
  __m256i apart = _mm256_setzero_si256();
  for (int i = 0; i < TBoxList::kSize; i += 8) {
    const __m256i bx0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.X0 + i));
    const __m256i by0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.Y0 + i));
    const __m256i bx1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.X1 + i));
    const __m256i by1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.Y1 + i));
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(x0, bx1), _mm256_cmpgt_epi32(bx0, x1)),
                        _mm256_or_si256(_mm256_cmpgt_epi32(y0, by1), _mm256_cmpgt_epi32(by0, y1)));
    apart = i == 0 ? out : _mm256_and_si256(apart, out);
  }
  return _mm256_movemask_epi8(apart) != -1;
}
#endif

// Whether box a meets a box of the list.
bool (*BoxesMeet())(const TBoxList&, const TBox&) {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) return MeetsAvx2;
#endif
  return MeetsPlain;
}

// Sorts keys (k << 13 | step, k <= maxK, given in step order) by k, in passes of 11 bits.
void SortSteps(std::vector<uint64_t>& keys, std::vector<uint64_t>& spare, uint64_t maxK) {
  constexpr int kBits = 11;
  spare.resize(keys.size());
  for (int shift = 13; (maxK << 13) >> shift; shift += kBits) {
    int count[(1 << kBits) + 1] = {};
    for (const uint64_t k : keys) ++count[((k >> shift) & ((1 << kBits) - 1)) + 1];
    for (int b = 0; b < (1 << kBits); ++b) count[b + 1] += count[b];
    for (const uint64_t k : keys) spare[size_t(count[(k >> shift) & ((1 << kBits) - 1)]++)] = k;
    keys.swap(spare);
  }
}

struct TShapeRoutines {
  int64_t (*First)(const TTrial&, TRunSums&);
  int64_t (*Second)(const TTrial&, const int*, int64_t);
  void (*Print)(uint8_t*, const TBrushShape&, int, int, const int*);
  int Step;  // 6: the trials read the work and the canvas interleaved
};

// From this many pixels on the trials read the work and the canvas interleaved: the
// two planes are then far larger than the caches, and a trial's rows cost their lines
// from memory. Below, the separate planes take fewer instructions.
constexpr int64_t kInterleavedPixels = 6000000;
std::atomic<int64_t> interleavedPixels{kInterleavedPixels};

// W x H: the picture (the wide loops read past a run into the next row); fetched: the
// trials' rows are asked for ahead.
TShapeRoutines ShapeRoutines(int W, int H, bool fetched) {
#ifdef __x86_64__
  if (plat::Avx2Enabled() && W >= 32) {
    if (fetched && int64_t(W) * H >= interleavedPixels.load(std::memory_order_relaxed))
      return {FirstPassPairAvx2, SecondPassPairAvx2, PrintAvx2, 6};
    return {FirstPassAvx2, SecondPassAvx2, PrintAvx2, 3};
  }
#endif
  return {FirstPassPlain, SecondPassPlain, PrintPlain, 3};
}

}  // namespace

void SetBrushstrokes3InterleavedForTest(int64_t pixels) {
  interleavedPixels.store(pixels > 0 ? pixels : kInterleavedPixels, std::memory_order_relaxed);
}

void Painting7Picture(int index, TOPImage& img) {
  const std::vector<uint8_t>& data = Painting7Data();
  img.SetSize(kPainting7Side, kPainting7Side);
  const uint8_t* in = data.data() + size_t(index) * kPainting7Side * kPainting7Side;
  for (size_t i = 0; i < size_t(kPainting7Side) * kPainting7Side; ++i)
    img.Px[i * 3] = img.Px[i * 3 + 1] = img.Px[i * 3 + 2] = in[i];
}

void SheetBrushToGrey(const TOPBrush& brush, TOPImage& img) {
  img.SetSize(brush.W, brush.H);
  for (size_t i = 0; i < size_t(brush.W) * brush.H; ++i)
    img.Px[i * 3] = img.Px[i * 3 + 1] = img.Px[i * 3 + 2] = brush.Px[i * 4 + 2];
}

void RotateBrushPicture(const TOPImage& src, TOPImage& dst, int angle) {
  const double b = -angle * 3.141592653589793 / 180;
  const double cb = std::cos(b), sb = std::sin(b);
  const int W = src.W, H = src.H;
  int rw = W, rh = H;
  if (angle == 30) {
    rw = int(std::abs(plat::Round(H * sb)) + std::abs(plat::Round(W * cb)));
    rh = int(std::abs(plat::Round(W * sb)) + std::abs(plat::Round(H * cb)));
  }
  dst.W = rw;
  dst.H = rh;
  dst.Px.assign(size_t(rw) * rh * 3, 0);
  // Halves to even, as nearbyint in the default rounding mode (the values stay far below
  // 2^51).
  const auto round = [](double v) {
    constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
    return int64_t((v + kShift) - kShift);
  };
  const size_t n = static_cast<size_t>(rw);
  std::vector<double> xc(n), xs(n);
  for (int i = 0; i < rw; ++i) {
    const double X = 2.0 * (i - (rw - W) / 2 - W / 2) + 1;
    xc[size_t(i)] = X * cb, xs[size_t(i)] = X * sb;
  }
  for (int j = 0; j < rh; ++j) {
    const double Y = 2.0 * (j - (rh - H) / 2 - H / 2) + 1;
    const double ys = Y * sb, yc = Y * cb;
    uint8_t* row = dst.Px.data() + size_t(j) * rw * 3 + 2;
    for (int i = 0; i < rw; ++i) {
      const int sx = int((round(xc[size_t(i)] - ys) - 1) / 2) + W / 2;
      const int sy = int((round(xs[size_t(i)] + yc) - 1) / 2) + H / 2;
      row[i * 3] =
          sx >= 0 && sx < W && sy >= 0 && sy < H ? src.Px[(size_t(sy) * W + sx) * 3 + 2] : 255;
    }
  }
}

void PaintBrushstrokes3(const TOPImage& src, TOPImage& dst, int minSize, int maxSize,
                        int iterations, int edgeIntensity, int precision, int meanR, int meanG,
                        int meanB, const TOPProgress& progress,
                        const std::vector<TOPBrush>& brushes) {
  LoadWatercolor1Data();
  LoadPainting7Data();
  const int W = src.W, H = src.H;
  // The trials read both planes a few rows at a time anywhere in the picture: on large
  // pages most of those rows share a page table entry.
  TOPImage out;
  ReserveOnLargePages(out, size_t(W) * H);
  out.SetSize(W, H);
  out.Fill(255);
  if (W < 3 || H < 3) {
    dst = std::move(out);
    return;
  }
  if (progress) progress(0, out);
  TOPImage work;
  ReserveOnLargePages(work, size_t(W) * H);
  work.W = W, work.H = H;
  work.Px.assign(src.Px.begin(), src.Px.end());
  TOPTeam team(0);
  const bool parallel = team.Size() > 1;
  // f(y0, y1) for rows y0..y1-1 of 0..rows-1, in bands on the team.
  const auto inBands = [&](int rows, auto&& f) {
    const int bands = std::min(rows, 4 * team.Size());
    team.Run(bands, [&](int b) {
      f(int(int64_t(rows) * b / bands), int(int64_t(rows) * (b + 1) / bands));
    });
  };
  {
    TOPTeamInstall install(team);
    MeanContrast(work, 10, meanR, meanG, meanB, 255);
  }
  const int K = 2 * precision + 514;
  const int thr = (255 - precision) / 10;
  const int maxB = maxSize + 6, minB = std::min(minSize, maxSize);
  int64_t budget = int64_t((W * int64_t(H)) / 2) * iterations;
  budget = std::min<int64_t>((budget / ((maxSize - minB) / 100 + 1)) * 4, 700000000);
  TOPImage edge;
  {
    TOPTeamInstall install(team);
    EdgeStrokes(work, edge, 4, 180, 20);
  }

  // The state one print step starts from; a speculative step that turns out stale is
  // redone from its saved state.
  struct TState {
    uint32_t Seed = 0;
    bool First = true;
    int S = 0, hx = 0, hy = 0;
    int64_t PerSize = 0, Count = 1;
    const TBrushShape* List = nullptr;
  };
  // The brush shapes a state may still name: the current one's and newer ones (a redone
  // step goes back at most to its window's start).
  std::vector<std::unique_ptr<TBrushShape>> shapes;
  const auto newShape = [&]() -> TBrushShape& {
    shapes.push_back(std::make_unique<TBrushShape>());
    return *shapes.back();
  };
  TState st;
  st.Seed = uint32_t(ResolveOPSeed(1969));
  st.S = maxB;
  st.PerSize = budget / (int64_t(st.S) * st.S);
  TOPImage pic, brush, rot;
  std::vector<int> columns;  // a turned brush's source column per column
  Painting7Picture(0, pic);
  brush.SetSize(st.S, st.S);
  ResampleNearest(pic, brush);
  st.hx = st.hy = st.S / 2;
  ListBrushPixels(brush, W, newShape());
  st.List = shapes.back().get();
  int64_t steps = 0;
  const auto percent = [&] {
    return int(std::min(99, (maxB - st.S) * 100 / std::max(1, maxB - minB)));
  };
  uint8_t* d = out.Px.data();
  const uint8_t* w = work.Px.data();
  const auto at = [W](int x, int y) { return (size_t(y) * W + x) * 3; };

  // One prepared print: where, with what, what it read of the canvas and its verdict.
  struct TStep {
    TState Start;  // state before the step
    int x = 0, y = 0, S = 0, hx = 0, hy = 0;
    bool First = true;
    const TBrushShape* List = nullptr;
    uint32_t ProbeAt = 0, ProbeN = 0;  // its places in the window's list
  };
  // A trial's verdict and mean (blue, green, red), apart from the steps: the judging
  // workers write only these.
  struct TVerdict {
    int Mean[3] = {0, 0, 0};
    bool Accept = false;
  };
  // The places tested, step after step: the first probeCount (the vector only grows).
  std::vector<std::pair<int, int>> probes;
  size_t probeCount = 0;

  // The built-in stroke pictures, each made on its first use.
  std::vector<TOPImage> builtIns(brushes.empty() ? size_t(kPainting7Count) : 0);
  const auto builtIn = [&](int index) -> const TOPImage& {
    TOPImage& p = builtIns[size_t(index)];
    if (p.Px.empty()) Painting7Picture(index, p);
    return p;
  };

  // The stroke pictures resampled to the present brush size, each made on its first use.
  std::vector<TOPImage> sized(brushes.empty() ? size_t(kPainting7Count) : brushes.size());
  int sizedS = 0;

  // Per pixel a bit: the work's red differs from the canvas's by thr or more (what a
  // place's test asks), kept up to date by the prints; the tests read it instead of two
  // bytes of the large planes.
  std::vector<uint64_t> differs((size_t(W) * H + 63) / 64, 0);
  const auto differsAt = [&](int x, int y) {
    const size_t i = size_t(y) * W + x;
    return (differs[i >> 6] >> (i & 63)) & 1;
  };
  // The bits of pixels i..e-1, a word at a time, from the reds of the work wr and the
  // canvas cr, step bytes a pixel.
  const bool wideDiffers = plat::Avx2Enabled() && thr >= 0;
  const auto judgeDiffers = [&](size_t i, size_t e, const uint8_t* wr, const uint8_t* cr,
                                size_t step) {
#ifdef __x86_64__
    if (wideDiffers) i = JudgeDiffersAvx2(differs.data(), i, e, wr, cr, step, thr);
#endif
    while (i < e) {
      const size_t word = i >> 6, end = std::min(e, (word + 1) * 64);
      uint64_t keep = ~uint64_t(0), set = 0;
      for (; i < end; ++i) {
        keep &= ~(uint64_t(1) << (i & 63));
        set |= uint64_t(std::abs(wr[i * step] - cr[i * step]) >= thr) << (i & 63);
      }
      differs[word] = (differs[word] & keep) | set;
    }
  };
  inBands(H, [&](int y0, int y1) {
    // Whole words: a band's first and last word may be shared with its neighbours.
    const size_t n = size_t(W) * H;
    const size_t i0 = (size_t(y0) * W + 63) / 64 * 64,
                 i1 = std::min(n, (size_t(y1) * W + 63) / 64 * 64);
    if (i0 < i1) judgeDiffers(i0, i1, w + 2, d + 2, 3);
  });

  // Between two windows' judging the main thread prepares and commits for a millisecond
  // or more: a long spin would only burn it.
  team.Spin.store(100);

  // The trials' reads: each pixel's work and canvas side by side, so that a row of a
  // trial takes fewer lines from memory, when the team fetches a trial's rows ahead.
  const TShapeRoutines lanes = ShapeRoutines(W, H, parallel);
  std::vector<uint8_t> pairs;
  if (lanes.Step == 6) {
    const size_t bytes = size_t(W) * H * 6 + 64;  // the wide loops read past the last row
    pairs.reserve(bytes);
    plat::AdviseLargePages(pairs.data(), pairs.capacity());
    pairs.resize(bytes);
    inBands(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W, e = size_t(y1) * W; i < e; ++i) {
        std::copy_n(w + i * 3, 3, pairs.data() + i * 6);
        std::copy_n(d + i * 3, 3, pairs.data() + i * 6 + 3);
      }
    });
  }
  const uint8_t* tw = lanes.Step == 6 ? pairs.data() : w;
  const uint8_t* tc = lanes.Step == 6 ? pairs.data() + 3 : d;
  // After the canvas pixels i..e-1 are written.
  const auto canvasChanged = [&](size_t i, size_t e) {
    if (lanes.Step != 6) return judgeDiffers(i, e, w + 2, d + 2, 3);
#ifdef __x86_64__
    CanvasToPairsAvx2(d + i * 3, pairs.data() + i * 6, e - i);
#else
    for (size_t k = i; k < e; ++k) std::copy_n(d + k * 3, 3, pairs.data() + k * 6 + 3);
#endif
    // The trial just read these pixels' pair bytes.
    judgeDiffers(i, e, pairs.data() + 2, pairs.data() + 5, 6);
  };

  // Places drawn ahead of the steps: the stream's state before and after each.
  struct TPlace {
    uint32_t Before = 0, After = 0;
    int X = 0, Y = 0;
  };
  constexpr int kAhead = 64;  // a power of two
  TPlace ahead[kAhead];
  int aheadHead = 0, aheadCount = 0;
  uint32_t aheadSeed = 0;
  // The same eight at a time, when the pixel indices fit 32 bits.
  const bool widePlaces = plat::Avx2Enabled() && uint64_t(W) * uint64_t(H) <= uint64_t(UINT32_MAX);
  TPlaceRing ring;

  // Steps 1 to 4 of a print on the committed canvas; false (state unchanged) when the
  // step would shrink the brush and is not the first of its window.
  const auto prepare = [&](TStep& t, bool leading) {
    t.Start = st;
    TOPRandom rnd{st.Seed};
    TState next = st;
    if (next.First) {
      if (rnd.Next(100) <= 15) ++next.Count;
    } else {
      ++next.Count;
    }
    // Places are drawn until one differs enough, at most 1002. Their draws do not
    // depend on the tests, so the stream's places are drawn and fetched well ahead;
    // the places ahead hold while a step starts where the last one's places ended.
    t.ProbeAt = uint32_t(probeCount);
    if (probes.size() < probeCount + 1002) probes.resize(probeCount + 1002);
    int x = 0, y = 0;
#ifdef __x86_64__
    if (widePlaces) {
      if (ring.Count == 0 || ring.Next != rnd.Seed) {
        ring.Head = ring.Count = 0;
        ring.Seed = rnd.Seed;
      }
      int head = ring.Head, count = ring.Count, taken = 0;
      const uint64_t* bits = differs.data();
      std::pair<int, int>* out = probes.data() + probeCount;
      for (;;) {
        if (count <= TPlaceRing::kSize - 8) FillPlaces(ring, head, count, W, H, bits);
        const int at = head;
        head = (head + 1) & (TPlaceRing::kSize - 1);
        --count;
        out[taken++] = ring.XY[at];
        const uint32_t i = ring.Index[at];
        if (taken == 1002 || ((bits[i >> 6] >> (i & 63)) & 1)) {
          rnd.Seed = ring.After[at];
          x = ring.XY[at].first, y = ring.XY[at].second;
          break;
        }
      }
      ring.Head = head, ring.Count = count, ring.Next = rnd.Seed;
      probeCount += size_t(taken);
    } else
#endif
    {
      if (aheadCount == 0 || ahead[aheadHead].Before != rnd.Seed) {
        aheadCount = 0;
        aheadSeed = rnd.Seed;
      }
      // In locals: the loop's stores to the places would otherwise make every captured
      // value a reload.
      int head = aheadHead, count = aheadCount;
      uint32_t seed = aheadSeed;
      const int pw = W, ph = H;
      const uint64_t* bits = differs.data();
      std::pair<int, int>* out = probes.data() + probeCount;
      int taken = 0;
      for (;;) {
        while (count < kAhead) {
          TPlace& p = ahead[(head + count) & (kAhead - 1)];
          TOPRandom r{seed};
          p.Before = seed;
          p.X = r.Next(pw), p.Y = r.Next(ph);
          p.After = seed = r.Seed;
          __builtin_prefetch(bits + ((size_t(p.Y) * size_t(pw) + size_t(p.X)) >> 6));
          ++count;
        }
        const TPlace& p = ahead[head];
        head = (head + 1) & (kAhead - 1);
        --count;
        x = p.X, y = p.Y;
        out[taken++] = {x, y};
        const size_t i = size_t(y) * size_t(pw) + size_t(x);
        if (taken == 1002 || ((bits[i >> 6] >> (i & 63)) & 1)) {
          rnd.Seed = p.After;
          break;
        }
      }
      aheadHead = head, aheadCount = count, aheadSeed = seed;
      probeCount += size_t(taken);
    }
    if (next.Count >= next.PerSize) {
      if (!leading) return false;
      next.First = false;
      next.S = next.S * 90 / 100;
      next.PerSize = budget / (int64_t(next.S) * next.S);
      next.hx = next.hy = next.S / 2;
      next.Count = 0;
      st.S = next.S;  // the report shows the new size
      if (progress) progress(percent(), out);
    }
    const int S = next.S;
    if (next.Count % 500 == 0) {
      next.First = false;
      int index = 0;
      if (brushes.empty())
        index = rnd.Next(kPainting7Count);
      else if (brushes.size() > 1)
        index = rnd.Next(int(brushes.size()));
      if (sizedS != S) {
        for (TOPImage& p : sized) p.Px.clear();
        sizedS = S;
      }
      TOPImage& made = sized[size_t(index)];
      if (made.Px.empty()) {
        const TOPImage* from = &pic;
        if (brushes.empty())
          from = &builtIn(index);
        else
          SheetBrushToGrey(brushes[size_t(index)], pic);
        made.SetSize(S, S);
        ResampleBilinear(*from, made);
      }
      brush = made;
      const int a = rnd.Next(360);
      RotateBrushPicture(brush, rot, a);
      const int ox = (rot.W - S) / 2, oy = (rot.H - S) / 2;
      const int cw = (rot.W + S) / 2 - ox, ch = (rot.H + S) / 2 - oy;
      const bool near = std::abs(cw - S + 1) <= 1 && std::abs(ch - S + 1) <= 1;
      columns.resize(size_t(S));
      for (int k = 0; k <= S - 2; ++k)
        columns[size_t(k)] = near ? std::min(k, cw - 1) : ((2 * k + 1) * cw) / (2 * (S - 1));
      for (int j = 0; j <= S - 2; ++j) {
        const int sy = near ? std::min(j, ch - 1) : ((2 * j + 1) * ch) / (2 * (S - 1));
        const uint8_t* from = rot.Px.data() + (size_t(oy + sy) * rot.W + ox) * 3 + 2;
        uint8_t* to = brush.Px.data() + size_t(j) * S * 3 + 2;
        for (int k = 0; k <= S - 2; ++k) to[k * 3] = from[columns[size_t(k)] * 3];
      }
      ListBrushPixels(brush, W, newShape());
      next.List = shapes.back().get();
    }
    next.Seed = rnd.Seed;
    t.ProbeN = uint32_t(probeCount - t.ProbeAt);
    t.x = x, t.y = y, t.S = S, t.hx = next.hx, t.hy = next.hy, t.First = next.First;
    t.List = next.List;
    st = next;
    return true;
  };

  // Steps 5 to 8: the mean, the allowance and the trial on the committed canvas. The
  // trial's sum only grows, so it stops once past the allowance.
  const auto evaluate = [&](const TStep& t, TVerdict& v) {
    const TTrial trial{t.List, tw, tc, W, H, t.x, t.y, t.S, t.hx, t.hy, lanes.Step};
    TRunSums sums;
    const int64_t n = lanes.First(trial, sums);
    const int64_t F = (t.First ? 300000 : int64_t(precision - 255) * t.hx) + sums.Dist;
    int64_t mr = sums.Q[2], mg = sums.Q[1], mb = sums.Q[0];
    if (n) mr /= n, mg /= n, mb /= n;
    const int64_t G = (std::max<int64_t>(0, F) >> 10) * K;
    v.Mean[0] = int(mb), v.Mean[1] = int(mg), v.Mean[2] = int(mr);
    v.Accept = lanes.Second(trial, v.Mean, G) < G;
  };

  // Asks for the rows a step's trial reads (the first lines of each; the rest of a
  // row follows them), so that they arrive while the step before is judged. Inlined
  // always: a call that only prefetches counts as pure, and the compiler drops it.
  const auto fetch = [&](const TStep& t) __attribute__((always_inline)) {
    const TTrial trial{t.List, tw, tc, W, H, t.x, t.y, t.S, t.hx, t.hy, lanes.Step};
    const int64_t corner = trial.Inside() ? trial.Corner() : -1;
    const size_t step = size_t(lanes.Step);
    for (const TBrushRun& r : t.List->Runs) {
      // The run's pixels i0..i0+n-1 on the interior.
      size_t i0 = 0, n = 0;
      if (corner >= 0) {
        i0 = size_t(corner + r.Off), n = size_t(r.n);
      } else {
        const int py = t.y + r.by - t.hy, px0 = t.x + r.bx - t.hx;
        const int k0 = std::max(0, 1 - px0), k1 = std::min(r.n, W - 1 - px0);
        if (py <= 0 || py >= H - 1 || k0 >= k1) continue;
        i0 = size_t(py) * W + size_t(px0 + k0), n = size_t(k1 - k0);
      }
      const size_t a = i0 * step;
      const size_t b = std::min((i0 + n) * step - 1, a + step * 64);
      for (size_t i = a; i <= b; i += 64) {
        __builtin_prefetch(tw + i);
        if (step == 3) __builtin_prefetch(tc + i);
      }
      __builtin_prefetch(tw + b);
      if (step == 3) __builtin_prefetch(tc + b);
    }
  };

  // Step 9: the print.
  std::vector<uint8_t> savedCol, savedRow;
  const auto print = [&](const TStep& t, const TVerdict& v) {
    const int x = t.x, y = t.y, S = t.S, hx = t.hx, hy = t.hy;
    const bool odd = S & 1;
    const int* mc = v.Mean;
    const int c0 = x - hx + S - 2, r0 = y - hy + S - 2;
    if (odd) {
      savedCol.assign(size_t(S) * 3, 0);
      savedRow.assign(size_t(S) * 3, 0);
      for (int j = 0; j < S; ++j) {
        const int ry = y - hy + std::min(j, S - 2);
        if (c0 >= 0 && c0 < W && ry >= 0 && ry < H)
          std::copy_n(d + at(c0, ry), 3, savedCol.data() + j * 3);
      }
      for (int k = 0; k <= S - 2; ++k) {
        const int cx = x - hx + k;
        if (cx >= 0 && cx < W && r0 >= 0 && r0 < H)
          std::copy_n(d + at(cx, r0), 3, savedRow.data() + k * 3);
      }
    }
    // The brush's columns and rows 1..S-2 blend, on the picture.
    for (const TBrushRun& r : t.List->Runs) {
      const int py = y + r.by - hy, px0 = x + r.bx - hx;
      if (r.by <= 0 || r.by >= S - 1 || py < 0 || py >= H) continue;
      const int k0 = std::max({0, 1 - r.bx, -px0}), k1 = std::min({r.n, S - 1 - r.bx, W - px0});
      if (k0 >= k1) continue;
      lanes.Print(d + at(px0 + k0, py), *t.List, r.at + k0, k1 - k0, mc);
      const size_t i = size_t(py) * W + size_t(px0 + k0);
      canvasChanged(i, i + size_t(k1 - k0));
    }
    if (odd) {
      const int c1 = x - hx + S - 1, r1 = y - hy + S - 1;
      for (int j = 0; j < S; ++j) {
        const int ry = y - hy + j;
        if (c1 >= 0 && c1 < W && ry >= 0 && ry < H) {
          std::copy_n(savedCol.data() + j * 3, 3, d + at(c1, ry));
          canvasChanged(size_t(ry) * W + c1, size_t(ry) * W + c1 + 1);
        }
      }
      for (int k = 0; k <= S - 2; ++k) {
        const int cx = x - hx + k;
        if (cx >= 0 && cx < W && r1 >= 0 && r1 < H) {
          std::copy_n(savedRow.data() + k * 3, 3, d + at(cx, r1));
          canvasChanged(size_t(r1) * W + cx, size_t(r1) * W + cx + 1);
        }
      }
    }
  };

  // Prints are prepared and judged a window at a time (the judging in parallel), then
  // committed in order. A step's draws depend on the canvas only through its places'
  // tests: when an earlier print of its window changed what a test saw, the step and
  // the rest of the window are redone in the next window; when a print only changed
  // what its trial read, the trial is judged again on the spot. So the picture is the
  // sequential one.
  std::vector<TStep> pending;
  std::vector<TVerdict> verdicts;
  // Band and column, then the step (13 bits: a window holds at most 4096).
  std::vector<uint64_t> order, sortSpare;
  // The boxes the current window's prints wrote: the first few listed, the rest marked
  // in cells of 8 x 8 pixels (holding the window's number's low byte: a cell that only
  // seems written is judged again to the same verdict).
  TBoxList boxes;
  const auto meets = BoxesMeet();
  bool marked = false;
  const int gw = (W + 7) / 8, gh = (H + 7) / 8;
  std::vector<uint8_t> touched(size_t(gw) * gh, 0);
  uint8_t windowId = 0;
  const auto cellsOf = [&](int x0, int y0, int x1, int y1, auto&& f) {
    for (int cy = std::max(0, y0) / 8; cy <= std::min(H - 1, y1) / 8; ++cy)
      for (int cx = std::max(0, x0) / 8; cx <= std::min(W - 1, x1) / 8; ++cx)
        if (f(touched[size_t(cy) * gw + cx])) return true;
    return false;
  };
  const auto wrote = [&](int px, int py) {
    if (meets(boxes, {px, py, px, py})) return true;
    return marked && touched[size_t(py / 8) * gw + px / 8] == windowId;
  };
  const auto wroteIn = [&](const TBox& a) {
    if (meets(boxes, a)) return true;
    return marked && cellsOf(a.x0, a.y0, a.x1, a.y1, [&](uint8_t c) { return c == windowId; });
  };
  // Whether every place of the step still tests as it did.
  const auto sameTests = [&](const TStep& t) {
    const size_t last = t.ProbeN - 1;
    for (size_t k = 0; k <= last; ++k) {
      const auto [px, py] = probes[t.ProbeAt + k];
      if (!wrote(px, py)) continue;
      if (bool(differsAt(px, py)) != (k == last) && !(k == last && t.ProbeN == 1002)) return false;
    }
    return true;
  };
  int reach = 16;  // steps a window may hold; halved after a redone step, doubled otherwise
  while (st.S >= minB + 5) {
    {
      size_t keep = 0;
      while (shapes[keep].get() != st.List) ++keep;
      shapes.erase(shapes.begin(), shapes.begin() + ptrdiff_t(keep));
    }
    // Enough steps to be worth the team, as many as recent windows committed.
    const int64_t size = std::max<int64_t>(1, st.List->Count);
    const int window =
        parallel ? int(std::clamp<int64_t>(std::min<int64_t>(reach, 4000000 / size), 1, 4096)) : 1;
    if (int(pending.size()) < window)
      pending.resize(size_t(window)), verdicts.resize(size_t(window));
    probeCount = 0;
    int n = 0;
    int64_t work = 0;
    while (n < window && st.S >= minB + 5 && prepare(pending[size_t(n)], n == 0)) {
      work += pending[size_t(n)].List->Count;
      ++n;
      if ((steps + n) % 16384 == 0) break;  // the report sees the canvas so far
    }
    if (n == 1 || work < 60000) {
      for (int i = 0; i < n; ++i) {
        if (i + 1 < n) fetch(pending[size_t(i + 1)]);
        evaluate(pending[size_t(i)], verdicts[size_t(i)]);
      }
    } else {
      // Runs of nearby steps judged one after another, each fetching the next one's
      // rows: neighbours share some of them.
      order.resize(size_t(n));
      const int band = std::max(16, pending[0].S);
      for (int i = 0; i < n; ++i) {
        const TStep& t = pending[size_t(i)];
        order[size_t(i)] = (uint64_t(t.y / band) * uint64_t(W) + uint64_t(t.x)) << 13 | uint64_t(i);
      }
      SortSteps(order, sortSpare, uint64_t((H - 1) / band) * uint64_t(W) + uint64_t(W - 1));
      const int chunk = std::max(1, n / (8 * team.Size()));
      team.Run((n + chunk - 1) / chunk, [&](int c) {
        const int i0 = c * chunk, i1 = std::min(n, i0 + chunk);
        const auto step = [&](int i) { return size_t(order[size_t(i)] & 8191); };
        fetch(pending[step(i0)]);
        for (int i = i0; i < i1; ++i) {
          if (i + 1 < i1) fetch(pending[step(i + 1)]);
          evaluate(pending[step(i)], verdicts[step(i)]);
        }
      });
    }
    ++windowId;
    boxes.Clear();
    marked = false;
    bool stale = false, printed = false;
    for (int i = 0; i < n && !stale; ++i) {
      // The verdicts were last written by the judging workers: asked for a few ahead.
      if (i + 8 < n) __builtin_prefetch(&verdicts[size_t(i + 8)]);
      const TStep& t = pending[size_t(i)];
      TVerdict& v = verdicts[size_t(i)];
      const TBox box{t.x - t.hx, t.y - t.hy, t.x - t.hx + t.S - 1, t.y - t.hy + t.S - 1};
      if (printed) {
        stale = !sameTests(t);
        if (stale) {
          st = t.Start;
          break;
        }
        if (wroteIn(box)) evaluate(t, v);
      }
      if (v.Accept) {
        print(t, v);
        printed = true;
        if (i + 1 < n && boxes.N < TBoxList::kSize) {
          boxes.Add(box);
        } else if (i + 1 < n) {
          marked = true;
          cellsOf(box.x0, box.y0, box.x1, box.y1, [&](uint8_t& c) {
            c = windowId;
            return false;
          });
        }
      }
      ++steps;
      if (progress && steps % 16384 == 0) progress(percent(), out);
    }
    reach = stale ? std::max(4, reach / 2) : std::min(4096, reach * 2);
  }

  inBands(H - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = out.Row(y);
      const uint8_t* wr = work.Row(y);
      const uint8_t* er = edge.Row(y);
      for (int x = 0; x <= W - 2; ++x) {
        int dsum = 0;
        for (int c = 0; c < 3; ++c)
          dsum += (std::abs(row[x * 3 + c] - wr[x * 3 + c]) + 2 * (255 - er[x * 3 + c])) / 3;
        const int t = dsum / 3;
        for (int c = 0; c < 3; ++c)
          row[x * 3 + c] = uint8_t(std::clamp(row[x * 3 + c] - edgeIntensity * t / 300, 0, 255));
      }
    }
  });
  dst = std::move(out);
}
