/*
 * Copies a paper picture's red bytes into a fixed-size plane and averages them, the reference for
 * Offset.
 */
#include "effects/painting/WatercolourPaper.h"

#include <algorithm>

#include "platform/gfx/Image.h"

TWatercolourPaper LoadWatercolorPaperTexture(const gfx::Image& texture) {
  TWatercolourPaper paper;
  if (texture.isNull() || texture.width() <= 0 || texture.height() <= 0) return paper;
  const gfx::Image px = texture.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return paper;
  // Last column and row to copy, both inclusive: a 2000 x 500 picture gives 1023 and 499.
  const int cw = std::min(px.width() - 1, TWatercolourPaper::kWidth - 1);
  const int ch = std::min(px.height() - 1, TWatercolourPaper::kHeight - 1);
  paper.Plane.assign(size_t(TWatercolourPaper::kWidth) * TWatercolourPaper::kHeight, 128);
  int64_t sum = 0;
  for (int y = 0; y <= ch; ++y) {
    const uint32_t* row = px.row32(y);
    uint8_t* plane = paper.Plane.data() + size_t(y) * TWatercolourPaper::kWidth;
    for (int x = 0; x <= cw; ++x) {
      plane[x] = uint8_t((row[x] >> 16) & 255);
      sum += plane[x];
    }
  }
  // Averages the copied cells only, without the 128 filler; a picture one pixel wide or high takes
  // 128.
  paper.Mean = cw > 0 && ch > 0 ? int(sum / (int64_t(ch + 1) * (cw + 1))) : 128;
  paper.Loaded = true;
  return paper;
}
