#include "effects/sketch/Crosshatch2.h"

#include "effects/sketch/BallpointRun.h"

namespace sketch {

void RenderCrosshatch2(const gfx::Image&, gfx::Surface&, int, int, int, int, int, TPenRun&) {}

}  // namespace sketch
