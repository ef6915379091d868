#pragma once
// Example-based completion of the hole on a pyramid: every pixel whose 7 x 7 patch
// touches the hole gets the centre of a wholly known patch as its source (propagation
// and random search, coarse to fine), and the hole's colours are voted from them.
#include <cstdint>
#include <vector>

#include "retouch/FindLines.h"
#include "retouch/SeamFill.h"
#include "retouch/SourcePreferences.h"

namespace PatchFillParts {

// One pyramid level.
struct TLevel {
  int W = 0, H = 0;
  uint32_t* Col = nullptr;  // level 0: the caller's pixels; else ColOwn
  std::vector<uint32_t> ColOwn;
  std::vector<uint8_t> Hole;      // 1 = still to fill
  std::vector<uint8_t> Excluded;  // 1 = erased before, never part of a source patch
  std::vector<float> Rare;        // may be empty
  std::vector<uint8_t> P0;        // may be empty
  std::vector<uint8_t> Lab;       // may be empty
  std::vector<uint32_t> Net;      // the guide at this level, may be empty
};

// Direction along the hole and the stretch of the search window.
struct TAxis {
  float X = 0, Y = 1, K = 1;
};

}  // namespace PatchFillParts

// Fills the hole pixels of pixels (w x h) from their surroundings. guide may be empty.
// Raises plat::Exception when the hole has no usable source patch at all.
void PatchFill(TEraserPixels& pixels, const TEraserMask& hole, const TEraserMask& excluded, int w,
               int h, int width, const std::vector<TSeg>& lines, const TEraserPixels& guide,
               const TEraserProgress& progress);

// Adds coarser levels below levels[0] (which must be complete) while the last one is at
// least 28 pixels on its shorter side and its hole survives two erosions. centres are
// the class centres of the region split, or null when the split failed.
void AddCoarserLevels(std::vector<PatchFillParts::TLevel>& levels, const TClassCentre* c1,
                      const TClassCentre* c2);
