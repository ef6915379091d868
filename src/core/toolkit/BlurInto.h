#pragma once
// Gaussian blurs written into a given plane, which may be the input itself: a plane of
// the input's size already there is written over rather than made anew. The values are
// those of GaussIsoS and GaussIsoD.
#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

void GaussIsoSInto(const TSingleArray& a, TSingleArray& aRes, int w, int h, double sigma);
void GaussIsoDInto(const TDoubleArray& a, TDoubleArray& aRes, int w, int h, double sigma);

}  // namespace U_WC4Base
