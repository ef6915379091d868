#pragma once
// Marching squares: the closed, simplified outlines between positive and non-positive
// values of a sampled field.
#include <vector>

#include "core/TVectorizeRegion.h"

// grid: gw x gh values, row-major. Grid position (gx, gy) maps to
// (originX + gx * scale + 0.5, originY + gy * scale + 0.5). Each loop has at least
// two straight segments; loops come in the order their first edge is met.
std::vector<TVectorizeLoop> TraceIsoLoops(const std::vector<float>& grid, int gw, int gh,
                                          float originX, float originY, float scale);
