/*
 * Supplies the palette transfer's reference picture and paints it with its swatches. Loading picks
 * the built-in picture or a file, decodes very large files at reduced size, and passes file
 * pictures through ScalePaletteReference to bound their size. Failures come back as an empty
 * image, which DrawPaletteRefBox accepts and answers by drawing nothing.
 */
#include "effectpanel/PaletteReference.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "core/ReducedImage.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

gfx::Image ScalePaletteReference(const gfx::Image& picture) {
  if (picture.isNull()) return {};
  const int w = picture.width(), h = picture.height();
  // The cap at 1.0 means small pictures are never enlarged. 1024 x 768 gives 0.5 and so 512 x 384.
  const double s = std::min(1.0, double(kPaletteRefMaxSide) / std::max(w, h));
  // A very thin picture could round to 0 on its short side, so each side is kept at 1 or more.
  const int nw = std::max(1, int(std::nearbyint(w * s)));
  const int nh = std::max(1, int(std::nearbyint(h * s)));
  auto surface = gfx::Surface::MakeRaster(nw, nh);
  if (!surface) return {};
  gfx::Canvas* c = surface->canvas();
  c->clear(gfx::kColorTransparent);
  c->drawImageRect(picture, gfx::Rect::MakeWH(float(w), float(h)),
                   gfx::Rect::MakeWH(float(nw), float(nh)), gfx::SamplingOptions::High(), nullptr);
  return surface->makeImageSnapshot();
}

gfx::Image LoadPaletteReferenceImage(const std::string& path) {
  if (path.empty()) return BuiltInPaletteReference();
  std::error_code ec;
  // The error_code form reports a failed lookup as false instead of throwing, which matters
  // because this test is outside the try block.
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), ec)) return {};
  const QString file = QString::fromStdString(path);
  gfx::Image picture;
  try {
    // The size is read first, so that a huge picture never exists at full size.
    const gfx::ISize size = gfx::ReadImageFileSize(file);
    // Widening to 64 bits before multiplying keeps the pixel count from overflowing int, as 50000
    // x 50000 would.
    if (int64_t(size.width) * size.height > kPaletteRefReducePixels)
      picture = ReducedImageDecode(path, 1024);
    // Runs for pictures within the limit, and also when the reduced decode returned an empty
    // image.
    if (picture.isNull()) picture = gfx::DecodeImageFile(file);
  } catch (const std::exception&) {
    return {};
  }
  return ScalePaletteReference(picture);
}

void DrawPaletteRefBox(gfx::Canvas& canvas, const gfx::Rect& box, const gfx::Image& reference,
                       const std::vector<uint32_t>& swatches) {
  if (reference.isNull()) return;
  const float L = box.left, T = box.top, R = box.right, B = box.bottom, H = B - T;
  gfx::Paint paint;
  paint.setAntiAlias(true);

  canvas.save();
  const gfx::Rect thumb = gfx::Rect::MakeLTRB(L, T, L + H, B);
  canvas.clipRRect(gfx::RRect::MakeRectXY(thumb, 6, 6), true);
  // Centres the square crop: a 512 x 384 reference gives side 384 with sx = 64 and sy = 0.
  const int side = std::min(reference.width(), reference.height());
  const float sx = float(reference.width() - side) / 2, sy = float(reference.height() - side) / 2;
  canvas.drawImageRect(reference, gfx::Rect::MakeXYWH(sx, sy, float(side), float(side)), thumb,
                       gfx::SamplingOptions::High(), &paint);
  // The thumbnail's clip must go before the strip is drawn, as the strip lies outside it.
  canvas.restore();

  // Also keeps the division by the swatch count below from meeting zero.
  if (swatches.empty()) return;
  const gfx::Rect strip = gfx::Rect::MakeLTRB(L + H + 8, T, R, B);
  canvas.save();
  canvas.clipRRect(gfx::RRect::MakeRectXY(strip, 6, 6), true);
  const float w = strip.width() / float(swatches.size());
  for (size_t i = 0; i < swatches.size(); ++i) {
    paint.setColor(gfx::Color(0xFF000000u | (swatches[i] & 0xFFFFFFu)));
    // Each swatch reaches half a pixel into the next, which then paints over it, so antialiased
    // edges leave no seam. The clip cuts off the last one's excess.
    canvas.drawRect(
        gfx::Rect::MakeLTRB(strip.left + float(i) * w, T, strip.left + float(i + 1) * w + 0.5f, B),
        paint);
  }
  canvas.restore();
}
