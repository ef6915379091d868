#pragma once
// The row loops of the pigment diffusion's super-time-steps: the face coefficients of
// a row and one stage over a span, as plain loops and as AVX2 loops with the same bytes
// (the AVX2 ones run where plat::Avx2Enabled()).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace U_WC4Sim {

// The four face coefficients (east, west, south, north) of the cells x0..x1 of a row
// whose rate and wet mask start at aDm and aM (W cells a row, the rows above and below
// readable unless the row is the first or last, Edge), and whether each cell diffuses
// (On). An edge row diffuses nowhere. A cell that does not diffuse leaves its
// coefficients undefined. Each coefficient is a float's value, held as a double for
// the stage's sums.
struct TRklCoef {
  double *E, *Wst, *S, *N;
  uint8_t* On;
  bool Edge;
};
void RklCoefRow(const float* aDm, const uint8_t* aM, int W, int x0, int x1, const TRklCoef& aOut);

// One stage over the cells x0..x1 of a row: out = mu y1 + nu y2 + mu b L(y1) where the
// cell diffuses (the first stage: y1 + b L(y1)), else y1; aClamp sets negatives to 0.
// y1 is readable a row above and below unless the row is an edge row; out may be y2.
struct TRklStage {
  double B = 0, Mu = 1, Nu = 0;
  bool First = true, Clamp = false;
};
void RklStageRow(const float* y1, const float* y2, float* out, const TRklCoef& aCo, int W, int x0,
                 int x1, const TRklStage& aSt);

// The spreading's move of one pigment plane over the cells x0..x1 of a row whose
// values start at q: out = q where Copy is set, else the weighted sum of q and its
// neighbours in the order own, up, left, right, down, a zero weight adding nothing.
// A neighbour is read only where its weight is not 0, unless the row is readable a row
// above and below (not Edge).
struct TSpreadCoef {
  const double *Own, *Up, *Left, *Right, *Down;
  const uint8_t* Copy;
  bool Edge;
};
void SpreadRow(const float* q, float* out, const TSpreadCoef& aCo, int W, int x0, int x1);

// The relaxation over the cells x0..x1 of a row, every pointer at the row's first cell
// (U's rows W + 1 long, V's row below and, unless Top, the rows above readable).
// Divergence: where M is 1, d = Xi (U[x + 1] - U[x] + V[x + W] - V[x]) into Div and
// Pr -= d, else Div = 0. Velocities: a face between two wet cells moves by the
// difference of their d, any other face becomes 0. Both return the largest magnitude
// they made, NaN if one was NaN.
struct TRelaxRow {
  const uint8_t* M;
  float *U, *V, *Pr;
  double* Div;
  double Xi;
  bool Top;
};
double RelaxDivRow(const TRelaxRow& r, int W, int x0, int x1);
double RelaxVelRow(const TRelaxRow& r, int W, int x0, int x1);

// The upwind transport of Planes planes over the cells x0..x1 of row y, every pointer
// at its plane's first cell (U's rows W + 1 long, V's H + 1 rows, Out the outflow
// scale): each cell takes what its wet neighbours push in and gives what it pushes out,
// a zero neighbour adding nothing, negatives set to 0; a cell with no wet neighbour nor
// wet itself keeps its value. Returns the largest value of the last plane it wrote,
// NaN if one was NaN.
struct TMoveRow {
  const uint8_t* M;
  const float *U, *V, *Out;
  const float* const* Src;
  float* const* Dst;
  int Planes;
  double Dt;
  int W, H;
};
double MoveRow(const TMoveRow& r, int y, int x0, int x1);

// The adsorption and absorption of the wet cells c0..c1 (M 1): each pigment moves
// between its suspended (G) and deposited (D) plane by the rates Rho, Gamma and Omega,
// and the paper takes up to Alpha of the water, up to its capacity C.
struct TAbsorbCells {
  const uint8_t* M;
  float *Wt, *Sat;
  const float *C, *Hh;
  float* const* G;
  float* const* D;
  const float *Rho, *Gamma, *Omega;
  int Planes;
  float WRef, Texture, Alpha;
};
void AbsorbCells(const TAbsorbCells& r, size_t c0, size_t c1);

// The drying of a step over the cells aRow + x0 .. aRow + x1, every pointer at its
// plane's first cell: a cell that creeps (Nv at least 0) becomes wet (M 1) with that
// water; a wet cell (M not 0) loses Evap (Edge EtaVar (1 - Mb) + 1) of its water, and
// every cell a quarter of Evap of its saturation, neither below 0. A wet cell (M 1)
// left under WDry adds its column to aCand; a dry one (M 0) under SBond deposits every
// suspended pigment that is not 0.
struct TEvapRow {
  const float *Nv, *EtaVar, *Mb;
  uint8_t* M;
  float *Wt, *Sat;
  float* const* G;
  float* const* D;
  int Planes;
  float Evap, Edge, WDry, SBond;
};
void EvapRow(const TEvapRow& r, size_t aRow, int x0, int x1, std::vector<int>& aCand);

// The capillary flow in the paper over the cells x0..x1 of row y, every pointer at its
// plane's first cell: each cell's saturation Sat takes from its wetter neighbours and
// gives to its drier ones into Out; a dry cell that takes enough becomes wet (M 1, Wt
// at least twice its gain).
struct TCapillaryRow {
  const float *Sat, *C;
  float *Out, *Wt;
  uint8_t* M;
  float Eps, Delta, Sigma;
  int W, H;
};
void CapillaryRow(const TCapillaryRow& r, int y, int x0, int x1);

// The spreading's water fluxes over the right (Fr, unless null) and bottom (Fb) faces of
// the wet cells x0..x1 of row y whose neighbour over the face is wet, into the row's
// first cell of Fr and Fb; the other faces are left as they are. A flux is the mobility
// and water difference's flow times Dt from the wetter cell, at most a fifth of its
// water, 0 where it holds no more than 1e-6.
struct TFluxRow {
  const float *Wt, *Mob;
  const uint8_t* M;
  double Dt;
  int W, H;
};
void FluxRow(const TFluxRow& r, int y, int x0, int x1, double* aFr, double* aFb);

// From the face fluxes of row y (Fr, Fb, and Up the bottom faces of the row above, all
// at the row's first cell), the new water of the cells x0..x1 into NewWt and each cell's
// pigment weights (own, up, left, right, down: five rows of W at Co), each share a flux
// over its donor's water, with a copy mark where the pigment stays as it is.
struct TShareRow {
  const float* Wt;
  float* NewWt;
  const double *Fr, *Fb, *Up;
  double* Co;
  uint8_t* Copy;
  int W, H;
};
void ShareRow(const TShareRow& r, int y, int x0, int x1);

// The weighted sums k[0] p[0] + k[1] p[aStep] + ... + k[2 R] p[2 R aStep], in that order
// and in double, of the eight cells p..p + 7, rounded to float into aOut.
void TapSums8(const float* p, ptrdiff_t aStep, const double* k, int R, float* aOut);
void TapSums8(const uint8_t* p, ptrdiff_t aStep, const double* k, int R, float* aOut);

// The velocity substep of the faces of row y, every pointer at its plane's first cell (U
// and BU rows W + 1 long, V and BV H + 1 rows, the head Grav Wt + Pr): the left faces of
// the cells x0..x1 (x0 at least 1) into BU, the top faces (y at least 1) into BV. A face
// between two wet cells moves by advection, viscosity, the head difference, drag and
// slope; any other face becomes 0.
struct TVelRow {
  const uint8_t* M;
  const float *U, *V, *Wt, *Pr, *HX, *HY;
  float *BU, *BV;
  float Grav;
  double Dt, Mu, Kappa, Slope;
  int W, H;
};
void VelRowU(const TVelRow& r, int y, int x0, int x1);
void VelRowV(const TVelRow& r, int y, int x0, int x1);

// The plain loops, which the AVX2 and AVX-512 ones must match (tests).
void RklCoefRowPlain(const float* aDm, const uint8_t* aM, int W, int x0, int x1,
                     const TRklCoef& aOut);
void RklStageRowPlain(const float* y1, const float* y2, float* out, const TRklCoef& aCo, int W,
                      int x0, int x1, const TRklStage& aSt);
void SpreadRowPlain(const float* q, float* out, const TSpreadCoef& aCo, int W, int x0, int x1);
double RelaxDivRowPlain(const TRelaxRow& r, int W, int x0, int x1);
double RelaxVelRowPlain(const TRelaxRow& r, int W, int x0, int x1);
double MoveRowPlain(const TMoveRow& r, int y, int x0, int x1);
void VelRowUPlain(const TVelRow& r, int y, int x0, int x1);
void VelRowVPlain(const TVelRow& r, int y, int x0, int x1);
void AbsorbCellsPlain(const TAbsorbCells& r, size_t c0, size_t c1);
void EvapRowPlain(const TEvapRow& r, size_t aRow, int x0, int x1, std::vector<int>& aCand);
void CapillaryRowPlain(const TCapillaryRow& r, int y, int x0, int x1);
void FluxRowPlain(const TFluxRow& r, int y, int x0, int x1, double* aFr, double* aFb);
void ShareRowPlain(const TShareRow& r, int y, int x0, int x1);
template <class T>
void TapSums8Plain(const T* p, ptrdiff_t aStep, const double* k, int R, float* aOut);

}  // namespace U_WC4Sim
