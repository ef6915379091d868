#pragma once
// The comic book: flat regions of stylised colour with soft shading under black ink
// lines from the comic line network, on a warm paper with a fine grain. This file
// holds its records, defaults, tone levels and the helpers its stages share.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_ComicBook {

using U_WC4Base::TByteArray;
using U_WC4Base::TDoubleArray;
using U_WC4Base::TIntArray;
using U_WC4Base::TSingleArray;
// Red, green, blue (0..1) or L*, a*, b*; each row-major.
using TPlanes = std::array<TSingleArray, 3>;

struct TComicSettings {
  int32_t Seed = 1;
  int32_t Simplify = 50;  // 0..100, region scale and minimum size
  int32_t Colour = 50;    // 0..100, saturation and colour styling
  int32_t Contours = 50;  // 0..100, ink lines; 0 switches them off
  int32_t Opacity = 100;  // 0..100, the wash over the paper
  int32_t Light = 50;     // 0..100, lightening of the regions
  int32_t RefW = 0;       // the whole picture when this run covers a part of it, else 0
  int32_t RefH = 0;
  double LevLo = 0;  // the whole picture's lightness levels (used when LevHi > LevLo)
  double LevHi = 0;
  TSingleArray Lines;  // the whole picture's ink layer at the work scale, or empty
  int32_t LinesW = 0;
  int32_t LinesH = 0;
  int32_t CropX = 0;  // this run's picture inside the whole picture
  int32_t CropY = 0;
};

struct TComicWork {
  int32_t W = 0, H = 0;    // the output size
  int32_t wW = 0, wH = 0;  // the work size
  TPlanes Wash;            // final colours at the work size
  TSingleArray Dark;       // final ink at the work size (all zero without contours)
  TSingleArray Soft;       // the ink before cleaning; empty without contours
  double Gain = 0;
  int32_t Seed = 1;
  // The paper grain is keyed by whole-picture position: this output's origin in
  // the whole picture and the whole picture's width.
  int32_t GrainX = 0, GrainY = 0, GrainStride = 0;
};

inline constexpr double kInk[3] = {0.08, 0.08, 0.10};
inline constexpr double kPaper[3] = {0.98, 0.97, 0.94};

// Callbacks may raise to cancel; empty ones are not called.
using TComicProgress = std::function<void(int percent)>;
using TComicDisplay = std::function<void(const TPlanes& rgb, int w, int h)>;
// True when the run is no longer wanted.
using TComicCancelled = std::function<bool()>;

TComicSettings ComicDefaults();

// Lightness quantiles 1 % and 99 % of the picture on a copy of at most 256 pixels.
void ComicLevels(const TPlanes& rgb, int w, int h, double& lo, double& hi);

// Bilinear with half-pixel centres and clamped edges; a copy for the same size.
TSingleArray ResizeLinear(const TSingleArray& a, int w, int h, int w2, int h2);

// Every value of a plane clamped to 0..1.
void Clamp01(TSingleArray& a);

// Lab planes of RGB planes, rows in parallel.
TPlanes RgbPlanesToLab(const TPlanes& rgb, int w, int h);

// sqrt(sum over planes of |gradient of the plane blurred by sigma|^2) * sigma.
TSingleArray EdgeStrength(const TSingleArray* const* planes, int count, int w, int h, double sigma);

// The structure tensor of planes blurred by preSigma, its products blurred by
// postSigma.
struct TStructure {
  TSingleArray Jxx, Jyy, Jxy;
};
TStructure StructureOf(const TSingleArray* const* planes, int count, int w, int h, double preSigma,
                       double postSigma);
// sqrt((Jxx - Jyy)^2 + 4 Jxy^2) / max(Jxx + Jyy, floor).
inline double Coherence(double jxx, double jyy, double jxy, double floor) {
  const double d = jxx - jyy;
  return std::sqrt(d * d + 4 * jxy * jxy) / std::max(jxx + jyy, floor);
}

// Union-find over the pixels where in(i) holds, each joined in raster order with its
// right, lower, lower-right and lower-left neighbours where in holds too (the
// neighbour's root under the pixel's root). Every pixel's root by FindRoot.
TIntArray JoinEightConnected(int w, int h, const std::function<bool(int)>& in);

// SplitMix64's output function of Seed * 1000003 + i, as the top 24 bits over 2^24.
double SeededUnit(int32_t seed, int64_t i);

// t^2 (3 - 2t) of t = clamp((x - a) / (b - a), 0, 1).
double SmoothStep(double x, double a, double b);

}  // namespace U_ComicBook
