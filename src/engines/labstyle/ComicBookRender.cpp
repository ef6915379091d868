#include "engines/labstyle/ComicBookRender.h"

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Resample.h"
#include "engines/labstyle/ComicBookClutter.h"

namespace U_ComicBook {

using U_WC4Base::Each;
using U_WC4Base::GaussIsoS;
using U_WC4Base::ResizeLanczos;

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
    const double th = std::atan2(2 * jxy, jxx - jyy) / 2;
    tx[i] = float(-std::sin(th) * g * f / 2);
    ty[i] = float(std::cos(th) * g * f / 2);
  });
}

void AlongLines(TSingleArray* const* planes, int count, const TSingleArray& tx,
                const TSingleArray& ty, int outW, int outH, int a, int b) {
  const double f = double(outW) / a;
  double wt[17];
  for (int j = -8; j <= 8; ++j) wt[j + 8] = std::exp(-2.0 * (j / 8.0) * (j / 8.0));
  std::vector<TSingleArray> out(size_t(count), TSingleArray(size_t(outW) * outH));
  U_WC4Base::ParFor(outH, [&](int y) {
    const size_t wy = size_t(std::min(b - 1, int(y / f))) * a;
    for (int x = 0; x < outW; ++x) {
      const size_t wi = wy + size_t(std::min(a - 1, int(x / f)));
      const double dx = tx[wi], dy = ty[wi];
      const size_t o = size_t(y) * outW + x;
      if (std::abs(dx) + std::abs(dy) < 0.05) {
        for (int c = 0; c < count; ++c) out[size_t(c)][o] = (*planes[c])[o];
        continue;
      }
      double acc[3] = {0, 0, 0}, sum = 0;
      for (int j = -8; j <= 8; ++j) {
        const double px = x + j * dx, py = y + j * dy;
        if (px < 0 || py < 0 || px > outW - 1.001 || py > outH - 1.001) continue;
        const int x0 = int(px), y0 = int(py);
        const double fx = px - x0, fy = py - y0;
        const size_t i00 = size_t(y0) * outW + x0;
        const double w = wt[j + 8];
        for (int c = 0; c < count; ++c) {
          const float* p = planes[c]->data();
          const double v = (p[i00] * (1 - fx) + p[i00 + 1] * fx) * (1 - fy) +
                           (p[i00 + outW] * (1 - fx) + p[i00 + outW + 1] * fx) * fy;
          acc[c] += w * v;
        }
        sum += w;
      }
      for (int c = 0; c < count; ++c)
        out[size_t(c)][o] = sum > 0 ? float(acc[c] / sum) : (*planes[c])[o];
    }
  });
  for (int c = 0; c < count; ++c) planes[c]->swap(out[size_t(c)]);
}

TPlanes RenderComic(const TComicWork& wk) {
  const int a = wk.wW, b = wk.wH, W = wk.W, H = wk.H;
  const size_t n = size_t(W) * H;
  TPlanes up;
  for (int c = 0; c < 3; ++c) up[c] = ResizeLinear(wk.Wash[c], a, b, W, H);
  if (W > a) {
    TSingleArray tx, ty;
    const TSingleArray* wash[3] = {&wk.Wash[0], &wk.Wash[1], &wk.Wash[2]};
    FlowField(wash, 3, W, a, b, tx, ty);
    TSingleArray* planes[3] = {&up[0], &up[1], &up[2]};
    AlongLines(planes, 3, tx, ty, W, H, a, b);
  }

  TSingleArray ink;
  if (a == W && b == H) {
    ink = wk.Dark;
  } else if (wk.Soft.empty()) {
    ink = ResizeLanczos(wk.Dark, a, b, W, H);
  } else {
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
      ink[i] = float(std::clamp(double(ink[i]), 0.0, 1.0) * std::clamp(double(m[i]), 0.0, 1.0));
    });
    m = {};
    TSingleArray tx, ty;
    const TSingleArray* soft[1] = {&wk.Soft};
    FlowField(soft, 1, W, a, b, tx, ty);
    TSingleArray* planes[1] = {&ink};
    AlongLines(planes, 1, tx, ty, W, H, a, b);
  }

  // Grain keyed by the pixel's place in the whole picture.
  TSingleArray grain(n);
  {
    const int64_t stride = wk.GrainStride > 0 ? wk.GrainStride : W;
    U_WC4Base::ParFor(H, [&](int y) {
      const int64_t row = (int64_t(y) + wk.GrainY) * stride + wk.GrainX;
      for (int x = 0; x < W; ++x)
        grain[size_t(y) * W + x] = float(SeededUnit(wk.Seed, 77 + row + x) - 0.5);
    });
  }
  grain = GaussIsoS(grain, W, H, std::max(0.8, 0.8 * W / a));
  double sd = U_WC4Base::StdS(grain);
  if (sd < 1e-9) sd = 1;

  const double up1 = std::clamp(double(W) / a - 1, 0.0, 1.0);
  if (up1 > 0) ink = GaussIsoS(ink, W, H, (double(W) / a) * 0.6 * up1);
  const double k = 5 * up1 + 1;
  const double gk = std::clamp(wk.Gain, 0.05, 1.0);
  Each(n, [&](size_t i) {
    const double m = std::clamp((ink[i] / gk - (0.5 - 0.05 * up1)) * k + 0.5, 0.0, 1.0);
    const double alpha = m * gk;
    const double g = 0.01 * grain[i] / sd + 1;
    for (int c = 0; c < 3; ++c) {
      const double v = std::clamp(up[c][i] * g, 0.0, 1.0);
      up[c][i] = float(v * (1 - alpha) + kInk[c] * alpha);
    }
  });
  return up;
}

}  // namespace U_ComicBook
