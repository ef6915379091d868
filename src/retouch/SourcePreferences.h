#pragma once
// Preferences of the patch fill among its sources: how rare each pixel's colour and
// texture is next to the hole, and a split of the surroundings into two colour classes
// (sky and ground, wall and floor) that meet across the hole.
#include <array>
#include <cstdint>
#include <vector>

#include "retouch/EraserPlanes.h"

using TClassCentre = std::array<float, 3>;

constexpr int kRegionWeight = 300;

// Rarity 0 to 1 of every known pixel against the ring of surroundings round the hole.
std::vector<float> RareMap(const TEraserPixels& pixels, const TEraserMask& hole, int w, int h,
                           int width);

// A two-class split of the ring; false when there is none worth using. guide may be empty.
bool Regions(const TEraserPixels& pixels, const TEraserMask& hole, int w, int h, int width,
             const TEraserPixels& guide, std::vector<uint8_t>& p0, std::vector<uint8_t>& lab,
             TClassCentre& c1, TClassCentre& c2);

// Labels of a coarser level: 0, 1 or 255 (undecided, and every hole pixel).
std::vector<uint8_t> ClassifyLevel(const uint32_t* colours, const uint8_t* hole, int n,
                                   const TClassCentre& c1, const TClassCentre& c2);

// The split's features of a colour: red - green, blue - green, 0.4 x the mean.
TClassCentre ColourFeatures(uint32_t c);
