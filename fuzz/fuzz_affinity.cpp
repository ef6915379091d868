// Affinity brush containers (zlib and Zstandard entries, tiled brush records).
#include "FuzzSupport.h"
#include "brushes/AFBrushReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<gfx::Image> tips;
  LoadAFBrushes(fuzz::Bytes(data, size), tips, 256, 16, {});
  return 0;
}
