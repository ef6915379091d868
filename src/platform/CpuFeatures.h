#pragma once
// Whether the hand-written AVX2 loops run: on processors with AVX2 (and the BMI1 and
// POPCNT that come with it) unless turned off, as tests do to compare the plain loops
// with them. Any thread.

namespace plat {

bool Avx2Enabled();
void EnableAvx2(bool on);

}  // namespace plat
