#pragma once
// The SVG file of the current vector result: a faithful picture for any viewer and
// the system's own exchange format (the outline overlay travels in data-mq-
// attributes).
#include <string>

#include "core/TVectorizeRegion.h"
#include "platform/gfx/Color.h"

// At most two decimals, trailing zeros and point dropped.
std::string SvgNum(double v);
// #RRGGBB, alpha dropped.
std::string SvgColor(gfx::Color c);
void WriteSvgPathData(std::string& out, const TVectorizeRegion& region);
// The colour an outline shows over its own shape's colour after every pass.
gfx::Color BakedOutlineColor(gfx::Color shape);

// The whole file as text.
std::string VectorizeSvgText(bool antialias);
// Creates or replaces the file; raises plat::EFileError when it cannot be written.
void WriteVectorizeSvg(const std::string& fileName, bool antialias);
