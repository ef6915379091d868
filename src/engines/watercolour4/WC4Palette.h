#pragma once
// The palette of a painting: the photograph's paper white and the pigments a
// watercolourist would choose for it, and the shadow colouring of L*a*b* colours.
#include <array>
#include <vector>

#include "engines/watercolour4/WC4Optics.h"

namespace U_WC4Optics {

// One candidate swatch: A alone, B glazed over A, a mixture of A and B, or bare
// paper (A = -1).
struct TCand {
  int A = -1;
  int B = -1;
  float L = 0, Aa = 0, Bb = 0;
};

constexpr int kPaperGroup = 91;

// Group of an unordered pigment pair; B = -1 reads as A, A = -1 is bare paper.
int GroupOf(int a, int b);
std::vector<TCand> SwatchCandidates();

void ExtractPalette(const TPlanes& aImg, int w, int h, int aSeed, std::array<double, 3>& aWhite,
                    std::vector<int>& aPigments);

using TLab = std::array<double, 3>;
void ColourShadows(std::vector<TLab>& aLabs, double aFloor, double aChroma);
// aGA/aGB: an optional hue guide in a*b* (both empty for none).
void ColourShadowPlanes(TSingleArray& aL, TSingleArray& aA, TSingleArray& aB,
                        const TSingleArray& aGA, const TSingleArray& aGB, float aFloor,
                        float aChroma);

}  // namespace U_WC4Optics
