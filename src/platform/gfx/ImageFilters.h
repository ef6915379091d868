#pragma once
// Image filters: Gaussian blur, matrix convolution, colour filter, drop shadow
// and composition. Every filter takes an optional input filter that runs first.
//
// Lengths (sigmas, offsets) are local units mapped through the canvas matrix:
// sigma x by the length of the mapped unit x vector, sigma y likewise; shadow
// offsets are rounded to whole device pixels. A filter reads the whole input
// it is given (the canvas hands the whole drawn image), so the output of a
// region equals that region of a full run. An empty clip in the context means
// no limit.
//
// Convolution and premultiplication (one place for the layer): with alpha
// convolved, the premultiplied channels are convolved (sum x gain + bias x 255),
// each clamped to 0..255 and colour clamped to <= alpha; with alpha kept, the
// unpremultiplied colour is convolved, the pixel keeps its own alpha and is
// premultiplied again. Values round half up.
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/ImageFilter.h"
#include "platform/gfx/Resample.h"
#include "platform/gfx/Sampling.h"

namespace gfx {

// Clamp repeats the edge pixels and keeps the input's bounds; Decal reads
// transparent outside and lets the blur spread. Other tile modes give nullptr.
ImageFilterPtr MakeBlurImageFilter(float sigmaX, float sigmaY, TileMode tile,
                                   ImageFilterPtr input = nullptr);

struct ConvolutionKernel {
  int width = 3, height = 3;
  std::vector<float> weights;  // width x height, row by row
  float gain = 1, bias = 0;
  int offsetX = 1, offsetY = 1;  // kernel element over the output pixel
  bool convolveAlpha = true;
};

// nullptr when the kernel's size, weights or offset are invalid.
ImageFilterPtr MakeMatrixConvolutionImageFilter(const ConvolutionKernel& kernel, TileMode tile,
                                                ImageFilterPtr input = nullptr);

// The 3 x 3 sharpening kernel (0, -s, 0 / -s, 1 + 4s, -s / 0, -s, 0).
ConvolutionKernel SharpenKernel(float s, bool convolveAlpha);

ImageFilterPtr MakeColorFilterImageFilter(ColorFilterPtr filter, ImageFilterPtr input = nullptr);

// The shadow (input's alpha blurred, coloured, offset) under the input, or
// alone when shadowOnly.
ImageFilterPtr MakeDropShadowImageFilter(float dx, float dy, float sigmaX, float sigmaY,
                                         Color color, bool shadowOnly,
                                         ImageFilterPtr input = nullptr);

// outer(inner(source)); either may be null.
ImageFilterPtr MakeComposeImageFilter(ImageFilterPtr outer, ImageFilterPtr inner);

class Canvas;
class Paint;

// Draws the image at (x, y) through the paint's image filter with the filter
// reading the image itself: under a matrix that only translates by whole device
// pixels the filter sees the image's own neighbours and edges (the paint's alpha
// and colour filter act first, as on a layer), and its output is computed for the
// canvas's clip only; so a picture drawn strip by strip (each strip canvas
// translated by the strip's offset) has no seams. The canvas's drawImage does the
// same; other matrices render into a layer first.
void DrawImageFiltered(Canvas& canvas, const Image& image, float x, float y,
                       const SamplingOptions& sampling, const Paint& paint);

// The convolution on raw planes: dst pixel (i, j) is the result at source pixel
// (dstX + i, dstY + j).
void Convolve(const px::ConstView& src, const px::View& dst, int dstX, int dstY,
              const ConvolutionKernel& kernel, TileMode tile);

}  // namespace gfx
