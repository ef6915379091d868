#include "effects/sketch/ComicPrint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/EffectProgress.h"
#include "effects/sketch/BandedDraw.h"
#include "effects/sketch/ComicContours.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Exceptions.h"
#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch {

namespace {

struct TInk {
  int Plane;  // 0 C, 1 M, 2 Y, 3 K
  float Angle;
  uint8_t R, G, B;
};
// In the order they are printed.
constexpr TInk kInks[4] = {{2, 0.0f, 255, 247, 0},
                           {0, 0.2617994f, 0, 200, 255},
                           {1, 1.3089969f, 255, 0, 144},
                           {3, 0.7853982f, 20, 20, 20}};

struct TDot {
  float X, Y, R;
};

int NearestD(double v) { return static_cast<int>(std::nearbyint(v)); }

uint8_t Coverage(float v) {
  return static_cast<uint8_t>(RoundEven(std::clamp(255.0f * v, 0.0f, 255.0f)));
}

}  // namespace

int ComicPitch(int p1) { return NearestD(0.36 * std::clamp(p1, 0, 100)) + 4; }

TInks SeparateInks(float r, float g, float b, float k) {
  const float L = 0.299f * r + 0.587f * g + 0.114f * b;
  auto boost = [L](float x) {
    return std::clamp((L * 10000.0f + (x - L) * 14500.0f) / 10000.0f, 0.0f, 255.0f);
  };
  r = boost(r), g = boost(g), b = boost(b);
  TInks inks;
  const float K0 = 1.0f - std::max({r, g, b}) / 255.0f;
  if (K0 >= 0.999f) {
    inks.K = 255;
    return inks;
  }
  const float Kc = K0 * std::clamp(0.65f - 0.15f * k, 0.25f, 0.75f);
  float c = (1.0f - r / 255.0f - Kc) / (1.0f - Kc);
  float m = (1.0f - g / 255.0f - Kc) / (1.0f - Kc);
  float y = (1.0f - b / 255.0f - Kc) / (1.0f - Kc);
  if (k < 1.0f) {
    c *= k, m *= k, y *= k;
  } else if (k > 1.0f) {
    c = std::min(1.0f, c * k), m = std::min(1.0f, m * k), y = std::min(1.0f, y * k);
  }
  inks.C = Coverage(c), inks.M = Coverage(m), inks.Y = Coverage(y), inks.K = Coverage(K0);
  return inks;
}

void RenderComicPrint(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TLineRun& run) {
  if (src.isNull() || src.width() < 2 || src.height() < 2) return;
  run.CheckCancellation();
  const int c = ComicPitch(p1);
  const float dmax = static_cast<float>(p3) / 100.0f;
  const float dmin = std::min(static_cast<float>(p2) / 100.0f, dmax);
  const float h = static_cast<float>(c) / 2.0f;
  const float k = static_cast<float>(p4) / 50.0f;

  const gfx::Image px = src.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return;
  const int W = px.width(), H = px.height();
  const ptrdiff_t srcStride = static_cast<ptrdiff_t>(px.rowBytes() / 4);
  const uint32_t* srcPx = px.row32(0);
  run.CheckCancellation();
  const size_t n = size_t(W) * H;

  // Ink planes, C, M, Y, K.
  // Every value is written by the row loop below.
  std::unique_ptr<uint8_t[]> planes[4];
  {
    std::unique_ptr<uint32_t[]> soft;
    const uint32_t* sep = srcPx;
    ptrdiff_t sepStride = srcStride;
    if (c > 8) {
      soft.reset(new uint32_t[n]);
      const float sigma = static_cast<float>(c) / 6.0f;
      gfx::px::GaussianBlur(
          gfx::px::ConstView(reinterpret_cast<const uint8_t*>(srcPx), W, H, srcStride * 4),
          gfx::px::View{reinterpret_cast<uint8_t*>(soft.get()), W, H, ptrdiff_t(W) * 4, 4}, sigma,
          sigma, gfx::px::BlurEdge::Clamp);
      sep = soft.get();
      sepStride = W;
    }
    run.CheckCancellation();
    for (auto& p : planes) p.reset(new uint8_t[n]);
    ForRows(H, [&](int y) {
      const uint32_t* s = sep + y * sepStride;
      const size_t o = size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        const uint32_t v = s[x];
        const uint32_t a = ChA(v);
        TInks inks;
        if (a != 0) {
          float r = static_cast<float>(ChR(v)), g = static_cast<float>(ChG(v)),
                b = static_cast<float>(ChB(v));
          if (a < 255) {
            const float fa = static_cast<float>(a);
            r = std::min(255.0f, r * 255.0f / fa);
            g = std::min(255.0f, g * 255.0f / fa);
            b = std::min(255.0f, b * 255.0f / fa);
          }
          inks = SeparateInks(r, g, b, k);
        }
        planes[0][o + x] = inks.C;
        planes[1][o + x] = inks.M;
        planes[2][o + x] = inks.Y;
        planes[3][o + x] = inks.K;
      }
    });
  }
  run.CheckCancellation();

  std::unique_ptr<uint32_t[]> composite(new uint32_t[n]);
  std::unique_ptr<uint32_t[]> layer(new uint32_t[n]);
  auto fillWhite = [&](uint32_t* px) {
    ForRows(H, [&](int y) { std::fill_n(px + size_t(y) * W, W, kOpaqueWhite); });
  };
  fillWhite(composite.get());
  // The dot radius of each ink value, worked out as for a single dot.
  float radius[256];
  for (int i = 0; i < 256; ++i) {
    float t = static_cast<float>(i) / 255.0f;
    if (t > 0.0f) t = std::pow(t, 0.75f);
    const float rd = h * dmax * std::pow(t, 0.75f);
    radius[i] = std::max(rd, h * dmin);
  }
  TBandedDraw bands(layer.get(), W, H, W);
  std::vector<TDot> dots;

  for (int j = 0; j < 4; ++j) {
    const TInk& ink = kInks[j];
    if (k < 0.1f && ink.Plane != 3) continue;
    run.CheckCancellation();
    fillWhite(layer.get());
    const uint8_t* plane = planes[ink.Plane].get();
    const float cs = std::cos(ink.Angle), sn = std::sin(ink.Angle);
    const float fc = static_cast<float>(c);
    float umin = 0, umax = 0, vmin = 0, vmax = 0;
    const float cx[4] = {0.0f, float(W), 0.0f, float(W)}, cy[4] = {0.0f, 0.0f, float(H), float(H)};
    for (int q = 0; q < 4; ++q) {
      const float u = (cx[q] * cs + cy[q] * sn) / fc, v = (-cx[q] * sn + cy[q] * cs) / fc;
      if (q == 0 || u < umin) umin = u;
      if (q == 0 || u > umax) umax = u;
      if (q == 0 || v < vmin) vmin = v;
      if (q == 0 || v > vmax) vmax = v;
    }
    const int u0 = static_cast<int>(std::floor(umin)) - 1,
              u1 = static_cast<int>(std::ceil(umax)) + 1;
    const int v0 = static_cast<int>(std::floor(vmin)) - 1,
              v1 = static_cast<int>(std::ceil(vmax)) + 1;
    dots.clear();
    bands.Clear();
    for (int v = v0; v <= v1; ++v) {
      for (int u = u0; u <= u1; ++u) {
        const float x = static_cast<float>(u) * fc * cs - static_cast<float>(v) * fc * sn;
        const float y = static_cast<float>(u) * fc * sn + static_cast<float>(v) * fc * cs;
        int sx = RoundEven(x), sy = RoundEven(y);
        if (sx < -c || sx >= W + c || sy < -c || sy >= H + c) continue;
        sx = std::clamp(sx, 0, W - 1);
        sy = std::clamp(sy, 0, H - 1);
        if (ChA(srcPx[sy * srcStride + sx]) == 0) continue;
        const float rd = radius[plane[size_t(sy) * W + sx]];
        if (!(rd >= 0.4f)) continue;
        bands.Add(static_cast<int>(dots.size()), y - rd - 1.0f, y + rd + 1.0f);
        dots.push_back({x, y, rd});
      }
      if (v % 16 == 0) run.CheckCancellation();
    }
    gfx::Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(gfx::ColorSetARGB(255, ink.R, ink.G, ink.B));
    bands.Draw(
        [&](gfx::Canvas& canvas, int index) {
          const TDot& d = dots[index];
          canvas.drawCircle(d.X, d.Y, d.R, paint);
        },
        [&](int done, int total) {
          const int p = std::min(88, NearestD(22.0 * j + 22.0 * done / total));
          run.Report(&dst, p);
          run.CheckCancellation();
        });
    ForRows(H, [&](int y) {
      gfx::BlendSpan(gfx::BlendMode::Multiply, layer.get() + size_t(y) * W,
                     composite.get() + size_t(y) * W, nullptr, W);
    });
    // Nobody sees the snapshot when intermediate pictures are off (as in headless runs).
    if (!run.Preview && IntermediateResultsShown())
      run.ShowIntermediate(gfx::Image::MakeCopyBGRA(W, H, composite.get(), size_t(W) * 4), -1,
                           true);
  }
  dots = {};
  for (auto& p : planes) p.reset();

  // Soften.
  gfx::px::GaussianBlur(
      gfx::px::ConstView(reinterpret_cast<const uint8_t*>(composite.get()), W, H, ptrdiff_t(W) * 4),
      gfx::px::View{reinterpret_cast<uint8_t*>(layer.get()), W, H, ptrdiff_t(W) * 4, 4}, 0.4f, 0.4f,
      gfx::px::BlurEdge::Clamp);
  composite.swap(layer);
  layer.reset();
  run.CheckCancellation();

  uint32_t* out = composite.get();
  if (p5 > 0) {
    std::vector<uint8_t> l;
    ComicContourPlane(px, W, H, c, p5, l);
    ForRows(H, [&](int y) {
      const uint32_t* sr = srcPx + y * srcStride;
      const uint8_t* lr = l.data() + size_t(y) * W;
      uint32_t* o = out + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        const uint32_t lv = lr[x];
        if (lv == 0 || ChA(sr[x]) == 0) continue;
        const uint32_t v = o[x], keep = 255 - lv;
        o[x] = PackBGRA(ChB(v) * keep / 255, ChG(v) * keep / 255, ChR(v) * keep / 255, ChA(v));
      }
    });
    run.Report(&dst, 95);
  }
  run.CheckCancellation();

  ForRows(H, [&](int y) {
    const uint32_t* sr = srcPx + y * srcStride;
    uint32_t* o = out + size_t(y) * W;
    for (int x = 0; x < W; ++x) {
      const uint32_t a = ChA(sr[x]);
      if (a == 0) {
        o[x] = 0;
      } else if (a == 255) {
        o[x] |= 0xFF000000u;
      } else {
        const uint32_t v = o[x];
        o[x] = PackBGRA(ChB(v) * a / 255, ChG(v) * a / 255, ChR(v) * a / 255, a);
      }
    }
  });
  WriteResult(out, W, H, dst);
  run.CloseReport(&dst);
}

}  // namespace sketch
