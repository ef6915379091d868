#pragma once
// Raw pixel planes and the resamplers that work on them.
//
// A plane is rows of `bpp` bytes a pixel (4: B, G, R, A premultiplied; 1: alpha)
// with an explicit row stride. Pixel centres lie at (i + 0.5, j + 0.5).
#include <cstddef>
#include <cstdint>

namespace gfx::px {

struct View {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;  // bytes from one row to the next
  int bpp = 4;
  uint8_t* row(int y) const { return data + y * stride; }
};

struct ConstView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
  int bpp = 4;
  ConstView() = default;
  ConstView(const uint8_t* d, int w, int h, ptrdiff_t s, int b = 4)
      : data(d), width(w), height(h), stride(s), bpp(b) {}
  ConstView(const View& v)  // NOLINT: a writable plane reads as well
      : data(v.data), width(v.width), height(v.height), stride(v.stride), bpp(v.bpp) {}
  const uint8_t* row(int y) const { return data + y * stride; }
  bool empty() const { return !data || width <= 0 || height <= 0; }
};

enum class ResampleFilter { Nearest, Linear, Mitchell, Keys };

// Cubic weight of the filter at distance t (|t| < 2): Mitchell-Netravali with
// B = C = 1/3, or Keys with a = -0.75.
float CubicWeight(ResampleFilter f, float t);

// Axis-aligned resampling: the real source rectangle (sx, sy, sw, sh) is mapped
// onto the whole destination plane. Point sampling: each destination pixel
// centre maps into the source and the filter is evaluated there at its natural
// support (no widening when reducing, the sampling rule of image draws; use
// mipmaps for prefiltering). Outside the source, edge pixels repeat. Separable,
// run on rows across the worker pool. Colour is kept <= alpha (4 bpp).
void ResampleRect(const ConstView& src, double sx, double sy, double sw, double sh, const View& dst,
                  ResampleFilter filter);

// Whole source onto whole destination.
inline void Resample(const ConstView& src, const View& dst, ResampleFilter filter) {
  ResampleRect(src, 0, 0, src.width, src.height, dst, filter);
}

}  // namespace gfx::px
