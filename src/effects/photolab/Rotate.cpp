/*
 * Turns, resamples and copies pictures by two routes. Quarter turns and bitmap copies move 32-bit
 * words directly, while free turns and scaling draw through the canvas of a new raster surface.
 * RotateImage takes its output size from RotatedSize, so a change to one has to suit the other.
 * Failures come back as a null image or, for the bitmap copy, as an untouched bitmap.
 */
#include "effects/photolab/Rotate.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// A block covers at most 64 source rows and 64 destination rows, so the scattered writes stay
// close together in memory.
constexpr int kTile = 64;

}  // namespace

gfx::Image RotateImage90(const gfx::Image& image, bool clockwise) {
  if (image.isNull()) return {};
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0) return {};
  // Premultiplied BGRA words: the picture's own when it holds them, else a copy.
  std::vector<uint32_t> copy;
  const uint32_t* src = nullptr;
  size_t srcStride = size_t(w);
  const gfx::ImageInfo& info = image.info();
  // The stride is counted in words below, so a row length that is no multiple of 4 bytes takes the
  // copying path.
  if (image.pixels() != nullptr && info.colorType == gfx::ColorType::BGRA_8888 &&
      info.alphaType != gfx::AlphaType::Unpremul && image.rowBytes() % 4 == 0) {
    src = image.row32(0);
    srcStride = image.rowBytes() / 4;
  } else {
    copy.resize(size_t(w) * h);
    if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h), copy.data(), size_t(w) * 4)) return {};
    src = copy.data();
  }
  auto out = gfx::Surface::MakeRaster(h, w);
  if (!out || out->pixels() == nullptr) return {};
  uint32_t* dst = out->row32(0);
  const size_t dstStride = out->rowBytes() / 4;
  // Tiles of source rows, each row one destination column.
  const int tiles = (h + kTile - 1) / kTile;
  // Each task owns its own source rows, which are separate destination columns, so no two tasks
  // write the same word.
  plat::ParallelFor(0, tiles, [&](int t) {
    const int y0 = t * kTile, y1 = std::min(h, y0 + kTile);
    for (int x0 = 0; x0 < w; x0 += kTile) {
      const int x1 = std::min(w, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        const uint32_t* s = src + size_t(y) * srcStride;
        if (clockwise) {
          // Source (x, y) goes to column h - 1 - y, row x: in a 3 x 2 picture the top-left pixel
          // lands at column 1, row 0, the top-right corner.
          for (int x = x0; x < x1; ++x) dst[size_t(x) * dstStride + (h - 1 - y)] = s[x];
        } else {
          for (int x = x0; x < x1; ++x) dst[size_t(w - 1 - x) * dstStride + y] = s[x];
        }
      }
    }
  });
  out->flush();
  return out->makeImageSnapshot();
}

void RotatedSize(int w, int h, float angleDeg, bool autoCrop, int& newW, int& newH) {
  const float rad = static_cast<float>(angleDeg * M_PI / 180.0);
  float c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
  // At 90 degrees the float cosine is about 4e-8, not 0. Snapped to 0, a 100 x 50 picture gives
  // exactly 50 x 100; the leftover could otherwise make ceil return 51.
  if (c < 0.000001f) c = 0;
  if (s < 0.000001f) s = 0;
  if (!autoCrop) {
    newW = std::max(1, static_cast<int>(std::ceil(w * c + h * s)));
    newH = std::max(1, static_cast<int>(std::ceil(w * s + h * c)));
    return;
  }
  const float shortSide = float(std::min(w, h)), longSide = float(std::max(w, h));
  float nw, nh;
  // Here the short side alone limits the rectangle: 200 x 100 at 45 degrees gives 50 / 0.707, so
  // 70 x 70. The second test keeps k below away from zero.
  if (2 * s * c * longSide >= shortSide || std::fabs(s - c) < 0.000001f) {
    const float x = shortSide / 2;
    if (w < h) {
      nw = x / std::max(c, 0.000001f);
      nh = x / std::max(s, 0.000001f);
    } else {
      nw = x / std::max(s, 0.000001f);
      nh = x / std::max(c, 0.000001f);
    }
  } else {
    // All four sides limit the rectangle: 200 x 100 at 10 degrees gives 191 x 67 after rounding
    // down.
    const float k = c * c - s * s;
    nw = (w * c - h * s) / k;
    nh = (h * c - w * s) / k;
  }
  // The inscribed sides never exceed the longer side; the limit only keeps rounding
  // noise out of the integer conversion.
  const int limit = std::max({w, h, 1});
  auto side = [limit](float v) {
    const float a = std::fabs(v);
    // Written as a negated comparison so that NaN also ends at the limit.
    if (!(a < float(limit))) return limit;
    return std::max(1, static_cast<int>(std::floor(a)));
  };
  newW = side(nw);
  newH = side(nh);
}

gfx::Image RotateImage(const gfx::Image& image, float angleDeg, bool draft, bool autoCrop) {
  if (image.isNull() || std::fabs(angleDeg) < 0.001f) return image;
  const int w = image.width(), h = image.height();
  int nw = 1, nh = 1;
  RotatedSize(w, h, angleDeg, autoCrop, nw, nh);
  auto s = gfx::Surface::MakeRaster(nw, nh);
  if (!s) return {};
  gfx::Canvas* c = s->canvas();
  c->clear(gfx::kColorTransparent);
  // The last call acts on the picture first: its centre moves to the origin, is turned there, then
  // moves to the centre of the output.
  c->translate(nw / 2.0f, nh / 2.0f);
  c->rotate(angleDeg);
  c->translate(-w / 2.0f, -h / 2.0f);
  gfx::Paint paint;
  paint.setAntiAlias(true);
  c->drawImage(image, 0, 0, draft ? gfx::SamplingOptions::Nearest() : gfx::SamplingOptions::High(),
               &paint);
  s->flush();
  return s->makeImageSnapshot();
}

gfx::Image ScaledImageCopy(const gfx::Image& image, int newW, int newH) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0 || newW <= 0 || newH <= 0)
    return {};
  auto s = gfx::Surface::MakeRaster(newW, newH);
  if (!s) return {};
  gfx::Canvas* c = s->canvas();
  c->clear(gfx::kColorTransparent);
  // Each axis has its own factor, so the proportions change when the new size asks for it.
  c->scale(float(newW) / float(image.width()), float(newH) / float(image.height()));
  c->drawImage(image, 0, 0, gfx::SamplingOptions::High(), nullptr);
  s->flush();
  return s->makeImageSnapshot();
}

void CopySkImageToBitmap(const gfx::Image& image, QImage* bitmap, int x, int y) {
  if (image.isNull() || bitmap == nullptr || bitmap->isNull()) return;
  if (bitmap->width() == 0 || bitmap->height() == 0 || bitmap->depth() != 32) return;
  if (x < 0 || y < 0) return;
  int w = bitmap->width(), h = bitmap->height();
  // The sum is taken in 64 bits so that a large x cannot overflow. A start beyond the picture
  // makes w zero or negative, which the check below catches.
  if (int64_t(x) + w > image.width()) w = image.width() - x;
  if (int64_t(y) + h > image.height()) h = image.height() - y;
  if (w <= 0 || h <= 0) return;
  std::vector<uint32_t> buf(size_t(w) * h);
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h), buf.data(), size_t(w) * 4, x, y)) return;
  // The buffer is tightly packed while the bitmap's rows may be padded, hence one copy per row.
  for (int r = 0; r < h; ++r)
    std::memcpy(bitmap->scanLine(r), buf.data() + size_t(r) * w, size_t(w) * 4);
}
