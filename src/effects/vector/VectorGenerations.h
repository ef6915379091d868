#pragma once
// Stored generations of the vector result (undo, redo, the gallery) and the blend of
// an outline tracing with a fill version of the same shapes.
#include <cstdint>
#include <vector>

#include "effects/vector/VectorResult.h"

inline constexpr int kVectorGenerationsMax = 64;
inline constexpr int64_t kVectorGenerationsBytes = 67108864;

int64_t VectorGenerationBytes(const TVectorResult& r);

// Stores the current result (when it has a stamp and a shape), replacing the entry of
// the same BaseStamp, else appending and trimming to the budget.
void PushVectorGeneration();
// Makes the generation installed at or before stamp the current result; false for
// stamp <= 0 or one older than every generation. CurrentVectStamp and the output
// picture are the caller's.
bool RestoreVectorGeneration(int stamp);
// After a saved picture of the result with BaseStamp stamp was blended onto the
// output picture: whether the blend stays a vector result, and if so describes it.
bool BlendVectorGenerations(int stamp, float opacity, bool multiply);
// Same geometry: loops, segments and points (colours are not compared).
bool SameVectorShapes(const std::vector<TVectorizeRegion>& a,
                      const std::vector<TVectorizeRegion>& b);
