#include "effects/sketch/LinePlanes.h"

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/gfx/Surface.h"

namespace sketch {

void WriteResult(const uint32_t* pixels, int w, int h, gfx::Surface& dst) {
  if (!dst.prepareWrite()) throw plat::EOutOfMemory("Out of memory");
  dst.clear(gfx::kColorTransparent);
  const int dw = std::min(w, dst.width()), dh = std::min(h, dst.height());
  if (dw <= 0 || dh <= 0) return;
  auto* base = static_cast<uint8_t*>(dst.pixels());
  const size_t rowBytes = dst.rowBytes();
  ForRows(dh, [&](int y) {
    std::memcpy(base + size_t(y) * rowBytes, pixels + size_t(y) * w, size_t(dw) * 4);
  });
  dst.flush();
}

}  // namespace sketch
