#include "effects/sketch/Stippling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/sketch/SketchDraw.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/Resample.h"

namespace sketch {
namespace {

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

struct TCellError {
  float R, G, B;
};

// Adds the error to the cell at (x, y) when it lies inside the grid.
inline void DiffuseError(const TPixels& a, int x, int y, const TCellError& e) {
  if (x < 0 || y < 0 || x >= a.Width || y >= a.Height) return;
  uint32_t& c = a.Row(y)[x];
  auto add = [](uint32_t ch, float err) {
    return RoundByte(ClampSingle(kUnit.V[ch] + err, 0.f, 1.f) * 255.f);
  };
  c = PackBGRA(add(ChB(c), e.B), add(ChG(c), e.G), add(ChR(c), e.R), ChA(c));
}

template <typename Body>
void ForRows(int h, const Body& body) {
  constexpr int kRows = 16;
  plat::ParallelFor(0, (h + kRows - 1) / kRows, [&](int b) {
    const int e = std::min(h, (b + 1) * kRows);
    for (int y = b * kRows; y < e; ++y) body(y);
  });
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
  TPixelBuffer grid(sw, sh);
  if (c == 1) {
    for (int y = 0; y < sh; ++y) std::copy_n(src.Row(y), sw, grid.View.Row(y));
  } else {
    const gfx::px::ConstView in(reinterpret_cast<const uint8_t*>(src.Data), W, H, src.Stride * 4);
    const gfx::px::View out{reinterpret_cast<uint8_t*>(grid.View.Data), sw, sh, sw * 4, 4};
    gfx::px::Resample(in, out, gfx::px::ResampleFilter::Mitchell);
  }
  const TPixels& A = grid.View;

  // Saturation around the luminance.
  ForRows(sh, [&](int y) {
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

  // Atkinson diffusion, in place in scan order.
  for (int y = 0; y < sh; ++y) {
    if (y % 50 == 0) run.Report(plat::RoundI(static_cast<double>(y) / std::max(sh - 1, 1) * 100));
    uint32_t* row = A.Row(y);
    for (int x = 0; x < sw; ++x) {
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
      const TCellError e{(r - nr) / 8.f, (g - ng) / 8.f, (b - nb) / 8.f};
      DiffuseError(A, x + 1, y, e);
      DiffuseError(A, x + 2, y, e);
      DiffuseError(A, x - 1, y + 1, e);
      DiffuseError(A, x, y + 1, e);
      DiffuseError(A, x + 1, y + 1, e);
      DiffuseError(A, x, y + 2, e);
    }
  }

  const TPixels dst = run.Destination();
  if (c == 1) {
    DrawSourceOver(A, dst);
  } else {
    // Every dot lies inside its own cell, so the dots are stamped from one
    // coverage mask, in any order, onto white paper.
    const std::vector<uint8_t> cov = DiscCoverage(c);
    for (int y = 0; y < dst.Height; ++y) std::fill_n(dst.Row(y), dst.Width, kOpaqueWhite);
    ForRows(sh, [&](int gy) {
      const uint32_t* cells = A.Row(gy);
      for (int gx = 0; gx < sw; ++gx) {
        const uint32_t v = cells[gx];
        if ((v & 0x00FFFFFFu) == 0x00FFFFFFu) continue;
        const uint32_t cb = ChB(v), cg = ChG(v), cr = ChR(v);
        for (int j = 0; j < c; ++j) {
          uint32_t* out = dst.Row(gy * c + j) + gx * c;
          const uint8_t* m = cov.data() + static_cast<size_t>(j) * c;
          for (int i = 0; i < c; ++i) {
            const uint32_t a = m[i];
            if (a == 0) continue;
            const uint32_t d = out[i], ka = 255 - a;
            auto mix = [a, ka](uint32_t s, uint32_t dv) { return (s * a + dv * ka + 127u) / 255u; };
            out[i] = PackBGRA(mix(cb, ChB(d)), mix(cg, ChG(d)), mix(cr, ChR(d)), 255u);
          }
        }
      }
    });
  }

  run.CloseReport();
}

}  // namespace sketch
