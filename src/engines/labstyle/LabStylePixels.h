#pragma once
// Between the BGRA words of the lab stylisation effects' pictures and their colour
// planes.
#include <array>
#include <cstdint>
#include <vector>

#include "core/toolkit/Parallel.h"

using TLabStylePlanes = std::array<U_WC4Base::TSingleArray, 3>;

// Red, green and blue planes of the words (byte / 255).
TLabStylePlanes WordPlanes(const std::vector<uint32_t>& px);
// The alpha bytes of the words; empty when every word is opaque.
std::vector<uint8_t> WordAlpha(const std::vector<uint32_t>& px);
// Words of the planes, each value clamped to 0..1 and rounded to a byte; without
// alpha opaque, with alpha the colours premultiplied by it (integer division).
std::vector<uint32_t> PlaneWords(const TLabStylePlanes& p, const std::vector<uint8_t>& alpha);
