#pragma once
// The embedded data of the old-painting effects: five brush tips, the watercolour
// data (a blot plane, a paper plane and its mean, the angle table) and 38 grey stroke
// pictures. Each loader makes its data available once; afterwards the data never
// changes and is read without a lock from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"

struct TWatercolor1Data {
  std::vector<uint8_t> Blob;   // 250 x 250 grey
  std::vector<uint8_t> Paper;  // 1024 x 768 grey, rows of 1024
  uint8_t PaperMean = 0;
  // 511 x 511, index (i + 255) * 511 + (j + 255): arctan(j / i) + 1.5707, or 3.14159
  // for i = 0.
  std::vector<double> Angles;
};

constexpr int kPainting7Count = 38;
constexpr int kPainting7Side = 250;

void LoadOldBrushes();
void LoadWatercolor1Data();
void LoadPainting7Data();

// Valid after the matching loader returned.
const std::array<TOPBrush, 5>& OldBrushes();
const TWatercolor1Data& Watercolor1Data();
const std::vector<uint8_t>& Painting7Data();  // 38 x 250 x 250 bytes

// The parsers behind the loaders; they raise plat::EInOutError naming the resource
// when the bytes do not have its layout.
std::array<TOPBrush, 5> ParseOldBrushes(const uint8_t* data, size_t size);
TWatercolor1Data ParseWatercolor1(const uint8_t* data, size_t size);
std::vector<uint8_t> InflatePainting7(const uint8_t* data, size_t size);
