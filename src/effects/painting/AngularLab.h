#pragma once
// CIE Lab planes of an RGB picture through a fixed-point 33^3 lookup table with
// trilinear interpolation.
#include <cstdint>
#include <vector>

#include "effects/painting/AngularShapes.h"

struct TOPImage;

namespace bl {

// Entry ((iB * 33 + iG) * 33 + iR) * 3: L, a, b scaled to 0..16384. Built once.
const std::vector<int16_t>& LabTable();
// Q(v) = Round(v / 255 * 16384).
const std::vector<int>& LabByteTable();

// Byte 0 blue, byte 1 green, byte 2 red; L in 0..100, a and b about -128..128.
void LabCore(plat::ThreadPool* pool, const TOPImage& img, TPlane& l, TPlane& a, TPlane& b);
void ImageToLab(const TOPImage& img, TPlane& l, TPlane& a, TPlane& b, int workers);

}  // namespace bl
