/*
 * Enlarges the colour wash and the ink from work size to output size, smooths each along its own
 * structure, adds grain and lays the ink colour on top. RenderComic drives this: FlowField derives
 * a step vector for each work pixel, and AlongLines averages the output planes along those steps.
 * Both have to be given the same work size and output width, since the steps are measured in
 * output pixels.
 */
#include "engines/labstyle/ComicBookRender.h"

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Resample.h"
#include "engines/labstyle/ComicBookClutter.h"

namespace U_ComicBook {

using U_WC4Base::Each;
using U_WC4Base::GaussIsoS;
using U_WC4Base::ResizeLanczos;

// Steps fade out where no direction dominates: zero up to coherence 0.4, full length from 0.8.
void FlowField(const TSingleArray* const* planes, int count, int outW, int a, int b,
               TSingleArray& tx, TSingleArray& ty) {
  const TStructure t = StructureOf(planes, count, a, b, 1.0, 2.5);
  const double f = double(outW) / a;
  const size_t n = size_t(a) * b;
  tx.assign(n, 0.0f);
  ty.assign(n, 0.0f);
  Each(n, [&](size_t i) {
    const double jxx = t.Jxx[i], jyy = t.Jyy[i], jxy = t.Jxy[i];
    const double g = std::clamp((Coherence(jxx, jyy, jxy, 1e-9) - 0.4) / 0.4, 0.0, 1.0);
    // This angle points across the edge, and (-sin, cos) turns it to run along it. At a vertical
    // edge only jxx is set, so th = 0 and the step is (0, 1) times its length. That length is half
    // a work pixel, so 8 taps reach 4 work pixels to each side.
    const double th = std::atan2(2 * jxy, jxx - jyy) / 2;
    tx[i] = float(-std::sin(th) * g * f / 2);
    ty[i] = float(std::cos(th) * g * f / 2);
  });
}

namespace {

template <int C>
void AlongLinesOf(TSingleArray* const* planes, const TSingleArray& tx, const TSingleArray& ty,
                  int outW, int outH, int a, int b) {
  const double f = double(outW) / a;
  // Weights fall from 1 in the middle to exp(-2), about 0.135, at both ends. The running sums in
  // below give the total weight of any run of taps with one subtraction.
  double wt[17], below[18] = {0};
  for (int j = -8; j <= 8; ++j) {
    wt[j + 8] = std::exp(-2.0 * (j / 8.0) * (j / 8.0));
    below[j + 9] = below[j + 8] + wt[j + 8];
  }
  const float* src[C];
  // Results go to separate planes because taps read neighbouring rows that other threads may be
  // working on; they are swapped in only after all rows are done.
  std::vector<TSingleArray> out(static_cast<size_t>(C), TSingleArray(size_t(outW) * outH));
  for (int c = 0; c < C; ++c) src[c] = planes[c]->data();
  std::vector<int> workX(static_cast<size_t>(outW));
  for (int x = 0; x < outW; ++x) workX[size_t(x)] = std::min(a - 1, int(x / f));
  U_WC4Base::ParFor(outH, [&](int y) {
    const size_t wy = size_t(std::min(b - 1, int(y / f))) * a;
    float* dst[C];
    for (int c = 0; c < C; ++c) dst[c] = out[size_t(c)].data() + size_t(y) * outW;
    for (int x = 0; x < outW; ++x) {
      const size_t wi = wy + size_t(workX[size_t(x)]);
      const double dx = tx[wi], dy = ty[wi];
      const size_t o = size_t(y) * outW + x;
      // The taps inside the picture form one run of j (the position is monotonic in j).
      const auto inside = [&](int j) {
        const double px = x + j * dx, py = y + j * dy;
        // The margin of 1.001 keeps x0 + 1 and y0 + 1 inside the picture for the bilinear read.
        return px >= 0 && py >= 0 && px <= outW - 1.001 && py <= outH - 1.001;
      };
      int lo = -8, hi = 8;
      const bool flows = std::abs(dx) + std::abs(dy) >= 0.05;
      if (flows) {
        while (lo <= 8 && !inside(lo)) ++lo;
        while (hi >= lo && !inside(hi)) --hi;
      }
      // Steps below 0.05 would average almost the same spot, so the pixel is copied. The run can
      // also be empty: in the last column with a vertical flow no tap passes the margin, and
      // dividing by a zero weight has to be avoided.
      if (!flows || lo > hi) {
        for (int c = 0; c < C; ++c) dst[c][x] = src[c][o];
        continue;
      }
      double acc[C] = {};
      for (int j = lo; j <= hi; ++j) {
        const double px = x + j * dx, py = y + j * dy;
        const int x0 = int(px), y0 = int(py);
        const double fx = px - x0, fy = py - y0, w = wt[j + 8];
        const double w00 = w * (1 - fx) * (1 - fy), w01 = w * fx * (1 - fy);
        const double w10 = w * (1 - fx) * fy, w11 = w * fx * fy;
        const size_t i00 = size_t(y0) * outW + x0, i10 = i00 + size_t(outW);
#pragma GCC unroll 3
        for (int c = 0; c < C; ++c) {
          const float* p = src[c];
          acc[c] += w00 * p[i00] + w01 * p[i00 + 1] + w10 * p[i10] + w11 * p[i10 + 1];
        }
      }
      // Dividing by the weight of the taps actually used keeps the brightness steady near the
      // borders, where the run is cut short.
      const double sum = below[hi + 9] - below[lo + 8];
      for (int c = 0; c < C; ++c) dst[c][x] = float(acc[c] / sum);
    }
  });
  for (int c = 0; c < C; ++c) planes[c]->swap(out[size_t(c)]);
}

}  // namespace

void AlongLines(TSingleArray* const* planes, int count, const TSingleArray& tx,
                const TSingleArray& ty, int outW, int outH, int a, int b) {
  // Three planes share one pass, so tap positions and weights are computed once per pixel instead
  // of three times.
  if (count == 3)
    AlongLinesOf<3>(planes, tx, ty, outW, outH, a, b);
  else
    for (int c = 0; c < count; ++c) AlongLinesOf<1>(planes + c, tx, ty, outW, outH, a, b);
}

TPlanes RenderComic(const TComicWork& wk) {
  const int a = wk.wW, b = wk.wH, W = wk.W, H = wk.H;
  const size_t n = size_t(W) * H;
  TPlanes up;
  for (int c = 0; c < 3; ++c) up[c] = ResizeLinear(wk.Wash[c], a, b, W, H);
  // Without enlargement there are no resizing steps to smooth, so the wash keeps its pixels.
  if (W > a) {
    TSingleArray tx, ty;
    const TSingleArray* wash[3] = {&wk.Wash[0], &wk.Wash[1], &wk.Wash[2]};
    FlowField(wash, 3, W, a, b, tx, ty);
    TSingleArray* planes[3] = {&up[0], &up[1], &up[2]};
    AlongLines(planes, 3, tx, ty, W, H, a, b);
  }

  TSingleArray ink;
  const auto inked = [](const TSingleArray& p) {
    return std::any_of(p.begin(), p.end(), [](float v) { return v != 0; });
  };
  if (!inked(wk.Dark) && !inked(wk.Soft)) {
    ink.assign(n, 0.0f);  // what every path below gives without ink
  } else if (a == W && b == H) {
    ink = wk.Dark;
  } else if (wk.Soft.empty()) {
    ink = ResizeLanczos(wk.Dark, a, b, W, H);
  } else {
    // Soft supplies the smooth line shape, while Dark decides where lines may appear. Dark 0.3
    // against Soft 0.7 fails, as 0.3 is below 0.35; the mask is then widened and blurred so that
    // it does not cut hard into line edges.
    TSingleArray m(wk.Dark.size());
    for (size_t i = 0; i < m.size(); ++i)
      m[i] = wk.Dark[i] >= 0.15f && wk.Dark[i] >= 0.5 * wk.Soft[i] ? 1.0f : 0.0f;
    {
      TByteArray grown(m.size());
      for (size_t i = 0; i < m.size(); ++i) grown[i] = m[i] > 0;
      GrowMask(grown, a, b);
      GrowMask(grown, a, b);
      for (size_t i = 0; i < m.size(); ++i) m[i] = grown[i] ? 1.0f : 0.0f;
    }
    m = ResizeLinear(GaussIsoS(m, a, b, 0.7), a, b, W, H);
    ink = ResizeLanczos(wk.Soft, a, b, W, H);
    Each(n, [&](size_t i) {
      // Both factors are clamped first, since Lanczos can overshoot and two negative values would
      // multiply to false ink.
      ink[i] = float(std::clamp(double(ink[i]), 0.0, 1.0) * std::clamp(double(m[i]), 0.0, 1.0));
    });
    U_WC4Base::Release(m);
    TSingleArray tx, ty;
    const TSingleArray* soft[1] = {&wk.Soft};
    FlowField(soft, 1, W, a, b, tx, ty);
    TSingleArray* planes[1] = {&ink};
    AlongLines(planes, 1, tx, ty, W, H, a, b);
  }

  // Grain keyed by the pixel's place in the whole picture.
  TSingleArray grain(n);
  {
    // A crop that passes its offset and the whole picture's width draws the same raw noise there
    // as a full run would: stride 100, GrainY 20 and y = 5 start at 2500 + GrainX.
    const int64_t stride = wk.GrainStride > 0 ? wk.GrainStride : W;
    U_WC4Base::ParFor(H, [&](int y) {
      const int64_t row = (int64_t(y) + wk.GrainY) * stride + wk.GrainX;
      for (int x = 0; x < W; ++x)
        grain[size_t(y) * W + x] = float(SeededUnit(wk.Seed, 77 + row + x) - 0.5);
    });
  }
  grain = GaussIsoS(grain, W, H, std::max(0.8, 0.8 * W / a));
  // Blurring weakens the noise by an amount that depends on the radius; dividing by the deviation
  // brings it back to a fixed strength of about 1 %. The fallback to 1 avoids dividing by zero
  // when the grain is flat.
  double sd = U_WC4Base::StdS(grain);
  if (sd < 1e-9) sd = 1;

  // Runs from 0 at equal size to 1 at twice the size and beyond, and steers how strongly the ink
  // is blurred and sharpened again.
  const double up1 = std::clamp(double(W) / a - 1, 0.0, 1.0);
  if (up1 > 0) ink = GaussIsoS(ink, W, H, (double(W) / a) * 0.6 * up1);
  const double k = 5 * up1 + 1;
  // The lower bound keeps the division by gk finite. The gain also caps the coverage, so at 0.6
  // full ink still lets 40 % of the colour through.
  const double gk = std::clamp(wk.Gain, 0.05, 1.0);
  Each(n, [&](size_t i) {
    // At equal size k is 1 and the formula reduces to ink / gk, leaving the ink unchanged up to
    // the gain. At double size k is 6 around 0.45, so a ratio of 0.45 gives 0.5 and 0.55 already
    // gives 1, which firms up the blurred edges.
    const double m = std::clamp((ink[i] / gk - (0.5 - 0.05 * up1)) * k + 0.5, 0.0, 1.0);
    const double alpha = m * gk;
    // Grain scales the colour before the ink is laid over it, so it fades as coverage rises.
    const double g = 0.01 * grain[i] / sd + 1;
    for (int c = 0; c < 3; ++c) {
      const double v = std::clamp(up[c][i] * g, 0.0, 1.0);
      up[c][i] = float(v * (1 - alpha) + kInk[c] * alpha);
    }
  });
  return up;
}

}  // namespace U_ComicBook
