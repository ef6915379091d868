#pragma once
// The random walk of watercolour 3, on a plane of its own.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"

// The walk's picture: four bytes a pixel (blue, green, red, 0).
struct TWalkPlane {
  int W = 0, H = 0;
  std::vector<uint32_t> Px;
};

// On large pages, rows on the calling thread's team.
void ToWalkPlane(const TOPImage& img, TWalkPlane& plane);
void FromWalkPlane(const TWalkPlane& plane, TOPImage& img);

// The walk's passes on plane, drawing from rnd; report(percent) is called where the walk
// reports progress.
void WalkWatercolour3(TWalkPlane& plane, int blend, int iterations, TOPRandom& rnd,
                      const std::function<void(int)>& report);
