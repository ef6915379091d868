#pragma once
// Cut, transpose and paste of pixel arrays (32-bit words) and byte planes, row by row.
// The rectangle lies inside the array: the caller keeps it so.
#include <cstdint>
#include <vector>

#include "platform/gfx/Geometry.h"

std::vector<uint32_t> CropPixels(const std::vector<uint32_t>& px, int w, const gfx::IRect& r);
std::vector<uint8_t> CropBytes(const std::vector<uint8_t>& px, int w, const gfx::IRect& r);
// a columns x b rows into b columns x a rows: out(y, x) = in(x, y).
std::vector<uint32_t> TransposePixels(const std::vector<uint32_t>& px, int a, int b);
std::vector<uint8_t> TransposeBytes(const std::vector<uint8_t>& px, int a, int b);
void PastePixels(std::vector<uint32_t>& px, int w, const gfx::IRect& r,
                 const std::vector<uint32_t>& block);
void PasteBytes(std::vector<uint8_t>& px, int w, const gfx::IRect& r,
                const std::vector<uint8_t>& block);
