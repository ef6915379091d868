// Our Zstandard decoder, with the output bound the Affinity reader gives it.
#include "FuzzSupport.h"
#include "brushes/Zstd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(INT32_MAX)) return 0;
  try {
    const std::vector<uint8_t> out = ZstdDecompress(data, int32_t(size), 16 << 20);
    if (out.size() > size_t(16 << 20)) __builtin_trap();
  } catch (const EZstdError&) {
  }
  return 0;
}
