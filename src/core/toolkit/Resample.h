#pragma once
// Lanczos resizing of float planes, bilinear enlargement of a coarse grid and the
// fractal noise generators (sums of blurred white-noise octaves).
#include "core/toolkit/Parallel.h"
#include "core/toolkit/Random.h"

namespace U_WC4Base {

// Resampling taps of one axis: for each output sample its first source index and
// the weights of the consecutive source samples from there.
struct TTaps {
  TIntArray First;
  std::vector<TDoubleArray> Wt;
};

double Lanczos3(double x);
TTaps LanczosTaps(int a, int b);
TSingleArray ResizeLanczos(const TSingleArray& a, int w, int h, int w2, int h2);
// d: output samples per coarse sample.
TSingleArray UpBilinear(const TSingleArray& a, int w, int h, int w2, int h2, int d);
void FNAdd(TSingleArray& out, const TSingleArray& n, float wt, float sd);
void FNNorm(TSingleArray& out, float m, float sd);
// Octave lists of equal length; an empty weight list weights every octave 1.
TSingleArray FractalNoise(TWC4Rng& rng, int w, int h, const TDoubleArray& sigY,
                          const TDoubleArray& sigX, const TDoubleArray& wt);
TSingleArray FractalNoiseFast(TWC4Rng& rng, int w, int h, const TDoubleArray& sigY,
                              const TDoubleArray& sigX, const TDoubleArray& wt);

}  // namespace U_WC4Base
