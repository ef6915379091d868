#pragma once
// One turn of the painting: which pixels its glaze covers and how much of each
// pigment they need, the laying of the glaze, and holding the dried deposit to the plan.
#include <functional>
#include <vector>

#include "core/toolkit/Parallel.h"
#include "core/toolkit/Random.h"
#include "engines/watercolour4/WC4Families.h"
#include "engines/watercolour4/WC4Glaze.h"
#include "engines/watercolour4/WC4Settings.h"

namespace U_Watercolor4 {

using U_WC4Base::TByteArray;
using U_WC4Base::TDoubleArray;
using U_WC4Base::TIntArray;
using U_WC4Optics::TWC4Family;
using U_WC4Optics::TWC4Layer;

// The plan a turn reads (the pipeline's analysis).
struct TTurnPlan {
  const TIntArray* Reg = nullptr;              // region of every pixel
  const std::vector<bool>* Painted = nullptr;  // per region
  const std::vector<int>* Turn = nullptr;      // per region
  const std::vector<TWC4Family>* Fams = nullptr;
  const std::vector<int>* FamRec = nullptr;                // per family, -1 for none
  const std::vector<int>* Rec = nullptr;                   // per region
  const TDoubleArray* ODr = nullptr;                       // planned density per pixel
  const std::vector<double>* XS = nullptr;                 // the amount grid
  const std::vector<int>* Ks = nullptr;                    // pigment slots
  const std::vector<std::vector<float>>* Share = nullptr;  // [record][slot]
};

// The optional inputs of the three forms of a turn.
struct TTurnExtra {
  const TSingleArray* ODu = nullptr;  // density of the underpainting
  bool Under = false;                 // this is the underpainting turn
  const TByteArray* Dark = nullptr;   // dark-accent mask
  const TSingleArray* OD = nullptr;   // dark-accent target density
  const TByteArray* Gap = nullptr;    // 0 none, 2 full gap, other partial
  // Per slot, an amount multiplier plane, made when the slot has paint in the turn.
  // aInto is the plane's storage: its values on entry are never read.
  const std::function<void(size_t aSlot, TSingleArray& aInto)>* Var = nullptr;
};

struct TTurnPaint {
  TByteArray M;
  TSingleArray Mf, Foot;
  TPlanes Conc;
  std::vector<int> Ids;
};

// A pigment slot's amount multiplier: the clamped variation noise of the slot's stream.
// The first plane is made as the noise always is; the coarse octave grids and the sums'
// statistics are kept, and every later plane is made from them in one pass.
class TWC4Variation {
 public:
  TWC4Variation(const U_WC4Base::TWC4Rng& aStream, int w, int h, double aScale);
  TSingleArray Plane();
  // Plane() into v, whose storage serves when it has the plane's size.
  void PlaneInto(TSingleArray& v);
  static std::vector<double> Sigmas(double aScale);

 private:
  struct TOctave {
    TSingleArray Grid;
    int GW = 0, GH = 0, D = 1;
    float Sd = 0;
  };
  TSingleArray First();
  U_WC4Base::TWC4Rng FStream;
  int FW, FH;
  double FScale;
  bool FKept = false;
  std::vector<TOctave> FOctaves;
  float FMean = 0, FSd = 0;
};

// The count of masked pixels; 0 leaves Mf, Foot, Conc and Ids empty.
int TurnPrep(int t, int w, int h, double aScale, const TWC4Settings& aSet, const TTurnPlan& aPlan,
             const TTurnExtra& aExtra, TTurnPaint& aOut);
void GlazeLay(U_WC4Sim::TWC4Glaze& aGlaze, const U_WC4Sim::TWC4Sheet& aSheet,
              const TSingleArray& aMf, const TSingleArray& aFoot, const TPlanes& aConc);
TSingleArray UnderOf(const std::vector<TWC4Layer>& aLayers, int w, int h);
void HoldCropped(const TSingleArray& aFoot, const TPlanes& aConc, TPlanes& aDry, int w, int h,
                 double aScale);
void HoldAll(const TSingleArray& aFoot, const TPlanes& aConc, TPlanes& aDry, int w, int h,
             double aScale);
// a and b become n zeros each, the two cleared at once on the team.
template <class A, class B>
void ZeroedTogether(size_t n, std::vector<A>& a, std::vector<B>& b) {
  U_WC4Base::ReserveTouched(a, n);
  U_WC4Base::ReserveTouched(b, n);
  U_WC4Base::ParFor(2, [&](int k) {
    if (k == 0) {
      a.clear();
      a.resize(n);
    } else {
      b.clear();
      b.resize(n);
    }
  });
}
// Whether Max-folding the plane from 0 ends above aLimit, found on the team.
bool FoldedMaxAbove(const TSingleArray& a, float aLimit);
// Orders pigment indices by their names (ordinal).
bool PigmentNameLess(int a, int b);

}  // namespace U_Watercolor4
