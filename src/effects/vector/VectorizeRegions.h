#pragma once
// Regions of the vectorizer: 4-connected labelling of an index map with its border
// pairs, and the merging of regions below the minimum area into a neighbour.
#include <cstdint>
#include <vector>

#include "effects/vector/VectorizeState.h"

void LabelRegions(TVectorizeWork& v, const std::vector<uint8_t>& index);
int MinRegionArea(const TVectorizeWork& v, int label);
// Progress as ReportSubProgress(base, span, rows done, total).
void MergeSmallRegions(TVectorizeWork& v, int base, int span, int64_t total);
