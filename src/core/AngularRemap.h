#pragma once
// The pixel step of the "Angularity" pre-pass: pixels whose fine label disagrees
// with their working pixel's label take the colour of a nearby pixel of their own
// region, so region edges follow the segmentation's straight lines.
#include <cstdint>
#include <vector>

struct TAngularParams {
  float Scale = 0, Lambda = 0, Reach = 0;
  int R = 0, N = 0;  // disc radius and search radius of the offsets
};
// Level 1 to 100.
TAngularParams AngularParamsForLevel(int level);

// The disc offsets (dx, dy), 1 <= dx^2 + dy^2 <= n^2, by distance, then dy, then dx.
std::vector<std::pair<int, int>> AngularOffsets(int n);

// srcBuf: w x h BGRA premultiplied, rewritten in place. work: ww x wh BGRA
// unpremultiplied working copy. labels: ww x wh; fine: 4ww x 4wh.
void AngularRemap(uint8_t* srcBuf, int w, int h, const uint8_t* work, int ww, int wh,
                  const std::vector<int>& labels, const std::vector<int>& fine, float scale);
