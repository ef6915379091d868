#pragma once
// Outline assembly of the vectorizer: tracing every region, the size figures of the
// arcs, shared tangents at junctions, fitting every arc once, building each region's
// loops from the fitted arcs, and the area check that falls back to the raw outline.
#include "effects/vector/VectorizeState.h"
#include "effects/vector/VectorizeTrace.h"

// Fills v.RegionLoops.
void TraceRegions(TVectorizeWork& v, TVectTracer& tracer);
void FitRegionOutlines(TVectorizeWork& v, TVectTracer& tracer);
// Shoelace area of a loop, curves replaced by chords.
double VectLoopArea(const TVectorizeLoop& loop);
