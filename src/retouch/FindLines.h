#pragma once
// Straight edges of the surroundings that run into the hole and continue across it:
// pairs of edges facing each other become bridges, and with a neural guide single edges
// are followed into the hole along the guide's own edges.
#include <vector>

#include "retouch/EraserPlanes.h"

// A line for the patch fill to keep, in work-rectangle pixels.
struct TSeg {
  float AX = 0, AY = 0, BX = 0, BY = 0;
  float UX = 0, UY = 0;  // unit direction from A to B
};

namespace FindLinesParts {

// An edge that meets the hole.
struct TEntry {
  float X = 0, Y = 0;                        // the edge's point next to the hole
  float UX = 0, UY = 0;                      // unit direction of the fitted line, into the hole
  float GX = 0, GY = 0;                      // unit brightness gradient at the seed pixel
  float A[3] = {0, 0, 0}, B[3] = {0, 0, 0};  // mean colours left and right of the line
  float M = 0;                               // gradient magnitude at the seed
  bool Used = false;
};

struct TPair {
  int I = 0, J = 0;
  float Cost = 0;
};

}  // namespace FindLinesParts

// guide: W x H words or empty.
void FindLines(std::vector<TSeg>& lines, const TEraserPixels& pixels, const TEraserMask& hole,
               int w, int h, int width, const TEraserPixels& guide);
