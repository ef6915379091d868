#pragma once
// Procedural cold-press paper: relief (bumps, pulp, grit, pits, fibres), sizing
// and colour from one named random stream; a two-slot cache and the lit relief.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/toolkit/Parallel.h"

namespace U_WC4Paper {

using U_WC4Base::TDoubleArray;
using U_WC4Base::TSingleArray;
// Shared, read-only once handed out.
using TPlane = std::shared_ptr<const TSingleArray>;

enum TWC4PaperPart : uint8_t { wpSizing = 1, wpColour = 2 };
using TWC4PaperParts = uint8_t;

struct TWC4Paper {
  int W = 0;
  int H = 0;
  double PPMM = 0;
  TPlane Height;  // millimetres, with wpColour
  TPlane H01;     // 0..1, always
  TPlane Sizing;  // around 1, with wpSizing
  TPlane Albedo[3];
};

TWC4Paper MakeColdPressPaper(int w, int h, double aPPMM, int aSeed, bool aFast,
                             TWC4PaperParts aParts);
// The same through the two-slot cache (papers of at most 3,000,000 pixels).
TWC4Paper KeptPaper(int w, int h, double aPPMM, int aSeed, bool aFast, TWC4PaperParts aParts);
// Empties the cache (tests).
void ClearKeptPapers();

TSingleArray PaperLight(const TWC4Paper& aPaper, double aAzimuth, double aElevation,
                        double aAmbient, double aExposure, double aKnee, double aTop);

// Adds one anisotropic Gaussian per entry to dst (W*H), summed in entry order; an empty
// aAng lays every bump unrotated.
void SplatBumps(TDoubleArray& aDst, int w, int h, const TDoubleArray& aXS, const TDoubleArray& aYS,
                const TDoubleArray& aSX, const TDoubleArray& aSY, const TDoubleArray& aAng,
                const TDoubleArray& aAmp);
// Curved fibres into the height plane and, when given, the albedo plane.
void SplatFibres(TDoubleArray& aHd, TDoubleArray* aAd, int w, int h, const TDoubleArray& aXS,
                 const TDoubleArray& aYS, const TDoubleArray& aAng, const TDoubleArray& aCurv,
                 const TDoubleArray& aLen, const TDoubleArray& aAmp, const TDoubleArray& aAlb,
                 double aSigma);
// The same by bands of 64 rows: each band's fibre sums (from zero, rows r0..r1)
// are handed to aBand, on the band's worker; a is null without albedo.
using TFibreBandProc = std::function<void(int r0, int r1, const double* f, const double* a)>;
void SplatFibreBands(int w, int h, const TDoubleArray& aXS, const TDoubleArray& aYS,
                     const TDoubleArray& aAng, const TDoubleArray& aCurv, const TDoubleArray& aLen,
                     const TDoubleArray& aAmp, const TDoubleArray& aAlb, double aSigma,
                     bool aAlbedo, const TFibreBandProc& aBand);

}  // namespace U_WC4Paper
