/*
 * Converts between the host's images and the engines' packed three-byte pixels, at both ends of a
 * run. Reading splits colour and alpha in row bands, and a second pass copies alpha only if the
 * first met a pixel that is not opaque.
 */
#include "engines/classicpainters/SourcePixels.h"

#include <algorithm>

#include "core/EffectProgress.h"
#include "core/SharedRaster.h"
#include "engines/classicpainters/PainterRaster.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"

// On failure img and alpha are left untouched, since every false return comes before the first
// write to them.
bool ReadSourceRgb(const gfx::Image& src, TOPImage& img, std::vector<uint8_t>& alpha) {
  const int w = src.width(), h = src.height();
  if (src.isNull() || w <= 0 || h <= 0) return false;
  // Unpremultiplied or opaque BGRA pixels read as they are stored; any other layout is
  // converted into a copy first.
  const gfx::ImageInfo& info = src.info();
  std::vector<uint8_t> buf;
  const uint8_t* base = static_cast<const uint8_t*>(src.pixels());
  size_t stride = src.rowBytes();
  // Premultiplied colour is scaled by alpha: white at alpha 128 is stored as 128, and the
  // conversion brings it back to about 255.
  if (base == nullptr || info.colorType != gfx::ColorType::BGRA_8888 ||
      info.alphaType == gfx::AlphaType::Premul) {
    buf.resize(size_t(w) * size_t(h) * 4);
    if (!src.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), buf.data(),
                        size_t(w) * 4))
      return false;
    base = buf.data();
    stride = size_t(w) * 4;
  }
  // A large picture's pages come in on the pool rather than one by one as it is filled.
  const size_t bytes = size_t(w) * size_t(h) * 3;
  img.Px.reserve(bytes);
  cpaint::TouchPagesOnPool(img.Px.data(), bytes);
  img.SetSize(w, h);
  // One byte a row lets the bands record their findings without sharing an element or needing a
  // lock.
  std::vector<uint8_t> opaque(size_t(h), 1);
  plat::ParallelRowBands(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = base + size_t(y) * stride;
      uint8_t* d = img.Row(y);
      uint8_t all = 255;
      for (int x = 0; x < w; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // ANDing keeps 255 only while each alpha is 255; a single 254 clears a bit that no later
        // pixel can set again.
        all &= s[3];
      }
      opaque[size_t(y)] = all == 255;
    }
  });
  if (std::find(opaque.begin(), opaque.end(), 0) == opaque.end()) {
    // The swap also releases the old storage, which clear() would keep.
    std::vector<uint8_t>().swap(alpha);
    return true;
  }
  alpha.assign(size_t(w) * size_t(h), 0);
  plat::ParallelRowBands(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = base + size_t(y) * stride + 3;
      uint8_t* a = alpha.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) a[x] = s[size_t(x) * 4];
    }
  });
  return true;
}

void FinishEngineRun(const TOPImage& out, const uint8_t* alpha, int w, int h, gfx::Surface& dst,
                     bool preview, const std::function<void()>& draw) {
  // Comes before the draw, so a cancel raised here leaves dst as it was.
  CheckCancellation();
  if (draw)
    draw();
  else
    BlitRgbWithAlpha(out, alpha, w, h, dst);
  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}
