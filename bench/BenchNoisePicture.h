#pragma once
// An opaque picture of noise for the benchmarks of pixel work: premultiplied but
// not tagged opaque, so scans that look for transparency run over every pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/Image.h"

namespace benchpic {

inline gfx::Image NoisePicture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t s = 1;
  for (auto& p : px) {
    s = s * 134775813u + 1u;
    p = 0xFF000000u | (s >> 8);
  }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

}  // namespace benchpic
