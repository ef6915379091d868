#pragma once
// The PaintLike painter's analysis of a painting (and of the photo): decoding, crack
// healing, the base/coarse decomposition and the 13 features per pixel the patch
// solver compares.
#include <string>

#include "engines/oldpaintings/PaintLikeToolkit.h"

namespace U_PaintLike {

constexpr int kFeatures = 13;

struct TPiece {
  TPixels Hi;  // at most HiLong on its long side, cracks healed, opaque
  int HiW = 0, HiH = 0;
  TLabImg Lab;  // at the working size
  TPlane F;     // kFeatures per pixel of Lab, pixel-major
  TPlane R;     // roughness
  TPlane Act;   // texture activity
};

// Raises "PaintLike: <name> cannot be read" for a file that does not decode.
void LoadPiece(TPiece& rec, const std::string& file, int workLong, int hiLong, bool enlarge,
               double sigma, TOPTeam& team);
TPixels ResizeToLong(const TPixels& px, int& w, int& h, int limit);
void HealCracks(TPixels& px, int w, int h, TOPTeam& team);

struct TDecomposition {
  TLabImg Base, Coarse;
  TPlane Act, Rough;
  TPlane Ori;  // two values per pixel
};
TDecomposition DecomposeLab(const TLabImg& lab, double sigma, TOPTeam& team, bool wantCoarse,
                            bool wantFeatures);
// hes: three values per pixel; cor: one.
void Curvature(const TPlane& p, const TPlane& q, int w, int h, double sigma1, double sigma2,
               TOPTeam& team, TPlane& hes, TPlane& cor);
TPlane PackF(const TLabImg& base, const TLabImg& coarse, const TPlane& act, const TPlane& ori,
             const TPlane& hes, const TPlane& cor, TOPTeam& team);
// Row y of PackF into out (kFeatures * base.W floats).
void PackFRow(const TLabImg& base, const TLabImg& coarse, const TPlane& act, const TPlane& ori,
              const TPlane& hes, const TPlane& cor, int y, float* out);

}  // namespace U_PaintLike
