#pragma once
// The settings and working variables of one "Vectorize" call, shared by its stages.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/TVectorizeRegion.h"

constexpr int kVectPalCap = 102;
constexpr uint8_t kVectNoColor = 255;
constexpr int kVectCells = 33 * 33 * 33;

struct TVectorizeSettings {
  int ColorCount = 32;
  int MinArea = 100;
  float SimplifyEps = 0, FitTolSq = 0, CornerCos = 0, CornerCosStrong = 0, LineFrac = 0,
        EpsBoost = 1, ArcSmoothAmount = 0;
};

// From the five sliders; ColorCount is held within the palette's capacity.
TVectorizeSettings VectorizeSettings(int p1, int p2, int p3, int p4, int p5);

// Weight, sums of R, G, B and of R^2 + G^2 + B^2 per histogram cell.
struct TVectMoments {
  std::vector<double> Wt, R, G, B, Sq;
  bool empty() const { return Wt.empty(); }
};

struct TVectorizeWork {
  int w = 0, h = 0;
  TVectorizeSettings S;
  std::vector<uint32_t> SrcBuf, RGBBuf;  // premultiplied 0xAARRGGBB words

  uint8_t PalR[kVectPalCap] = {}, PalG[kVectPalCap] = {}, PalB[kVectPalCap] = {};
  int WuCount = 0;
  std::vector<uint8_t> WuTag;
  TVectMoments CachedMoments;

  std::vector<uint8_t> IndexMap;

  std::vector<int> LabelMap, RegionArea;
  std::vector<uint8_t> RegionPal;
  int RegionCount = 0;
  std::vector<int> BorderPairs;
  int MergeDumpNumber = 0;  // of the merge dumps, 0 for the first merge of a run

  std::vector<std::vector<TVectorizeLoop>> RegionLoops;

  // Stage progress 0..100 (mapped and reported by the driver); may raise the abort.
  std::function<void(int)> Progress;
  void ReportProgress(int percent) const {
    if (Progress) Progress(percent);
  }
  void ReportSubProgress(int base, int span, int64_t done, int64_t total) const;
};
