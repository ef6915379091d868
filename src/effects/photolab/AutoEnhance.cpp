/*
 * Enhances a copy of an image's pixels in four steps that build on each other. A tone curve is
 * derived from the luminance histogram of the untouched pixels, strongly blue areas are smoothed
 * channel by channel, the curve is applied with a colour boost, and local contrast is raised last.
 * The steps change one pixel buffer in place and share three byte planes for blurring. Rows are
 * handled in parallel within a step, and each step finishes before the next starts.
 */
#include "effects/photolab/AutoEnhance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/photolab/PhotoLabPixels.h"
#include "platform/Parallel.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

// Half of a symmetric 11-tap Gaussian with sigma 2, since the exponent is i * i / (2 * 2 * 2). The
// side weights count twice in the sum, so the full kernel adds up to 1 and flat areas keep their
// value.
struct TGauss {
  double G[6];
  TGauss() {
    double sum = 0;
    for (int i = 0; i <= 5; ++i) {
      G[i] = std::exp(-double(i * i) / 8.0);
      sum += i == 0 ? G[i] : 2 * G[i];
    }
    for (double& g : G) g /= sum;
  }
};

inline uint8_t Clamp255D(double v) { return ClampByte(RoundD(v)); }

// Luminance of a premultiplied word as stored.
inline double Lum(uint32_t p) { return 0.299 * ChR(p) + 0.587 * ChG(p) + 0.114 * ChB(p); }

// Keeps a reference to the caller's pixels, which must outlive it and hold w * h words, with both
// sizes at least 1. Lum_ is the input plane of BlurPlane and holds a colour channel in SkyPass but
// luminance in LocalContrast.
class TEnhancer {
 public:
  TEnhancer(int w, int h, std::vector<uint32_t>& px)
      : W(w), H(h), Px(px), Lum_(size_t(w) * h), Horiz(size_t(w) * h), Blur(size_t(w) * h) {}

  void Run() {
    BuildCurve();
    for (int ch = 0; ch < 3; ++ch) SkyPass(ch);
    ToneMap();
    LocalContrast();
  }

 private:
  const int W, H;
  std::vector<uint32_t>& Px;
  std::vector<uint8_t> Lum_, Horiz, Blur;
  TGauss K;
  std::array<uint8_t, 256> LutY{};

  void BuildCurve() {
    // One partial histogram per block of 64 rows.
    const int blocks = (H + 63) / 64;
    std::vector<std::array<int64_t, 256>> rows(static_cast<size_t>(blocks));
    // Each block counts into its own histogram, so threads never increment the same counter; the
    // sums are joined afterwards.
    plat::ParallelFor(0, blocks, [&](int k) {
      std::array<int64_t, 256>& hist = rows[size_t(k)];
      hist.fill(0);
      for (int y = k * 64; y < std::min(H, k * 64 + 64); ++y) {
        const uint32_t* r = Px.data() + size_t(y) * W;
        for (int x = 0; x < W; ++x) ++hist[Clamp255D(Lum(r[x]))];
      }
    });
    std::array<int64_t, 256> hist{};
    for (const auto& r : rows)
      for (int v = 0; v < 256; ++v) hist[v] += r[v];
    rows.clear();
    const int64_t n = int64_t(W) * H;
    // About 0.2 percent of the pixels are ignored at each end, so a few outliers do not set the
    // range: a million pixels give 2000. The minimum of 1 stops empty levels from ending the
    // searches below.
    const int64_t clip = std::max<int64_t>(1, RoundD(0.002 * double(n)));
    int low = 0, high = 255;
    int64_t cum = 0;
    for (int v = 0; v < 256; ++v) {
      cum += hist[v];
      if (cum >= clip) {
        low = v;
        break;
      }
    }
    cum = 0;
    for (int v = 255; v >= 0; --v) {
      cum += hist[v];
      if (cum >= clip) {
        high = v;
        break;
      }
    }
    // A picture with a single level ends up here; the full range avoids a division by zero below.
    if (low >= high) {
      low = 0;
      high = 255;
    }
    for (int v = 0; v < 256; ++v) {
      const double t = std::clamp(double(v - low) / double(high - low), 0.0, 1.0);
      // The curve bends down below the middle and up above it, and is zero at t = 0, 0.5 and 1.
      // The next lines weaken the darkening, lift the shadows a little and fade the brightening
      // out towards white. For t = 0.25, s goes from -0.099 to -0.037 and then to -0.017, giving
      // level 59.
      double s = std::sin(M_PI * t) * 0.28 * (2 * t - 1);
      if (t < 0.5 && s < 0) s *= t * 1.5;
      if (t < 0.45) s += 0.02 * std::sin(M_PI * t / 0.45);
      if (t > 0.6 && s > 0) s *= 1 - (t - 0.6) / 0.4;
      LutY[v] = Clamp255D(std::clamp(t + s, 0.0, 1.0) * 255);
    }
    double sumIn = 0, sumOut = 0;
    for (int v = 0; v < 256; ++v) {
      sumIn += double(hist[v]) * v;
      sumOut += double(hist[v]) * LutY[v];
    }
    const double meanIn = sumIn / double(n), meanOut = sumOut / double(n);
    // The hold-back begins at a mean of 135 and is complete at 185. It acts only when the curve
    // made the picture brighter: means of 160 in and 170 out give k = 0.5 and a factor of 165 /
    // 170.
    const double k = std::clamp((meanIn - 135) / 50, 0.0, 1.0);
    if (k > 0 && meanOut > meanIn && meanOut > 0.5) {
      const double f = (meanOut + k * (meanIn - meanOut)) / meanOut;
      for (uint8_t& e : LutY) e = Clamp255D(e * f);
    }
  }

  // Lum_ blurred into Blur (through Horiz).
  void BlurPlane() {
    const double* g = K.G;
    plat::ParallelFor(0, H, [&](int y) {
      const uint8_t* s = Lum_.data() + size_t(y) * W;
      uint8_t* d = Horiz.data() + size_t(y) * W;
      auto at = [&](int x) {
        double v = g[0] * s[x];
        for (int j = 1; j <= 5; ++j)
          v += g[j] * (s[std::max(0, x - j)] + s[std::min(W - 1, x + j)]);
        return Clamp255D(v);
      };
      // Only the first and last five pixels need clamped indexes. With W = 8 both limits are 5, so
      // the middle loop is empty and the clamping version handles all eight.
      const int x0 = std::min(5, W), x1 = std::max(x0, W - 5);
      for (int x = 0; x < x0; ++x) d[x] = at(x);
      for (int x = x0; x < x1; ++x) {
        double v = g[0] * s[x];
        for (int j = 1; j <= 5; ++j) v += g[j] * (s[x - j] + s[x + j]);
        d[x] = Clamp255D(v);
      }
      for (int x = x1; x < W; ++x) d[x] = at(x);
    });
    // Starts only once all rows are blurred horizontally, because it reads five rows above and
    // below; rows beyond the picture repeat the edge row.
    plat::ParallelFor(0, H, [&](int y) {
      const uint8_t* rows[11];
      for (int j = -5; j <= 5; ++j)
        rows[j + 5] = Horiz.data() + size_t(std::clamp(y + j, 0, H - 1)) * W;
      uint8_t* d = Blur.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        double v = g[0] * rows[5][x];
        for (int j = 1; j <= 5; ++j) v += g[j] * (rows[5 - j][x] + rows[5 + j][x]);
        d[x] = Clamp255D(v);
      }
    });
  }

  void SkyPass(int ch) {
    const int shift = ch * 8;
    plat::ParallelFor(0, H, [&](int y) {
      const uint32_t* s = Px.data() + size_t(y) * W;
      uint8_t* d = Lum_.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) d[x] = uint8_t((s[x] >> shift) & 0xFFu);
    });
    BlurPlane();
    plat::ParallelFor(0, H, [&](int y) {
      uint32_t* p = Px.data() + size_t(y) * W;
      const uint8_t* l = Lum_.data() + size_t(y) * W;
      const uint8_t* b = Blur.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        const uint32_t c = p[x];
        // The test reads the current pixel, so the passes for green and red see the blue value
        // already smoothed by the first pass.
        const int B = int(ChB(c)), mrg = std::max(int(ChR(c)), int(ChG(c)));
        if (!(B > 110 && B > mrg + 20)) continue;
        const double detail = std::abs(int(l[x]) - int(b[x]));
        // The weight grows with the lead of blue and drops with detail, so edges stay sharp. A
        // lead of 35 gives 0.75 and a detail of 18 gives 0.7, together 0.525.
        const double xw = std::clamp((B - mrg - 20) / 20.0, 0.0, 1.0) *
                          std::clamp((25 - detail) / 10.0, 0.0, 1.0);
        if (xw <= 0) continue;
        const uint32_t v = Clamp255D(l[x] * (1 - xw) + xw * b[x]);
        p[x] = (c & ~(0xFFu << shift)) | (v << shift);
      }
    });
  }

  void ToneMap() {
    double boost[256];
    for (int v = 0; v < 256; ++v) {
      double f = 1 + 0.08 * (255 - v) / 255.0 + 0.15 * std::sin(M_PI * v / 255.0);
      // The colour boost tapers off from level 120 and is gone at 160. At 128 it falls from about
      // 1.19 to 1.15.
      if (v > 120) f = (f - 1) * std::max(0.0, (160 - v) / 40.0) + 1;
      boost[v] = f;
    }
    plat::ParallelFor(0, H, [&](int y) {
      uint32_t* p = Px.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        const uint32_t c = p[x];
        const int yl = Clamp255D(Lum(c));
        // Avoids dividing by zero; the colour is set to black and alpha is kept.
        if (yl == 0) {
          p[x] = c & 0xFF000000u;
          continue;
        }
        const int yp = LutY[yl];
        const double f = boost[yp], q = double(yp) / yl;
        // Scaling by q moves the pixel to its new luminance, then f widens its distance from grey.
        // With yl = 100 and yp = 110, a channel of 120 becomes 132 and, with a boost of about
        // 1.19, ends at 136.
        const uint32_t r = Clamp255D(yp + (ChR(c) * q - yp) * f);
        const uint32_t g = Clamp255D(yp + (ChG(c) * q - yp) * f);
        const uint32_t b = Clamp255D(yp + (ChB(c) * q - yp) * f);
        p[x] = PackBGRA(b, g, r, ChA(c));
      }
    });
  }

  void LocalContrast() {
    plat::ParallelFor(0, H, [&](int y) {
      const uint32_t* s = Px.data() + size_t(y) * W;
      uint8_t* d = Lum_.data() + size_t(y) * W;
      // Luminance is computed afresh from the toned pixels, as the plane still holds a channel
      // from the last sky pass.
      for (int x = 0; x < W; ++x) d[x] = Clamp255D(Lum(s[x]));
    });
    BlurPlane();
    plat::ParallelFor(0, H, [&](int y) {
      uint32_t* p = Px.data() + size_t(y) * W;
      const uint8_t* l = Lum_.data() + size_t(y) * W;
      const uint8_t* b = Blur.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        const int L = l[x];
        if (L == 0) continue;
        // Full effect up to level 180, then a linear fall to none at 255, which protects
        // highlights. At L = 100 with a blurred 90, c is 106 and all channels are scaled by 1.06.
        const double w = std::max(0.0, 1 - std::max(L - 180, 0) / 75.0);
        const double c = std::clamp(L + (L - int(b[x])) * 0.6 * w, 1.0, 255.0);
        const double q = std::min(c / L, 4.0);
        const uint32_t v = p[x];
        p[x] =
            PackBGRA(Clamp255D(ChB(v) * q), Clamp255D(ChG(v) * q), Clamp255D(ChR(v) * q), ChA(v));
      }
    });
  }
};

}  // namespace

gfx::Image AutoEnhanceImage(const gfx::Image& image) {
  if (image.isNull()) return image;
  const int w = image.width(), h = image.height();
  if (int64_t(w) * h <= 0) return image;
  std::vector<uint32_t> px;
  // When there is no memory for the pixel copy, the caller gets the input image back.
  try {
    px.resize(size_t(w) * h);
  } catch (const std::bad_alloc&) {
    return image;
  }
  // The stride of w * 4 leaves no padding between rows, which the y * W indexing in TEnhancer
  // depends on.
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4)) return image;
  TEnhancer(w, h, px).Run();
  auto s = gfx::Surface::MakeRaster(w, h);
  if (!s) return image;
  s->clear(gfx::kColorTransparent);
  if (!s->writePixels(gfx::PixelMap{gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4}, 0,
                      0))
    return image;
  return s->makeImageSnapshot();
}
