#pragma once
// The line halftone as vector shapes: one region per section of a line, traced from
// the row pass's fields.
#include <cstdint>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "effects/stylize/LineHalftoneRows.h"

// hw, q, sp: half width (-1: transparent), line coordinate and local spacing per pixel.
// Empty ink planes switch colour off. With watch, cancellation ends the call with the
// abort exception.
std::vector<TVectorizeRegion> LHRegions(const TLHPlane<float>& hw, const TLHPlane<float>& q,
                                        const TLHPlane<float>& sp, int w, int h, float spacing,
                                        float tx, float ty, int ox, int oy,
                                        const TLHPlane<uint8_t>& inkR,
                                        const TLHPlane<uint8_t>& inkG,
                                        const TLHPlane<uint8_t>& inkB, float colorMix, bool watch);
