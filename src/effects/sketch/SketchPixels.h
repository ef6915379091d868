#pragma once
// Plain pixel planes of the sketch effects: 32-bit words, blue in the lowest
// byte, then green, red and alpha; rows top down with a stride in pixels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>

#include "platform/RoundEven.h"

namespace sketch {

struct TPixels {
  uint32_t* Data = nullptr;
  int Width = 0;
  int Height = 0;
  ptrdiff_t Stride = 0;  // pixels from one row to the next

  uint32_t* Row(int y) const { return Data + static_cast<ptrdiff_t>(y) * Stride; }
  bool Empty() const { return Data == nullptr || Width <= 0 || Height <= 0; }
};

// An owned, contiguous plane (stride = width), zero-filled (transparent).
struct TPixelBuffer {
  std::vector<uint32_t> Words;
  TPixels View;

  TPixelBuffer() = default;
  TPixelBuffer(int w, int h) { Resize(w, h); }
  void Resize(int w, int h) {
    Words.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
    View = {Words.data(), w, h, w};
  }
};

// A large working plane of an effect: allocated without a serial zero fill and
// cleared to transparent on the worker pool (SketchDraw.cpp).
struct TWorkPlane {
  std::unique_ptr<uint32_t[]> Mem;
  TPixels View;

  TWorkPlane(int w, int h);
};

inline uint32_t ChB(uint32_t c) { return c & 0xFFu; }
inline uint32_t ChG(uint32_t c) { return (c >> 8) & 0xFFu; }
inline uint32_t ChR(uint32_t c) { return (c >> 16) & 0xFFu; }
inline uint32_t ChA(uint32_t c) { return c >> 24; }
inline uint32_t PackBGRA(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return b | (g << 8) | (r << 16) | (a << 24);
}
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Nearest integer, halves to even (the default rounding mode), without the
// cost of std::nearbyint.
inline int RoundEven(float v) { return plat::RoundEvenI(v); }

// The same in double precision.
inline int RoundEvenD(double v) { return plat::RoundEvenD(v); }

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

}  // namespace sketch
