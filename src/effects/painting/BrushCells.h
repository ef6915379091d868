#pragma once
// The two kinds of brush the stroke effects paint with: small byte masks stamped by
// the mask effects, and whole brush images cut out of the working brush sheet by the
// sheet effects.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace painting {

// Width x Height coverage bytes, row-major, 0 = no paint, 255 = full.
struct TBrushMask {
  std::vector<uint8_t> Mask;
  int Width = 0, Height = 0;
};

// From the alpha of a tip image when it has pixels, else from the alpha of a picture
// file (a bare name is looked up in the current folder), else the 32 x 32 cone.
// Never fails.
TBrushMask LoadBrushMask(const gfx::Image& tip, const std::string& fileName = {});
// (1 - r / 16) * 255 rounded within 0..255 for r < 16 around (16, 16), else 0.
TBrushMask DefaultBrushCone();

// The 256 x 256 cells of a brush sheet, eight a row, read row by row, that carry some
// alpha above 10, in sheet order. Empty for a sheet narrower than one cell.
std::vector<gfx::Image> ExtractBrushCells(const gfx::Image& sheet);

}  // namespace painting
