#pragma once
// The paint tiles: sixteen 512 x 128 greyscale reliefs (signed bytes) that brush marks read along
// and across each stroke, linked into the program and loaded once per process.
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace cpaint {

constexpr int kTileW = 512, kTileH = 128, kTileSize = kTileW * kTileH;

// The lock of the tile loading and of the palette cache.
std::mutex& PainterUnitLock();

// Loads the linked tiles unless they are loaded; raises on a bad resource.
void LoadCPPaintTiles();
// Loads tiles from resource bytes (16-byte header, then count x 65,536 signed bytes).
void LoadCPPaintTilesFrom(const uint8_t* data, size_t size);
// Forgets the loaded tiles; only while no painter exists (tests).
void UnloadCPPaintTilesForTest();
bool CPPaintTilesLoaded();

// The tiles' signed bytes, tile after tile, with three bytes after the last so that four
// bytes can be read from any of them.
const int8_t* PaintTileBytes();
int PaintTileCount();

// The relief height of a tile byte.
inline float TileValue(int8_t b) { return float(b) * 0.6f / 127.0f; }

// Bilinear sample of tile a at x, y >= 0, mirrored so any non-negative position is valid.
float TileSample(int a, float x, float y);
// The same on the tile that starts at t.
inline float TileSampleAt(const int8_t* t, float x, float y) {
  auto col = [](int c) { return (c & 1023) < 512 ? (c & 1023) : 1023 - (c & 1023); };
  auto row = [](int r) { return (r & 255) < 128 ? (r & 255) : 255 - (r & 255); };
  const int ix = int(x), iy = int(y);
  const float fx = x - float(ix), fy = y - float(iy);
  const int x0 = col(ix), x1 = col(ix + 1);
  const int8_t* r0 = t + row(iy) * kTileW;
  const int8_t* r1 = t + row(iy + 1) * kTileW;
  return (TileValue(r0[x0]) * (1 - fx) + TileValue(r0[x1]) * fx) * (1 - fy) +
         (TileValue(r1[x0]) * (1 - fx) + TileValue(r1[x1]) * fx) * fy;
}
// The tile set for a stroke longer (cutU) or wider (cutV) than a tile.
float TileSampleCut(bool cutU, bool cutV, int32_t sd, int32_t paintI, float u, float v);

}  // namespace cpaint
