#pragma once
// "LUTs" (404): grades the picture through a 3D colour look-up table read from
// ".cube" text, then optionally adjusts brightness, contrast, saturation and blur or
// sharpness.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

struct TLUTRGBf {
  float R = 0, G = 0, B = 0;
};

// A parsed table: entry (r, g, b) at r + N (g + N b). Size 0 marks no valid table.
struct TCubeLut {
  int Size = 0;
  std::vector<TLUTRGBf> Table;
  TLUTRGBf DomainMin{0, 0, 0};
  TLUTRGBf DomainMax{1, 1, 1};
};

// Parses ".cube" text. Malformed input gives Size 0, never an exception.
TCubeLut ReadCubeLut(std::istream& reader);
TCubeLut LoadCubeFromBytes(const uint8_t* data, size_t size);
// Raises plat::EInOutError when the file cannot be opened or read.
TCubeLut LoadCubeFromFile(const std::string& path);

// The current LUT choice of the main window: the ".cube" bytes (preferred when not
// empty), a display name and a file path.
struct TLUTSource {
  std::shared_ptr<const std::vector<uint8_t>> Data;
  std::string Name;
  std::string FilePath;
};
// Asked on the main thread at the start of every run; without a provider there is
// no LUT and the picture passes through.
using TLUTSourceProvider = std::function<TLUTSource()>;
void SetLUTSourceProvider(TLUTSourceProvider provider);

// The program's built-in LUT (the embedded warm film table) as a LUT choice.
TLUTSource BuiltInLUT();

void ApplyLUT(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
              bool preview);
