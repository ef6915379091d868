#pragma once
// Mip levels of premultiplied BGRA images. Level k + 1 is the 2 x 2 box mean of
// level k (odd sizes round down, at least 1 pixel, so the last row or column of
// an odd level is left out; a side of 1 repeats its pixel). Built on demand and
// cached with the image, also for sub-rectangles (strict source rectangles draw
// with the levels of their part, and redraws find them again).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Resample.h"

namespace gfx {

class Image;

struct MipLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // rows of 4 * width bytes
  px::ConstView view() const { return {pixels.data(), width, height, ptrdiff_t(width) * 4}; }
};

struct MipChain {
  std::vector<MipLevel> levels;  // level 1 onwards (level 0 is the image)
};

// Halves a plane by 2 x 2 box means into dst (floor sizes, at least 1).
void HalvePlane(const px::ConstView& src, MipLevel* dst);

// The chain of image (premultiplied BGRA), built once; nullptr for empty images or
// on failure.
std::shared_ptr<const MipChain> MipChainOf(const Image& image);
// The chain of the part subset of image, as if the part were an image of its own;
// the last few parts asked for are kept with image. nullptr when subset is empty or
// not inside the image.
std::shared_ptr<const MipChain> MipChainOf(const Image& image, const IRect& subset);
// Chains built so far in this process (diagnostics).
uint64_t MipChainsBuilt();

// The level for a draw whose image-to-device scale is `scale` (the larger axis
// scale): nearest in log2, 0 for scales of 1 and above, clamped to the chain.
// `frac` receives the position between this level and the next (for linear mip
// selection).
int MipLevelFor(double scale, int levelCount, float* frac = nullptr);

}  // namespace gfx
