#pragma once
// The ink stage of "Cartoon": thin, locally significant, long enough edges of the
// picture painted into a byte plane (0 no ink .. 255 full ink), stronger with contrast
// and wider where the gradient varies around the edge.
#include <cstdint>
#include <functional>
#include <vector>

namespace gfx {
class Image;
}

struct TCartoonInkSettings {
  int Hi = 0, Lo = 0;
  float HighContrast = 0, LowContrast = 0;
  int WindowRadius = 6;
  int MinEdgeLength = 4;
  int LineRadius = 0, MaxLineRadius = 1;
  int P2 = 0, P3 = 0;
};

// From the sliders "edge detail" (P2), "edge darkness" (P3), "edge thickness" (P5)
// for a w x h picture.
TCartoonInkSettings CartoonInkSettings(int p2, int p3, int p5, int w, int h);

// afterGradient and afterHysteresis are called between the steps (progress and
// cancellation of the caller). src is w x h, w and h at least 2.
std::vector<uint8_t> CartoonInkPlane(const gfx::Image& src, const TCartoonInkSettings& s,
                                     const std::function<void()>& afterGradient,
                                     const std::function<void()>& afterHysteresis);
// The same from the luminance plane (w x h, 0..255) of the blurred source.
std::vector<uint8_t> CartoonInkFromLuma(std::vector<int> luma, int w, int h,
                                        const TCartoonInkSettings& s,
                                        const std::function<void()>& afterGradient,
                                        const std::function<void()>& afterHysteresis);
