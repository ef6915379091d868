#pragma once
// Grey min and max filters, binary erosion and dilation, the exact Euclidean
// distance transform and 4-connected labels. Windows mirror with the edge repeated.
#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

// Reusable scratch of the line filters; each participant keeps its own.
struct TMinMaxScratch {
  TDoubleArray P, G, Hb;
};

void MinMax1D(const double* line, int n, int lo, int hi, bool aMax, double* out,
              TMinMaxScratch& scratch);
TDoubleArray MinMaxD(const TDoubleArray& a, int w, int h, int aLoY, int aHiY, int aLoX, int aHiX,
                     bool aMax);
TSingleArray MinMaxS(const TSingleArray& a, int w, int h, int aLoY, int aHiY, int aLoX, int aHiX,
                     bool aMax);
TSingleArray MaxFilterS(const TSingleArray& a, int w, int h, int k);
TSingleArray MinFilterS(const TSingleArray& a, int w, int h, int k);
TDoubleArray MaxFilterD(const TDoubleArray& a, int w, int h, int k);
TDoubleArray MinFilterD(const TDoubleArray& a, int w, int h, int k);
TSingleArray CloseS(const TSingleArray& a, int w, int h, int k);

TByteArray BinErode(const TByteArray& mask, int w, int h, int count);
TByteArray BinDilate(const TByteArray& mask, int w, int h, int count);
TByteArray BinOpen(const TByteArray& mask, int w, int h, int count);

// Squared distances along one line; v holds n ints, z n + 1 doubles.
void DT1D(const double* f, int n, double* d, int* v, double* z);
// Distance of every pixel to the nearest clear pixel.
TDoubleArray EDT(const TByteArray& mask, int w, int h);
TIntArray LabelComponents(const TByteArray& mask, int w, int h, int& count);

}  // namespace U_WC4Base
