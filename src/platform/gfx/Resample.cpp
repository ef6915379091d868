/*
 * Resamples in two separable steps. The column indices and weights are worked out once for all
 * rows; each destination row then blends its source rows into a float row and takes its horizontal
 * taps from that. Rows go to ParallelFor in groups of eight: the tasks share the column tables,
 * which they only read, and each writes its own destination rows. Filtered values stay in float
 * until one final rounding, while Nearest copies bytes and skips the float row.
 */
#include "platform/gfx/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Parallel.h"

namespace gfx::px {
namespace {

// The count is also the stride of the column tables, and its maximum of 4 is what ri and rw in
// ResampleRect are sized for.
int Taps(ResampleFilter f) {
  switch (f) {
    case ResampleFilter::Nearest:
      return 1;
    case ResampleFilter::Linear:
      return 2;
    default:
      return 4;
  }
}

// Source indices (clamped to [0, n)) and weights of the taps for a sample at
// real coordinate u (pixel centres at +0.5).
void TapsAt(ResampleFilter f, double u, int n, int* idx, float* w) {
  if (f == ResampleFilter::Nearest) {
    idx[0] = std::clamp(int(std::floor(u)), 0, n - 1);
    w[0] = 1.0f;
    return;
  }
  // u = 3.2 gives t = 2.7, i0 = 2 and fr = 0.7: Linear takes 0.3 of pixel 2 and 0.7 of pixel 3.
  const double t = u - 0.5;
  const double fl = std::floor(t);
  const int i0 = int(fl);
  const float fr = float(t - fl);
  if (f == ResampleFilter::Linear) {
    idx[0] = std::clamp(i0, 0, n - 1);
    idx[1] = std::clamp(i0 + 1, 0, n - 1);
    w[0] = 1.0f - fr;
    w[1] = fr;
    return;
  }
  for (int k = 0; k < 4; ++k) {
    // Only the index is clamped, not the weight, so an edge pixel collects the weights of the taps
    // beyond it.
    idx[k] = std::clamp(i0 - 1 + k, 0, n - 1);
    w[k] = CubicWeight(f, float(k - 1) - fr);
  }
}

// Cubic sums can fall below 0 or pass 255, so the clamp must come before the conversion.
inline uint8_t ToByte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// A negative cubic weight on an opaque black pixel lowers alpha but not colour, so the sums alone
// can break colour <= alpha.
inline void KeepColourUnderAlpha(uint8_t* p) {
  p[0] = std::min(p[0], p[3]);
  p[1] = std::min(p[1], p[3]);
  p[2] = std::min(p[2], p[3]);
}

}  // namespace

float CubicWeight(ResampleFilter f, float t) {
  const float x = std::fabs(t);
  if (f == ResampleFilter::Keys) {
    constexpr float a = -0.75f;
    // This is 1 at x = 0 and 0 at x = 1, so a sample on a pixel centre returns that pixel.
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
  }
  // Mitchell is 8/9 at 0 and 1/18 at 1, so it blurs even on a pixel centre.
  constexpr float B = 1.0f / 3, C = 1.0f / 3;
  if (x < 1)
    return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
            (8 * B + 24 * C)) /
           6;
  return 0;
}

void ResampleRect(const ConstView& src, double sx, double sy, double sw, double sh, const View& dst,
                  ResampleFilter filter) {
  if (!dst.data || dst.width <= 0 || dst.height <= 0) return;
  // Written as !(sw > 0) so that a NaN size also clears the destination.
  if (src.empty() || !(sw > 0) || !(sh > 0)) {
    for (int y = 0; y < dst.height; ++y) std::memset(dst.row(y), 0, size_t(dst.width) * dst.bpp);
    return;
  }
  const int K = Taps(filter);
  const int bpp = src.bpp;
  const int dw = dst.width, dh = dst.height;
  std::vector<int> colIdx(size_t(dw) * K);
  std::vector<float> colW(size_t(dw) * K);
  const double scaleX = sw / dw, scaleY = sh / dh;
  int cMin = src.width, cMax = 0;
  for (int i = 0; i < dw; ++i) {
    TapsAt(filter, sx + (i + 0.5) * scaleX, src.width, &colIdx[size_t(i) * K],
           &colW[size_t(i) * K]);
    for (int k = 0; k < K; ++k) {
      cMin = std::min(cMin, colIdx[size_t(i) * K + k]);
      cMax = std::max(cMax, colIdx[size_t(i) * K + k]);
    }
  }
  const int span = cMax - cMin + 1;
  constexpr int kRowsPerTask = 8;
  const int tasks = (dh + kRowsPerTask - 1) / kRowsPerTask;
  plat::ParallelFor(0, tasks, [&](int t) {
    // Kept per thread to reuse its storage; resized each time because another call may have had a
    // different span.
    thread_local std::vector<float> tmp;
    tmp.resize(size_t(span) * bpp);
    const int j1 = std::min(dh, (t + 1) * kRowsPerTask);
    for (int j = t * kRowsPerTask; j < j1; ++j) {
      int ri[4];
      float rw[4];
      TapsAt(filter, sy + (j + 0.5) * scaleY, src.height, ri, rw);
      uint8_t* out = dst.row(j);
      if (filter == ResampleFilter::Nearest) {
        const uint8_t* in = src.row(ri[0]);
        if (bpp == 4) {
          for (int i = 0; i < dw; ++i) std::memcpy(out + i * 4, in + colIdx[i] * 4, 4);
        } else {
          for (int i = 0; i < dw; ++i) out[i] = in[colIdx[i]];
        }
        continue;
      }
      // vertical taps over the referenced columns, kept in float
      const int n = span * bpp;
      {
        const uint8_t* r0 = src.row(ri[0]) + cMin * bpp;
        const float w0 = rw[0];
        // The first tap assigns instead of adding, which overwrites what the previous row left in
        // tmp.
        for (int l = 0; l < n; ++l) tmp[l] = w0 * float(r0[l]);
        for (int k = 1; k < K; ++k) {
          const uint8_t* r = src.row(ri[k]) + cMin * bpp;
          const float wk = rw[k];
          for (int l = 0; l < n; ++l) tmp[l] += wk * float(r[l]);
        }
      }
      const float* tb = tmp.data() - ptrdiff_t(cMin) * bpp;
      if (bpp == 4) {
        for (int i = 0; i < dw; ++i) {
          const int* ix = &colIdx[size_t(i) * K];
          const float* wx = &colW[size_t(i) * K];
          float acc[4] = {0, 0, 0, 0};
          for (int k = 0; k < K; ++k) {
            const float* p = tb + ix[k] * 4;
            for (int c = 0; c < 4; ++c) acc[c] += wx[k] * p[c];
          }
          uint8_t* o = out + i * 4;
          for (int c = 0; c < 4; ++c) o[c] = ToByte(acc[c]);
          KeepColourUnderAlpha(o);
        }
      } else {
        for (int i = 0; i < dw; ++i) {
          const int* ix = &colIdx[size_t(i) * K];
          const float* wx = &colW[size_t(i) * K];
          float acc = 0;
          for (int k = 0; k < K; ++k) acc += wx[k] * tb[ix[k]];
          out[i] = ToByte(acc);
        }
      }
    }
  });
}

}  // namespace gfx::px
