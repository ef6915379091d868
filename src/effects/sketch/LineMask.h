#pragma once
// The line and contour mask of the pen and ink effects: a Canny-style detector
// (blur, Sobel, non-maximum suppression, a double threshold against the local
// mean of the edge energy, hysteresis) and a renderer that stamps each accepted
// edge pixel as a soft dab. One detector serves every caller; the rule set says
// how it blurs, thresholds, filters and stamps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gfx {
class Image;
}

namespace sketch {

struct TLineMaskRules {
  float BlurSigma = 1.0f;
  // Grey of partly transparent pixels from channels un-premultiplied in single
  // rather than double precision.
  bool SingleGrey = false;

  int Th = 200, Tl = 60;        // high and low thresholds of the suppressed magnitude
  float KH = 2.5f, KL = 1.25f;  // factors of the local mean for strong and weak edges
  int Radius = 6;               // half side of the local-mean window
  int MinLength = 4;            // smaller components are dropped

  // Intensity v = nearest((IntensityBase + (N * IntensityScale) div Th + IntensityBias)
  //                       * GainA * GainB), at most 255; v <= 0 is not drawn.
  int IntensityBase = 10, IntensityScale = 175, IntensityBias = 20;
  float GainA = 1.0f, GainB = 1.0f;

  int W0 = 0, WMax = 1;  // base and widest stamp radius
  float Rim = 0.5f;      // the disc stamp reaches w + Rim, soft over its last pixel
  float Cross4 = 0.4f, CrossDiag = 0.12f;  // one-pixel stamp: neighbour shares
  bool ShiftToDark = true;                 // centre the dab one pixel toward the dark side
};

// The rules of the plain line mask for a W x H picture.
TLineMaskRules LineMaskRules(int w, int h, int detail, int weight);
// The rules of the comic print contours for screen pitch c and "contours" p5.
TLineMaskRules ComicContourRules(int pitch, int p5);

// High threshold of a Detail value (0..100); the low one is (Th * 3) div 10.
int LineHighThreshold(int detail);

// Called between the stages; raises to stop (the abort exception passes).
using TStageCheck = std::function<void()>;

// The detector on premultiplied BGRA pixels (stride in pixels). mask receives
// w * h bytes. check, when given, runs after the gradient and after the hysteresis.
void DetectLines(const uint32_t* pixels, int w, int h, ptrdiff_t stride,
                 const TLineMaskRules& rules, std::vector<uint8_t>& mask,
                 const TStageCheck& check = {});

// The detector on a picture drawn at its own size: the source's top-left w x h
// pixels, transparent where it is smaller.
void DetectLines(const gfx::Image& src, int w, int h, const TLineMaskRules& rules,
                 std::vector<uint8_t>& mask, const TStageCheck& check = {});

}  // namespace sketch

// The line mask of the pen and ink effects: 0 no line, up to 255 darkest. Detail
// and Weight are 0 to 100. Checks the run's cancellation twice.
void BuildLineMask(const gfx::Image& src, int w, int h, int detail, int weight,
                   std::vector<uint8_t>& mask);
