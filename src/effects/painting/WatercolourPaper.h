#pragma once
// The paper plane of "Watercolor 2": the red bytes of a paper picture (at most
// 1024 x 768, 128 where the picture is smaller) and their mean, turned into a
// lightness offset per position. Built per run; any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {
class Image;
}

struct TWatercolourPaper {
  static constexpr int kWidth = 1024, kHeight = 768;
  std::vector<uint8_t> Plane;  // kWidth x kHeight, row-major
  int Mean = 128;
  bool Loaded = false;

  // ((Mean - plane) * 75) div 255 at (a mod 1023, b mod 767); 0 when not loaded.
  int Offset(int a, int b) const {
    if (!Loaded) return 0;
    return ((Mean - int(Plane[size_t(b % (kHeight - 1)) * kWidth + a % (kWidth - 1)])) * 75) / 255;
  }
};

// The plane of texture; not loaded for an empty or unreadable picture.
TWatercolourPaper LoadWatercolorPaperTexture(const gfx::Image& texture);
