#pragma once
// The masked effect engine: applies one effect to a picture only where a mask is
// painted, on a crop of the source around the mask and, for effects of bounded reach,
// on cached tiles of 32-pixel cells so that later strokes compute only new cells.
//
// The base is the picture shown (the mask has its size); the source, centred under it,
// is what effects are computed from. Effects run synchronously on the calling thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/EffectOptions.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

constexpr int kMaskCell = 32;

// Bounding box of the pixels with non-zero alpha inside rect (clipped to the image);
// empty when there is none.
gfx::IRect AlphaBoundsInRect(const gfx::Image& image, const gfx::IRect& rect);
gfx::IRect AlphaBounds(const gfx::Image& image);

// The crop around the mask bounds: display (base pixels) and source rectangles of one
// size. False when the bounds miss the area of the base that the source covers.
bool MaskCropRect(gfx::ISize base, gfx::ISize source, const gfx::IRect& maskBounds,
                  gfx::IRect& display, gfx::IRect& sourceRect);

// What identifies the current LUT in the cache key: its name, its file and a hash of
// its table (a reloaded file with new content gives a new key).
struct TMaskLutKey {
  std::string Name, Path;
  uint64_t ContentHash = 0;
};
uint64_t LutContentHash(const std::vector<uint8_t>& data);

// The cache key of an effect configuration on a source picture and the effect's reach
// in pixels (0: not local, no tiling and no cache; the key is then empty).
std::string MaskEffectCacheKey(int effect, const std::array<int, 5>& p, uint64_t sourceID,
                               const TMaskLutKey& lut, int& reach);

// The effect's output over the display rectangle under painted cells (everywhere when
// untiled), the source's pixels elsewhere. processed = source pixels the effect ran on.
gfx::Image ApplyEffectUnderMask(const gfx::Image& base, const gfx::Image& source,
                                const gfx::Image& mask, const gfx::IRect& display,
                                const gfx::IRect& sourceRect, int effect,
                                const std::array<int, 5>& p, int reach, const std::string& key,
                                int64_t& processed);

// One synchronous effect run on one crop; with a mask the effect receives its brush work.
gfx::Image RunEffectOnCrop(const gfx::Image& base, const gfx::Image& source,
                           const gfx::IRect& display, const gfx::IRect& sourceRect, int effect,
                           const std::array<int, 5>& p, const gfx::Image& mask);

// Chamfer distances (16 orthogonal, 22 diagonal) of 16-pixel cells to painted cells of
// the mask over rect; empty when nothing is painted there.
TBrushWork BuildBrushWork(const gfx::Image& mask, const gfx::IRect& rect);

// Inner rectangles of the tiles covering the to-do cells in [firstCol, lastCol] x
// [firstRow, lastRow] in bands of bandHeight cells; runs of occupied columns closer than
// mergeGap join. cost = sum of outer areas + 16384 per tile.
std::vector<gfx::IRect> PlanMaskTiles(const std::vector<uint8_t>& todo, int cols, int firstCol,
                                      int firstRow, int lastCol, int lastRow, int bandHeight,
                                      int mergeGap, int reach, const gfx::IRect& clip,
                                      int64_t& cost);

// The image multiplied by the mask's alpha (destination-in).
gfx::Image MaskImageByAlpha(const gfx::Image& image, const gfx::Image& mask);
// A copy of base with image drawn over it at (x, y) with the given opacity.
gfx::Image CompositeOver(const gfx::Image& base, const gfx::Image& image, int x, int y,
                         float opacity);

void ClearMaskTileCache();
// Cells of the cache marked done (tests and benchmarks).
int MaskTileCacheDoneCells();
