#pragma once
// The working state of one line halftone run and the row pass that shades it.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/UnsetAllocator.h"

// Working planes are filled by the row loops on the worker pool.
template <typename T>
using TLHPlane = std::vector<T, plat::TUnsetAllocator<T>>;

struct TLineHalftoneState {
  std::array<float, 256> ToLin{};      // sRGB byte to linear light 0..1
  std::array<float, 4096> ToS{};       // linear light (index = value x 4095) to sRGB 0..255
  TLHPlane<uint8_t> InkR, InkG, InkB;  // blurred source channels, when UseColor
  float ColorMix = 1;
  bool UseColor = true;
  TLHPlane<float> Dark;  // blurred darkness 0 (white) .. 1 (black)
  float Spacing = 10;
  TLHPlane<float> Flow;  // strongly blurred darkness, when KFlow > 0
  float KFlow = 0;
  float WaveK = 0, WaveA = 0;
  float ny = 1, nx = 0, ty = 0, tx = 1;
  int oy = 0, ox = 0;
  // Region fields, when NeedG: local spacing, line coordinate, half width (-1:
  // transparent).
  TLHPlane<float> SPF, QF, GF;
  bool NeedG = false;
  // Unpremultiplied BGRA words: the source, shaded row by row into the lines in place.
  TLHPlane<uint32_t> Pixels;
  int w = 0, h = 0;
  bool AVector = false;
};

void BuildLineHalftoneTables(TLineHalftoneState& st);
// Covered fraction of a footprint with extents a <= b along the edge normal by the
// half-plane at signed distance s (positive inside).
inline float LHEdgeCoverage(float s, float a, float b) {
  const float u = s + (a + b) / 2;
  if (u <= 0) return 0;
  if (u >= a + b) return 1;
  if (a < 0.0001f) return u / b;
  if (a > u) return u * u / (2 * a * b);
  if (b >= u) return (u - a / 2) / b;
  const float r = a + b - u;
  return 1 - r * r / (2 * a * b);
}
// Shades row y of Pixels in place (and the region fields); skipped when the run is cancelled.
void LineHalftoneRow(TLineHalftoneState& st, int y);
