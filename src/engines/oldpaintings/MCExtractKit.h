#pragma once
// The numeric kit of the object-pack builder: a SplitMix64 stream, the parallel loop
// on the build's worker team, Gaussian blur, Sobel gradients, radix-2 FFTs,
// city-block distances, a 5 x 5 min/max filter, part counting, a shape measure,
// companding, and crop, transpose and paste of pixel and byte arrays. Planes are
// row-major W x H.
#include <cstdint>
#include <functional>
#include <vector>

class TOPTeam;

namespace U_MCExtract {

using TPlane = std::vector<float>;
using TMaskBytes = std::vector<uint8_t>;
using TIntPlane = std::vector<int32_t>;
using TPixels = std::vector<uint32_t>;

struct TRng {
  uint64_t S = 1;
};
uint64_t Next(TRng& r);
double NextDouble(TRng& r);

// The team of the running build (none outside a build).
void SetBuildTeam(TOPTeam* team);
TOPTeam* BuildTeam();
void ParFor(int count, const std::function<void(int)>& body);

// Borders reflect (-1 -> 0, n -> n - 1); radius trunc(4 sigma + 0.5).
TPlane Gauss(const TPlane& src, int w, int h, float sigma);
// Unscaled 3 x 3 Sobel with reflected borders.
void Sobel(const TPlane& src, int w, int h, TPlane& gx, TPlane& gy);
// In place, unscaled in both directions; n and nx, ny powers of two.
void FFT1(double* re, double* im, int n, bool inverse);
void FFT2(std::vector<double>& re, std::vector<double>& im, int nx, int ny, bool inverse);

// The structure tensor of g: Sobel of g blurred at preSigma (none when 0), the products
// blurred at sigma.
void StructureTensor(const TPlane& g, int w, int h, float preSigma, float sigma, TPlane& jxx,
                     TPlane& jyy, TPlane& jxy);
// One round of normalised convolution (sigma 2.5) over the three channels: pixels of
// weight 0 (inside `only` when given) whose blurred weight is above 0.25 take the
// weighted mean and weight 1. Returns how many were filled.
int FillFromNeighbours(TPlane (&channels)[3], TPlane& weight, int w, int h, const TMaskBytes* only);

constexpr int32_t kFar = 0x3FFFFFFF;
// City-block distance of set pixels to the nearest unset one (outside counts as unset).
TIntPlane InsideDistance(const TMaskBytes& m, int w, int h);
// City-block distance of every pixel to the nearest set one; kFar without any.
TIntPlane OutsideDistance(const TMaskBytes& m, int w, int h);
TPlane MinMax5(const TPlane& src, int w, int h, bool max);
// 8-connected parts of the set pixels.
int CountParts(const TMaskBytes& m, int w, int h);
void ShapeOf(const TMaskBytes& m, int w, int h, int& area, float& solid, float& elong);

double SRGBToLinear(double x);
double LabF(double t);

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};
TPixels CropPixels(const TPixels& src, int rowWidth, const TRect& r);
TMaskBytes CropBytes(const TMaskBytes& src, int rowWidth, const TRect& r);
TPixels TransposePixels(const TPixels& src, int w, int h);
TMaskBytes TransposeBytes(const TMaskBytes& src, int w, int h);
void PastePixels(TPixels& dst, int rowWidth, const TRect& r, const TPixels& src);
void PasteBytes(TMaskBytes& dst, int rowWidth, const TRect& r, const TMaskBytes& src);

}  // namespace U_MCExtract
