#pragma once
// Separable Gaussian blurs of float planes: a sampled kernel for small sigmas,
// three box filters for sigmas of 3 and more when the fast paths are allowed.
// Planes are row-major, W*H values; borders mirror with the edge repeated.
#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

// Maps an index outside 0..n-1 back inside: -1 -> 0, n -> n-1, repeatedly.
inline int MirrorRepeat(int i, int n) {
  while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - i - 1;
  return i;
}

TDoubleArray GaussKernel(double sigma);
void ConvolveSym(const double* p, int n, int r, const double* k, double* o);
void BoxSizesForGauss(double sigma, int& r0, int& r1, int& r2);
// axis 1 = along rows, otherwise along columns.
TDoubleArray BoxAxis(const TDoubleArray& a, int w, int h, int axis, double sigma);
TSingleArray BoxAxisS(const TSingleArray& a, int w, int h, int axis, double sigma);
// sigmaY along columns first, then sigmaX along rows.
TSingleArray GaussS(const TSingleArray& a, int w, int h, double sigmaY, double sigmaX);
TDoubleArray GaussD(const TDoubleArray& a, int w, int h, double sigmaY, double sigmaX);
TSingleArray GaussIsoS(const TSingleArray& a, int w, int h, double sigma);
TDoubleArray GaussIsoD(const TDoubleArray& a, int w, int h, double sigma);
// The same blurs written into aRes, which may be a itself: a plane of a's size already
// there is written over rather than made anew.
void GaussIsoSInto(const TSingleArray& a, TSingleArray& aRes, int w, int h, double sigma);
void GaussIsoDInto(const TDoubleArray& a, TDoubleArray& aRes, int w, int h, double sigma);

}  // namespace U_WC4Base
