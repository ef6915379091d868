#pragma once
// The comic book's flat colour regions: a graph segmentation of the smoothed Lab
// picture whose edges cost more where ink runs, coherent outliers split off their
// region, small parts absorbed by their most similar neighbour, shapes rounded by a
// majority vote.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// Felzenszwalb-Huttenlocher on 4-neighbour edges weighted by colour distance plus
// p times the stronger ink of the two pixels; then components below minSize joined.
TIntArray SegmentRegions(const TPlanes& smooth, const TSingleArray& dark, int w, int h, double k,
                         double p, int minSize, int& count);

// Pixels farther than t from their region's mean colour, opened, become regions of
// their own; small pieces are then absorbed.
TIntArray SplitOutliers(const TIntArray& labels, int count, const TPlanes& smooth,
                        const TSingleArray& dark, int w, int h, double t, double minSize,
                        int& count2);

// Connected pieces below minSize join the neighbouring group of the nearest mean colour.
TIntArray AbsorbColour(const TIntArray& labels, const TPlanes& planes, int w, int h, double minSize,
                       int& count2);

// 5 x 5 majority; ties keep the pixel's own label, else the smallest.
TIntArray VoteShapes(const TIntArray& labels, int w, int h);

// Line pixels (ink >= 0.3) take the label of the nearest other pixel.
void FillLineLabels(TIntArray& labels, const TSingleArray& dark, int w, int h);

// Sorted keys min * count + max of 4-adjacent pixels with different labels.
std::vector<int64_t> AdjacentPairs(const TIntArray& labels, int w, int h, int count);

struct TRegionSums {
  TDoubleArray Count;
  std::array<TDoubleArray, 3> Sum;
};
TRegionSums RegionSums(const TIntArray& labels, int count, const TPlanes& planes);

}  // namespace U_ComicBook
