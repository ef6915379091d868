#pragma once
// Raster routines that several effects, engine drivers and tools share.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "core/WorkerTeam.h"
#include "platform/gfx/EffectsFwd.h"
#include "platform/gfx/Geometry.h"

namespace gfx {
class Canvas;
class Image;
class Surface;
}  // namespace gfx

// True when some pixel of the picture has alpha below 255 (false for a null image).
bool HasNonOpaquePixel(const gfx::Image& img);

// Img's three bytes a pixel, each times the mask value m / 255 (m = 255 without
// mask), with m as alpha, drawn into the cleared Dst. mask: w x h bytes or null.
void BlitRgbWithAlpha(const TOPImage& img, const uint8_t* mask, int w, int h, gfx::Surface& dst);

// The alpha planes (256 x 256 bytes) of the tiles of a brush sheet, eight tiles a row.
std::vector<std::vector<uint8_t>> SplitBrushAtlas(const gfx::Image& sheet, int maxCount);
// One brush a tile: grey = 255 - alpha, fourth byte 255.
std::vector<TOPBrush> BrushAtlasToBrushes(const gfx::Image& sheet, int maxCount);

// Opaque white, then each region as one even-odd path of straight lines through the
// segments' end points, filled in its colour or gradient and, when strokeWidth > 0,
// outlined in its colour.
void FillVectorRegions(const std::vector<TVectorizeRegion>& regions, gfx::Surface& dst,
                       float strokeWidth);

// The soft drop shadow of a frame's opening r, outside r; strength 0 to 100.
void DrawFrameShadow(gfx::Canvas* canvas, const gfx::Rect& r, float strength);

// Draws img into dst through filters from makeFilter (a fresh one per strip), in
// strips of 128 rows on the worker pool; between groups of strips reports progress
// from p0 to p1 (none when p0 >= p1). The layer's filters read the whole picture, so
// the result equals one draw. Without a BGRA pixel map dst gets one draw.
using TMakeImageFilter = std::function<gfx::ImageFilterPtr()>;
void FilterInStrips(const gfx::Image& img, gfx::Surface& dst, const TMakeImageFilter& makeFilter,
                    int p0, int p1);
// FilterInStrips with a Gaussian blur of sigma both ways, edges clamped, from 0 to p1.
void BlurInStrips(const gfx::Image& img, gfx::Surface& dst, float sigma, int p1);
// The content rectangle remembered per picture (at most 64 pictures).
void KeepContentRect(const gfx::Image& image, const gfx::IRect& rect);
// Empty for no image; the kept rectangle; else the whole picture.
gfx::IRect KeptContentRect(const gfx::Image& image);
