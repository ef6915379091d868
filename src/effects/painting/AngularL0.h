#pragma once
// L0 gradient minimisation of three planes jointly, solved in the frequency domain.
#include <vector>

namespace bl {

struct TL0Weights {
  float L = 1, A = 1, B = 1;
};

// Smooths the w x h planes in place. lambda: one value, or one per pixel; all
// above 0. kappa > 1 multiplies the coupling weight each iteration up to betaMax.
void BLL0(std::vector<float>& l, std::vector<float>& a, std::vector<float>& b, int w, int h,
          const std::vector<float>& lambda, const TL0Weights& weights, double kappa, double betaMax,
          int threads);

}  // namespace bl
