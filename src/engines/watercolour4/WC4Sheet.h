#pragma once
// The physical constants of a glaze and the wet sheet: the paper as the water sees
// it (height, face slopes, capacity, mobility) and the texture planes of the drying.
#include "core/toolkit/Parallel.h"

namespace U_WC4Sim {

using U_WC4Base::TDoubleArray;
using U_WC4Base::TSingleArray;

struct TWC4Params {
  double Mu;
  double Kappa;
  double Slope;
  int RelaxIters;
  double Xi;
  double Tau;
  double Eta;
  double EdgeBlur;
  double Alpha;
  double EpsCap;
  double DeltaCap;
  double SigmaCap;
  double Evap;
  double WDry;
  double EdgeEvap;
  double Pin;
  double DtMaxVel;
  double Diffusion;
  double SBond;
  double Gravity;
  double WRef;
  double WFront;
  double DampMin;
  double Creep;
  double WDiff;
  double Spread;
  double SpreadNoise;
  double Texture;
};

void WC4ParamsDefaults(TWC4Params& p);

// Immutable once built; shared read-only by every glaze of a painting. Face planes:
// HX has W + 1 values a row (the face left of cell x), HY has H + 1 rows.
class TWC4Sheet {
 public:
  // aPaperH: relief 0..1, aSizing: sizing around 1; both W*H. Without aTextures the
  // drying's texture and tear planes stay empty (a flat drying without tears).
  TWC4Sheet(const TSingleArray& aPaperH, const TSingleArray& aSizing, int aW, int aH,
            bool aTextures = true);

  int W = 0;
  int H = 0;
  TSingleArray Hh, HX, HY, C, Mob, FrontRnd, EtaVar;
  double MobMean = 0;
  double MobMax = 0;
  TSingleArray TearN, TearAmp, HF, Grain, Fine, FineA, Group, Micro, FlocBase;
};

}  // namespace U_WC4Sim
