#pragma once
// Shared checks of the painting effect tests.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gfx/Image.h"

namespace paintingtest {

// Mean absolute colour-byte difference between words and a picture of their size.
inline double MeanError(const std::vector<uint32_t>& a, const gfx::Image& b) {
  double sum = 0;
  size_t i = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x, ++i)
      for (int sh = 0; sh < 24; sh += 8)
        sum += std::abs(int((a[i] >> sh) & 0xFF) - int((b.row32(y)[x] >> sh) & 0xFF));
  return sum / double(i * 3);
}

// A copy of the picture with columns below edge fully transparent.
inline gfx::Image TransparentLeft(const gfx::Image& img, int edge) {
  std::vector<uint32_t> px(size_t(img.width()) * size_t(img.height()));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      px[size_t(y) * img.width() + size_t(x)] = x < edge ? 0u : img.row32(y)[x];
  return gfx::Image::MakeCopyBGRA(img.width(), img.height(), px.data(), size_t(img.width()) * 4);
}

}  // namespace paintingtest
