#pragma once
// The plane map: a picture cut into flat colour planes by superpixels merged
// cheapest first.
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"

namespace cpaint {

struct TPlaneMap {
  std::vector<int32_t> Labels;  // W x H, 0..Count-1
  int32_t Count = 0;
  std::vector<float> Means;  // 3 x Count: red, green, blue of each label
};

// planes: red, green, blue of w x h in 0..1. cell: superpixel spacing; strength: the
// largest merge cost merged; minArea: pixels below which merging is cheaper; edgeSigma:
// the edge-preserving smoothing; soft > 0 blurs flat areas further; (cx, cy), halfDiag
// and grow > 0 make the needed area grow toward the whole picture's borders.
TPlaneMap BuildPlaneMap(const float* const planes[3], int w, int h, float cell, float strength,
                        float minArea, float edgeSigma, float soft, TOPTeam* team, float cx,
                        float cy, float halfDiag, float grow);

}  // namespace cpaint
