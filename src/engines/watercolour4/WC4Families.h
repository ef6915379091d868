#pragma once
// Pigment families (one pigment, or two at a fixed proportion) and their density
// ladders: swatch colour and optical density at 64 amounts over the reference paper.
#include <array>
#include <vector>

#include "engines/watercolour4/WC4Optics.h"

namespace U_WC4Optics {

constexpr int kLadder = 64;

struct TWC4Family {
  std::vector<int> Pig;
  std::vector<double> Frac;
  std::vector<double> OD;                  // 64, never decreasing
  std::vector<std::array<double, 3>> Lab;  // 64
};

std::vector<double> AmountGrid();
void FamilyLadder(const std::vector<int>& aPig, const std::vector<double>& aFrac,
                  const std::vector<double>& aXS, std::vector<double>& aOD,
                  std::vector<std::array<double, 3>>& aLab);
std::vector<TWC4Family> FamilyLibrary(const std::vector<int>& aPigments);
// QuantileS(a, q[j]) into r[j] for the levels q in [0, 1), with one copy of a.
void RegionQuantiles(const TSingleArray& a, const double* q, int nq, double* r);
// aCols: L*, a*, b* planes of a pixel set; -1 for an empty library.
int BestFamily(const std::vector<TWC4Family>& aFams, const TPlanes& aCols, const TSingleArray& aOD);
// BestFamily of every painted, non-empty region of aReg (-1 for the others), from the
// pixels' L*, a*, b* and density; aSize holds the regions' pixel counts. The regions are
// matched on the team, each with the toolkit's exact paths.
std::vector<int> RegionFamilies(const std::vector<TWC4Family>& aFams,
                                const U_WC4Base::TIntArray& aReg, const std::vector<int>& aSize,
                                const std::vector<bool>& aPainted, const TPlanes& aLab,
                                const TSingleArray& aOD);

}  // namespace U_WC4Optics
