/*
 * Lays a grey texture over a picture in two stages. The bitmap is first reduced to whole-number
 * grey heights and their mean; ApplyTextureGray then resamples those heights into a tile at the
 * wanted scale and builds a table of shifted bytes, so the pixel loop needs only lookups.
 * ApplyTexture runs both stages, while InstallTextureOverlay hands them out separately as hooks,
 * which lets a caller keep a height table for several pictures. The random offset is drawn just
 * before the texture is laid, so ApplyTextureGray itself gives repeatable results.
 */
#include "effects/photolab/FastTexture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

inline uint8_t Clamp255(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

THeightTable TextureToHeightTable(const gfx::Image& bitmap, int& mean) {
  THeightTable t;
  mean = 128;
  if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) return t;
  t.Rows = bitmap.height();
  t.Cols = bitmap.width();
  t.Heights.assign(size_t(t.Rows) * size_t(t.Cols), 0);
  int64_t sum = 0;
  const gfx::Image px = bitmap.asPremulBGRA();
  if (!px.isNull()) {
    for (int i = 0; i < t.Rows; ++i) {
      const uint32_t* row = px.row32(i);
      int* out = t.Heights.data() + size_t(i) * size_t(t.Cols);
      for (int j = 0; j < t.Cols; ++j) {
        const uint32_t c = row[j];
        const double v = 0.299 * double((c >> 16) & 0xFF) + 0.587 * double((c >> 8) & 0xFF) +
                         0.114 * double(c & 0xFF);
        out[j] = int(std::nearbyint(v));
        sum += out[j];
      }
    }
  }
  // The divisor cannot be zero, since empty bitmaps have returned above. If the pixel conversion
  // failed, the heights stay zero and the mean becomes 0, not 128.
  mean = int(sum / (int64_t(t.Rows) * t.Cols));
  return t;
}

void ApplyTextureHeights(gfx::Image& image, const THeightTable& table, int mean, int strength,
                         float scale) {
  if (image.isNull() || table.Empty() || table.Cols <= 0) return;
  // The smaller side bounds the offset because the same number shifts the texture both across and
  // down.
  const int offset = plat::Random(std::min(table.Rows, table.Cols));
  ApplyTextureGray(image, table, mean, strength, scale, offset);
}

void ApplyTexture(gfx::Image& image, const gfx::Image& bitmap, int strength, float scale) {
  if (image.isNull() || bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) return;
  int mean = 128;
  const THeightTable table = TextureToHeightTable(bitmap, mean);
  ApplyTextureHeights(image, table, mean, strength, scale);
}

void ApplyTextureGray(gfx::Image& image, const THeightTable& table, int mean, int strength,
                      float scale, int offset) {
  if (image.isNull() || table.Empty()) return;
  const int texH = table.Rows, texW = table.Cols;
  // At least one pixel, so that a tiny scale never gives an empty tile and a remainder by zero
  // below.
  const int tileW = std::max(1, int(std::nearbyint(double(texW) * scale)));
  const int tileH = std::max(1, int(std::nearbyint(double(texH) * scale)));
  const int w = image.width(), h = image.height();

  auto surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return;
  surface->canvas()->clear(gfx::Color(0));
  surface->canvas()->drawImage(image, 0, 0);
  const gfx::PixelMap pm = surface->pixelMap();
  if (pm.isEmpty()) return;

  // The heights resampled to the picture's scale; the texture wraps at its edges.
  std::vector<uint8_t> tile(size_t(tileW) * size_t(tileH));
  const size_t tw = size_t(tileW);
  std::vector<int> x0s(tw), x1s(tw);
  std::vector<float> fxs(tw);
  // Column positions are worked out once for use in each tile row. At scale 2, column 5 reads from
  // 2.5: texture columns 2 and 3, half of each.
  for (int j = 0; j < tileW; ++j) {
    const float x = float(j) / scale;
    x0s[size_t(j)] = int(x) % texW;
    x1s[size_t(j)] = (x0s[size_t(j)] + 1) % texW;
    fxs[size_t(j)] = x - std::trunc(x);
  }
  const int* heights = table.Heights.data();
  for (int i = 0; i < tileH; ++i) {
    const float y = float(i) / scale;
    const int y0 = int(y) % texH, y1 = (y0 + 1) % texH;
    const float fy = y - std::trunc(y);
    const int* r0 = heights + size_t(y0) * size_t(texW);
    const int* r1 = heights + size_t(y1) * size_t(texW);
    uint8_t* out = tile.data() + size_t(i) * size_t(tileW);
    for (int j = 0; j < tileW; ++j) {
      const float fx = fxs[size_t(j)];
      const int a = x0s[size_t(j)], b = x1s[size_t(j)];
      const float top = float(r0[a]) * (1 - fx) + float(r0[b]) * fx;
      const float bottom = float(r1[a]) * (1 - fx) + float(r1[b]) * fx;
      // Blends four neighbouring heights, across and then down. The result is limited to a byte
      // because it later selects one of the 256 rows of the shift table.
      out[j] = Clamp255(int(std::nearbyint(top * (1 - fy) + bottom * fy)));
    }
  }

  // shift[k][j]: colour byte j under tile value k.
  std::vector<uint8_t> shift(256 * 256);
  const float s = float(strength) / 100.0f;
  for (int k = 0; k < 256; ++k) {
    // Heights above the mean darken and those below it lighten. With strength 50, mean 128 and
    // height 100 the shift is +14, so byte 200 becomes 214.
    const float d = s * float(mean - k);
    for (int j = 0; j < 256; ++j)
      shift[size_t(k) * 256 + size_t(j)] = Clamp255(int(std::nearbyint(float(j) + d)));
  }

  // Rounds up, so 600 rows give 3 blocks, the last one shorter. Blocks write separate rows and
  // only read the tile and the shift table, so they need no lock.
  const int blocks = (h - 1) / 256 + 1;
  plat::ParallelFor(0, blocks, [&](int blk) {
    const int yEnd = std::min(256 * blk + 256, h);
    for (int r = 256 * blk; r < yEnd; ++r) {
      const uint8_t* tileRow = tile.data() + size_t((r + offset) % tileH) * size_t(tileW);
      int tx = offset % tileW;
      uint32_t* px = pm.row32(r);
      for (int x = 0; x < w; ++x) {
        const uint32_t c = px[x];
        // Wholly transparent pixels are skipped, otherwise a positive shift would give them colour
        // without alpha.
        if (c >> 24) {
          const uint8_t* lut = shift.data() + size_t(tileRow[tx]) * 256;
          px[x] = (c & 0xFF000000u) | (uint32_t(lut[(c >> 16) & 0xFF]) << 16) |
                  (uint32_t(lut[(c >> 8) & 0xFF]) << 8) | lut[c & 0xFF];
        }
        if (++tx == tileW) tx = 0;
      }
    }
  });
  // The caller's image is replaced only here; the early returns above leave it as it was.
  image = surface->makeImageSnapshot();
}

void InstallTextureOverlay() { SetTextureHooks({TextureToHeightTable, ApplyTextureHeights}); }
