/*
 * Draws a round magnifying lens over a gallery picture. LensRegion picks the part of the picture
 * to show, RenderLensPicture scales and distorts it into a w x h bitmap, and Draw clips to the
 * circle and lays shading and drifting highlights on top. The bitmap and the fixed shading are
 * cached in the magnifier, so a call with the same picture, region and size recomputes only the
 * highlights.
 */
#include "workspace/GalleryMagnifier.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Surface.h"

namespace {

// Integer bilinear sample of a premultiplied BGRA buffer.
inline uint32_t LensSample(const uint32_t* src, int w, int lastX, int lastY, float x, float y) {
  // Coordinates beyond the border repeat the edge pixel, and the clamp also keeps all four
  // neighbours inside the buffer.
  x = std::clamp(x, 0.0f, float(lastX));
  y = std::clamp(y, 0.0f, float(lastY));
  const int x0 = int(x), y0 = int(y);
  const int x1 = std::min(x0 + 1, lastX), y1 = std::min(y0 + 1, lastY);
  const uint32_t fx = uint32_t(std::lround((x - x0) * 256)),
                 fy = uint32_t(std::lround((y - y0) * 256));
  const uint32_t p00 = src[y0 * w + x0], p10 = src[y0 * w + x1];
  const uint32_t p01 = src[y1 * w + x0], p11 = src[y1 * w + x1];
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const uint32_t a = (p00 >> s) & 0xFF, b = (p10 >> s) & 0xFF;
    const uint32_t c = (p01 >> s) & 0xFF, d = (p11 >> s) & 0xFF;
    // Weights run from 0 to 256 per axis, so their products add up to 65536 and the shift by 16
    // normalizes. With fx = 128, fy = 0, a = 100 and b = 200 the result is 150.
    const uint32_t v =
        ((256 - fy) * ((256 - fx) * a + fx * b) + fy * (fx * d + (256 - fx) * c)) >> 16;
    out |= std::min<uint32_t>(v, 255) << s;
  }
  return out;
}

// fromRgba keeps the alpha byte, which QColor's plain QRgb constructor ignores.
QColor Argb(uint32_t c) { return QColor::fromRgba(c); }

// Fills the whole device, so the caller's clip sets the shape. Past the radius the last stop's
// colour continues.
void FillRadial(QPainter& p, QPointF centre, double radius,
                std::initializer_list<std::pair<double, uint32_t>> stops) {
  QRadialGradient g(centre, radius);
  for (const auto& [at, c] : stops) g.setColorAt(at, Argb(c));
  p.fillRect(QRectF(0, 0, p.device()->width(), p.device()->height()), g);
}

}  // namespace

TLensRegion LensRegion(int pictureW, int pictureH, QPointF pos, int w, int h) {
  TLensRegion r;
  if (pictureW <= 0 || pictureH <= 0) return r;
  // The scale is never below 1 and grows until the picture fills the lens. A 200 x 400 picture in
  // a 300 x 300 lens gets 1.5, so the region is 200 x 200; at pos (0.5, 0.5) it starts at (0,
  // 100).
  r.Scale = std::max({1.0f, float(w) / pictureW, float(h) / pictureH});
  const float rw = w / r.Scale, rh = h / r.Scale;
  const float x = float(pos.x()) * pictureW, y = float(pos.y()) * pictureH;
  const auto place = [](float v, float size, float total) {
    v = std::max(0.0f, v);
    if (v + size > total) v = std::max(0.0f, total - size);
    return v;
  };
  r.Left = place(x - rw / 2, rw, float(pictureW));
  r.Top = place(y - rh / 2, rh, float(pictureH));
  // At scale 1 whole-pixel origins let nearest sampling copy pixels unchanged. Pointer moves that
  // round to the same origin also keep Draw's cached lens valid.
  if (r.Scale == 1.0f) {
    r.Left = place(std::round(r.Left), rw, float(pictureW));
    r.Top = place(std::round(r.Top), rh, float(pictureH));
  }
  return r;
}

gfx::Image RenderLensPicture(const gfx::Image& picture, const TLensRegion& region, int w, int h) {
  if (!picture || w <= 0 || h <= 0) return {};
  std::shared_ptr<gfx::Surface> surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return {};
  surface->clear(0);
  const gfx::SamplingOptions sampling = region.Scale > 1
                                            ? gfx::SamplingOptions(gfx::CubicResampler::Mitchell())
                                            : gfx::SamplingOptions(gfx::FilterMode::Nearest);
  surface->canvas()->drawImageRect(
      picture, gfx::Rect::MakeXYWH(region.Left, region.Top, w / region.Scale, h / region.Scale),
      gfx::Rect::MakeWH(float(w), float(h)), sampling, nullptr);
  // The distortion reads pixels from other rows, so it needs a source separate from its output;
  // each parallel row then writes only its own part of dst.
  std::vector<uint32_t> src(size_t(w) * h), dst(size_t(w) * h);
  for (int y = 0; y < h; ++y) std::copy_n(surface->row32(y), w, src.data() + size_t(y) * w);
  // The radius as a fraction of the shorter side, plus a little so that the antialiased rim of the
  // circle still finds lens pixels.
  const float rv = float(TGalleryMagnifier::kRadius) / float(std::min(w, h)) + 0.01f;
  const float rv2 = rv * rv;
  const int lastX = w - 1, lastY = h - 1;
  plat::ParallelFor(0, h, [&](int j) {
    uint32_t* out = dst.data() + size_t(j) * w;
    const float v = float(j) / h - 0.5f;
    for (int i = 0; i < w; ++i) {
      const float u = float(i) / w - 0.5f;
      const float r2 = u * u + v * v;
      if (r2 > rv2) {
        out[i] = 0;
        continue;
      }
      // Sampling nearer the centre than the output pixel enlarges. The factor is 0.75 in the
      // middle, about 1.33 times larger, and rises to 0.875 at r2 = 0.25, so the enlargement fades
      // outwards.
      const float f = 1 - (1 - 2 * r2) * 0.25f;
      const auto at = [&](float k) {
        return LensSample(src.data(), w, lastX, lastY, (u * k + 0.5f) * w - 0.5f,
                          (v * k + 0.5f) * h - 0.5f);
      };
      const uint32_t first = at(f);
      const float g = f * 0.025f * r2;
      // A colour shift below a quarter pixel would hardly show, so the two extra samples are
      // skipped.
      if (std::abs(u * g) * w < 0.25f && std::abs(v * g) * h < 0.25f) {
        out[i] = first;
        continue;
      }
      // The fringe: red from a little further out, blue from a little further in.
      const uint32_t a = first >> 24;
      // Red and blue come from other positions, where alpha may be higher. Capping them at this
      // pixel's alpha keeps the premultiplied rule that no colour exceeds alpha.
      const uint32_t red = std::min((at(f + g) >> 16) & 0xFF, a);
      const uint32_t blue = std::min(at(f - g) & 0xFF, a);
      out[i] = (first & 0xFF00FF00u) | (red << 16) | blue;
    }
  });
  return gfx::Image::MakeCopy(gfx::ImageInfo::MakeBGRA(w, h), dst.data(), size_t(w) * 4);
}

void TGalleryMagnifier::Draw(QPainter& p, const gfx::Image& picture, QPointF pos, int w, int h,
                             uint32_t ground, double seconds) {
  const QPointF c(w / 2.0, h / 2.0);
  const double R = kRadius;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(c, R, R);
  p.setClipPath(circle);
  p.fillRect(QRectF(0, 0, w, h), Argb(ground));
  if (picture) {
    const TLensRegion region = LensRegion(picture.width(), picture.height(), pos, w, h);
    // Scale is not compared because it follows from the picture and lens sizes, which are.
    if (!lens_ || !(keyImage_ == picture) || region.Left != key_.Left || region.Top != key_.Top ||
        w != keyW_ || h != keyH_) {
      lens_ = RenderLensPicture(picture, region, w, h);
      keyImage_ = picture;
      key_ = region;
      keyW_ = w;
      keyH_ = h;
      ++builds_;
    }
    if (lens_) p.drawImage(QPointF(0, 0), lens_.toQImage());
    // The shading depends on the size alone, so it is built once per size and not on every
    // animated call.
    if (overlay_.size() != QSize(w, h)) {
      overlay_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
      overlay_.fill(Qt::transparent);
      QPainter o(&overlay_);
      o.setRenderHint(QPainter::Antialiasing);
      o.setClipPath(circle);
      // The centre shifted to the lower right puts the bright outer stops on the upper-left rim,
      // about 1.25 R away. The opposite rim is about 0.75 R away, near stop 0.6, and stays clear.
      FillRadial(o, c + QPointF(0.18 * R, 0.18 * R), 1.25 * R,
                 {{0, 0x00FFFFFF}, {0.65, 0x00FFFFFF}, {0.85, 0x23FFFFFF}, {1, 0x3DFFFFFF}});
      FillRadial(o, c + QPointF(0.35 * R, 0.35 * R), 1.5 * R,
                 {{0, 0}, {0.78, 0}, {0.93, 0x1F000000}, {1, 0x80000000}});
      FillRadial(o, c, R,
                 {{0, 0}, {0.35, 0x0D000000}, {0.65, 0x26000000}, {0.85, 0x1A000000}, {1, 0}});
    }
    p.drawImage(QPointF(0, 0), overlay_);
    // The highlights drift by at most 2.5 % of the radius per axis, the second one against the
    // other two.
    const double dx = std::sin(1.2 * seconds) * R * 0.025, dy = std::cos(0.9 * seconds) * R * 0.025;
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    FillRadial(p, QPointF(0.3 * w + dx, 0.28 * h + dy), 0.65 * R,
               {{0, 0x73FFFFFF}, {0.5, 0x26FFFFFF}, {1, 0x00FFFFFF}});
    FillRadial(p, QPointF(0.72 * w - dx, 0.78 * h - dy), 0.36 * R,
               {{0, 0x66FFFFFF}, {0.5, 0x1AFFFFFF}, {1, 0x00FFFFFF}});
    FillRadial(p, QPointF(-0.15 * w + dx, -0.15 * h + dy), 1.9 * R,
               {{0, 0x00FFFFFF}, {0.55, 0x00FFFFFF}, {0.78, 0x2DFFFFFF}, {1, 0x00FFFFFF}});
    // The clip would cut off the outer half of the 2 wide rim line, and Plus would add its dark
    // colour instead of blending it.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipping(false);
    p.setPen(QPen(Argb(0x55000000), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, R, R);
  }
  p.restore();
}
