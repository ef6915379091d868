#pragma once
// The illustration's colours: Lab to sRGB within the gamut, the colour stylisation,
// the tone colour table and its palette, and the shades and ink of every tone.
#include <array>
#include <vector>

#include "engines/labstyle/IllustrationSegments.h"

namespace U_Illustration {

using U_WC4Base::TDoubleArray;

void LabToRgb(double l, double a, double b, double& r, double& g, double& bl);
// Chroma reduced by bisection until the colour fits, then clamped to 0..1.
void LabToRgbGamut(double l, double a, double b, double& r, double& g, double& bl);
// angle turned the short way towards target by at most limit (radians).
double TurnHue(double angle, double target, double limit);
// strength 0..1.
void StyliseColour(double& l, double& a, double& b, double strength);
// The q-quantile of the values above floorValue over a 2000-bin histogram of lo..hi.
double HistQuantile(const TSingleArray& values, double lo, double hi, double q, double floorValue,
                    int& count);
// Weighted k-means++ with three restarts; every colour becomes its centre.
void PaletteKMeans(TDoubleArray& l, TDoubleArray& a, TDoubleArray& b, const TDoubleArray& weights,
                   int n, int k, int seed);

struct TToneTable {
  TDoubleArray N, L, A, B;
};

// Mean colours of the nT tones, stretched, hue-bound to their regions, stylised and
// snapped to a palette when there are more tones than the simplification allows.
TToneTable ToneColours(const TPlanes& lab, const TIntArray& tones, int nT, int nT0,
                       const TIntArray& regions, int colour, double s, int seed);

using TRgbTable = std::array<TSingleArray, 3>;
// pal: 3 shades per tone (dark streak, plain, light streak); ink: one per tone.
void PaletteEntries(const TToneTable& tones, double texture, TRgbTable& pal, TRgbTable& ink);

}  // namespace U_Illustration
