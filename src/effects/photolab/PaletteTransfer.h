#pragma once
// Palette transfer: recolours a picture with the colours of a reference picture. From
// two small RGB samples it builds a 33 x 33 x 33 sRGB look-up table and a swatch
// palette (OKLab analysis: slope-limited lightness curve, colour groups, soft and
// optimal-transport pairing, chroma scaled to the reference's spread, gamut kept by
// pulling toward grey); ApplyPaletteTransfer maps premultiplied BGRA rows through the
// table. Stateless apart from constant tables: re-entrant, any thread. The build
// spreads over the worker pool; its result does not depend on the number of workers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One OKLab colour: L lightness 0..1, A green-red, B blue-yellow.
struct TLab {
  double L = 0, A = 0, B = 0;
};

// Colour groups: centres and each group's share of the samples (summing to 1).
struct TGroups {
  std::vector<TLab> C;
  std::vector<double> W;
};

constexpr int kPaletteGrid = 33;
// Grid points x 3 channels; point (r, g, b) starts at ((r * 33 + g) * 33 + b) * 3.
constexpr size_t kPaletteTableSize = size_t(kPaletteGrid) * kPaletteGrid * kPaletteGrid * 3;

// Samples are RGB byte triples (sRGB). Colors, Distribution, LightShadow and
// Saturation are percentages (clamped to 0..100). Table and palette come back empty
// when either sample holds no complete triple. The palette holds $00RRGGBB per
// reference group, darkest first.
void BuildPaletteTransfer(std::vector<float>& table, const std::vector<uint8_t>& srcSamples,
                          const std::vector<uint8_t>& refSamples, int colors, int distribution,
                          int lightShadow, int saturation, std::vector<uint32_t>& palette);

// Maps count premultiplied BGRA pixels from src to dst (rows of different surfaces, or
// the same buffer); amount 0..1 mixes the input with the mapped colour. Writes nothing
// when the table is shorter than kPaletteTableSize.
void ApplyPaletteTransfer(const std::vector<float>& table, const uint32_t* src, uint32_t* dst,
                          int count, float amount);

// The colour arithmetic of the analysis.
namespace palettetransfer {

double DecodeSrgb(double x);
double EncodeSrgb(double x);  // clamps to 0..1
TLab LinearToOKLab(double r, double g, double b);
// True when every linear channel lies within -0.0001 .. 1.0001.
bool OKLabToLinear(const TLab& c, double& r, double& g, double& b);
std::vector<TLab> BytesToLab(const std::vector<uint8_t>& bytes);
// Weighted k-means with farthest-point seeding; groups that end empty are dropped.
TGroups GroupColors(const std::vector<TLab>& samples, int k, double chromaWeight);
// 17 lightness quantiles (0, 1/16, ... 1); samples must not be empty.
std::array<double, 17> LightnessQuantiles(const std::vector<TLab>& samples);

}  // namespace palettetransfer
