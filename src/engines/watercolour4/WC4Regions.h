#pragma once
// Region finishing before the plan: organic borders by guided majority votes,
// dissolved colour bridges, the barrier mask of strong colour edges, the regional
// density planes and the painting order of the regions.
#include <array>
#include <vector>

#include "engines/watercolour4/WC4Segment.h"

namespace U_Watercolor4 {

TIntArray OrganicEdges(const TIntArray& aLabels, int w, int h, double aScale, int aSeed,
                       const TPlanes& aFeat, int& aCount);
TIntArray VoteFilter(const TIntArray& aLabels, int w, int h, double aSigmaS, const TPlanes* aGuide,
                     double aSigmaC);
TIntArray CompactLabels(const TIntArray& aLabels, int& aCount);
TIntArray DissolveBridges(const TIntArray& aLabels, int& aCount, const TPlanes& aFeat, int w, int h,
                          double aLimit);
TByteArray BarrierMask(const TPlanes& aLab, const TSingleArray& aFocus, int w, int h,
                       double aScale);
TSingleArray SobelS(const TSingleArray& p, int w, int h, bool aAlongX);
// The pixels of each of n regions in pixel order: region r's are Pix[Start[r], Start[r + 1]).
// A region's sums taken over them are those of a pass over the plane, made on the team.
struct TRegionPixels {
  std::vector<size_t> Start;
  std::vector<int32_t> Pix;
};
TRegionPixels PixelsByRegion(const TIntArray& aLabels, int n);
TDoubleArray RegionalOD(const TSingleArray& aOD, const TIntArray& aLabels, int n, int w, int h,
                        const TDoubleArray& aWeight, double aGain,
                        const TRegionPixels* aPixels = nullptr);

// The turn of every region; aEligible is widened over groups in place. aWeight may be empty.
std::vector<int> Turns(const TIntArray& aLabels, int aCount, int w, int h, const TByteArray& aEdge,
                       const std::vector<std::array<double, 3>>& aMean,
                       const std::vector<int>& aCnt, std::vector<bool>& aEligible,
                       const std::vector<double>& aWeight);

}  // namespace U_Watercolor4
