// ABR brush files of both layouts.
#include "FuzzSupport.h"
#include "brushes/ABRReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<gfx::Image> tips;
  LoadABRBrushes(fuzz::Bytes(data, size), tips, 256, 16, {});
  return 0;
}
