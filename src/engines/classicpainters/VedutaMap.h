#pragma once
// The veduta map of the serravento style: a tone curve fitted to the whole picture's
// luminance and a colour table that pulls its colours toward the painted city views'
// reference colours. Built once per run before the painter, read by its colour grade.
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"

namespace cpaint {

// Builds a 33 x 33 x 33 colour table (red slowest, blue fastest, three values 0..1 a
// point) that moves the source colours toward the reference colours (RGB byte triples);
// the four settings are percentages; the palette is discarded.
using TPaletteTransferFn = void (*)(std::vector<float>& table, const std::vector<uint8_t>& src,
                                    const std::vector<uint8_t>& ref, int s1, int s2, int s3, int s4,
                                    std::vector<uint32_t>& palette);
// Installed at start-up by the program; without it the map carries no colour table.
void SetVedutaPaletteTransfer(TPaletteTransferFn fn);

// The built-in reference colours: 1,400 sky, 800 water and 2,400 land colours, three
// bytes red, green, blue each.
constexpr int kVedutaSky = 1400, kVedutaWater = 800, kVedutaLand = 2400;
const std::vector<uint8_t>& VedutaReference();

class TVedutaMap {
 public:
  // The map of a picture of at least one pixel (bytes blue, green, red).
  static TVedutaMap CreateV2(const TOPImage& img, bool regions);

  int W = 0, H = 0;          // size of the analysed copy (long side at most 800)
  float Lo = 0;              // black point
  float Scale = 1;           // gain: x -> clamp((x - Lo) * Scale, 0, 1)
  float Gam = 1;             // exponent after the gain
  std::vector<float> Table;  // 33^3 x 3, or empty
};

// The colour of the table at (r, g, b) by trilinear interpolation; inputs are clamped
// to 0..1.
void TableLookup(const std::vector<float>& table, float r, float g, float b, float& outR,
                 float& outG, float& outB);

// Value i / 255 of the first bin at which the running count reaches frac x total; 1
// when none does.
float HistPercentile(const uint32_t (&hist)[256], uint32_t total, float frac);

}  // namespace cpaint
