/*
 * Two looks share one course: the source is drawn into dst as a base layer, then its pixels are
 * rewritten in place, row by row on the worker pool. Each pixel is un-premultiplied, toned,
 * grained, darkened by the vignette and premultiplied again, in that order. Grain and vignette
 * depend on the pixel position alone, so rows can run in any order. Full runs report progress and
 * can be cancelled between row blocks; previews do neither.
 */
#include "effects/photolab/Vintage.h"

#include <cmath>

#include "core/EffectProgress.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/SharedRaster.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

// From this many pixels on, 5000 x 4000 for instance, a full run blurs in strips instead of
// through an image filter.
constexpr int64_t kStripModePixels = 20000000;
constexpr int kReportRows = 64;

// Radial darkening from the whole picture's centre, held in surface coordinates. It is built once
// before the pixel pass and only read by the rows.
struct TVignette {
  bool On = false;
  float Cx = 0, Cy = 0, Rin2 = 0, Rin = 0, Band = 1, Depth = 0;

  TVignette(int v, const TPreviewFrame& f) {
    const float hx = f.Fw * 0.5f, hy = f.Fh * 0.5f;
    const float rmax = std::sqrt(hx * hx + hy * hy);
    // A preview corner at 300 in a picture 1000 wide puts the centre at 500 - 300 = 200 on the
    // surface; it may also lie outside the surface.
    Cx = hx - f.Ox;
    Cy = hy - f.Oy;
    if (v <= 0) return;
    On = true;
    Rin = rmax * static_cast<float>(1 - v / 100.0 * 0.6);
    // The lower bound keeps the division in Factor valid. At v = 100 the inner radius is 0.4 of
    // the half diagonal and Depth is 0.85, so the corners keep 0.15 of their brightness.
    Band = std::max(rmax - Rin, 0.001f);
    Depth = static_cast<float>(v / 100.0 * 0.85);
    Rin2 = Rin * Rin;
  }
  // The darkening factor at (x, y); 1 inside the inner circle.
  float Factor(int x, int y) const {
    const float dx = x - Cx, dy = y - Cy;
    const float d2 = dx * dx + dy * dy;
    // Comparing squares spares the inner pixels a square root and keeps u from going negative
    // below.
    if (d2 <= Rin2) return 1;
    const float u = std::min((std::sqrt(d2) - Rin) / Band, 1.0f);
    return 1 - u * u * Depth;
  }
};

// Takes a premultiplied channel back to 0..255, capped in case it exceeds its alpha. The alpha
// must not be 0; the callers skip pixels below 5 first.
inline int Unpremul(uint32_t v, uint32_t a) {
  return a == 255 ? int(v) : std::min(255, int(v * 255 / a));
}

// Fills dst with the source (nothing else), for both looks' base layer.
void DrawSource(const gfx::Image& src, gfx::Surface& dst, const gfx::Paint* paint) {
  gfx::Canvas* c = dst.canvas();
  const int saved = c->save();
  // Without the clear, older content of dst would show through transparent parts of the source.
  c->clear(gfx::kColorTransparent);
  c->drawImage(src, 0, 0, gfx::SamplingOptions(), paint);
  dst.flush();
  c->restoreToCount(saved);
}

// Rows of the pixel pass in blocks of 64: a full run checks cancellation and reports
// before each block; the rows of a block run on the worker pool.
template <typename Body>
bool PixelPass(gfx::PixelMap& pm, int h, bool preview, int base, Body&& body) {
  // Set by the block callback and turned into the return value; blocks finished before a
  // cancellation stay in the surface.
  bool stopped = false;
  ForRowBlocks(
      h, kReportRows,
      [&](int y0) {
        if (preview) return true;
        if (IsEffectCancelled()) {
          stopped = true;
          return false;
        }
        // base is the percentage already used up by earlier work: with base 35 the middle row
        // reports 32 + 35 = 67.
        SafeUpdateProgress(y0 * (100 - base) / h + base);
        return true;
      },
      [&](int y) { body(y, pm.row32(y)); });
  return !stopped;
}

}  // namespace

int GrainNoise(int x, int y) {
  // Unsigned arithmetic wraps by definition, so negative or large coordinates are fine too. The
  // low nine bits, 0..511, are shifted down to -256..255.
  uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 2246822519u);
  h ^= h >> 13;
  h *= 3266489917u;
  h ^= h >> 16;
  return int(h & 511u) - 256;
}

TPreviewFrame PreviewFrame(bool preview, int width, int height) {
  TPreviewFrame f{0, 0, width, height};
  if (!preview) return f;
  // The lambda fills f by reference while the caller waits. With no host or no source picture the
  // defaults stay, and the surface counts as the whole picture.
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    if (host == nullptr) return;
    const gfx::Image source = host->SourceImage();
    if (source.isNull()) return;
    f.Fw = source.width();
    f.Fh = source.height();
    if (IEffectRunHost* rh = EffectRunHost()) {
      const gfx::IPoint start = rh->PreviewStart();
      f.Ox = start.x;
      f.Oy = start.y;
    }
  });
  return f;
}

void VintageSepia(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  if (src.isNull() || dst.canvas() == nullptr) return;
  p1 = std::clamp(p1, 0, 100);
  p2 = std::clamp(p2, 0, 100);
  p3 = std::clamp(p3, 0, 100);
  p4 = std::clamp(p4, 0, 100);
  p5 = std::clamp(p5, 0, 100);
  // Factors in 256ths: 100 becomes 256, which reproduces the full value in the integer divisions
  // below, and 50 becomes 128.
  const int satK = p1 * 256 / 100, strK = p2 * 256 / 100;

  std::shared_ptr<const TTextureLuma> texture;
  if (p4 > 0) {
    // An empty texture is dropped here, so below a non-null pointer also means that there are
    // values to read, and the computed noise works alone.
    texture = CachedTextureLuma(OldFilmTexture());
    if (texture && texture->Empty()) texture.reset();
  }

  int base = 0;
  if (p5 == 0) {
    DrawSource(src, dst, nullptr);
  } else {
    // At most 3.75 pixels at p5 = 100, regardless of the picture's size.
    const float sigma = static_cast<float>(p5 * 0.0375);
    if (!preview && int64_t(src.width()) * src.height() >= kStripModePixels) {
      gfx::Canvas* c = dst.canvas();
      const int saved = c->save();
      c->clear(gfx::kColorTransparent);
      BlurInStrips(src, dst, sigma, 35);
      dst.flush();
      c->restoreToCount(saved);
      // The strip blur has been given the first 35 percent, so the pixel pass reports from there
      // on.
      base = 35;
    } else {
      gfx::Paint paint;
      paint.setImageFilter(gfx::MakeBlurImageFilter(sigma, sigma, gfx::TileMode::Clamp));
      paint.setAntiAlias(true);
      DrawSource(src, dst, &paint);
    }
  }

  const int w = src.width(), h = src.height();
  if (w <= 0 || h <= 0) return;
  // The base layer has to be complete by now, because the pixel pass reads its input from these
  // same rows. A failure from here on leaves that layer as the result.
  if (!dst.prepareWrite()) return;
  gfx::PixelMap pm = dst.pixelMap();
  if (pm.isEmpty()) return;
  const int cols = std::min(w, pm.width()), rows = std::min(h, pm.height());

  const TVignette vig(p3, PreviewFrame(preview, pm.width(), pm.height()));
  // p4 = 100 gives 31, so the noise runs from -31 to 30 levels.
  const int grainAmp = RoundD(p4 * 0.306);
  const TTextureLuma* tex = texture.get();

  const bool done = PixelPass(pm, rows, preview, base, [&](int y, uint32_t* row) {
    // The texture is repeated as a tile in both directions.
    const uint8_t* trow = tex ? tex->Values.data() + size_t(y % tex->Height) * tex->Width : nullptr;
    const int tw = tex ? tex->Width : 1;
    // tx follows x % tw.
    for (int x = 0, tx = 0; x < cols; ++x, tx = tx + 1 == tw ? 0 : tx + 1) {
      const uint32_t c = row[x];
      const uint32_t a = ChA(c);
      // With so little alpha one stored level stands for more than 50 levels of colour; such
      // pixels keep their base layer value.
      if (a < 5) continue;
      const int r = Unpremul(ChR(c), a), g = Unpremul(ChG(c), a), b = Unpremul(ChB(c), a);
      // The weights add up to 256, so a grey pixel gives exactly its own value and stays grey in
      // the saturation step.
      const int yl = (77 * r + 150 * g + 29 * b) >> 8;
      const int r1 = yl + (r - yl) * satK / 256;
      const int g1 = yl + (g - yl) * satK / 256;
      const int b1 = yl + (b - yl) * satK / 256;
      // White becomes (255, 255, 198): red and green would reach 355 and 296 and are capped, while
      // the blue weights add up to 199 and cannot overflow.
      const int sr = std::min(255, (112 * r1 + 195 * g1 + 50 * b1) >> 8);
      const int sg = std::min(255, (86 * r1 + 170 * g1 + 42 * b1) >> 8);
      const int sb = (56 * r1 + 117 * g1 + 26 * b1) >> 8;
      int ch[3] = {r1 + (sr - r1) * strK / 256, g1 + (sg - g1) * strK / 256,
                   b1 + (sb - b1) * strK / 256};
      if (p4 > 0) {
        int n = GrainNoise(x, y) * grainAmp / 256;
        // Taking off the mean lets the texture lighten and darken about equally. A texel 20 above
        // it adds 10 at p4 = 50.
        if (trow) n += (int(trow[tx]) - tex->Mean) * p4 / 100;
        for (int& v : ch) v = std::clamp(v + n, 0, 255);
      }
      if (vig.On) {
        const float f = vig.Factor(x, y);
        for (int& v : ch) v = RoundEven(float(v) * f);
      }
      if (a < 255)
        for (int& v : ch) v = v * int(a) / 255;
      row[x] = PackBGRA(ClampByte(ch[2]), ClampByte(ch[1]), ClampByte(ch[0]), a);
    }
  });
  (void)done;
  dst.flush();
}

void RetroFilm(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview) {
  if (src.isNull() || dst.canvas() == nullptr) return;
  p1 = std::clamp(p1, 0, 100);
  p2 = std::clamp(p2, 0, 100);
  p3 = std::clamp(p3, 0, 100);
  p4 = std::clamp(p4, 0, 100);
  p5 = std::clamp(p5, 0, 100);
  // Saturation runs from 0.5 to 2, the warmth shift from -0.04 to 0.06 and contrast from 0.8 to
  // 1.6. The shift is zero at p2 = 40, and contrast is neutral at p3 = 25.
  const float sat = static_cast<float>(p1 / 100.0 * 1.5 + 0.5);
  const float wm = static_cast<float>(p2 / 100.0 * 0.1 - 0.04);
  const float con = static_cast<float>(p3 / 100.0 * 0.8 + 0.8);
  // Each row mixes one output channel from r, g and b; the last column is an offset. Warmth raises
  // red, green less, and lowers blue: p2 = 100 lifts black to (0.09, 0.034, 0.02).
  const float m[3][4] = {{1.12f, 0.05f, -0.02f, 0.03f + wm},
                         {-0.02f, 1.0f, 0.05f, 0.01f + 0.4f * wm},
                         {-0.04f, -0.04f, 0.9f, 0.05f - 0.5f * wm}};

  DrawSource(src, dst, nullptr);
  const int w = src.width(), h = src.height();
  if (w <= 0 || h <= 0) return;
  if (!dst.prepareWrite()) return;
  gfx::PixelMap pm = dst.pixelMap();
  if (pm.isEmpty()) return;
  const int cols = std::min(w, pm.width()), rows = std::min(h, pm.height());

  const TVignette vig(p5, PreviewFrame(preview, pm.width(), pm.height()));
  const int grainAmp = RoundD(p4 * 0.408);

  PixelPass(pm, rows, preview, 0, [&](int y, uint32_t* row) {
    for (int x = 0; x < cols; ++x) {
      const uint32_t c = row[x];
      const uint32_t a = ChA(c);
      if (a < 5) continue;
      float in[3];
      const uint32_t bytes[3] = {ChR(c), ChG(c), ChB(c)};
      for (int i = 0; i < 3; ++i)
        in[i] = a == 255 ? static_cast<float>(bytes[i] / 255.0)
                         : static_cast<float>((bytes[i] * 255.0 / a) / 255.0);
      float f[3];
      for (int i = 0; i < 3; ++i)
        f[i] =
            std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2] + m[i][3], 0.0f, 1.0f);
      const float l = 0.299f * f[0] + 0.587f * f[1] + 0.114f * f[2];
      int ch[3];
      for (int i = 0; i < 3; ++i) {
        // Saturation spreads the channels about their luma, then contrast about mid grey; clamping
        // in between makes the contrast start from a valid colour.
        float v = std::clamp(l + (f[i] - l) * sat, 0.0f, 1.0f);
        v = std::clamp((v - 0.5f) * con + 0.5f, 0.0f, 1.0f);
        ch[i] = RoundEven(v * 255);
      }
      if (p4 > 0) {
        const int n = GrainNoise(x, y) * grainAmp / 256;
        for (int& v : ch) v = std::clamp(v + n, 0, 255);
      }
      if (vig.On) {
        const float fv = vig.Factor(x, y);
        for (int& v : ch) v = RoundEven(float(v) * fv);
      }
      if (a < 255)
        for (int& v : ch) v = v * int(a) / 255;
      row[x] = PackBGRA(ClampByte(ch[2]), ClampByte(ch[1]), ClampByte(ch[0]), a);
    }
  });
  dst.flush();
}
