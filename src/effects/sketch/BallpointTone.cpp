/*
 * Turns a luminance plane into an adjusted tone plane, a map of tone levels and a map of large
 * dark areas. Blurs of the grey bytes at radii scaled by S supply the near, middle and wide
 * surroundings and the local deviation, and a histogram of the dark pixels supplies an equalising
 * table. One row loop combines them into lum and a byte copy; the last loop thresholds a blur of
 * that copy, so the tone must be complete before the levels are taken.
 */
#include "effects/sketch/BallpointTone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Parallel.h"

namespace sketch {

void BuildPenToneMaps(const uint8_t* lumGrey, float* lum, int w, int h, float S, float t1,
                      const float (&thr)[6], float haloThr, int dil, uint8_t* levelMap,
                      uint8_t* haloMap) {
  constexpr const char* kBlurFailed = "PenSketch: blur read-back failed";
  const size_t n = size_t(w) * h;
  TPlane<float> halo = BlurGrey(lumGrey, w, h, 40 * S, kBlurFailed);
  TPlane<float> mid;
  {
    TPlane<float> fine = BlurGrey(lumGrey, w, h, 6 * S, kBlurFailed);
    mid = BlurGrey(lumGrey, w, h, 20 * S, kBlurFailed);
    // Holds |fine - mid| first and the adjusted tone later, so dev has to be blurred from it
    // before the tone loop overwrites it.
    TPlane<uint8_t> devGrey(n);
    ForRows(h, [&](int y) {
      const size_t o = size_t(y) * w;
      for (int x = 0; x < w; ++x)
        devGrey[o + x] =
            static_cast<uint8_t>(Clamp255(RoundEven(std::fabs(fine[o + x] - mid[o + x]) * 255.0f)));
    });
    TPlane<float> dev = BlurGrey(devGrey.data(), w, h, 20 * S, kBlurFailed);

    // Integer counts: summing per band keeps the result of one pass in order.
    constexpr int kBands = 64;
    std::vector<uint32_t> bandBins(size_t(kBands) * 256, 0);
    plat::ParallelFor(0, kBands, [&](int b) {
      uint32_t* bins = bandBins.data() + size_t(b) * 256;
      const size_t i0 = n * b / kBands, i1 = n * (b + 1) / kBands;
      for (size_t i = i0; i < i1; ++i)
        if (t1 > lum[i]) ++bins[std::clamp(static_cast<int>(lum[i] * 255.0f), 0, 255)];
    });
    uint64_t bins[256] = {};
    uint64_t count = 0;
    for (int b = 0; b < kBands; ++b)
      for (int k = 0; k < 256; ++k) bins[k] += bandBins[size_t(b) * 256 + k];
    for (int k = 0; k < 256; ++k) count += bins[k];
    float lut[256];
    uint64_t sum = 0;
    for (int k = 0; k < 256; ++k) {
      sum += bins[k];
      // The share of dark pixels up to bin k, scaled to t1: with t1 = 0.5 and a quarter of them
      // counted, 0.125. The lower bound of 1 avoids dividing by zero when no pixel is dark.
      lut[k] = static_cast<float>(double(t1) * double(sum) / double(std::max<uint64_t>(count, 1)));
    }

    ForRows(h, [&](int y) {
      const size_t o = size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const size_t i = o + x;
        const float l0 = lum[i];
        float t = l0;
        const float dv = dev[i] * 1.25f;
        const float gain = std::min(2.0f, 0.14f / (dv + 0.01f));
        if (gain > 1.0f) {
          const float d = fine[i] - mid[i];
          // Zero up to a deviation of 0.012, so that nearly flat areas are not amplified, and full
          // from 0.037.
          const float wgt = std::clamp((dv - 0.012f) / 0.025f, 0.0f, 1.0f);
          // Detail beyond 0.1 gets less boost, and from 0.2 none, which spares strong edges.
          const float fade = 1.0f - std::clamp((std::fabs(d) - 0.1f) / 0.1f, 0.0f, 1.0f);
          t = std::clamp(t + d * (gain - 1.0f) * wgt * fade, 0.0f, 1.0f);
        }
        if (t1 > t) t = t + (lut[std::clamp(static_cast<int>(t * 255.0f), 0, 255)] - t) * 0.35f;
        t = std::clamp(t + (l0 - halo[i]) * 0.32f + (l0 - fine[i]) * 0.15f, 0.0f, 1.0f);
        lum[i] = t;
        devGrey[i] = static_cast<uint8_t>(Clamp255(RoundEven(t * 255.0f)));
      }
    });
    fine.Release();
    mid.Release();
    dev.Release();
    mid = BlurGrey(devGrey.data(), w, h, 4.5f * S, kBlurFailed);
  }
  ForRows(h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const float m = mid[o + x];
      uint8_t level = 0;
      // Counts the thresholds above m, so their order does not matter and a tone equal to one does
      // not count.
      for (int k = 0; k < 6; ++k) level += thr[k] > m ? 1 : 0;
      levelMap[o + x] = level;
      haloMap[o + x] = (1.0f - halo[o + x] > haloThr) ? 1 : 0;
    }
  });
  halo.Release();
  mid.Release();
  DilateLevels(levelMap, w, h, dil);
}

}  // namespace sketch
