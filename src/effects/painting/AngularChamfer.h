#pragma once
// Label-map repairs: nearest-label fill of masked cells by a 5 x 5 chamfer distance,
// and the removal of thin spikes by a disc opening.
#include <cstdint>
#include <vector>

namespace bl {

// Round to nearest, halves to even.
int RoundHalfEven(double x);

// Every cell with a non-zero mask byte takes the label of its nearest unmasked cell
// (label 0 when none exists).
void ChamferFill(int w, int h, const uint8_t* mask, std::vector<int>& labels);

// A copy of labels whose pieces lost what an opening by a disc of the radius (in
// cells) removes, provided the opening keeps at least 60 % of the piece.
std::vector<int> DespikeLabels(const std::vector<int>& labels, int w, int h, double radius);

}  // namespace bl
