#pragma once
// Points of a vectorizer arc: resampling and smoothing, key points, and tangents
// from a local quadratic fit of position against arc length.
#include <vector>

#include "platform/gfx/Geometry.h"

using TPtF = gfx::Point;

struct TQuadSums {
  double n = 0, t = 0, t2 = 0, t3 = 0, t4 = 0, x = 0, tx = 0, t2x = 0, y = 0, ty = 0, t2y = 0,
         x2 = 0, y2 = 0;
  void Add(double T, double X, double Y);
  TPtF Tangent(float* residual = nullptr) const;
};

void ResampleSmoothArc(std::vector<TPtF>& points, float amount, bool closed);
void SimplifyArc(std::vector<TPtF>& key, const std::vector<TPtF>& dense, float eps, bool closed,
                 std::vector<int>& keyIdx);
void AddArcSamples(TQuadSums& sums, const std::vector<TPtF>& pts, int i, int step, int maxSteps,
                   float maxLen, int sign, TPtF origin);
TPtF OneSidedTangent(const std::vector<TPtF>& pts, int i, int step, int maxSteps, float maxLen);
TPtF CentredTangent(const std::vector<TPtF>& pts, int i, int backSteps, int fwdSteps, float maxLen);
float SegDist2(TPtF p, TPtF a, TPtF b);
