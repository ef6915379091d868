#pragma once
// Small pictures for the old-painting tests.
#include <cstdint>

#include "core/WorkerTeam.h"

namespace oldpaint_test {

// A disc on a two-way ramp with a little hash noise: edges, flats and gradients.
inline TOPImage Picture(int w, int h) {
  TOPImage img;
  img.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
      const uint32_t n = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u) % 17;
      uint8_t* p = img.Row(y) + x * 3;
      p[2] = uint8_t(disc ? 200 : 20 + 200 * x / w) + uint8_t(n);
      p[1] = uint8_t(disc ? 90 : 30 + 180 * y / h) + uint8_t(n);
      p[0] = uint8_t(disc ? 60 : 220 - 150 * x / w);
    }
  return img;
}

inline TOPImage Flat(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  TOPImage img;
  img.SetSize(w, h);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    img.Px[i * 3] = b;
    img.Px[i * 3 + 1] = g;
    img.Px[i * 3 + 2] = r;
  }
  return img;
}

// Runs the body with the worker teams limited to n participants.
template <class F>
auto WithWorkers(int n, F&& body) {
  OPCoresLimit.store(n);
  struct TRestore {
    ~TRestore() { OPCoresLimit.store(0); }
  } restore;
  return body();
}

}  // namespace oldpaint_test
