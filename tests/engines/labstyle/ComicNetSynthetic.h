/*
 * Builds repeatable weights and input for the comic line network from a counter-based generator,
 * with no stored state. SyntheticWeights walks the layer shapes in order and fills one flat array,
 * and SyntheticInput draws from a distant part of the same number stream. A changed formula, shape
 * or order breaks the match with the stored reference.
 */
#pragma once
// Synthetic weights and input of the comic line network, the same values as
// tools/make_comicnet_fixtures.py builds for the PyTorch reference.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/labstyle/ComicNet.h"

namespace comicnet_test {

inline uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The top 24 bits fit a float exactly, so results lie in [0, 1) without rounding.
inline float Uniform(uint64_t i) { return float(SplitMix64(i) >> 40) * 0x1p-24f; }

struct TLayerShape {
  int CO, CI, K;
};
inline constexpr TLayerShape kLayers[12] = {
    {64, 3, 7},    {128, 64, 3},  {256, 128, 3}, {256, 256, 3}, {256, 256, 3}, {256, 256, 3},
    {256, 256, 3}, {256, 256, 3}, {256, 256, 3}, {128, 256, 3}, {64, 128, 3},  {1, 64, 7}};

inline const std::vector<float>& SyntheticWeights() {
  static const std::vector<float> v = [] {
    std::vector<float> w(kComicNetValues);
    std::size_t pos = 0;
    for (const auto& l : kLayers) {
      // Each layer stores its CO * CI * K * K weights first, then CO biases.
      const std::size_t n = std::size_t(l.CO) * l.CI * l.K * l.K + l.CO;
      const float s = float(2.0 / std::sqrt(double(l.CI) * l.K * l.K));
      for (std::size_t i = pos; i < pos + n; ++i) w[i] = (Uniform(i) - 0.5f) * s;
      pos += n;
    }
    return w;
  }();
  return v;
}

inline std::vector<float> SyntheticInput(int w, int h) {
  // Counting from 2^40 keeps the input apart from the weights' indices.
  std::vector<float> x(3 * std::size_t(w) * h);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = Uniform((uint64_t(1) << 40) + i);
  return x;
}

}  // namespace comicnet_test
