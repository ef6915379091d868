#pragma once
// Raster routines of the classic painters: value noise, banded parallel loops, box and
// Gaussian blurs, span blurs of a stroke footprint, the domain transform, Lab and the
// resampling between the analysis size and the full size.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"

namespace cpaint {

using TPlane = std::vector<float>;
using TBytes = std::vector<uint8_t>;
using TBandProc = std::function<void(int first, int last)>;

float ValueNoise(float x, float y, int32_t seed);
// The lattice value of (i, j) that ValueNoise interpolates.
float LatticeValue(int32_t i, int32_t j, int32_t seed);
float CPFractalNoise(float x, float y, int32_t seed);
float PeriodicNoise(float x, float y, int32_t period, int32_t seed);

// Consecutive bands covering 0..count-1; inline without a team of two or more.
void ParBands(TOPTeam* team, int count, const TBandProc& p);

// Edge-replicating box means of radius r; dst holds at least w x h values.
void BoxRows(const float* src, float* dst, int w, int r, int y0, int y1);
void BoxCols(const float* src, float* dst, int w, int h, int r, int x0, int x1);
void BoxBlurH(const float* s, float* d, int w, int h, int r, TOPTeam* team);
void BoxBlurV(const float* s, float* d, int w, int h, int r, TOPTeam* team);
// Three box passes approximating a Gaussian; nothing below sigma 0.4.
void GaussBlur(float* a, int w, int h, float sigma, TOPTeam* team);
inline void GaussBlur(TPlane& a, int w, int h, float sigma, TOPTeam* team) {
  GaussBlur(a.data(), w, h, sigma, team);
}
TPlane GaussBlurCopy(const float* a, int w, int h, float sigma, TOPTeam* team);
inline TPlane GaussBlurCopy(const TPlane& a, int w, int h, float sigma, TOPTeam* team) {
  return GaussBlurCopy(a.data(), w, h, sigma, team);
}

// Box filters of a w x h window inside the spans rowL[y]..rowR[y] (window columns).
void SpanBlurH(const float* src, float* dst, int w, int h, int r, const int32_t* rowL,
               const int32_t* rowR);
void SpanBlurV(const float* src, float* dst, int w, int h, int r, const int32_t* rowL,
               const int32_t* rowR, std::vector<double>& sums);

// Edge-aware smoothing of all planes together, in place.
void DomainTransform(const std::vector<float*>& planes, int w, int h, float sigmaS, float sigmaR,
                     TOPTeam* team);

// Lab of a colour taken as it is (no transfer curve removed).
void CPRgbToLab(float r, float g, float b, float& l, float& a, float& bb);

TBytes UpsampleBytes(const float* p, int aw, int ah, int w, int h, float scale, TOPTeam* team);
TBytes UpsampleDir(const float* c, const float* s, int aw, int ah, int w, int h, TOPTeam* team);
TOPImage DownsampleImage(const TOPImage& src, int aw, int ah);

}  // namespace cpaint
