#pragma once
// Kubelka-Munk optics of the watercolour: 13 pigments in 31 spectral bands, glaze
// layers stacked over the paper, the surface correction and the projection to RGB,
// and the small colour conversions of the engine (sRGB decoding, L*a*b*).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_WC4Optics {

using U_WC4Base::TSingleArray;
using TPlanes = std::vector<TSingleArray>;

constexpr int kBands = 31;
constexpr int kPigments = 13;

struct TPigment {
  const char* Name;
  double Rho;    // density
  double Omega;  // edge-staining strength
  double Gamma;  // granulation
};

extern const TPigment Pigments[kPigments];
extern const float PigmentK[kPigments][kBands];
extern const float PigmentS[kPigments][kBands];
extern const double SpectrumToRgb[3][kBands];
extern const double RgbToSpectrum[kBands][3];
// The reference paper under which swatches are evaluated (red, green, blue).
extern const double PaperWhite[3];

// One glaze: pigment indices and one amount plane (thickness units) per pigment. The
// planes cover the box at X0, Y0 of BW x BH pixels, with no paint outside it; BW 0
// means the whole picture. With Bits the planes hold only the painted pixels of the
// box, row by row: bit x % 64 of word Words * (y - Y0) + (x - X0) / 64 marks pixel
// (x, y), and Before counts the marked pixels ahead of each word.
struct TWC4Layer {
  std::vector<int> Pig;
  TPlanes Amt;
  int X0 = 0, Y0 = 0, BW = 0, BH = 0;
  int Words = 0;
  std::vector<uint64_t> Bits;
  std::vector<uint32_t> Before;

  // The index of pixel (x, y) of a picture w wide in the planes, -1 outside the box
  // or, with Bits, where the layer holds no paint.
  ptrdiff_t IndexOf(int x, int y, int w) const {
    if (BW == 0) return static_cast<ptrdiff_t>(y) * w + x;
    if (x < X0 || y < Y0 || x >= X0 + BW || y >= Y0 + BH) return -1;
    const int rx = x - X0;
    if (Bits.empty()) return static_cast<ptrdiff_t>(y - Y0) * BW + rx;
    const size_t k = static_cast<size_t>(y - Y0) * Words + rx / 64;
    const uint64_t bit = uint64_t(1) << (rx % 64), b = Bits[k];
    if (!(b & bit)) return -1;
    return static_cast<ptrdiff_t>(Before[k]) + std::popcount(b & (bit - 1));
  }
};

// Cuts a whole-picture layer down to the painted pixels of the box of its paint (nothing
// is left of a layer without paint).
void CropLayer(TWC4Layer& aLayer, int w, int h);
// Plane j of a layer over the whole picture again, 0 where it holds no paint.
TSingleArray WholePlane(const TWC4Layer& aLayer, size_t j, int w, int h);

// RGB of the layers (first on the paper) over the paper colour planes (of one value
// each for a paper of one colour).
TPlanes Composite(const TPlanes& aPaper, int w, int h, const std::vector<TWC4Layer>& aLayers,
                  float aThickScale);
// With a non-empty base (31 planes) the start spectrum is the base, else the paper.
// aRGB: 3 surface-corrected RGB planes, else the 31 raw reflectance planes.
TPlanes CompositeSpec(const TPlanes& aPaper, const TPlanes& aBase, int w, int h,
                      const std::vector<TWC4Layer>& aLayers, float aThickScale, bool aRGB);
// Lays one layer onto the base; pixels without paint keep both base and RGB.
void CompositeOnto(TPlanes& aBase, TPlanes& aBaseRGB, int w, int h, const TWC4Layer& aLayer,
                   float aThickScale);
// RGB of the layer over the base, which is left unchanged.
TPlanes CompositeOverRGB(const TPlanes& aBase, const TPlanes& aBaseRGB, int w, int h,
                         const TWC4Layer& aLayer, float aThickScale);

// Per-band layer step on a spectrum: rb := R + T^2 rb / (1 - R rb), Single arithmetic.
// k and s are the mixture's spectra, x the thickness; fast takes sinh and cosh from one exp.
void LayerStep(float* rb, const float* k, const float* s, float x, bool fast);
// The plain loop, which the AVX-512 one must match (tests).
void LayerStepPlain(float* rb, const float* k, const float* s, float x, bool fast);
// Surface correction and projection of a raw spectrum to RGB.
void SpectrumRgb(const float* rb, float rgb[3]);

double SrgbDecode(double x);
float SrgbDecodeS(float x);
void LinearRgbToLab(double r, double g, double b, double& l, double& a, double& bb);
void SrgbToLab(double r, double g, double b, double& l, double& a, double& bb);
// Decodes in single precision.
void SrgbToLabS(float r, float g, float b, double& l, double& a, double& bb);

}  // namespace U_WC4Optics
