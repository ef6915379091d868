#pragma once
// Small pictures for the angular segmentation's tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"

namespace angulartest {

// A grey-blue background, a red disc, a dark bar and a soft vertical gradient, with
// a little deterministic noise.
inline TOPImage ShapesPicture(int w, int h) {
  TOPImage img;
  img.SetSize(w, h);
  uint32_t s = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double r = 90 + 60.0 * y / h, g = 110 + 60.0 * y / h, b = 160;
      const double dx = x - 0.35 * w, dy = y - 0.45 * h;
      if (dx * dx + dy * dy < 0.06 * w * w) r = 220, g = 40, b = 30;
      if (x > 0.6 * w && x < 0.8 * w && y > 0.15 * h) r = 30, g = 30, b = 40;
      s = s * 1664525u + 1013904223u;
      const int n = static_cast<int>(s >> 29) - 4;
      uint8_t* p = img.Row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(std::clamp(b + n, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(g + n, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(r + n, 0.0, 255.0));
    }
  return img;
}

inline TOPImage SolidPicture(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  TOPImage img;
  img.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return img;
}

inline int MaxLabel(const std::vector<int>& v) {
  int m = -1;
  for (int x : v) m = x > m ? x : m;
  return m;
}

}  // namespace angulartest
