#pragma once
// Gaussian blur of raw pixel planes (BGRA premultiplied, or 8-bit alpha).
//
// Kernel rule (one place): a sigma below kBlurBoxSigma is an exact sampled
// Gaussian of radius ceil(3 sigma), normalised to 1 (16-bit fixed point, within
// 0.1 level); from kBlurBoxSigma on the blur is three successive box filters of
// width d = floor(sigma * 3 * sqrt(2 pi) / 4 + 0.5) (for odd d three centred
// boxes of d, for even d two boxes of d shifted half a pixel either way and one
// of d + 1), the W3C filter-effects approximation. A sigma below 0.01 leaves
// that axis untouched. Against the exact Gaussian the boxes stay within 7
// levels (of 255) at sigma 2, where their widths are coarsest, and within 5
// levels above (tested on steps up to sigma 100). The filter is separable and
// linear on premultiplied channels, so colour <= alpha holds in the result when
// it held in the input. Results do not depend on the worker count or on how
// the destination is cut into strips.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/Resample.h"

namespace gfx::px {

inline constexpr float kBlurBoxSigma = 2.0f;

enum class BlurEdge { Clamp, Decal };

// Blurred source, evaluated for the destination pixels: dst pixel (i, j) is the
// blur at source pixel (dstX + i, dstY + j). The whole source is read (within
// the kernel's reach), so a destination strip equals the same rows of a full
// blur. src and dst may be the same buffer when the rectangles coincide.
void GaussianBlur(const ConstView& src, const View& dst, int dstX, int dstY, float sigmaX,
                  float sigmaY, BlurEdge edge);

inline void GaussianBlur(const ConstView& src, const View& dst, float sigmaX, float sigmaY,
                         BlurEdge edge) {
  GaussianBlur(src, dst, 0, 0, sigmaX, sigmaY, edge);
}

// Padding that a blur of this sigma reads on each side of a pixel.
int BlurReach(float sigma);

// Normalised weights of the exact kernel (2 * radius + 1 taps); for tests.
void GaussianWeights(float sigma, int radius, float* out);
int GaussianRadius(float sigma);
// Box widths of the approximation for sigma >= kBlurBoxSigma.
void BoxWidths(float sigma, int out[3]);

}  // namespace gfx::px
