/*
 * Analyses a reduced copy of the picture and yields the tone curve and, when a transfer function
 * is installed, the colour table. The curve is fitted first and applied to the samples handed to
 * that function, so the table describes curved colours. Lookups must therefore apply Lo, Scale and
 * Gam before they call TableLookup. The transfer function has to be installed before the map is
 * created, or the table stays empty.
 */
#include "engines/classicpainters/VedutaMap.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engines/classicpainters/PainterRaster.h"
#include "platform/Rounding.h"

// The reference colours, linked into the program.
asm(".section .rodata\n"
    "mq_veduta_reference_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/VedutaReference.bin\"\n"
    "mq_veduta_reference_end:\n"
    ".previous\n");
// Declared as arrays because the labels mark addresses; the data runs from the first up to, but
// not including, the second.
extern "C" const uint8_t mq_veduta_reference_begin[];
extern "C" const uint8_t mq_veduta_reference_end[];

namespace cpaint {

namespace {

std::atomic<TPaletteTransferFn> gTransfer{nullptr};

// A copy whose longer side is at most limit (area means), else the picture itself.
TOPImage Reduced(const TOPImage& img, int limit) {
  // Each side keeps at least 2 pixels: 4000 x 10 with limit 800 becomes 800 x 2.
  const double f = double(limit) / std::max(img.W, img.H);
  if (f >= 1) return img;
  return DownsampleImage(img, std::max(2, plat::RoundI(img.W * f)),
                         std::max(2, plat::RoundI(img.H * f)));
}

}  // namespace

void SetVedutaPaletteTransfer(TPaletteTransferFn fn) { gTransfer.store(fn); }

const std::vector<uint8_t>& VedutaReference() {
  // Copied out of the program image on the first call and shared by later ones.
  static const std::vector<uint8_t> ref(mq_veduta_reference_begin, mq_veduta_reference_end);
  return ref;
}

float HistPercentile(const uint32_t (&hist)[256], uint32_t total, float frac) {
  const float want = frac * float(total);
  uint64_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += hist[i];
    if (want <= float(sum)) return float(i) / 255.0f;
  }
  return 1;
}

TVedutaMap TVedutaMap::CreateV2(const TOPImage& img, bool regions) {
  (void)regions;  // the pipeline never asks for regions; they change nothing here
  TVedutaMap m;
  const TOPImage work = Reduced(img, 800);
  m.W = work.W;
  m.H = work.H;
  const size_t n = size_t(work.W) * size_t(work.H);
  uint32_t hist[256] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = work.Px.data() + i * 3;
    const float r = float(p[2]) / 255.0f, g = float(p[1]) / 255.0f, b = float(p[0]) / 255.0f;
    const float y = float(0.299 * r + 0.587 * g + 0.114 * b);
    ++hist[std::min(255, int(y * 255))];
  }
  const uint32_t total = uint32_t(n);
  const float p01 = HistPercentile(hist, total, 0.01f);
  const float p50 = HistPercentile(hist, total, 0.5f);
  const float p99 = HistPercentile(hist, total, 0.99f);
  m.Lo = 0.6f * p01;
  const float hi = std::max(p99, 0.95f);
  m.Scale = 0.97f / std::max(0.2f, hi - m.Lo);
  // The clamp keeps log(mid) finite and away from zero.
  const float mid = std::clamp((p50 - m.Lo) * m.Scale, 0.05f, 0.95f);
  // Exponent that would bring the median to 0.35, limited so that it brightens slightly or does
  // nothing. With p01 0.1, p50 0.37 and p99 0.9, Lo is 0.06, Scale about 1.09, mid about 0.338 and
  // Gam about 0.967.
  m.Gam = float(std::clamp(std::log(0.35) / std::log(double(mid)), 0.93, 1.0));

  const TOPImage sample = Reduced(work, 200);
  std::vector<uint8_t> samples(size_t(sample.W) * sample.H * 3);
  for (size_t i = 0; i < samples.size(); i += 3)
    for (int c = 0; c < 3; ++c) {
      const float v =
          std::clamp((float(sample.Px[i + 2 - size_t(c)]) / 255.0f - m.Lo) * m.Scale, 0.0f, 1.0f);
      // Reorders blue, green, red into red, green, blue, the order of the reference bytes.
      samples[i + size_t(c)] = uint8_t(plat::RoundI(std::pow(v, m.Gam) * 255));
    }
  // Loaded once, so the test and the call use the same pointer.
  if (const TPaletteTransferFn fn = gTransfer.load()) {
    std::vector<uint32_t> palette;
    fn(m.Table, samples, VedutaReference(), 100, 35, 40, 45, palette);
  }
  return m;
}

void TableLookup(const std::vector<float>& table, float r, float g, float b, float& outR,
                 float& outG, float& outB) {
  const float fr = std::clamp(r, 0.0f, 1.0f) * 32, fg = std::clamp(g, 0.0f, 1.0f) * 32,
              fb = std::clamp(b, 0.0f, 1.0f) * 32;
  // An input of 1 falls into cell 31 with fraction 1, so the upper corner never passes index 32.
  const int ir = std::min(int(fr), 31), ig = std::min(int(fg), 31), ib = std::min(int(fb), 31);
  const float dr = fr - float(ir), dg = fg - float(ig), db = fb - float(ib);
  float acc[3] = {0, 0, 0};
  for (int a = 0; a < 2; ++a) {
    const float wr = a ? dr : 1 - dr;
    for (int bb = 0; bb < 2; ++bb) {
      const float wg = bb ? dg : 1 - dg;
      for (int c = 0; c < 2; ++c) {
        const float w = wr * wg * (c ? db : 1 - db);
        // The table must hold all 33^3 points, as its size is not checked here. Point (1, 2, 3)
        // starts at 3 * ((1 * 33 + 2) * 33 + 3) = 3474.
        const float* p = table.data() + 3 * (((ir + a) * 33 + ig + bb) * 33 + ib + c);
        acc[0] += p[0] * w;
        acc[1] += p[1] * w;
        acc[2] += p[2] * w;
      }
    }
  }
  outR = acc[0];
  outG = acc[1];
  outB = acc[2];
}

}  // namespace cpaint
