#pragma once
// Quantiles, piecewise-linear interpolation, central-difference gradients and the
// edge-preserving bilateral filter of the raster toolkit.
#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

// k-th smallest (from 0); reorders a in place.
double SelectKth(double* a, int n, int k);
double QuantileOf(const TDoubleArray& a, double q, bool asSingle);
double QuantileD(const TDoubleArray& a, double q);
// QuantileD at q0 and at q1, the values read twice rather than copied and ordered.
void QuantilePairD(const TDoubleArray& a, double q0, double q1, double& r0, double& r1);
double QuantileS(const TSingleArray& a, double q);
// NumPy's interp: xp ascending, fp of the same length.
double Interp(double x, const TDoubleArray& xp, const TDoubleArray& fp);
void GradientS(const TSingleArray& a, int w, int h, TSingleArray& gy, TSingleArray& gx);

struct TBilateralOffset {
  int Dx, Dy, D2;
};

// One to three planes of w*h values.
std::vector<TSingleArray> Bilateral(const std::vector<TSingleArray>& a, int w, int h, double sigmaR,
                                    double sigmaS);
TSingleArray BilateralFast1(const TSingleArray& a, int w, int h, double sigmaR,
                            const TBilateralOffset* offsets, int n, double gs);
// Bilateral's window and weights in single precision, the range weight read from a
// table over distances 0 .. 8 sigmaR (0 beyond): a few parts in a million from
// Bilateral and several times faster. One to three planes.
std::vector<TSingleArray> BilateralTable(const std::vector<TSingleArray>& a, int w, int h,
                                         double sigmaR, double sigmaS);

}  // namespace U_WC4Base
