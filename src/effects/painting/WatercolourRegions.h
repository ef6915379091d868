#pragma once
// The washes of "Watercolor 2": from random seed pixels, regions of similar colour
// grow ring by ring; regions that grew large enough are filled with their mean colour,
// a random lightness jitter and the paper's offsets, and small gaps inside them are
// closed. Sequential; draws from the process-wide random generator.
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/painting/WatercolourPaper.h"

struct TRegionCanvas {
  int W = 0, H = 0;
  const uint32_t* Smooth = nullptr;  // W x H, the colours every test reads
  const uint8_t* Alpha = nullptr;    // W x H, the source's alpha
  uint32_t* Pixels = nullptr;        // the painting, rows of Stride words
  size_t Stride = 0;
  std::vector<uint8_t> Painted;  // W x H
  int64_t Count = 0;             // painted pixels
};

// A pixel of the smoothed colour (r, g, b) plus the paper offset o, each channel
// within 0..254 and, for pixels not fully opaque, within the alpha.
inline uint32_t WashPixel(int r, int g, int b, int o, int a) {
  const int top = a < 254 ? a : 254;
  auto c = [top](int v) { return uint32_t(v < 0 ? 0 : (v > top ? top : v)); };
  return c(b + o) | c(g + o) << 8 | c(r + o) << 16 | uint32_t(a) << 24;
}

struct TGrowthHooks {
  // Before every pass (may raise to cancel).
  std::function<void()> Check;
  // Every 256 passes with the painted share (0..84); may move canvas.Pixels.
  std::function<void(int percent)> Report;
};

// p1 density, p2 region threshold; previews loosen the tolerance 16 times faster.
// Returns the number of passes run.
int64_t GrowRegions(TRegionCanvas& canvas, const TWatercolourPaper& paper, int p1, int p2,
                    bool preview, const TGrowthHooks& hooks);
