#pragma once
// The line halftone as vector shapes: one region per section of a line, traced from
// the row pass's fields.
#include <cstdint>
#include <vector>

#include "core/TVectorizeRegion.h"

// hw, q, sp: half width (-1: transparent), line coordinate and local spacing per pixel.
// Empty ink planes switch colour off. With watch, cancellation ends the call with the
// abort exception.
std::vector<TVectorizeRegion> LHRegions(
    const std::vector<float>& hw, const std::vector<float>& q, const std::vector<float>& sp, int w,
    int h, float spacing, float tx, float ty, int ox, int oy, const std::vector<uint8_t>& inkR,
    const std::vector<uint8_t>& inkG, const std::vector<uint8_t>& inkB, float colorMix, bool watch);
