#pragma once
// Small rasters for the tile library tests.
#include <memory>

#include "effects/stylize/Truchet.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace truchettest {

inline std::shared_ptr<gfx::Surface> Raster(int w, int h, gfx::Color ground) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->clear(ground);
  return s;
}

// Darkness 0..1 of a pixel of an opaque raster.
inline double Dark(gfx::Surface& s, int x, int y) {
  const uint32_t p = s.row32(y)[x];
  return (255.0 - (0.299 * ((p >> 16) & 255) + 0.587 * ((p >> 8) & 255) + 0.114 * (p & 255))) /
         255.0;
}

inline int Alpha(gfx::Surface& s, int x, int y) { return int(s.row32(y)[x] >> 24); }

}  // namespace truchettest
