// Nearest and bilinear image sampling without mip levels; cubic falls back to
// bilinear. Stand-in until the full samplers replace this file.
#include <cmath>

#include "platform/gfx/Image.h"
#include "platform/gfx/Sampling.h"

namespace gfx {

namespace {

// Brings an index from outside the image into 0..n-1, or to -1 for a Decal miss. n must be
// positive, since Repeat and Mirror divide by a multiple of it.
inline int Tile(int i, int n, TileMode m) {
  switch (m) {
    case TileMode::Clamp:
      return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case TileMode::Repeat: {
      int r = i % n;
      // The remainder takes the sign of i: with n = 4, index -1 gives r = -1, which wraps to 3.
      return r < 0 ? r + n : r;
    }
    case TileMode::Mirror: {
      int p = 2 * n;
      int r = i % p;
      if (r < 0) r += p;
      // The edge texel shows twice: with n = 4, index 4 gives 8 - 1 - 4 = 3, and index -1 becomes
      // 7, then 0.
      return r < n ? r : p - 1 - r;
    }
    case TileMode::Decal:
      return (i < 0 || i >= n) ? -1 : i;
  }
  return 0;
}

class BasicSampler final : public ImageSampler {
 public:
  BasicSampler(const Image& img, const Matrix& inv, bool linear, TileMode tx, TileMode ty)
      : img_(img), inv_(inv), linear_(linear), tx_(tx), ty_(ty) {}

  PMColor texel(int x, int y) const {
    int xx = Tile(x, img_.width(), tx_), yy = Tile(y, img_.height(), ty_);
    if (xx < 0 || yy < 0) return 0;
    return img_.row32(yy)[xx];
  }

  void sampleSpan(int x, int y, int count, PMColor* out) override {
    double u, v;
    inv_.mapXY(x + 0.5, y + 0.5, &u, &v);
    // Only the first centre goes through the matrix; a step of one pixel to the right adds (sx,
    // ky).
    const double du = inv_.sx, dv = inv_.ky;
    for (int i = 0; i < count; ++i, u += du, v += dv) {
      if (!linear_) {
        out[i] = texel(int(std::floor(u)), int(std::floor(v)));
        continue;
      }
      // Texel centres lie at half integers: u = 2.5 gives fx = 2 with weight 0, so texel 2 comes
      // out unblended.
      double fx = u - 0.5, fy = v - 0.5;
      double x0 = std::floor(fx), y0 = std::floor(fy);
      int ix = int(x0), iy = int(y0);
      // Weights run from 0 to 256 inclusive, as a fraction just below 1 rounds up; 256 - wx
      // therefore never wraps.
      unsigned wx = unsigned((fx - x0) * 256 + 0.5), wy = unsigned((fy - y0) * 256 + 0.5);
      PMColor c00 = texel(ix, iy), c10 = texel(ix + 1, iy), c01 = texel(ix, iy + 1),
              c11 = texel(ix + 1, iy + 1);
      PMColor r = 0;
      for (int s = 0; s < 32; s += 8) {
        unsigned a = (c00 >> s) & 255, b = (c10 >> s) & 255, c = (c01 >> s) & 255,
                 d = (c11 >> s) & 255;
        unsigned top = a * (256 - wx) + b * wx, bot = c * (256 - wx) + d * wx;
        // The four weights add up to 65536, so 32768 rounds to nearest and four values of 255 give
        // exactly 255.
        unsigned val = (top * (256 - wy) + bot * wy + 32768) >> 16;
        r |= PMColor(val) << s;
      }
      out[i] = r;
    }
  }

 private:
  Image img_;
  Matrix inv_;
  bool linear_;
  TileMode tx_, ty_;
};

}  // namespace

std::unique_ptr<ImageSampler> MakeImageSampler(const Image& image, const Matrix& deviceToImage,
                                               const SamplingOptions& sampling, TileMode tileX,
                                               TileMode tileY) {
  if (!image || image.colorType() != ColorType::BGRA_8888 ||
      image.alphaType() == AlphaType::Unpremul)
    return nullptr;
  bool linear = sampling.useCubic || sampling.filter == FilterMode::Linear;
  return std::make_unique<BasicSampler>(image, deviceToImage, linear, tileX, tileY);
}

}  // namespace gfx
