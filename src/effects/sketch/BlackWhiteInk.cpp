#include "effects/sketch/BlackWhiteInk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "effects/sketch/SketchParallel.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/Color.h"

namespace sketch {
namespace {

// Planes of one value a pixel, w x h, row-major.
template <typename T>
struct TPlane {
  int W = 0, H = 0;
  std::vector<T> V;
  TPlane(int w, int h) : W(w), H(h), V(static_cast<size_t>(w) * h) {}
  T* Row(int y) { return V.data() + static_cast<size_t>(y) * W; }
  const T* Row(int y) const { return V.data() + static_cast<size_t>(y) * W; }
};

constexpr int kRowsPerTask = 8;

// body(y) for the rows [0, h) in runs of cadence rows, each run after the run's
// cancellation check and a report of reportBase + 30 y0 / h.
template <typename Body>
void InCadence(int h, int cadence, int reportBase, TSketchRun& run, const Body& body) {
  for (int y0 = 0; y0 < h; y0 += cadence) {
    run.CheckCancellation();
    run.Report(plat::RoundI(static_cast<double>(y0) / h * 30) + reportBase);
    ForEachRow(y0, std::min(h, y0 + cadence), kRowsPerTask, body);
  }
}

inline int ClampI(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// out(x) = sum of in over the clamped window [x - r, x + r] of one row.
template <typename In, typename Out>
void BoxRow(const In* in, Out* out, int w, int r) {
  int64_t s = 0;
  for (int d = -r; d <= r; ++d) s += in[ClampI(d, 0, w - 1)];
  for (int x = 0; x < w; ++x) {
    out[x] = static_cast<Out>(s);
    s += in[ClampI(x + r + 1, 0, w - 1)] - in[ClampI(x - r, 0, w - 1)];
  }
}

// Vertical clamped window sums of radius r for one row y.
template <typename In, typename Out>
void BoxColumnRow(const TPlane<In>& in, Out* out, int y, int r) {
  const int w = in.W;
  std::fill_n(out, w, Out(0));
  for (int d = -r; d <= r; ++d) {
    const In* row = in.Row(ClampI(y + d, 0, in.H - 1));
    for (int x = 0; x < w; ++x) out[x] += row[x];
  }
}

}  // namespace

void RenderBlackWhiteInk(const TPixels& src, int p1, int p2, int p3, int p4, TSketchRun& run) {
  if (src.Data == nullptr) return;
  run.CheckCancellation();
  const int ld = plat::RoundI(p1 * 2.55), dk = plat::RoundI(p2 * 2.55),
            sm = plat::RoundI(p3 * 2.55);
  const int bias = 192 - ld;
  const int edgeLimit = 5 * (dk - 15);
  const int low = 160 * sm, high = 160 * (255 - sm);
  const int w = src.Width, h = src.Height;
  if (w <= 0 || h <= 0) return;

  // Grey mean of the clamped 3 x 3 neighbourhood.
  TPlane<uint8_t> lum(w, h);
  ForEachRow(0, h, kRowsPerTask, [&](int y) {
    const uint32_t* in = src.Row(y);
    uint8_t* out = lum.Row(y);
    for (int x = 0; x < w; ++x) {
      // The colour's luminance, not its premultiplied bytes'.
      const uint32_t c = gfx::UnpremultiplyPM(in[x]);
      out[x] = ChA(c) >= 10
                   ? static_cast<uint8_t>((299 * ChR(c) + 587 * ChG(c) + 114 * ChB(c)) / 1000)
                   : 255;
    }
  });
  TPlane<uint8_t> mean(w, h);
  ForEachRow(0, h, kRowsPerTask, [&](int y) {
    std::vector<uint16_t> col(w);
    BoxColumnRow(lum, col.data(), y, 1);
    std::vector<uint16_t> sum(w);
    BoxRow(col.data(), sum.data(), w, 1);
    uint8_t* out = mean.Row(y);
    for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(sum[x] / 9);
  });
  lum = TPlane<uint8_t>(0, 0);

  // Global level from up to 50 sampled rows.
  int64_t gm = 0;
  {
    const int step = std::max(1, h / 50);
    int64_t sum = 0, count = 0;
    for (int k = 0; k <= std::min(h - 1, 49); ++k) {
      const uint8_t* row = mean.Row(std::min(h - 1, k * step));
      for (int x = 0; x < w; ++x) sum += row[x];
      count += w;
    }
    gm = sum / count + 2 * (p4 - 50);
  }

  // Ink plane: 1 white, 0 black.
  TPlane<uint8_t> ink(w, h);
  const int cadence = std::max(1, h / 20);

  // Threshold against the 9 x 9 sum.
  InCadence(h, cadence, 0, run, [&](int y) {
    std::vector<uint16_t> col(w);
    BoxColumnRow(mean, col.data(), y, 4);
    std::vector<int32_t> sum(w);
    BoxRow(col.data(), sum.data(), w, 4);
    const uint8_t* m = mean.Row(y);
    uint8_t* out = ink.Row(y);
    for (int x = 0; x < w; ++x) {
      int64_t t = (sum[x] - m[x]) / 20;
      t = (t + gm + bias) / 6;
      out[x] = m[x] > t ? 1 : 0;
    }
  });

  // Edges: dark next to bright, more below.
  InCadence(h, cadence, 30, run, [&](int y) {
    std::vector<uint16_t> col(w);
    BoxColumnRow(mean, col.data(), y, 2);
    std::vector<int32_t> sum(w);
    BoxRow(col.data(), sum.data(), w, 2);
    const uint8_t* m = mean.Row(y);
    const uint8_t* below = mean.Row(std::min(y + 2, h - 1));
    uint8_t* out = ink.Row(y);
    for (int x = 0; x < w; ++x) {
      const int e = 31 * m[x] - sum[x] - 4 * below[x];
      if (3 * e < edgeLimit) out[x] = 0;
    }
  });
  mean = TPlane<uint8_t>(0, 0);

  if (p3 > 0 && !run.IsEffectCancelled()) {
    const int iterations = run.Preview ? 3 : 15;
    TPlane<uint8_t> prev = ink;
    // Weighted 7 x 7 sums, weights 7 - |dx| - |dy|: per row a vertical box sum and a
    // vertical |dy|-weighted sum (borders replicated 3 wide), then across the row.
    // ws = 255 s against low and high becomes s against these bounds.
    const int sLow = low / 255;            // 255 s <= low
    const int sHigh = (high + 254) / 255;  // 255 s >= high
    for (int k = 1;; ++k) {
      run.CheckCancellation();
      std::atomic<int64_t> changes{0};
      ForEachRow(0, h, kRowsPerTask, [&](int y) {
        std::vector<uint8_t> box(w + 6), tri(w + 6);
        uint8_t* b7 = box.data() + 3;
        uint8_t* d7 = tri.data() + 3;
        for (int dy = -3; dy <= 3; ++dy) {
          const uint8_t* row = prev.Row(ClampI(y + dy, 0, h - 1));
          const uint8_t wy = static_cast<uint8_t>(dy < 0 ? -dy : dy);
          for (int x = 0; x < w; ++x) {
            b7[x] += row[x];
            d7[x] += static_cast<uint8_t>(wy * row[x]);
          }
        }
        for (int d = 1; d <= 3; ++d) {
          b7[-d] = b7[0];
          d7[-d] = d7[0];
          b7[w - 1 + d] = b7[w - 1];
          d7[w - 1 + d] = d7[w - 1];
        }
        const uint8_t* t = prev.Row(y);
        uint8_t* out = ink.Row(y);
        int64_t changed = 0;
        for (int x = 0; x < w; ++x) {
          const int sum =
              7 * b7[x] + 6 * (b7[x - 1] + b7[x + 1]) + 5 * (b7[x - 2] + b7[x + 2]) +
              4 * (b7[x - 3] + b7[x + 3]) -
              (d7[x - 3] + d7[x - 2] + d7[x - 1] + d7[x] + d7[x + 1] + d7[x + 2] + d7[x + 3]);
          const uint8_t white = t[x];
          const uint8_t v = white ? (sum <= sLow ? 0 : 1) : (sum >= sHigh ? 1 : 0);
          out[x] = v;
          changed += v != white;
        }
        changes.fetch_add(changed, std::memory_order_relaxed);
      });
      if (changes.load() <= 10 || k >= iterations) {
        if (changes.load() > 10)
          run.Report(plat::RoundI(static_cast<double>(k) / iterations * 40) + 60);
        break;
      }
      prev.V = ink.V;
      run.Report(plat::RoundI(static_cast<double>(k) / iterations * 40) + 60);
    }

    if (!run.Preview) {
      // Majority of the clamped 3 x 3 neighbourhood, in place in scan order:
      // running black counts of the three columns under the window.
      for (int y = 0; y < h; ++y) {
        const int ya = std::max(y - 1, 0), yb = std::min(y + 1, h - 1);
        uint8_t* r0 = ink.Row(ya);
        uint8_t* r1 = ink.Row(y);
        uint8_t* r2 = ink.Row(yb);
        const int mult = 1 + (ya == y) + (yb == y);  // times row y enters a column count
        auto black = [&](int x) { return (r0[x] == 0) + (r1[x] == 0) + (r2[x] == 0); };
        int cPrev = black(0), cCur = cPrev, cNext = black(std::min(1, w - 1));
        for (int x = 0; x < w; ++x) {
          const int n = cPrev + cCur + cNext;
          const uint8_t v = n > 4 ? 0 : 1;
          if (v != r1[x]) {
            cCur += (v == 0 ? mult : -mult);
            r1[x] = v;
          }
          cPrev = cCur;
          cCur = cNext;
          cNext = black(std::min(x + 2, w - 1));
        }
      }
    }
  }

  // Paper and ink, transparent where the source is (colour bytes cleared).
  const TPixels dst = run.Destination();
  for (int y = 0; y < dst.Height; ++y) std::fill_n(dst.Row(y), dst.Width, 0u);
  ForEachRow(0, std::min(h, dst.Height), kRowsPerTask, [&](int y) {
    const uint32_t* in = src.Row(y);
    const uint8_t* b = ink.Row(y);
    uint32_t* out = dst.Row(y);
    for (int x = 0; x < std::min(w, dst.Width); ++x)
      out[x] = ChA(in[x]) < 10 ? 0u : (b[x] ? kOpaqueWhite : kOpaqueBlack);
  });

  if (run.Preview)
    run.CloseReport();
  else
    run.FinishFullRun();
}

}  // namespace sketch
