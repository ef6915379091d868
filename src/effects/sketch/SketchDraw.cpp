/*
 * Lends the memory of sketch planes to the drawing layer, so that draws land directly in the
 * caller's rows, and converts planes between alpha forms in place. Work on large planes is cut
 * into row blocks for the pool, each block writing only its own rows. A draw whose image or
 * surface cannot be made leaves its destination rows as they were.
 */
#include "effects/sketch/SketchDraw.h"

#include <algorithm>

#include "effects/sketch/SketchParallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace sketch {
namespace {

gfx::Image Wrap(const TPixels& px, gfx::AlphaType at) {
  // The plane's stride counts pixels while the layer takes bytes, hence the factor 4.
  return gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(px.Width, px.Height, at), px.Data,
                              static_cast<size_t>(px.Stride) * 4);
}

}  // namespace

TWorkPlane::TWorkPlane(int w, int h)
    : Mem(new uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)]), View{Mem.get(), w, h, w} {
  // The array comes from new without initial values, so this fill has to cover every row.
  ForRows(h, 64, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::fill_n(View.Row(y), w, 0u);
  });
}

void DrawTurnedCubic(const TPixels& src, const TPixels& dst, const TTurn& t) {
  if (src.Empty() || dst.Empty()) return;
  const gfx::Image image = Wrap(src, gfx::AlphaType::Premul);
  if (!image) return;
  // Each strip of rows is a surface over the destination's own rows, drawn with
  // the strip's offset in front of the turn: the same pixels as one whole draw.
  ForRows(dst.Height, 64, [&](int y0, int y1) {
    auto strip = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(dst.Width, y1 - y0),
                                                dst.Row(y0), static_cast<size_t>(dst.Stride) * 4);
    if (!strip) return;
    gfx::Canvas* c = strip->canvas();
    // Must come before the turn, so that the shift acts along the destination's rows and is not
    // rotated: in the strip with y0 = 64, destination row 64 lands on strip row 0.
    c->translate(0, -static_cast<float>(y0));
    c->translate(t.OriginX, t.OriginY);
    c->concat(gfx::Matrix(t.Cos, -t.Sin, 0, t.Sin, t.Cos, 0));
    c->drawImage(image, t.ImageX, t.ImageY, gfx::SamplingOptions::High());
  });
}

void Unpremultiply(const TPixels& px) {
  ForRows(px.Height, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = px.Row(y);
      for (int x = 0; x < px.Width; ++x) row[x] = gfx::UnpremultiplyPM(row[x]);
    }
  });
}

void Premultiply(const TPixels& px) {
  ForRows(px.Height, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = px.Row(y);
      // Opaque words are the same in both forms and need no write.
      for (int x = 0; x < px.Width; ++x)
        if (ChA(row[x]) != 255) row[x] = gfx::PremultiplyColor(row[x]);
    }
  });
}

void KeepColourUnderAlpha(const TPixels& px) {
  ForRows(px.Height, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = px.Row(y);
      for (int x = 0; x < px.Width; ++x) {
        const uint32_t c = row[x], a = ChA(c);
        if (a == 255) continue;
        // Clamps and does not scale: with alpha 100, colours 120, 80 and 255 become 100, 80 and
        // 100.
        row[x] = PackBGRA(std::min(ChB(c), a), std::min(ChG(c), a), std::min(ChR(c), a), a);
      }
    }
  });
}

void DrawImageAt00(const TPixels& src, const TPixels& dst) {
  const gfx::Image image = Wrap(src, gfx::AlphaType::Premul);
  auto surface = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(dst.Width, dst.Height),
                                                dst.Data, static_cast<size_t>(dst.Stride) * 4);
  if (!image || !surface) return;
  surface->canvas()->drawImage(image, 0, 0, gfx::SamplingOptions::Low());
}

std::vector<uint8_t> DiscCoverage(int c) {
  const int n = c + 2;
  std::vector<uint8_t> cov(static_cast<size_t>(n) * n, 0);
  auto s = gfx::Surface::MakeRaster(n, n);
  if (!s) return cov;
  gfx::Paint paint(0xFFFFFFFFu);
  paint.setAntiAlias(true);
  // For c = 4 the grid is 6 x 6 and the disc has centre 3 and radius 2, so it spans 1 to 5 and
  // leaves the one-pixel border on each side.
  s->canvas()->drawCircle(1 + c / 2.f, 1 + c / 2.f, c / 2.f, paint);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) cov[static_cast<size_t>(y) * n + x] = ChA(s->row32(y)[x]);
  return cov;
}

}  // namespace sketch
