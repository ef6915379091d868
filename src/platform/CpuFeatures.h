#pragma once
// Whether the hand-written AVX2 loops run: on processors with AVX2 (and the BMI1 and
// POPCNT that come with it) unless turned off, as tests do to compare the plain loops
// with them. Any thread.

namespace plat {

bool Avx2Enabled();
void EnableAvx2(bool on);

// Whether the AVX-512 loops run: where the processor has AVX-512 F, BW and VL and the
// AVX2 loops run, unless turned off (as tests do to compare them with the AVX2 loops).
// Any thread.
bool Avx512Enabled();
void EnableAvx512(bool on);

}  // namespace plat
