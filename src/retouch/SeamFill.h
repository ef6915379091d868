#pragma once
// The first stage of the smart eraser: vertical seams are cut through the hole one at a
// time, and after each cut a seam is inserted in a smooth place so the band keeps its
// width. What the seams cannot remove stays flagged for the patch fill.
#include <cstdint>
#include <functional>

#include "retouch/EraserPlanes.h"

// One pixel of the band while seams move it.
struct TCell {
  uint32_t Col = 0;
  int Lum = 0;
  int Pen = 0;  // insertion penalty
  int Low = 0;  // mean luminance of the known 7 x 7 window where the cell started
  int Src = 0;  // column where the cell started, -1 for an inserted cell
  int Flg = 0;  // kSeamHole, kSeamBeside, kSeamProtected
};

constexpr uint8_t kSeamHole = 1;       // still to fill
constexpr uint8_t kSeamBeside = 2;     // next to a removed hole cell
constexpr uint8_t kSeamMoved = 4;      // the pixel now standing here started elsewhere
constexpr uint8_t kSeamProtected = 8;  // erased before

using TEraserProgress = std::function<void(int)>;

// Seams run top to bottom (transpose the band for a stroke running left to right).
// pixels (W x H) are replaced by the result; flags receives a cell flag per pixel.
void SeamFill(TEraserPixels& pixels, const TEraserMask& hole, const TEraserMask& protect, int w,
              int h, int budget, TEraserMask& flags, const TEraserProgress& progress);
