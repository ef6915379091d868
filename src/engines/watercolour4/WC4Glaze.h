#pragma once
// One wash of water and pigment on the wet sheet: its planes, the active tiles
// (32 x 32 cells with a one-tile halo) that confine every stage to the wet part of
// the grid, the painting of the wash, the step loop and the drying.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engines/watercolour4/WC4Sheet.h"
#include "platform/Exceptions.h"
#include "platform/System.h"

namespace U_WC4Sim {

using U_WC4Base::TByteArray;
using U_WC4Base::TIntArray;
using TPlanes = std::vector<TSingleArray>;

// Leaves a resized vector's new values undefined (a plain vector zeroes them on the
// calling thread): for planes whose every cell is written before it is read.
template <class T>
struct TUnzeroed : std::allocator<T> {
  TUnzeroed() = default;
  template <class U>
  TUnzeroed(const TUnzeroed<U>&) {}
  template <class U>
  struct rebind {
    using other = TUnzeroed<U>;
  };
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using TUnzeroedDoubles = std::vector<double, TUnzeroed<double>>;

// A glaze whose state blew up (a non-finite or runaway velocity, depth or
// diffusivity): the step count it would need has no bound.
class EWC4Unstable : public plat::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EWC4Unstable"; }
};

// Active cells below which the row passes run on the calling thread.
constexpr int64_t kSerialCells = 24576;

// The runaway limit of a step's substep and stage counts.
constexpr int kMaxSubsteps = 20000;

// Compare-and-select as the formulas mean them: max(NaN, x) is x, max(x, NaN) NaN.
template <class T>
inline T Max(T a, T b) {
  return a > b ? a : b;
}
template <class T>
inline T Min(T a, T b) {
  return a < b ? a : b;
}

// A row procedure: the cell row and the inclusive column spans (first, last, ...).
using TWC4RowProc = std::function<void(int y, const std::vector<int>& spans)>;

struct TCoarse {
  int F = 1, CW = 0, CH = 0;
  TSingleArray A;
  float Sample(int x, int y) const;
};

TCoarse CoarseBlur(const TSingleArray& aVal, const TByteArray& aMask, int w, int h, int f,
                   double aSigma);
void CoarseFinish(TCoarse& c, double aSigma);
// The same over the values aVal(i) of the cells, read as they are needed.
template <class F>
TCoarse CoarseBlurOf(F aVal, int w, int h, int f, double aSigma) {
  TCoarse c;
  c.F = f;
  c.CW = (w + f - 1) / f;
  c.CH = (h + f - 1) / f;
  c.A.assign(static_cast<size_t>(c.CW) * c.CH, 0.0f);
  U_WC4Base::ParFor(c.CH, [&](int j) {
    for (int i = 0; i < c.CW; ++i) {
      double s = 0;
      const int x1 = std::min(w, i * f + f), y1 = std::min(h, j * f + f);
      for (int y = j * f; y < y1; ++y)
        for (int x = i * f; x < x1; ++x) s += aVal(static_cast<size_t>(y) * w + x);
      c.A[static_cast<size_t>(j) * c.CW + i] =
          static_cast<float>(s / (static_cast<double>(x1 - i * f) * (y1 - j * f)));
    }
  });
  CoarseFinish(c, aSigma);
  return c;
}

class TWC4Glaze {
 public:
  TWC4Glaze(const TWC4Sheet& aSheet, const std::vector<int>& aPig);

  // With aOverFoot each concentration is first divided by the footprint (at least 0.05).
  void Paint(const TSingleArray& aFoot, double aWater, const TPlanes& aConc,
             bool aOverFoot = false);
  void Track();
  void ForRows(const TWC4RowProc& aProc);
  // The active rows (indices into Rows) in runs [k0, k1) on the team, then aEnds of
  // every run once all runs are done; on this thread when the wet area is small.
  void ForRowRuns(const std::function<void(int k0, int k1)>& aRun,
                  const std::function<void(int k0, int k1)>& aEnds);
  void Step(int n);
  // Settles, tears, stains and pools the deposit; returns D and clears the flow. The
  // suspended pigment's planes are given back: a dried glaze is not painted again.
  const TPlanes& Dry(double aSettle);
  void TearFlat();
  // Frees the stages' second buffers and their spare storage; the next step makes them
  // anew, zeroed.
  void ReleaseStageBuffers();
  // Every stage's second buffers at once, for running the stages one by one.
  void MakeStageBuffers();
  // a becomes, on spare storage of at least aCap values, a copy of aFrom's cells outside
  // the active tiles, for a stage that writes every active cell before it reads one.
  void CopyOutside(TSingleArray& a, const TSingleArray& aFrom, size_t aCap);

  // Called between the stages and substeps of a step; the pipeline's cancellation
  // check (it may throw, which ends the step at once).
  std::function<void()> Poll;

  // Tracking.
  int TW = 0, TH = 0;
  TByteArray Core, Act;
  std::vector<int> Rows;
  std::vector<std::vector<int>> Sp;
  bool Covered = false;
  int64_t ActCells = 0;
  bool Tracked = false;

  // Second buffers of the stages.
  TSingleArray BU, BV, BWt, BSat;
  TPlanes BG;
  TByteArray BCls;
  // Cells the relaxation does not write are read only under a wet mask that is false.
  TUnzeroedDoubles BDiv;
  TSingleArray BVert, BMb, BDm, BNv;
  // Outflow scale of each cell's transport: 1, or less where the outflow over its
  // four faces would take more than the cell holds.
  TSingleArray BOut;
  // Storage of the second buffers between the stages that use them, so that a step
  // reuses what the last one had rather than asking the system for new pages.
  std::vector<TSingleArray> Spare;

  const TWC4Sheet* S_;
  int W, H, NP;
  TWC4Params P;
  int T = 0;
  TByteArray M;
  TSingleArray U, V, Pr, Wt, Sat;
  TPlanes G, D;
  std::vector<float> Rho, Omega, Gamma;
  bool Tear = true;
  bool RimCap = true;
  TSingleArray Under;
  double Crest = 0.12;

 private:
  void CheckPoll() {
    if (Poll) Poll();
  }
};

// The 4 x 4 coarse means, blurred by P.Pin, of the standing water of the wet cells and of
// the wet mask, over the tiles the last tracking made active.
void CoarseWet(const TWC4Glaze& g, TCoarse& aPin, TCoarse& aMask);

// The flow stages.
double AbsMax(TWC4Glaze& g);
void UpdateVelocities(TWC4Glaze& g, double dt);
double Relax(TWC4Glaze& g);
void EdgePull(TWC4Glaze& g);
double MoveAll(TWC4Glaze& g, double dt);
// MoveAll's two halves: the outflow scale BOut, which depends on the velocities and dt
// alone, and the transport that reads it.
void OutflowScale(TWC4Glaze& g, double dt);
double MoveScaled(TWC4Glaze& g, double dt);

// The pigment stages.
void SpreadStep(TWC4Glaze& g, double dt);
void Diffuse(TWC4Glaze& g);
void DiffuseRKL(TWC4Glaze& g, int s);
// The same one stage a pass over the rows, which the sweeps must match (tests).
void DiffuseRKLPlain(TWC4Glaze& g, int s);
void TransferAbsorb(TWC4Glaze& g);
void Capillary(TWC4Glaze& g);
void Creep(TWC4Glaze& g);

// Per-row maxima reduced to their largest value, never below 0; NaN when a row saw
// a NaN, so that a blown-up state is noticed rather than hidden by the maxima.
double RowMax(const std::vector<double>& aRows);
inline void KeepMax(double& m, double v) {
  if (m != m) return;
  m = v != v ? v : Max(m, v);
}

}  // namespace U_WC4Sim
