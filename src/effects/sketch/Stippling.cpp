#include "effects/sketch/Stippling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/sketch/SketchDraw.h"
#include "effects/sketch/SketchParallel.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Resample.h"

namespace sketch {
namespace {

constexpr int kRows = 16;  // rows per task

inline float ClampSingle(float v, float low, float high) {
  return v < low ? low : (v > high ? high : v);
}

inline uint32_t RoundByte(float v) { return static_cast<uint32_t>(RoundEven(v)); }

// ch / 255 in single precision, for every byte.
struct TUnitTable {
  float V[256];
  TUnitTable() {
    for (int i = 0; i < 256; ++i) V[i] = static_cast<float>(i) / 255.f;
  }
};
const TUnitTable kUnit;

// Adds the error to the cell at (x, y) when it lies inside the grid: each colour
// channel becomes Round(ClampSingle(ch / 255 + error, 0, 1) x 255).
#if defined(__SSE2__)
inline void DiffuseError(const TPixels& a, int x, int y, __m128 err /* b, g, r, 0 */) {
  if (x < 0 || y < 0 || x >= a.Width || y >= a.Height) return;
  uint32_t& c = a.Row(y)[x];
  const __m128i zero = _mm_setzero_si128();
  const __m128i px =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), zero), zero);
  __m128 f = _mm_div_ps(_mm_cvtepi32_ps(px), _mm_set1_ps(255.f));
  f = _mm_min_ps(_mm_max_ps(_mm_add_ps(f, err), _mm_setzero_ps()), _mm_set1_ps(1.f));
  __m128i r = _mm_cvtps_epi32(_mm_mul_ps(f, _mm_set1_ps(255.f)));  // halves to even
  r = _mm_packus_epi16(_mm_packs_epi32(r, r), zero);
  c = (static_cast<uint32_t>(_mm_cvtsi128_si32(r)) & 0x00FFFFFFu) | (c & 0xFF000000u);
}
#else
inline void DiffuseError(const TPixels& a, int x, int y, const float err[3] /* b, g, r */) {
  if (x < 0 || y < 0 || x >= a.Width || y >= a.Height) return;
  uint32_t& c = a.Row(y)[x];
  auto add = [](uint32_t ch, float e) {
    return RoundByte(ClampSingle(kUnit.V[ch] + e, 0.f, 1.f) * 255.f);
  };
  c = PackBGRA(add(ChB(c), err[0]), add(ChG(c), err[1]), add(ChR(c), err[2]), ChA(c));
}
#endif

// Quantises the cell (x, y) to paper or full ink and spreads its error.
inline void DiffuseCell(const TPixels& A, uint32_t* row, int x, int y, float t) {
  const uint32_t v = row[x];
  const float r = kUnit.V[ChR(v)], g = kUnit.V[ChG(v)], b = kUnit.V[ChB(v)];
  const float m = std::min({r, g, b});
  float nr = 1.f, ng = 1.f, nb = 1.f;
  if (m < t) {
    const float Y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float q = std::max(std::min(1.f - m, std::max(0.6f, 1.f - Y)), 0.01f);
    nr = 1.f - (1.f - r) / q;
    ng = 1.f - (1.f - g) / q;
    nb = 1.f - (1.f - b) / q;
  }
  row[x] = PackBGRA(RoundByte(std::max(nb, 0.f) * 255.f), RoundByte(std::max(ng, 0.f) * 255.f),
                    RoundByte(std::max(nr, 0.f) * 255.f), ChA(v));
#if defined(__SSE2__)
  const __m128 e = _mm_set_ps(0.f, (r - nr) / 8.f, (g - ng) / 8.f, (b - nb) / 8.f);
#else
  const float e[3] = {(b - nb) / 8.f, (g - ng) / 8.f, (r - nr) / 8.f};
#endif
  DiffuseError(A, x + 1, y, e);
  DiffuseError(A, x + 2, y, e);
  DiffuseError(A, x - 1, y + 1, e);
  DiffuseError(A, x, y + 1, e);
  DiffuseError(A, x + 1, y + 1, e);
  DiffuseError(A, x, y + 2, e);
}

// Spins, then sleeps, until the row above has finished n cells.
inline void WaitFor(const std::atomic<int>& progress, int n) {
  int seen;
  for (int spins = 0; (seen = progress.load(std::memory_order_acquire)) < n; ++spins) {
    if (spins < 256) {
#if defined(__SSE2__)
      _mm_pause();
#endif
    } else {
      progress.wait(seen, std::memory_order_acquire);
    }
  }
}

}  // namespace

void RenderStippling(const TPixels& src, int p1, int p2, int p3, TSketchRun& run) {
  const int c = plat::RoundI(p2 / 100.0 * 7) + 1;
  const int W = src.Width, H = src.Height;
  if (c <= 0 || src.Data == nullptr) return;
  const int sw = W / c, sh = H / c;
  if (sw <= 0 || sh <= 0) return;
  const float t = static_cast<float>(p1 / 255.0);
  const double k = p3 / 50.0;

  // The grid, as premultiplied bytes.
  TPixelBuffer grid;
  try {
    grid.Resize(sw, sh);
  } catch (const std::bad_alloc&) {
    return;  // no grid picture: nothing drawn
  }
  if (c == 1) {
    for (int y = 0; y < sh; ++y) std::copy_n(src.Row(y), sw, grid.View.Row(y));
  } else {
    const gfx::px::ConstView in(reinterpret_cast<const uint8_t*>(src.Data), W, H, src.Stride * 4);
    const gfx::px::View out{reinterpret_cast<uint8_t*>(grid.View.Data), sw, sh, sw * 4, 4};
    gfx::px::Resample(in, out, gfx::px::ResampleFilter::Mitchell);
  }
  const TPixels& A = grid.View;

  // Saturation around the luminance.
  ForEachRow(0, sh, kRows, [&](int y) {
    uint32_t* row = A.Row(y);
    for (int x = 0; x < sw; ++x) {
      const uint32_t v = row[x];
      const double R = ChR(v), G = ChG(v), B = ChB(v);
      const double Y = 0.299 * R + 0.587 * G + 0.114 * B;
      auto sat = [&](double ch) {
        return RoundByte(ClampSingle(static_cast<float>(Y + (ch - Y) * k), 0.f, 255.f));
      };
      row[x] = PackBGRA(sat(B), sat(G), sat(R), ChA(v));
    }
  });

  // Atkinson diffusion, in place, as in scan order. Bands of 50 rows; inside a
  // band the rows run as a wavefront: a row takes its cell x once the row above
  // has finished cell x + 3, so every cell is read after, and receives its errors
  // in the same order as, a plain row-by-row pass.
  // Progress is published every kChunk cells, each counter on its own cache line,
  // so that neighbouring rows stay a chunk apart.
  constexpr int kBand = 50, kLag = 4, kChunk = 128;
  struct alignas(64) TProgress {
    std::atomic<int> Cells{0};
  };
  std::vector<TProgress> done(kBand);
  for (int y0 = 0; y0 < sh; y0 += kBand) {
    run.Report(plat::RoundI(static_cast<double>(y0) / std::max(sh - 1, 1) * 100));
    const int y1 = std::min(sh, y0 + kBand);
    for (auto& d : done) d.Cells.store(0, std::memory_order_relaxed);
    plat::ParallelFor(y0, y1, [&](int y) {
      std::atomic<int>* above = y > y0 ? &done[y - y0 - 1].Cells : nullptr;
      std::atomic<int>& mine = done[y - y0].Cells;
      uint32_t* row = A.Row(y);
      for (int x0 = 0; x0 < sw; x0 += kChunk) {
        const int x1 = std::min(sw, x0 + kChunk);
        if (above != nullptr) WaitFor(*above, std::min(x1 - 1 + kLag, sw));
        for (int x = x0; x < x1; ++x) DiffuseCell(A, row, x, y, t);
        mine.store(x1, std::memory_order_release);
        mine.notify_one();
      }
    });
  }

  const TPixels dst = run.Destination();
  if (c == 1) {
    KeepColourUnderAlpha(A);
    DrawImageAt00(A, dst);
  } else {
    // The dots as the layer fills them, one coverage mask for all (every dot sits
    // at the same place in its cell), composited row by row of the destination:
    // on each pixel the dots that reach it land in scan order, as drawn one by one.
    const std::vector<uint8_t> cov = DiscCoverage(c);
    const int n = c + 2;
    for (int y = 0; y < dst.Height; ++y) std::fill_n(dst.Row(y), dst.Width, kOpaqueWhite);
    ForEachRow(0, dst.Height, kRows, [&](int py) {
      uint32_t* out = dst.Row(py);
      const int gyLast = std::min(sh - 1, (py + 1) / c);
      for (int gy = std::max(0, (py - c) / c); gy <= gyLast; ++gy) {
        const int j = py - (gy * c - 1);
        if (j < 0 || j >= n) continue;
        const uint8_t* m = cov.data() + static_cast<size_t>(j) * n;
        const uint32_t* cells = A.Row(gy);
        for (int gx = 0; gx < sw; ++gx) {
          const uint32_t v = cells[gx];
          if ((v & 0x00FFFFFFu) == 0x00FFFFFFu) continue;
          const int x0 = gx * c - 1;
          const int lo = std::max(0, -x0), hi = std::min(n, dst.Width - x0);
          if (hi > lo)
            gfx::BlendSpanColor(gfx::BlendMode::SrcOver, v | 0xFF000000u, out + x0 + lo, m + lo,
                                hi - lo);
        }
      }
    });
  }

  run.CloseReport();
}

}  // namespace sketch
