#pragma once
// Turning the current vector result with the picture: regions point by point, patches
// onto new rectangles with turned masks, a backdrop that would leave corners bare as a
// turned rectangle.
#include <string>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "effects/vector/VectorResult.h"

struct TVectorTurn {
  float C = 1, S = 0;  // cos and sin of the angle
  float CX = 0, CY = 0, NX = 0, NY = 0;
  static TVectorTurn Make(float angleDeg, int oldW, int oldH, int newW, int newH);
  // A point of a frame at (ax, ay) on the old canvas into a frame at (bx, by) on the new.
  gfx::Point Map(gfx::Point p, float ax = 0, float ay = 0, float bx = 0, float by = 0) const;
};

void RotateVectorRegions(std::vector<TVectorizeRegion>& regions, const TVectorTurn& t, float ax,
                         float ay, float bx, float by);
void RotatedPatchRect(const TVectorizePatch& p, const TVectorTurn& t, int& x, int& y, int& w,
                      int& h);
// The turned mask as base64 PNG; empty on failure.
std::string RotatePatchMask(const TVectorizePatch& p, const TVectorTurn& t, float angleDeg, int x,
                            int y, int w, int h);
bool RotationUncoversCanvas(const TVectorTurn& t, int oldW, int oldH, int newW, int newH);
// False, with nothing changed, when a patch cannot be turned. Positive angles turn
// clockwise on screen.
bool RotateVectorResult(float angleDeg, int newWidth, int newHeight);
