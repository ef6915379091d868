#pragma once
// std::exp of many floats at once with the C library's own values. On processors with
// AVX2 and FMA the library's expf takes fixed steps in double precision (a 32-entry
// table of powers of two and a cubic); the same steps run here in eight lanes. Where
// the eight-lane steps do not give std::exp's values (another library, another
// processor) every value comes from std::exp.
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

// Whether ExpLanes8 gives std::exp's values here (checked once against std::exp) and
// the AVX2 loops are on.
bool ExpLanesExact();

#if defined(__x86_64__) && defined(__GNUC__)
// std::exp of the eight lanes of v; call only when ExpLanesExact().
__attribute__((target("avx2,fma"))) __m256 ExpLanes8(__m256 v);
#endif

// out[i] = std::exp(in[i]) for i < n (out may be in).
void ExpArray(const float* in, float* out, size_t n);

}  // namespace cpaint
