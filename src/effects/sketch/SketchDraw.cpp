#include "effects/sketch/SketchDraw.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Parallel.h"

namespace sketch {
namespace {

constexpr int kRowsPerTask = 16;

// Rows [0, h) in blocks on the shared pool.
template <typename Body>
void ForRows(int h, const Body& body) {
  const int blocks = (h + kRowsPerTask - 1) / kRowsPerTask;
  plat::ParallelFor(0, blocks, [&](int b) {
    const int y1 = std::min(h, (b + 1) * kRowsPerTask);
    for (int y = b * kRowsPerTask; y < y1; ++y) body(y);
  });
}

// Mitchell-Netravali, B = C = 1/3.
inline float Mitchell(float x) {
  x = std::fabs(x);
  if (x < 1.f) return ((7.f * x - 12.f) * x * x + 16.f / 3.f) / 6.f;
  if (x < 2.f) return (((-7.f / 3.f * x + 12.f) * x - 20.f) * x + 32.f / 3.f) / 6.f;
  return 0.f;
}

inline void Weights(float f, float w[4]) {
  w[0] = Mitchell(1.f + f);
  w[1] = Mitchell(f);
  w[2] = Mitchell(1.f - f);
  w[3] = Mitchell(2.f - f);
}

inline uint32_t Store(float b, float g, float r, float a) {
  a = std::clamp(a, 0.f, 255.f);
  b = std::clamp(b, 0.f, a);
  g = std::clamp(g, 0.f, a);
  r = std::clamp(r, 0.f, a);
  auto q = [](float v) { return static_cast<uint32_t>(v + 0.5f); };
  return PackBGRA(q(b), q(g), q(r), q(a));
}

// The cubic sample of src at (u, v) in pixel units (pixel centres at k + 0.5).
inline uint32_t SampleCubic(const TPixels& src, float u, float v) {
  const float su = u - 0.5f, sv = v - 0.5f;
  const float fx0 = std::floor(su), fy0 = std::floor(sv);
  const int x0 = static_cast<int>(fx0) - 1, y0 = static_cast<int>(fy0) - 1;
  float wx[4], wy[4];
  Weights(su - fx0, wx);
  Weights(sv - fy0, wy);
  int xs[4];
  const int wm = src.Width - 1, hm = src.Height - 1;
  for (int i = 0; i < 4; ++i) xs[i] = std::clamp(x0 + i, 0, wm);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128 acc = _mm_setzero_ps();
  for (int j = 0; j < 4; ++j) {
    const uint32_t* row = src.Row(std::clamp(y0 + j, 0, hm));
    __m128 racc = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i) {
      const __m128i px = _mm_unpacklo_epi16(
          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row[xs[i]])), zero), zero);
      racc = _mm_add_ps(racc, _mm_mul_ps(_mm_cvtepi32_ps(px), _mm_set1_ps(wx[i])));
    }
    acc = _mm_add_ps(acc, _mm_mul_ps(racc, _mm_set1_ps(wy[j])));
  }
  alignas(16) float ch[4];
  _mm_store_ps(ch, acc);
  return Store(ch[0], ch[1], ch[2], ch[3]);
#else
  float b = 0, g = 0, r = 0, a = 0;
  for (int j = 0; j < 4; ++j) {
    const uint32_t* row = src.Row(std::clamp(y0 + j, 0, hm));
    float rb = 0, rg = 0, rr = 0, ra = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t c = row[xs[i]];
      rb += wx[i] * static_cast<float>(ChB(c));
      rg += wx[i] * static_cast<float>(ChG(c));
      rr += wx[i] * static_cast<float>(ChR(c));
      ra += wx[i] * static_cast<float>(ChA(c));
    }
    b += wy[j] * rb;
    g += wy[j] * rg;
    r += wy[j] * rr;
    a += wy[j] * ra;
  }
  return Store(b, g, r, a);
#endif
}

}  // namespace

void DrawTurnedCubic(const TPixels& src, const TPixels& dst, const TTurn& t) {
  if (src.Empty() || dst.Empty()) return;
  const double w = src.Width, h = src.Height;
  ForRows(dst.Height, [&](int y) {
    uint32_t* out = dst.Row(y);
    const double dy = y + 0.5 - t.OriginY;
    for (int x = 0; x < dst.Width; ++x) {
      const double dx = x + 0.5 - t.OriginX;
      // Inverse of the turn, then of the image offset.
      const double u = t.Cos * dx + t.Sin * dy - t.ImageX;
      const double v = -t.Sin * dx + t.Cos * dy - t.ImageY;
      if (u < 0 || v < 0 || u >= w || v >= h) continue;
      out[x] = SampleCubic(src, static_cast<float>(u), static_cast<float>(v));
    }
  });
}

TWorkPlane::TWorkPlane(int w, int h)
    : Mem(new uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)]), View{Mem.get(), w, h, w} {
  ForRows(h, [&](int y) { std::fill_n(View.Row(y), w, 0u); });
}

void Unpremultiply(const TPixels& px) {
  ForRows(px.Height, [&](int y) {
    uint32_t* row = px.Row(y);
    for (int x = 0; x < px.Width; ++x) {
      const uint32_t c = row[x], a = ChA(c);
      if (a == 255) continue;
      if (a == 0) {
        row[x] = 0;
        continue;
      }
      auto un = [a](uint32_t v) { return std::min(255u, (v * 255u + a / 2) / a); };
      row[x] = PackBGRA(un(ChB(c)), un(ChG(c)), un(ChR(c)), a);
    }
  });
}

void Premultiply(const TPixels& px) {
  ForRows(px.Height, [&](int y) {
    uint32_t* row = px.Row(y);
    for (int x = 0; x < px.Width; ++x) {
      const uint32_t c = row[x], a = ChA(c);
      if (a == 255) continue;
      auto pm = [a](uint32_t v) { return (v * a + 127u) / 255u; };
      row[x] = PackBGRA(pm(ChB(c)), pm(ChG(c)), pm(ChR(c)), a);
    }
  });
}

void DrawSourceOver(const TPixels& src, const TPixels& dst) {
  const int w = std::min(src.Width, dst.Width), h = std::min(src.Height, dst.Height);
  ForRows(h, [&](int y) {
    const uint32_t* in = src.Row(y);
    uint32_t* out = dst.Row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t s = in[x], a = ChA(s);
      const uint32_t sb = std::min(ChB(s), a), sg = std::min(ChG(s), a), sr = std::min(ChR(s), a);
      if (a == 255) {
        out[x] = PackBGRA(sb, sg, sr, 255);
        continue;
      }
      const uint32_t d = out[x], k = 255 - a;
      auto over = [k](uint32_t sv, uint32_t dv) { return sv + (dv * k + 127u) / 255u; };
      out[x] = PackBGRA(over(sb, ChB(d)), over(sg, ChG(d)), over(sr, ChR(d)), over(a, ChA(d)));
    }
  });
}

std::vector<uint8_t> DiscCoverage(int c) {
  std::vector<uint8_t> cov(static_cast<size_t>(c) * c);
  constexpr int kSub = 16;
  const double r = c / 2.0, r2 = r * r;
  for (int y = 0; y < c; ++y)
    for (int x = 0; x < c; ++x) {
      int inside = 0;
      for (int j = 0; j < kSub; ++j) {
        const double py = y + (j + 0.5) / kSub - r;
        for (int i = 0; i < kSub; ++i) {
          const double px = x + (i + 0.5) / kSub - r;
          inside += (px * px + py * py <= r2);
        }
      }
      cov[static_cast<size_t>(y) * c + x] =
          static_cast<uint8_t>((inside * 255 + kSub * kSub / 2) / (kSub * kSub));
    }
  return cov;
}

}  // namespace sketch
