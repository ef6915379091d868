#pragma once
// The outline geometry of a brush mask: convex hull, least-area box angle and the
// rotation into a tight brush. The brush optimiser calls these as well.
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"
#include "platform/gfx/Geometry.h"

// Hull of the pixels above 7 (each row's outer pixel corners), counter-clockwise
// from the leftmost point; empty when no byte is above 7.
std::vector<gfx::Point> OldBrushHull(const uint8_t* mask, int w, int h);
// Bounds of the hull rotated by angle (radians).
void RotatedHullBounds(const std::vector<gfx::Point>& hull, double angle, double& minX,
                       double& minY, double& maxX, double& maxY);
// The rotation (radians) that gives the hull's least-area box, turned by a quarter
// when that box is taller than wide.
double HullMinBoxAngle(const std::vector<gfx::Point>& hull);
// The mask turned by angle into the hull's box: colour bytes 0, alpha the mask; at
// least 1 x 1.
TOPBrush RotateMaskToBrush(const uint8_t* mask, int w, int h, const std::vector<gfx::Point>& hull,
                           double angle);
