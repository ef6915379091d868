/*
 * Makes repeatable BGRA pictures as packed 32-bit words, copies them into images and reads images
 * or surfaces back as words, so a test can compare pixels exactly. Both Words overloads end in the
 * same image readback. Rows are tightly packed in both directions, so pixel x, y is word y * w +
 * x.
 */
#pragma once
// Shared fixtures of the LUT and image-tool tests: synthetic photographs with
// translucent parts and pixel access; the runner's cue host and worker override.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace pl2test {

// Nothing is masked here: a channel above 255 would spill into the next one, so callers pass
// values already in 0 to 255.
inline uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return b | (g << 8) | (r << 16) | (a << 24);
}

// Gradients, a hard-edged disc and grain; translucent pixels when translucent is set
// (colour premultiplied).
inline std::vector<uint32_t> PhotoWords(int w, int h, bool translucent = false,
                                        uint32_t seed = 11) {
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsigned wraparound keeps the sequence the same for a given seed; the top four bits, 0 to
      // 15, become noise of -8 to 7.
      s = s * 1664525u + 1013904223u;
      const int n = int(s >> 28) - 8;
      int r = 30 + 200 * x / w + n, g = 50 + 170 * y / h + n, b = 220 - 150 * x / w + n;
      const int dx = x - w / 3, dy = y - h / 2;
      if (dx * dx + dy * dy < (h / 4) * (h / 4)) r = g = b = 40 + n;
      auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
      uint32_t a = 255;
      if (translucent) a = (x + y) % 4 == 0 ? 0 : (x % 3 == 0 ? 128 + (y % 100) : 255);
      // Clamping comes before the premultiply and the division rounds down, so no colour channel
      // exceeds alpha: 200 at alpha 128 becomes 100.
      px[size_t(y) * w + x] = Pack(c(b) * a / 255, c(g) * a / 255, c(r) * a / 255, a);
    }
  return px;
}

inline gfx::Image ImageOf(int w, int h, const std::vector<uint32_t>& px) {
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

inline gfx::Image Photo(int w, int h, bool translucent = false) {
  return ImageOf(w, h, PhotoWords(w, h, translucent));
}

inline gfx::Image Uniform(int w, int h, uint32_t word) {
  return ImageOf(w, h, std::vector<uint32_t>(size_t(w) * h, word));
}

inline std::vector<uint32_t> Words(const gfx::Image& im) {
  std::vector<uint32_t> v(size_t(im.width()) * im.height());
  im.readPixels(gfx::ImageInfo::MakeBGRA(im.width(), im.height()), v.data(),
                size_t(im.width()) * 4);
  return v;
}

inline std::vector<uint32_t> Words(gfx::Surface& s) { return Words(s.makeImageSnapshot()); }

using runnertest::Pump;
using runnertest::TCueHost;
using sketchtest::WithWorkers;

}  // namespace pl2test
