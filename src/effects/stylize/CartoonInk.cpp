/*
 * Finds the edges of a picture and draws them as a plane of ink strengths, one byte per pixel, 0
 * meaning none. Luminance gives a gradient, which is thinned to ridges, labelled strong or weak
 * against the local mean, and joined into connected lines; lines with enough pixels are then
 * stamped with soft dots. CartoonInkFromLuma holds these stages and can be given a ready luminance
 * map. Large buffers are freed after their last reader, while gx, gy and thin live on because the
 * stamping needs them.
 */
#include "effects/stylize/CartoonInk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

inline int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

template <typename T>
void Release(std::vector<T>& v) {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<T>().swap(v);
}

// Luminance of the lightly blurred source.
std::vector<int> LumaMap(const gfx::Image& src, int w, int h) {
  // Each failure below returns this flat map, which has no gradient and so ends as an empty ink
  // plane.
  std::vector<int> luma(size_t(w) * h, 0);
  auto surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return luma;
  gfx::Paint blur;
  blur.setImageFilter(gfx::MakeBlurImageFilter(1.0f, 1.0f, gfx::TileMode::Clamp));
  surface->canvas()->drawImage(src, 0, 0, gfx::SamplingOptions(), &blur);
  const gfx::Image snap = surface->makeImageSnapshot();
  std::vector<uint32_t> px(size_t(w) * h, 0);
  if (snap.isNull() || !snap.readPixels(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4))
    return luma;
  plat::ParallelFor(0, h, [&](int y) {
    const uint32_t* row = px.data() + size_t(y) * w;
    int* out = luma.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const int a = int(p >> 24), r = int((p >> 16) & 255), g = int((p >> 8) & 255),
                b = int(p & 255);
      // Transparent pixels count as black, so a light shape on transparency has an edge along its
      // outline.
      if (a == 0) {
        out[x] = 0;
      } else if (a == 255) {
        out[x] = (299 * r + 587 * g + 114 * b) / 1000;
      } else {
        auto un = [a](int c) { return std::min(255.0, c * 255.0 / a); };
        out[x] = RoundHalfEven(0.299 * un(r) + 0.587 * un(g) + 0.114 * un(b));
      }
    }
  });
  return luma;
}

}  // namespace

TCartoonInkSettings CartoonInkSettings(int p2, int p3, int p5, int w, int h) {
  TCartoonInkSettings s;
  s.P2 = p2;
  s.P3 = p3;
  // Both branches meet at 200 for p2 50. Over 0 to 100 the strong threshold falls from 800 to 20
  // and the weak one from 240 to 6, so a higher p2 finds more lines.
  s.Hi = p2 <= 50 ? 800 - 12 * p2 : std::max(20, RoundHalfEven(200 - (p2 - 50) * 3.6));
  s.Lo = s.Hi * 3 / 10;
  s.HighContrast = float(3.5 - p2 * 0.02);
  s.LowContrast = float(double(s.HighContrast) * 0.5);
  const int m = std::min(w, h);
  // A shorter side of 1080 gives radius 9, a window of 19 x 19 pixels, and a minimum of 4 pixels
  // per line.
  s.WindowRadius = std::clamp(m / 120, 6, 14);
  s.MinEdgeLength = std::max(4, m / 300);
  s.LineRadius = RoundHalfEven(p5 * 0.05);
  s.MaxLineRadius = s.LineRadius + std::max(1, s.LineRadius / 2);
  return s;
}

std::vector<uint8_t> CartoonInkPlane(const gfx::Image& src, const TCartoonInkSettings& s,
                                     const std::function<void()>& afterGradient,
                                     const std::function<void()>& afterHysteresis) {
  const int w = src.width(), h = src.height();
  return CartoonInkFromLuma(LumaMap(src, w, h), w, h, s, afterGradient, afterHysteresis);
}

std::vector<uint8_t> CartoonInkFromLuma(std::vector<int> luma, int w, int h,
                                        const TCartoonInkSettings& s,
                                        const std::function<void()>& afterGradient,
                                        const std::function<void()>& afterHysteresis) {
  const size_t n = size_t(w) * h;

  // Gradient.
  std::vector<int> mag(n, 0);
  std::vector<int> gx(n, 0), gy(n, 0);
  // The outermost pixels keep magnitude 0, so thinning can read all neighbours of the inner ones
  // without bounds checks.
  plat::ParallelFor(1, h - 1, [&](int y) {
    const int* a = luma.data() + size_t(y - 1) * w;
    const int* b = a + w;
    const int* c = b + w;
    const size_t o = size_t(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      // Sobel weights: a vertical step of 50 in luminance gives X = 4 x 50 = 200, the scale on
      // which Hi and Lo are measured.
      const int X = a[x + 1] - a[x - 1] + 2 * b[x + 1] - 2 * b[x - 1] + c[x + 1] - c[x - 1];
      const int Y = c[x - 1] - a[x - 1] + 2 * c[x] - 2 * a[x] + c[x + 1] - a[x + 1];
      mag[o + x] = std::abs(X) + std::abs(Y);
      gx[o + x] = X;
      gy[o + x] = Y;
    }
  });
  Release(luma);
  if (afterGradient) afterGradient();

  // Summed table of the magnitudes.
  const size_t stride = size_t(w) + 1;
  // The extra zero row and column let windows at the top and left borders use the same four
  // lookups. Sums over a large picture can pass 32 bits, hence int64_t.
  std::vector<int64_t> sat(stride * (h + 1), 0);
  for (int y = 0; y < h; ++y) {
    int64_t rowSum = 0;
    int64_t* out = sat.data() + (y + 1) * stride + 1;
    const int64_t* up = out - stride;
    for (int x = 0; x < w; ++x) {
      rowSum += mag[size_t(y) * w + x];
      out[x] = rowSum + up[x];
    }
  }

  // Thinning across the edge.
  std::vector<int> thin(n, 0);
  plat::ParallelFor(1, h - 1, [&](int y) {
    for (int x = 1; x < w - 1; ++x) {
      const size_t i = size_t(y) * w + x;
      const int M = mag[i];
      if (M < s.Lo) continue;
      const int ax = std::abs(gx[i]), ay = std::abs(gy[i]);
      size_t p, q;
      const size_t up = i - w, down = i + w;
      if (ax == 0) {
        p = up, q = down;
      } else if (ay == 0) {
        p = i - 1, q = i + 1;
      } else {
        // The gradient's slope in thousandths picks the two neighbours across the edge: 414 and
        // 2414 are the tangents of 22.5 and 67.5 degrees. On the diagonals, equal signs mean a
        // gradient between upper left and lower right.
        const int t = int(int64_t(ay) * 1000 / ax);
        if (t < 414)
          p = i - 1, q = i + 1;
        else if (t > 2414)
          p = up, q = down;
        else if (int64_t(gx[i]) * gy[i] > 0)
          p = up - 1, q = down + 1;
        else
          p = up + 1, q = down - 1;
      }
      // Ties survive, so a sharp step, which has equal magnitudes on both sides, keeps a ridge two
      // pixels wide.
      if (M >= mag[p] && M >= mag[q]) thin[i] = M;
    }
  });
  Release(mag);

  // Strong and weak labels against the window mean.
  std::vector<uint8_t> labels(n, 0);
  const int R = s.WindowRadius;
  plat::ParallelFor(0, h, [&](int y) {
    const int y0 = std::max(0, y - R), y1 = std::min(h - 1, y + R);
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const int M = thin[i];
      if (M == 0) continue;
      const int x0 = std::max(0, x - R), x1 = std::min(w - 1, x + R);
      const int64_t sum = sat[(y1 + 1) * stride + x1 + 1] + sat[y0 * stride + x0] -
                          sat[y0 * stride + x1 + 1] - sat[(y1 + 1) * stride + x0];
      // Only the part of the window inside the picture is counted: in a corner with R 6 the sum is
      // divided by 49.
      const int64_t mean = sum / (int64_t(x1 - x0 + 1) * (y1 - y0 + 1));
      // A pixel must pass a fixed threshold and also stand out from its surroundings, which holds
      // back lines in busy texture. With p2 50 and a mean of 100, strong needs 250 and weak 125.
      if (M >= s.Hi && M >= std::nearbyint(double(mean) * s.HighContrast))
        labels[i] = 2;
      else if (M >= s.Lo && M >= std::nearbyint(double(mean) * s.LowContrast))
        labels[i] = 1;
    }
  });
  Release(sat);

  // Hysteresis: components grown from strong pixels through 8-connected weak ones.
  {
    // An explicit stack keeps long lines from exhausting the call stack.
    std::vector<int> stack, component;
    stack.reserve(1024);
    component.reserve(1024);
    for (size_t start = 0; start < n; ++start) {
      if (labels[start] != 2) continue;
      stack.clear();
      component.clear();
      stack.push_back(int(start));
      labels[start] = 255;
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        component.push_back(p);
        const int px = p % w, py = p / w;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t q = size_t(ny) * w + nx;
            if (labels[q] == 1 || labels[q] == 2) {
              // Marked when pushed, not when popped, so a pixel with several neighbours in the
              // component is stacked and counted once.
              labels[q] = 255;
              stack.push_back(int(q));
            }
          }
      }
      // Neither 3 nor 0 can start or join another component. Weak pixels that no strong one
      // reached stay 1, and the stamping passes over them.
      const uint8_t mark = int(component.size()) >= s.MinEdgeLength ? 3 : 0;
      for (int p : component) labels[p] = mark;
    }
  }
  if (afterHysteresis) afterHysteresis();

  // Ink stamps; overlapping strokes keep the largest value.
  std::vector<uint8_t> ink(n, 0);
  const int hiOne = std::max(1, s.Hi);
  auto put = [&](int x, int y, int v) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t& d = ink[size_t(y) * w + x];
    if (v > d) d = uint8_t(v);
  };
  // Stamps reach into neighbouring rows, so this pass runs on one thread.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (labels[i] != 3) continue;
      const int M = thin[i];
      // With P2 50, P3 100 and Hi 200, a magnitude of 100 gives 10 + 87 + 20 = 117. P3 scales the
      // whole, so 0 draws nothing.
      int a = RoundHalfEven(double((s.P2 / 5) + (M * 175 / hiOne) + 20) * s.P3 / 100);
      a = std::min(a, 255);
      if (a <= 0) continue;
      int rho = s.LineRadius;
      if (s.LineRadius > 0) {
        int64_t sx = 0, sy = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t q = size_t(ny) * w + nx;
            sx += std::abs(gx[q] - gx[i]);
            sy += std::abs(gy[q] - gy[i]);
          }
        // Measures how much the gradient changes around the pixel, relative to its strength. M is
        // not 0 here, because only nonzero ridges were labelled.
        const float qv = float(double(sx + sy) / (9.0 * M));
        // Lines thicken where the gradient turns: radius 5 and qv 0.75 give 5 + 3 = 8, capped at
        // 7. From 1.5 upwards the plain radius is used again.
        if (qv > 0.35f && qv < 1.5f)
          rho = std::min(s.MaxLineRadius,
                         s.LineRadius + RoundHalfEven((double(qv) - 0.35) * s.LineRadius * 1.5));
      }
      if (rho == 0) {
        put(x, y, a);
        const int side = RoundHalfEven(a * 0.65), corner = RoundHalfEven(a * 0.3);
        put(x - 1, y, side);
        put(x + 1, y, side);
        put(x, y - 1, side);
        put(x, y + 1, side);
        put(x - 1, y - 1, corner);
        put(x + 1, y - 1, corner);
        put(x - 1, y + 1, corner);
        put(x + 1, y + 1, corner);
      } else {
        const int e = rho + 1;
        for (int dy = -e; dy <= e; ++dy)
          for (int dx = -e; dx <= e; ++dx) {
            const float d = float(std::sqrt(double(dx * dx + dy * dy)));
            if (d > float(e)) continue;
            // Full strength up to rho, then a fall to 0 over one pixel: with rho 2 and ink 200, an
            // offset of (2, 1) gets 153.
            const float c = std::clamp(float(e - double(d)), 0.0f, 1.0f);
            put(x + dx, y + dy, RoundHalfEven(double(a) * c));
          }
      }
    }
  return ink;
}
