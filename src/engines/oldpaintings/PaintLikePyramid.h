#pragma once
// The entry of the patch solver: a pyramid of the target and atlas planes solved from
// the coarsest level down, each level's searches alternating with the merging of
// small patches into a neighbour's mapping.
#include <functional>
#include <vector>

#include "engines/oldpaintings/PaintLikeAtlas.h"
#include "engines/oldpaintings/PaintLikeSolver.h"

namespace U_PaintLike {

struct TMergeCtx {
  TLv* L = nullptr;
  std::vector<int32_t> Order;   // pixel indices, patch after patch
  std::vector<int32_t> Starts;  // start of each patch in Order, plus an end entry
  float Credit = 0;
};

struct TMatchResult {
  std::vector<int32_t> Sy, Sx, Lt;
  TPlane Oy, Ox;
};

using TMatchProgress = std::function<void(double)>;
using TMatchPreview = std::function<void(const TPixels&, int, int)>;

// Row y of a plane of kFeatures per pixel: a pointer into the plane, or into scratch
// (room for one row) where the row is made on demand. Called from several threads.
using TFeatureRows = std::function<const float*(int y, float* scratch)>;
TFeatureRows PlaneRows(const float* p, int w, int channels);

// What the solver reads of the level-0 target features, made from their rows without
// holding them whole: level 0's bounds over the latitude radius when level 0 is solved
// (or the features themselves when the radius rounds to 0) and level 1.
struct TTargetFeatures {
  TPlane Full, Lo, Hi, Half;
};
int PyramidLevels(int w, int h, const TPaintingAtlas& atlas);
TTargetFeatures PrepareTargetFeatures(const TFeatureRows& rows, int w, int h, float latRadius,
                                      int firstLevel, const TPaintingAtlas& atlas, TOPTeam& team);

// ft made by PrepareTargetFeatures with the same size, radius, first level and atlas.
TMatchResult MatchPyramid(TTargetFeatures ft, const TPlane& at, const TPlane& rt, int w, int h,
                          float kap, float mu, float latRadius, const std::vector<float>& weights,
                          int firstLevel, int mergeSize, TOPTeam& team, uint64_t seed,
                          const TPaintingAtlas& atlas, const TMatchProgress& progress,
                          const TMatchPreview& preview);
// The level-0 target planes: ft kFeatures per pixel, at three, rt one.
TMatchResult MatchPyramid(const TPlane& ft, const TPlane& at, const TPlane& rt, int w, int h,
                          float kap, float mu, float latRadius, const std::vector<float>& weights,
                          int firstLevel, int mergeSize, TOPTeam& team, uint64_t seed,
                          const TPaintingAtlas& atlas, const TMatchProgress& progress,
                          const TMatchPreview& preview);

// Returns the number of patches whose mapping changed.
int Merge(TLv& L, int maxSize, float credit, TOPTeam& team);
// team null: no inner parallelism; delta: the band's pending use changes.
bool MergePatch(TMergeCtx& ctx, int patch, TOPTeam* team, TOccDelta* delta);
void AssignPatch(TMergeCtx& ctx, int patch, const TMapping& m, TOccDelta* delta);
double ParSum(TMergeCtx& ctx, int first, int end, const TMapping& m, TOPTeam& team);
int BandOfRow(int row, int h, int n, int offset);

TPlane HalveAvg(const float* p, int w, int h, int channels);
TPlane HalveAvgRows(const TFeatureRows& rows, int w, int h, int channels, TOPTeam& team);
TPlane HalveMax(const float* p, int w, int h);
std::vector<uint8_t> HalveOwn(const uint8_t* p, int w, int h);
void MinMaxF(const float* p, int w, int h, int channels, int radius, TOPTeam& team, TPlane& lo,
             TPlane& hi);
// Extremes over the (2 radius + 1)^2 window, clipped at the edges.
void MinMaxRows(const TFeatureRows& rows, int w, int h, int channels, int radius, TOPTeam& team,
                TPlane& lo, TPlane& hi);

// Lab to an opaque BGRA word through the unit's encode table.
uint32_t LabToPixel(double l, double a, double b);

}  // namespace U_PaintLike
