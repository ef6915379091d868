/*
 * Holds the network's layers as loops over channel-plane tensors: convolutions, the halving and
 * doubling steps, mirrored margins and normalisation. The convolutions run either through tiles,
 * which compute four output channels at once from packed weights, or through a general path that
 * adds up one output row at a time. TRun carries the choice of instruction set and the parallel
 * loop, and its tasks write separate rows or channels, so they need no locks. Vector loops run
 * past the row's end in whole vectors and rely on the slack that Shape adds.
 */
#include "engines/labstyle/ComicNetKernels.h"

#include <cpuid.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/labstyle/ComicNetLoops.h"
#include "platform/Parallel.h"

namespace comicnet {

namespace {

int Round8(int n) { return (n + 7) / 8 * 8; }

using TTile3 = void (*)(const float*, std::size_t, std::size_t, int, const float*, const float*,
                        int, float[4][48]);
using TTile1 = void (*)(const float*, std::size_t, int, const float*, const float*, int,
                        float[4][48]);

// Columns per chunk of tiles that share one group's weights in the cache.
constexpr int kChunk = 96;

// A run's tile loops: columns per tile and per vector.
struct TTiles {
  // Tile3 walks the 3 x 3 taps over copied input rows; Tile1 takes one prepared line per tap. Both
  // leave four channels of up to 48 columns in the array.
  TTile3 Tile3;
  TTile1 Tile1;
  // Cols is three vectors wide in each set, and kChunk is a multiple of both widths, 24 and 48.
  int Cols, Lanes;
};
TTiles TilesOf(const TRun& run) {
  if (run.Avx512) return {Tile3Avx512, Tile1Avx512, 48, 16};
  if (run.Avx2Fma) return {Tile3Avx2, Tile1Avx2, 24, 8};
  return {Tile3Plain, Tile1Plain, 24, 8};
}

// Stores the first n columns of a tile into channels c0..c0+3 of row y.
void StoreTile(TTensor& out, int c0, int y, int x, int n, const float acc[4][48]) {
  // The tile computes whole vectors, so the surplus columns stop here: for n = 4 a vector of 8 was
  // computed and 4 values are stored.
  for (int c = 0; c < 4; ++c) std::memcpy(out.Row(c0 + c, y) + x, acc[c], n * sizeof(float));
}

// Weights [co][taps] as [co / 4][taps][4], the order the tiles read them.
std::vector<float> PackWeights(const float* wt, int co, int taps) {
  // co must be a multiple of 4. With taps = 9, channel 7 is g = 1, c = 3, and its tap 2 moves from
  // index 65 to (9 + 2) * 4 + 3 = 47.
  std::vector<float> p(std::size_t(co) * taps);
  for (int g = 0; g < co / 4; ++g)
    for (int t = 0; t < taps; ++t)
      for (int c = 0; c < 4; ++c)
        p[(std::size_t(g) * taps + t) * 4 + c] = wt[std::size_t(4 * g + c) * taps + t];
  return p;
}

// Conv3Fast over the rows 0..rows-1 of x into rows y0.. of out, weights packed. Each
// task takes a few neighbouring rows; per chunk it copies their input rows and the two
// around them together first: read in place, the channels' rows lie far apart and
// every tile would touch hundreds of pages.
void Conv3FastRows(const TRun& run, const TTensor& x, TTensor& out, const float* packed,
                   const float* bias, int rows, int y0) {
  // A chunk row holds 96 columns and one neighbour on each side; the rest is padding.
  constexpr int ps = kChunk + 8;
  const int ci = x.C, groups = out.C / 4, w = x.W;
  const std::size_t gs = std::size_t(ci) * 36;
  const TTiles tiles = TilesOf(run);
  // 32 rows give tasks of 2 rows, 256 rows tasks of 4. Longer tasks share more copied rows,
  // shorter ones spread better over the threads.
  const int per = std::clamp(rows / 16, 1, 4);
  run.For((rows + per - 1) / per, [&](int task) {
    const int r0 = task * per, r1 = std::min(rows, r0 + per), n = r1 - r0 + 2;
    const std::size_t cs = std::size_t(n) * ps;
    std::vector<float> in(std::size_t(ci) * cs + 16, 0.0f);
    float acc[4][48];
    for (int x0 = 0; x0 < w; x0 += kChunk) {
      const int xe = std::min(w, x0 + kChunk);
      // The copy starts one row and one column early, so x needs a filled margin of at least 1. In
      // a narrower last chunk old columns remain behind the copied ones; they can enter a tile's
      // surplus lanes, which StoreTile drops.
      for (int c = 0; c < ci; ++c)
        for (int r = 0; r < n; ++r)
          std::memcpy(in.data() + c * cs + r * ps, x.Row(c, r0 + r - 1) + x0 - 1,
                      (xe - x0 + 2) * sizeof(float));
      for (int y = r0; y < r1; ++y)
        for (int g = 0; g < groups; ++g)
          for (int b = x0; b < xe; b += tiles.Cols) {
            // With w = 100 the second chunk starts at column 96 and has m = 4: one vector of 8
            // lanes is computed and four columns are kept.
            const int m = std::min(tiles.Cols, xe - b);
            tiles.Tile3(in.data() + (y - r0) * ps + (b - x0), cs, ps, ci, packed + g * gs,
                        bias + 4 * g, (m + tiles.Lanes - 1) / tiles.Lanes, acc);
            StoreTile(out, 4 * g, y0 + y, b, m, acc);
          }
    }
  });
}

// The general row path over the rows 0..rows-1 of x into rows y0.. of out.
void ConvRowsAt(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
                int k, int rows, int y0) {
  // Each output row starts at the bias and gains one weighted input row per tap. This works for
  // any number of output channels, but x must carry k / 2 filled margin values on every side.
  const int ci = x.C, co = out.C, w = x.W, nr = Round8(w), o = k / 2;
  const auto axpy3 = run.Avx2Fma ? Axpy3Avx2 : Axpy3Plain;
  const auto axpy = run.Avx2Fma ? AxpyAvx2 : AxpyPlain;
  run.For(rows, [&](int y) {
    std::vector<float> acc(nr + 16);
    for (int c = 0; c < co; ++c) {
      std::fill(acc.begin(), acc.begin() + nr, bias[c]);
      const float* wc = wt + std::size_t(c) * ci * k * k;
      for (int i = 0; i < ci; ++i)
        for (int ky = 0; ky < k; ++ky) {
          const float* src = x.Row(i, y + ky - o) - o;
          const float* wr = wc + (i * k + ky) * k;
          if (k == 3) {
            axpy3(acc.data(), src, wr[0], wr[1], wr[2], nr);
          } else {
            for (int kx = 0; kx < k; ++kx) axpy(acc.data(), src + kx, wr[kx], nr);
          }
        }
      // acc holds the width rounded up to 8; copying w values keeps the surplus out of the output.
      std::memcpy(out.Row(c, y0 + y), acc.data(), w * sizeof(float));
    }
  });
}

// Row oy of channel c of the enlargement of x, into dst (2 x.W values and slack).
void EnlargeRow(const TRun& run, const TTensor& x, int c, int oy, float* t, float* dst) {
  // Output row oy lies nearer to input row oy / 2 and takes its quarter share from the row above
  // if even, below if odd. Row 5 mixes rows 2 and 3; row 0 has nothing above and uses row 0 twice.
  const int k = oy / 2;
  const int far = oy % 2 == 0 ? std::max(k - 1, 0) : std::min(k + 1, x.H - 1);
  (run.Avx2Fma ? EnlargeRowAvx2 : EnlargeRowPlain)(x.Row(c, k), x.Row(c, far), t, dst, x.W);
}

}  // namespace

namespace {

// Shapes t and sizes its array, reusing the old one when it is at most an eighth larger.
void Shape(TTensor& t, int aC, int aW, int aH, int aP) {
  t.C = aC;
  t.W = aW;
  t.H = aH;
  t.P = aP;
  // The row step leaves at least 16 values behind the right margin for vector overrun: W = 100
  // with P = 1 gives 104 + 16 = 120.
  t.S = (aW + 2 * aP + 7) / 8 * 8 + 16;
  t.R = aH + 2 * aP;
  const std::size_t n = std::size_t(t.C) * t.R * t.S + 32;
  // Releasing before the resize keeps the old and the new array from existing together and avoids
  // copying values that are about to be cleared. An array of 1000 values is kept for needs from
  // 889 to 1000.
  if (n > t.D.capacity() || n + n / 8 < t.D.capacity()) t.Release();
  t.D.resize(n);
}

}  // namespace

// Margins and slack are cleared as well, also when the array is reused; ConvDownSplit takes its
// zero padding from this.
void TTensor::Init(int aC, int aW, int aH, int aP) {
  Shape(*this, aC, aW, aH, aP);
  std::fill(D.begin(), D.end(), 0.0f);
}

void TTensor::Init(const TRun& run, int aC, int aW, int aH, int aP) {
  Shape(*this, aC, aW, aH, aP);
  // Channel planes, the last one with the array's slack.
  const std::size_t plane = std::size_t(R) * S;
  run.For(C, [&](int c) {
    // The last channel also clears the 32 values behind the final plane.
    const std::size_t b = std::size_t(c) * plane, e = c + 1 == C ? D.size() : b + plane;
    std::memset(D.data() + b, 0, (e - b) * sizeof(float));
  });
}

// Swapping with an empty array gives the memory back, whereas clearing would keep the capacity.
void TTensor::Release() { decltype(D)().swap(D); }

// Bodies may run at the same time and in any order, so each must write its own rows or channels. A
// missing or empty ParFor selects the platform's pool.
void TRun::For(int count, const std::function<void(int)>& body) const {
  if (count <= 0) return;
  if (ParFor && *ParFor)
    (*ParFor)(count, body);
  else
    plat::ParallelFor(0, count, body);
}

bool HasAvx2Fma() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // OSXSAVE has to be confirmed before xgetbv, which is an illegal instruction without it.
  const unsigned need = (1u << 12) | (1u << 27) | (1u << 28);  // FMA, OSXSAVE, AVX
  if ((c & need) != need) return false;
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6u) != 6u) return false;  // XMM and YMM state saved
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;  // AVX2
}

bool HasAvx512() {
  // This also establishes OSXSAVE, so the xgetbv below may run.
  if (!HasAvx2Fma()) return false;
  unsigned a, b, c, d;
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0xE6u) != 0xE6u) return false;  // and the mask and ZMM states
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 16)) != 0;  // AVX-512 F
}

// The edge value itself is not repeated: with w = 5 and p = 2, columns 5 and 6 take columns 3 and
// 2. Both w and h must be greater than p.
void MirrorMargin(const TRun& run, TTensor& x) {
  const int p = x.P, w = x.W, h = x.H;
  if (p == 0) return;
  run.For(x.C, [&](int c) {
    for (int y = 0; y < h; ++y) {
      float* r = x.Row(c, y);
      for (int j = 1; j <= p; ++j) {
        r[-j] = r[j];
        r[w - 1 + j] = r[w - 1 - j];
      }
    }
    // Rows are copied with their side margins, so the columns must be mirrored first; this fills
    // the corners too.
    for (int j = 1; j <= p; ++j) {
      std::memcpy(x.Row(c, -j) - p, x.Row(c, j) - p, (w + 2 * p) * sizeof(float));
      std::memcpy(x.Row(c, h - 1 + j) - p, x.Row(c, h - 1 - j) - p, (w + 2 * p) * sizeof(float));
    }
  });
}

void Conv(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
          int k) {
  // The tiles handle channels in fours, so any other count takes the row path. In each case the
  // caller fills x's margin of k / 2 beforehand.
  if (out.C % 4 != 0)
    ConvRows(run, x, out, wt, bias, k);
  else if (k == 3)
    Conv3Fast(run, x, out, wt, bias);
  else
    ConvPacked(run, x, out, wt, bias, k, 1);
}

void ConvRows(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
              int k) {
  ConvRowsAt(run, x, out, wt, bias, k, x.H, 0);
}

void ConvRowsInto(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                  const float* bias, int k, int rows, int y0) {
  ConvRowsAt(run, x, out, wt, bias, k, rows, y0);
}

void Conv3Fast(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
               const float* bias) {
  const std::vector<float> packed = PackWeights(wt, out.C, x.C * 9);
  Conv3FastRows(run, x, out, packed.data(), bias, x.H, 0);
}

void ConvPacked(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
                int k, int stride) {
  ConvPackedRows(run, x, out, wt, bias, k, stride, TRowWindow{out.H, 0, 0, x.H});
}

void ConvPackedRows(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                    const float* bias, int k, int stride, const TRowWindow& win) {
  // Each task gathers, for 48 output columns, one line of input values per tap. The tile is then a
  // plain weighted sum of taps lines, whatever the kernel size or stride.
  const int ci = x.C, groups = out.C / 4, taps = k * k * ci, o = stride == 1 ? k / 2 : 1;
  constexpr int cols = 48;
  const std::vector<float> pw = PackWeights(wt, out.C, taps);
  const TTiles tiles = TilesOf(run);
  run.For(win.Rows, [&](int y) {
    std::vector<float> packed(std::size_t(taps) * cols + 16, 0.0f);
    float acc[4][48];
    for (int x0 = 0; x0 < out.W; x0 += cols) {
      const int n = std::min(cols, out.W - x0);
      float* dst = packed.data();
      for (int c = 0; c < ci; ++c)
        for (int ky = 0; ky < k; ++ky)
          for (int kx = 0; kx < k; ++kx, dst += cols) {
            // With stride 1 the window's input fields are not used: output row OutY0 + y reads x
            // around its row y.
            if (stride == 1) {
              std::memcpy(dst, x.Row(c, y + ky - o) + x0 + kx - o, n * sizeof(float));
              continue;
            }
            // Output row 32 needs input rows 63, 64 and 65; in a band with InY0 = 63 these are
            // rows 0, 1 and 2. InH is the height of the whole input, so zeros stand in at the
            // picture's border and not at a band's edge.
            const int yy = 2 * (win.OutY0 + y) + ky - 1;
            if (yy < 0 || yy >= win.InH) {
              std::fill(dst, dst + n, 0.0f);
              continue;
            }
            const float* src = x.Row(c, yy - win.InY0);
            for (int j = 0; j < n; ++j) {
              // Only the left side needs a test: when out.W is half of x.W, the last tap of the
              // last column reads column x.W - 1.
              const int col = 2 * (x0 + j) + kx - 1;
              dst[j] = col < 0 ? 0.0f : src[col];
            }
          }
      for (int g = 0; g < groups; ++g)
        for (int b = 0; b < n; b += tiles.Cols) {
          const int m = std::min(tiles.Cols, n - b);
          tiles.Tile1(packed.data() + b, cols, taps, pw.data() + std::size_t(g) * taps * 4,
                      bias + 4 * g, (m + tiles.Lanes - 1) / tiles.Lanes, acc);
          StoreTile(out, 4 * g, win.OutY0 + y, x0 + b, m, acc);
        }
    }
  });
}

void ConvDown(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias) {
  if (out.C % 4 == 0)
    ConvPacked(run, x, out, wt, bias, 3, 2);
  else
    ConvDownSplit(run, x, out, wt, bias);
}

void ConvDownSplit(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                   const float* bias) {
  // Splitting the columns by parity turns the stride of 2 into contiguous rows that axpy can take.
  // ev receives the odd input columns moved one place right, od the even ones. Output column 3
  // needs inputs 5, 6 and 7, found at ev[3], od[3] and ev[4].
  const int ci = x.C, w2 = x.W / 2, nr = Round8(w2);
  TTensor ev, od;
  // The extra first column of ev and the extra first and last rows of both stay zero from Init and
  // serve as the padding around the input.
  ev.Init(run, ci, w2 + 1, x.H + 2, 0);
  od.Init(run, ci, w2, x.H + 2, 0);
  run.For(ci, [&](int c) {
    for (int y = 0; y < x.H; ++y) {
      const float* src = x.Row(c, y);
      float* e = ev.Row(c, y + 1);
      float* d = od.Row(c, y + 1);
      for (int i = 0; i < w2; ++i) {
        d[i] = src[2 * i];
        e[i + 1] = src[2 * i + 1];
      }
    }
  });
  const auto axpy = run.Avx2Fma ? AxpyAvx2 : AxpyPlain;
  run.For(out.H, [&](int y) {
    std::vector<float> acc(nr + 16);
    for (int co = 0; co < out.C; ++co) {
      std::fill(acc.begin(), acc.begin() + nr, bias[co]);
      for (int c = 0; c < ci; ++c)
        for (int ky = 0; ky < 3; ++ky) {
          const float* wr = wt + ((std::size_t(co) * ci + c) * 3 + ky) * 3;
          const float* e = ev.Row(c, 2 * y + ky);
          axpy(acc.data(), e, wr[0], nr);
          axpy(acc.data(), od.Row(c, 2 * y + ky), wr[1], nr);
          axpy(acc.data(), e + 1, wr[2], nr);
        }
      std::memcpy(out.Row(co, y), acc.data(), w2 * sizeof(float));
    }
  });
}

// Norm and the banded sweeps both sum through this function, row after row from the top, so they
// reach identical statistics. Changing the grouping or the order of additions would change the
// last bits.
void AddRowSums(const float* r, int w, double& total, double& squares) {
  double s[4] = {}, q[4] = {};
  int i = 0;
  for (; i + 4 <= w; i += 4)
    for (int l = 0; l < 4; ++l) {
      const double v = r[i + l];
      s[l] += v;
      q[l] += v * v;
    }
  // Leftover values go to the first lane: with w = 10 the last two join s[0].
  for (; i < w; ++i) {
    s[0] += r[i];
    q[0] += double(r[i]) * r[i];
  }
  total += (s[0] + s[1]) + (s[2] + s[3]);
  squares += (q[0] + q[1]) + (q[2] + q[3]);
}

void Norm(const TRun& run, TTensor& x, bool relu, const TTensor* add) {
  const int w = x.W, h = x.H;
  run.For(x.C, [&](int c) {
    // Double sums: a constant channel then has its exact mean and becomes exactly zero;
    // a residue would grow where the reductions pad with zeros.
    double total = 0, squares = 0;
    for (int y = 0; y < h; ++y) AddRowSums(x.Row(c, y), w, total, squares);
    const double n = double(w) * h;
    const double mean = total / n;
    // Rounding can push the difference slightly below zero, which would make the root NaN. The
    // small constant bounds the scale at about 316 for a constant channel.
    const double var = std::max(0.0, squares / n - mean * mean);
    const float f = float(1.0 / std::sqrt(var + 0.00001));
    const float m = float(mean);
    for (int y = 0; y < h; ++y) {
      float* r = x.Row(c, y);
      // add takes precedence: when it is given, relu has no effect. Values 1 and 3 have mean 2 and
      // variance 1 and become about -1 and 1; relu turns the first into 0.
      if (add) {
        const float* a = add->Row(c, y);
        for (int i = 0; i < w; ++i) r[i] = (r[i] - m) * f + a[i];
      } else if (relu) {
        for (int i = 0; i < w; ++i) r[i] = std::max(0.0f, (r[i] - m) * f);
      } else {
        for (int i = 0; i < w; ++i) r[i] = (r[i] - m) * f;
      }
    }
  });
}

void Enlarge(const TRun& run, const TTensor& x, TTensor& out) {
  run.For(x.C, [&](int c) {
    // Two edge values and up to 16 of vector overrun.
    std::vector<float> t(x.W + 18);
    for (int oy = 0; oy < out.H; ++oy) EnlargeRow(run, x, c, oy, t.data(), out.Row(c, oy));
  });
}

void EnlargeConv3(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                  const float* bias, int bandRows) {
  EnlargeConv3Rows(run, x, out, wt, bias, bandRows, 0, out.H);
}

void EnlargeConv3Rows(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                      const float* bias, int bandRows, int rowBegin, int rowEnd, int outY0,
                      TTensor* scratch) {
  if (rowEnd <= rowBegin) return;
  // The enlarged picture is made a band at a time with one extra row above and below. out may hold
  // just the requested rows, so its own height is not used and oh comes from x.
  const int ow = out.W, oh = 2 * x.H;
  TTensor own;
  TTensor& band = scratch ? *scratch : own;
  // A caller's scratch keeps its array between calls, which saves allocating a band each time.
  band.Init(run, x.C, ow, std::min(bandRows, rowEnd - rowBegin), 1);
  const std::vector<float> packed =
      out.C % 4 == 0 ? PackWeights(wt, out.C, x.C * 9) : std::vector<float>();
  for (int y0 = rowBegin; y0 < rowEnd; y0 += band.H) {
    const int rows = std::min(band.H, rowEnd - y0);
    run.For(x.C, [&](int c) {
      std::vector<float> t(x.W + 18);
      for (int r = -1; r <= rows; ++r) {
        int e = y0 + r;
        // Rows beyond the picture are mirrored as MirrorMargin does it: -1 becomes 1, and with oh
        // = 64 row 64 becomes 62. At inner band edges the true neighbouring rows are computed, so
        // the band height does not alter the result.
        if (e < 0) e = -e;
        if (e >= oh) e = 2 * (oh - 1) - e;
        float* dst = band.Row(c, r);
        EnlargeRow(run, x, c, e, t.data(), dst);
        // The margins are set after EnlargeRow, whose vector version may write past ow and would
        // overwrite the right one.
        dst[-1] = dst[1];
        dst[ow] = dst[ow - 2];
      }
    });
    // Output rows count from outY0: with rowBegin = 40 and outY0 = 0, the band at y0 = 72 goes to
    // row 32.
    if (out.C % 4 == 0)
      Conv3FastRows(run, band, out, packed.data(), bias, rows, outY0 + y0 - rowBegin);
    else
      ConvRowsAt(run, band, out, wt, bias, 3, rows, outY0 + y0 - rowBegin);
  }
}

// The plain inner loops.

void Tile3Plain(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                const float* bias, int vecs, float out[4][48]) {
  // Always counts in vectors of 8, the Lanes value TilesOf gives for the plain loops.
  const int n = 8 * vecs;
  for (int c = 0; c < 4; ++c) std::fill(out[c], out[c] + n, bias[c]);
  // The weights are read straight through, so this loop order of channel, row, column must match
  // the order in PackWeights.
  for (int i = 0; i < ci; ++i, in += cs)
    for (int ky = 0; ky < 3; ++ky)
      for (int kx = 0; kx < 3; ++kx, w += 4) {
        const float* p = in + ky * rs + kx;
        for (int c = 0; c < 4; ++c)
          for (int j = 0; j < n; ++j) out[c][j] += w[c] * p[j];
      }
}

void Tile1Plain(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
                int vecs, float out[4][48]) {
  const int n = 8 * vecs;
  for (int c = 0; c < 4; ++c) std::fill(out[c], out[c] + n, bias[c]);
  for (int t = 0; t < taps; ++t, p += ps, w += 4)
    for (int c = 0; c < 4; ++c)
      for (int j = 0; j < n; ++j) out[c][j] += w[c] * p[j];
}

// Reads n + 2 values of src. The three products are summed before they are added, unlike the fused
// steps of the AVX2 version, so last bits can differ.
void Axpy3Plain(float* acc, const float* src, float w0, float w1, float w2, int n) {
  for (int j = 0; j < n; ++j) acc[j] += w0 * src[j] + w1 * src[j + 1] + w2 * src[j + 2];
}

void AxpyPlain(float* acc, const float* src, float w, int n) {
  for (int j = 0; j < n; ++j) acc[j] += w * src[j];
}

// Blends the two rows into t, shifted by one so that both ends can repeat their edge value, then
// blends neighbouring columns. With near and far both 0, 4, t is 0, 0, 4, 4 and dst becomes 0, 1,
// 3, 4.
void EnlargeRowPlain(const float* near, const float* far, float* t, float* dst, int n) {
  for (int i = 0; i < n; ++i) t[i + 1] = float(0.75 * near[i] + 0.25 * far[i]);
  t[0] = t[1];
  t[n + 1] = t[n];
  for (int i = 0; i < n; ++i) {
    dst[2 * i] = float(0.75 * t[i + 1] + 0.25 * t[i]);
    dst[2 * i + 1] = float(0.75 * t[i + 1] + 0.25 * t[i + 2]);
  }
}

}  // namespace comicnet
