#pragma once
// The grey texture overlay: a texture reduced to a plane of grey heights, tiled over a
// picture at a scale from an offset, shifts every colour byte by the texture's
// deviation from its mean grey, scaled by a strength in percent.
#include "core/EffectOptions.h"
#include "platform/gfx/Image.h"

// The heights of a texture bitmap, round(0.299 R + 0.587 G + 0.114 B), and their
// truncated mean; an empty table and mean 128 for a missing or empty bitmap.
THeightTable TextureToHeightTable(const gfx::Image& bitmap, int& mean);
// Draws the offset from the global generator (Random(min(rows, cols))) and lays the
// texture; nothing for a missing image or an empty table.
void ApplyTextureHeights(gfx::Image& image, const THeightTable& table, int mean, int strength,
                         float scale);
// TextureToHeightTable then ApplyTextureHeights; nothing for a missing image or bitmap.
void ApplyTexture(gfx::Image& image, const gfx::Image& bitmap, int strength, float scale);
// Replaces image by a raster copy with the texture laid at the offset (scale > 0).
void ApplyTextureGray(gfx::Image& image, const THeightTable& table, int mean, int strength,
                      float scale, int offset);
// The runner's "Add texture" step uses the two entries above.
void InstallTextureOverlay();
