#pragma once
// The brush tip of the gouache strokes: a coverage mask, row by row.
#include <cstdint>
#include <vector>

namespace gouache {

// The tip the strokes stamp; never fails (a default tip when no other is found).
void LoadGouacheTip(std::vector<uint8_t>& mask, int& width, int& height);

// The default tip: a 32 x 32 cone, 255 at (16, 16), 0 from radius 16 out.
void ConeTip(std::vector<uint8_t>& mask, int& width, int& height);

}  // namespace gouache
