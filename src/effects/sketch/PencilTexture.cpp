/*
 * Reduces a picture to one grey byte per pixel and holds the hatching strip in that form,
 * converted on the first request and shared by later callers.
 */
#include "effects/sketch/PencilTexture.h"

#include "brushes/Repository.h"

namespace sketch {

TGreyTable GreyTableOf(const uint32_t* pixels, int width, int height, long stride) {
  TGreyTable t;
  if (pixels == nullptr || width <= 0 || height <= 0) return t;
  t.Width = width;
  t.Height = height;
  t.Values.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<long>(y) * stride;
    uint8_t* out = t.Values.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const uint32_t c = row[x];
      // Unweighted mean, rounded down, with alpha ignored: channels 255, 128 and 0 give 383 / 3 =
      // 127.
      out[x] = static_cast<uint8_t>((((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3);
    }
  }
  return t;
}

const TGreyTable& EmbeddedPencilTexture() {
  static const TGreyTable table = [] {
    const gfx::Image img = Repository().PencilTexture.asPremulBGRA();
    // The empty table is kept as well, so a failed read is not tried again.
    if (img.isNull()) return TGreyTable{};
    return GreyTableOf(img.row32(0), img.width(), img.height(),
                       static_cast<long>(img.rowBytes() / 4));
  }();
  return table;
}

}  // namespace sketch
