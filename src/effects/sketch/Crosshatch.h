#pragma once
// "Crosshatch" (103): six layers of short ink strokes on jittered grids, each
// layer darker than the last, bent along the picture's structure and stopped at
// tone steps, with the line mask laid over them.
#include <cstdint>

#include "effects/sketch/LineRun.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

// The stream the strokes draw from: s = 1664525 s + 1013904223, yielding (s >> 8) / 2^24.
struct THatchRandom {
  uint32_t State;
  explicit THatchRandom(uint32_t seed) : State(seed) {}
  float Next() {
    State = State * 1664525u + 1013904223u;
    return static_cast<float>(State >> 8) * (1.0f / 16777216.0f);
  }
};

// Start state of a run: the resolved seed (default 0) xor 9E3779B1.
uint32_t HatchSeed(int32_t resolvedSeed);

// Draws into dst (the size of src, transparent); P1 density, P2 contours, P3
// contrast, P4 stroke length, P5 line weight.
void RenderCrosshatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TLineRun& run);

}  // namespace sketch
