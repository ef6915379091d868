// .cube LUT files: the parser and the preview's mapping through the table.
#include <exception>

#include "FuzzSupport.h"
#include "effectpanel/LUTSelector.h"
#include "platform/gfx/Image.h"

namespace {

// Every byte value on each channel, some half transparent.
gfx::Image Ramp() {
  std::vector<uint32_t> px(256 * 2);
  for (uint32_t i = 0; i < 256; ++i) {
    px[i] = 0xFF000000u | i << 16 | (255 - i) << 8 | (i * 7 & 255);
    const uint32_t a = i | 1;
    px[256 + i] = a << 24 | (i * a / 255) << 16 | (i * a / 255) << 8 | (i * a / 255);
  }
  return gfx::Image::MakeCopyBGRA(256, 2, px.data(), 256 * 4, gfx::AlphaType::Premul);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const gfx::Image ramp = Ramp();
  TCubeLut lut;
  try {
    if (ParseCubeLUT(fuzz::Bytes(data, size), lut)) MapLUTToImage(ramp, lut, 60);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
