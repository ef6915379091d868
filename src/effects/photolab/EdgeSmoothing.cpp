#include "effects/photolab/EdgeSmoothing.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "effects/photolab/PhotoLabPixels.h"
#include "platform/CpuClones.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

using TPlane = TScratch<float>;

inline int ClampI(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float ClampF(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// out[i] += k * in[i], the product formed in double, the sum kept in single precision.
// Wider vectors where the processor has them; the same IEEE operations either way.
MQ_CLONES_AVX2 void MulAddRow(float* out, const float* in, float k, int n) {
  const double kd = k;
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(double(out[i]) + kd * double(in[i]));
}

}  // namespace

namespace {

void GaussPlaneRaw(float* a, int w, int h, float sigma) {
  const int r = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<float> k(2 * r + 1);
  float sum = 0;
  for (int i = -r; i <= r; ++i) {
    const double q = i / double(sigma);
    k[i + r] = static_cast<float>(std::exp(-0.5 * q * q));
    sum += k[i + r];
  }
  for (float& v : k) v /= sum;

  // Bands of output rows, top to bottom; the row pass results live in a ring of rows:
  // a band needs its rows and r on each side, and a row of a is overwritten only
  // after its own row pass (it lies below every row still to be read).
  constexpr int kBand = 64;
  const int ring = kBand + 2 * r;
  std::unique_ptr<float[]> tmp(new float[size_t(w) * ring]);
  auto slot = [&](int y) { return tmp.get() + size_t(y % ring) * w; };
  int done = 0;  // rows whose row pass is in the ring
  for (int y0 = 0; y0 < h; y0 += kBand) {
    const int y1 = std::min(h, y0 + kBand), need = std::min(h, y1 + r);
    plat::ParallelFor(done, need, [&](int y) {
      // The row padded by r repeated border values, so the taps read contiguously.
      std::vector<float> pad(size_t(w) + 2 * r);
      const float* in = a + size_t(y) * w;
      for (int i = 0; i < w + 2 * r; ++i) pad[i] = in[ClampI(i - r, 0, w - 1)];
      float* out = slot(y);
      for (int x = 0; x < w; ++x) out[x] = 0;
      for (int j = 0; j <= 2 * r; ++j) MulAddRow(out, pad.data() + j, k[j], w);
    });
    done = std::max(done, need);
    plat::ParallelFor(y0, y1, [&](int y) {
      float* out = a + size_t(y) * w;
      for (int x = 0; x < w; ++x) out[x] = 0;
      for (int j = -r; j <= r; ++j) MulAddRow(out, slot(ClampI(y + j, 0, h - 1)), k[j + r], w);
    });
  }
}

}  // namespace

void GaussPlane(std::vector<float>& a, int w, int h, float sigma) {
  if (w <= 0 || h <= 0 || !(sigma > 0) || a.size() < size_t(w) * h) return;
  GaussPlaneRaw(a.data(), w, h, sigma);
}

void SmoothEdgesPass(std::vector<uint32_t>& src, int w, int h, float tensorSigma, float stepSigma,
                     bool follow) {
  // The bilinear samples need two rows and two columns.
  if (w < 2 || h < 2 || src.size() < size_t(w) * h) return;
  const size_t n = size_t(w) * h;

  TPlane lum(n);
  plat::ParallelFor(0, h, [&](int y) {
    const uint32_t* s = src.data() + size_t(y) * w;
    float* l = lum.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x)
      l[x] =
          static_cast<float>((0.299 * ChR(s[x]) + 0.587 * ChG(s[x]) + 0.114 * ChB(s[x])) / 255.0);
  });

  TPlane jxx(n), jyy(n), jxy(n);
  plat::ParallelFor(0, h, [&](int y) {
    const float* ru = lum.data() + size_t(std::max(y - 1, 0)) * w;
    const float* rc = lum.data() + size_t(y) * w;
    const float* rd = lum.data() + size_t(std::min(y + 1, h - 1)) * w;
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      const float gx = (ru[xr] + 2 * rc[xr] + rd[xr] - ru[xl] - 2 * rc[xl] - rd[xl]) / 8;
      const float gy = (rd[xl] + 2 * rd[x] + rd[xr] - ru[xl] - 2 * ru[x] - ru[xr]) / 8;
      jxx[o + x] = gx * gx;
      jyy[o + x] = gy * gy;
      jxy[o + x] = gx * gy;
    }
  });
  lum.Free();
  // The second copies after the luminance has gone: one plane less at the peak.
  TPlane fxx(n), fyy(n), fxy(n);
  plat::ParallelFor(0, h, [&](int y) {
    const size_t o = size_t(y) * w, row = size_t(w) * sizeof(float);
    std::memcpy(fxx.data() + o, jxx.data() + o, row);
    std::memcpy(fyy.data() + o, jyy.data() + o, row);
    std::memcpy(fxy.data() + o, jxy.data() + o, row);
  });

  GaussPlaneRaw(fxx.data(), w, h, 1.0f);
  GaussPlaneRaw(fyy.data(), w, h, 1.0f);
  GaussPlaneRaw(fxy.data(), w, h, 1.0f);
  GaussPlaneRaw(jxx.data(), w, h, tensorSigma);
  GaussPlaneRaw(jyy.data(), w, h, tensorSigma);
  GaussPlaneRaw(jxy.data(), w, h, tensorSigma);

  // Each pixel's results go over its own tensor values, read first: the five result
  // planes take the place of five of the six tensor planes.
  TPlane &l1 = jxx, &vx = jyy, &vy = jxy, &e = fxx, &wt = fyy;
  plat::ParallelFor(0, h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (size_t p = o; p < o + size_t(w); ++p) {
      const float txx = jxx[p], tyy = jyy[p], txy = jxy[p];
      const float sxx = fxx[p], syy = fyy[p], sxy = fxy[p];
      const float tr = txx + tyy;
      if (tr <= 1e-9f) {
        l1[p] = vx[p] = vy[p] = e[p] = wt[p] = 0;
        continue;
      }
      const float dxy = txx - tyy;
      const float d = std::sqrt(dxy * dxy + 4 * txy * txy);
      const float big = (tr + d) / 2;
      const float th = 0.5f * std::atan2(2 * txy, dxy);
      const float c = std::cos(th), s = std::sin(th);
      l1[p] = big;
      vx[p] = -s;
      vy[p] = c;
      const float en = sxx * c * c + 2 * sxy * c * s + syy * s * s;
      e[p] = en;
      const float coh = d / tr;
      const float ramp = ClampF((std::sqrt(big) - 0.04f) / 0.08f, 0.0f, 1.0f);
      wt[p] = ramp * (coh * coh) * std::min(1.0f, en / big);
    }
  });
  fxy.Free();

  const int kSteps = static_cast<int>(std::ceil(stepSigma * 2.5 / 0.5));
  std::vector<float> g(kSteps + 1);
  for (int k = 0; k <= kSteps; ++k) {
    const double q = k * 0.5 / stepSigma;
    g[k] = static_cast<float>(std::exp(-0.5 * q * q));
  }

  std::unique_ptr<uint32_t[]> dst(new uint32_t[n]);
  const float maxX = float(w - 1), maxY = float(h - 1);
  plat::ParallelFor(0, h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const uint32_t o = src[p];
      dst[p] = o;
      const float weight = wt[p];
      if (weight < 0.001953125f) continue;
      float sum[4] = {float(o & 0xFF), float((o >> 8) & 0xFF), float((o >> 16) & 0xFF),
                      float(o >> 24)};
      float total = 1;
      const float l1p = l1[p];
      for (int sign = -1; sign <= 1; sign += 2) {
        float px = float(x), py = float(y);
        float dx = sign * vx[p], dy = sign * vy[p];
        for (int k = 1; k <= kSteps; ++k) {
          if (follow) {
            const size_t q = size_t(ClampI(RoundEven(py), 0, h - 1)) * w +
                             size_t(ClampI(RoundEven(px), 0, w - 1));
            if (vx[q] * dx + vy[q] * dy < 0) {
              dx = -vx[q];
              dy = -vy[q];
            } else {
              dx = vx[q];
              dy = vy[q];
            }
          }
          px = ClampF(px + 0.5f * dx, 0.0f, maxX);
          py = ClampF(py + 0.5f * dy, 0.0f, maxY);
          const float ws =
              g[k] * std::min(1.0f, e[size_t(RoundEven(py)) * w + RoundEven(px)] / l1p);
          const int x0 = std::min(static_cast<int>(px), w - 2);
          const int y0 = std::min(static_cast<int>(py), h - 2);
          const float fx = px - x0, fy = py - y0;
          const uint32_t* r0 = src.data() + size_t(y0) * w + x0;
          const uint32_t* r1 = r0 + w;
          for (int c = 0; c < 4; ++c) {
            const int sh = 8 * c;
            const float v =
                (1 - fy) *
                    ((1 - fx) * float((r0[0] >> sh) & 0xFF) + fx * float((r0[1] >> sh) & 0xFF)) +
                fy * ((1 - fx) * float((r1[0] >> sh) & 0xFF) + fx * float((r1[1] >> sh) & 0xFF));
            sum[c] += ws * v;
          }
          total += ws;
        }
      }
      uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        const float ob = float((o >> (8 * c)) & 0xFF);
        out |= uint32_t(ClampByte(RoundEven(ob + weight * (sum[c] / total - ob)))) << (8 * c);
      }
      dst[p] = out;
    }
  });
  plat::ParallelFor(0, h, [&](int y) {
    std::memcpy(src.data() + size_t(y) * w, dst.get() + size_t(y) * w, size_t(w) * 4);
  });
}

void SmoothEdgesOnSurface(gfx::Surface& surface) {
  const int w = surface.width(), h = surface.height();
  if (w < 3 || h < 3) return;
  const gfx::ImageInfo info = gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Premul);
  std::vector<uint32_t> px;
  {
    // The snapshot goes before the passes: their planes are the peak of memory.
    const gfx::Image shot = surface.makeImageSnapshot();
    if (shot.isNull() || shot.width() != w || shot.height() != h) return;
    px.resize(size_t(w) * h);
    if (!shot.readPixels(info, px.data(), size_t(w) * 4, 0, 0)) return;
  }
  SmoothEdgesPass(px, w, h, 3.0f, 2.0f, false);
  SmoothEdgesPass(px, w, h, 5.0f, 3.0f, true);
  // Over the cleared surface a draw at (0, 0) without paint is a plain copy.
  surface.clear(gfx::kColorTransparent);
  surface.writePixels(gfx::PixelMap{info, px.data(), size_t(w) * 4}, 0, 0);
}
