#pragma once
// The pencil hatching strip of the first pencil sketch as a grey table:
// (R + G + B) div 3 of every pixel, rows top down.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sketch {

struct TGreyTable {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Values;  // Height rows of Width bytes

  const uint8_t* Row(int y) const { return Values.data() + static_cast<size_t>(y) * Width; }
};

// The repository's "PencilTexture" as a table, made once; an empty table when it cannot be read.
const TGreyTable& EmbeddedPencilTexture();

// The table of a BGRA picture (premultiplied, opaque in practice).
TGreyTable GreyTableOf(const uint32_t* pixels, int width, int height, long strideInPixels);

}  // namespace sketch
