#pragma once
// The grain field of the sanguine drawing: the tiled paper texture, the hatching
// direction, directional streaks and histogram equalisation. Planes are row-major.
#include <cstdint>

#include "core/toolkit/Parallel.h"

namespace U_Sanguine {

using U_WC4Base::TSingleArray;

// The texture (grey 0..255) resized by scale, high-passed and tiled with mirrored
// copies, shifted by (ox, oy); values 0..1.
TSingleArray Grain(const TSingleArray& texture, int tw, int th, double scale, int w, int h, int ox,
                   int oy);
// 3 x 3 Sobel gradients, neighbours clamped to the plane.
void Sobel(const TSingleArray& a, int w, int h, TSingleArray& gx, TSingleArray& gy);
// Radians; follows strong edges, -60 degrees where the picture is flat.
TSingleArray HatchAngle(const TSingleArray& l, int w, int h, double sigma);
// Noise smeared along the angle; a function of the position in the whole picture.
TSingleArray Streaks(const TSingleArray& theta, int w, int h, int ox, int oy, int32_t seed);
// Spreads the values evenly over 0..1 (a constant plane stays as it is).
void Equalise(TSingleArray& a);

}  // namespace U_Sanguine
