#pragma once
// Palette clustering of smoothed Lab planes and the merging of small or thin pieces.
#include <vector>

#include "effects/painting/AngularGrid.h"

namespace bl {

// Palette centres kept between calls by a caller that wants the same palette again.
struct TBL5Stats {
  bool Have = false;
  std::vector<double> PalCen;  // L * sqrt(1.5), a, b per entry
};

// K-means with K-means++ seeding on every seventh pixel, two restarts; pal gets
// the nearest centre of every pixel.
void PaletteLabels(const TBL5Grid& g, const std::vector<float>& l, const std::vector<float>& a,
                   const std::vector<float>& b, int k, TSplitMix64& rng, std::vector<int>& pal,
                   TBL5Stats* stats);

// Takes labels 1..count, absorbs small or thin pieces into their most similar
// neighbour, leaves labels 0..result-1.
int MergePieces(const TBL5Grid& g, const std::vector<float>& l, const std::vector<float>& a,
                const std::vector<float>& b, std::vector<int>& labels, int count, int minArea,
                double areaContrast, double lightStep, double thinContrast);

}  // namespace bl
