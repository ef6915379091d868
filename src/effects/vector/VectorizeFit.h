#pragma once
// Fitting one vectorizer arc with straight and cubic segments: corners on its key
// points, spans between them, and a recursive least-squares cubic fit per span.
#include <vector>

#include "core/TVectorizeRegion.h"
#include "effects/vector/VectorizeArcPoints.h"

struct TArcFitParams {
  float Lt = 6, CornerCos = 0, CornerCosStrong = 0, E = 1, F = 0;
};

float TurnCos(const std::vector<TPtF>& key, int i, bool closed);
TVectorizeLoop FitClosedArc(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                            const std::vector<TPtF>& dense, const TArcFitParams& fp);
TVectorizeLoop FitOpenArc(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                          const std::vector<TPtF>& dense, const TArcFitParams& fp, TPtF tanStart,
                          TPtF tanEnd, bool hasTanStart, bool hasTanEnd);
void FitCubicSpan(const std::vector<TPtF>& pts, int s, int e, TPtF t1, TPtF t2,
                  const TArcFitParams& fp, int depth, std::vector<TVectorizeSegment>& out);
std::vector<TPtF> ResampleSpan(const std::vector<TPtF>& key, const std::vector<int>& keyIdx,
                               const std::vector<TPtF>& dense, int i0, int i1, bool closed,
                               int& steps);
// Appends the fit in its direction or reversed.
void AppendArcFit(const TVectorizeLoop& fit, bool reversed, std::vector<TVectorizeSegment>& out);
