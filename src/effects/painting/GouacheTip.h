#pragma once
// The brush tip of the gouache strokes: a coverage mask, row by row.
#include <cstdint>
#include <vector>

namespace gouache {

// The repository's tip PaintBrushSim2 (read on the main thread), else the file
// "PaintBrushSim2.png", else the default cone. Never fails.
void LoadGouacheTip(std::vector<uint8_t>& mask, int& width, int& height);

}  // namespace gouache
