#pragma once
// The comic line network: its weights and its forward pass on the processor.
#include <functional>
#include <vector>

// Runs body(i) for every i in [0, count) in parallel and returns when all calls have ended.
using ComicParFor = std::function<void(int count, const std::function<void(int)>& body)>;

// The 4,290,945 single-precision weights, loaded once per process; nullptr when unavailable.
const float* ComicNetWeights();

// Three planes of w x h values (red, green, blue in 0..1) in; one plane of w x h values in 0..1 out
// (high on paper, low on ink). Empty when the size or the input length is out of range, or when
// `cancelled` turned true between two layers. `parFor` runs the parallel loops (the run time's pool
// when empty).
std::vector<float> ComicNetForward(const float* weights, const std::vector<float>& input, int w,
                                   int h, const ComicParFor& parFor = {},
                                   const std::function<bool()>& cancelled = {});
