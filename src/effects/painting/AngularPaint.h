#pragma once
// The angular segmentation: flat, straight-edged pieces of a working picture, as a
// label map of the picture and one four times finer.
#include <cstdint>
#include <vector>

#include "effects/painting/AngularGrid.h"
#include "effects/painting/AngularOutline.h"
#include "effects/painting/AngularPalette.h"

struct TOPImage;

namespace bl {

struct TBL5Params {
  float Lam = 0.02f;  // base weight of the L0 smoothing
};
void BL5Defaults(TBL5Params& p);

// L0 smoothing of Lab planes in a log-lightness space; lam holds one value or one
// per pixel.
void SmoothLab(const TBL5Grid& g, const std::vector<float>& l, const std::vector<float>& a,
               const std::vector<float>& b, const std::vector<float>& lam, std::vector<float>& l2,
               std::vector<float>& a2, std::vector<float>& b2);

// Pixels whose disc of the radius spans more than threshold in lightness take the
// colour of its darkest or brightest sample, whichever is nearer.
void SnapToExtremes(const TBL5Grid& g, std::vector<float>& l, std::vector<float>& a,
                    std::vector<float>& b, int radius, float threshold);

struct TBL5SegmentOptions {
  double Lambda = 0;            // deviation slope of the outline simplification
  std::vector<float> SharpSrc;  // N values for a sharpness map, else none
  float SharpFloor = 0, Reach = 0, TolExponent = 1.5f;
  double MaxTurn = 66, CornerLen = 0;
  TBL5Stats* Stats = nullptr;
};

// The outline settings of the segmentation at a strength.
TOutlineParams SegmentOutlineParams(float scale, const TBL5SegmentOptions& opt);
// What AngularLabels derives from its strength: the segmentation options and the
// weight of the L0 smoothing.
TBL5SegmentOptions AngularOptions(float scale, float lambda, float reach);
float AngularLam(float scale);

// Palette, pieces, merging and outlines of smoothed planes: the fine map (4W x 4H).
std::vector<int> BL5Segment(const TBL5Grid& g, const std::vector<float>& l,
                            const std::vector<float>& a, const std::vector<float>& b, float scale,
                            TSplitMix64& rng, const TBL5SegmentOptions& opt,
                            std::vector<int>& labels, std::vector<float>& centres);

// img: W x H >= 2 x 2, bytes blue, green, red. scale in (0, 8]. labels gets the
// W x H map (labels 0..K-1, all present); the result is the 4W x 4H fine map.
std::vector<int> AngularLabels(const TOPImage& img, float scale, float lambda, float reach,
                               int threads, int32_t seed, std::vector<int>& labels);

// Hands AngularLabels to the effect runner's "Angularity" pre-pass.
void InstallAngularLabels();

}  // namespace bl
