/*
 * Turns pictures into brushes. LoadBrushMask tries the tip, then the file, then falls back on the
 * computed cone, and reduces either picture to its alpha through MaskFromAlpha. ExtractBrushCells
 * works apart from these and cuts a sheet into cell images.
 */
#include "effects/painting/BrushCells.h"

#include <QFileInfo>
#include <cmath>

#include "brushes/Repository.h"
#include "effects/photolab/Sharpen.h"
#include "platform/gfx/Codec.h"

namespace painting {

namespace {

TBrushMask MaskFromAlpha(const gfx::Image& image) {
  TBrushMask m;
  m.Width = image.width();
  m.Height = image.height();
  m.Mask.assign(size_t(m.Width) * size_t(m.Height), 0);
  const gfx::Image px = image.asPremulBGRA();
  // A failed conversion leaves an all-zero mask of the image's size, not the cone.
  if (px.isNull()) return m;
  for (int y = 0; y < m.Height; ++y) {
    const uint32_t* row = px.row32(y);
    uint8_t* out = m.Mask.data() + size_t(y) * size_t(m.Width);
    for (int x = 0; x < m.Width; ++x) out[x] = uint8_t(row[x] >> 24);
  }
  return m;
}

}  // namespace

TBrushMask DefaultBrushCone() {
  TBrushMask m;
  m.Width = m.Height = 32;
  m.Mask.assign(32 * 32, 0);
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) {
      // The centre is pixel 16, so row 0 and column 0 lie at r >= 16 and stay 0; r = 8 gives
      // 127.5, rounded to 128.
      const double dx = j - 16, dy = i - 16;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r < 16)
        m.Mask[size_t(i) * 32 + size_t(j)] =
            uint8_t(std::clamp(std::nearbyint((1.0 - r / 16.0) * 255.0), 0.0, 255.0));
    }
  return m;
}

TBrushMask LoadBrushMask(const gfx::Image& tip, const std::string& fileName) {
  if (!tip.isNull() && tip.width() > 0 && tip.height() > 0) return MaskFromAlpha(tip);
  if (!fileName.empty()) {
    const QString path = QString::fromStdString(fileName);
    if (QFileInfo(path).isFile()) {
      // A decoder that throws a std::exception counts as no picture, and the cone is used.
      try {
        const gfx::Image picture = gfx::DecodeImageFile(path);
        if (!picture.isNull() && picture.width() > 0 && picture.height() > 0)
          return MaskFromAlpha(picture);
      } catch (const std::exception&) {
      }
    }
  }
  return DefaultBrushCone();
}

std::vector<gfx::Image> ExtractBrushCells(const gfx::Image& sheet) {
  std::vector<gfx::Image> cells;
  if (sheet.isNull()) return cells;
  const int slotCount = (sheet.height() / kBrushCell) * kBrushSheetColumns;
  const gfx::Image px = sheet.asPremulBGRA();
  for (int i = 0; i < slotCount; ++i) {
    const int c = i % kBrushSheetColumns, r = i / kBrushSheetColumns;
    // The first slot not wholly inside the sheet ends the scan: 600 wide and 512 high offers slots
    // 0 and 1 alone.
    if (px.width() < (c + 1) * kBrushCell || px.height() < (r + 1) * kBrushCell) break;
    const gfx::Image cell =
        px.makeSubset(gfx::IRect::MakeXYWH(c * kBrushCell, r * kBrushCell, kBrushCell, kBrushCell))
            .makeCopy();
    if (cell.isNull()) continue;
    const gfx::PixelMap map = cell.pixelMap();
    // Cells without enough alpha are dropped, so an index into the result is not a slot number.
    if (PixmapHasAlpha(&map)) cells.push_back(cell);
  }
  return cells;
}

}  // namespace painting
