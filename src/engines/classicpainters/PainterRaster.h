#pragma once
// Raster routines of the classic painters: value noise, banded parallel loops, box and
// Gaussian blurs, span blurs of a stroke footprint, the domain transform, Lab and the
// resampling between the analysis size and the full size.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/PainterMath.h"

namespace cpaint {

using TPlane = std::vector<float>;
using TBytes = std::vector<uint8_t>;
using TBandProc = std::function<void(int first, int last)>;

float ValueNoise(float x, float y, int32_t seed);
// The lattice value whose hash term h is i * 0x165667B1 + j * 0x27D4EB2F + seed *
// 0x85EBCA77, wrapped to 32 bits.
inline float LatticeMix(uint32_t h) {
  h ^= h >> 13;
  h *= 0x4BF19F61u;
  h ^= h >> 16;
  return float(h & 0xFFFFFFu) * (1.0f / 16777216.0f);
}
// The lattice value of (i, j) that ValueNoise interpolates.
inline float LatticeValue(int32_t i, int32_t j, int32_t seed) {
  return LatticeMix(uint32_t(i) * 0x165667B1u + uint32_t(j) * 0x27D4EB2Fu +
                    uint32_t(seed) * 0x85EBCA77u);
}

// ValueNoise along a line of fixed y (|x| below 2^30), keeping the lattice values
// while x stays in one cell.
class TNoiseLine {
 public:
  TNoiseLine(float y, int32_t seed) {
    int32_t fy = int(y);
    if (float(fy) > y) --fy;
    FSY = SmoothUnit(y - float(fy));
    FRow0 = uint32_t(fy) * 0x27D4EB2Fu + uint32_t(seed) * 0x85EBCA77u;
    FRow1 = uint32_t(fy + 1) * 0x27D4EB2Fu + uint32_t(seed) * 0x85EBCA77u;
  }
  float At(float x) {
    int ix = int(x);
    if (float(ix) > x) --ix;
    if (ix != FX || !FValid) {
      // A step into the next cell keeps the values of the side they share.
      if (FValid && ix == FX + 1) {
        F00 = F10;
        F01 = F11;
      } else {
        F00 = LatticeMix(uint32_t(ix) * 0x165667B1u + FRow0);
        F01 = LatticeMix(uint32_t(ix) * 0x165667B1u + FRow1);
      }
      F10 = LatticeMix(uint32_t(ix + 1) * 0x165667B1u + FRow0);
      F11 = LatticeMix(uint32_t(ix + 1) * 0x165667B1u + FRow1);
      FX = ix;
      FValid = true;
    }
    const float sx = SmoothUnit(x - float(ix));
    const float a = F00 + (F10 - F00) * sx, b = F01 + (F11 - F01) * sx;
    return a + (b - a) * FSY;
  }
  // out[i] = At(x[i]) for i < n (out may be x), eight at a time where AVX2 runs.
  void AtEach(const float* x, float* out, size_t n) const;

 private:
  // The row terms of the lattice hash of rows y and y + 1.
  uint32_t FRow0 = 0, FRow1 = 0;
  int32_t FX = 0;
  bool FValid = false;
  float FSY = 0, F00 = 0, F10 = 0, F01 = 0, F11 = 0;
};
float CPFractalNoise(float x, float y, int32_t seed);
// CPFractalNoise of the seeds seed, seed + 1 and seed + 2 at one point.
void CPFractalNoise3(float x, float y, int32_t seed, float out[3]);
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
// The same blur of count planes, each pass one team run over all of them.
void GaussBlur(float* const* planes, int count, int w, int h, float sigma, TOPTeam* team);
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
// Box means of src over an aw x ah grid, bands of output rows on the team.
TOPImage DownsampleImage(const TOPImage& src, int aw, int ah, TOPTeam* team = nullptr);

// Writes a byte of every page of [p, p + bytes) on the team, so that fresh pages come in
// together rather than one by one on the thread that fills them. Small ranges are left.
void TouchPagesOnTeam(void* p, size_t bytes, TOPTeam* team);
// The same on the platform pool, for work done before a painter has its team.
void TouchPagesOnPool(void* p, size_t bytes);
// n copies of v in storage whose pages the team brought in first.
template <typename T>
std::vector<T> TeamFilled(size_t n, T v, TOPTeam* team) {
  std::vector<T> a;
  a.reserve(n);
  TouchPagesOnTeam(a.data(), n * sizeof(T), team);
  a.assign(n, v);
  return a;
}

}  // namespace cpaint
