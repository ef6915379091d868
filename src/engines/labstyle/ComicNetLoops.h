#pragma once
// The inner loops of the comic line network's kernels, in a plain form and an
// 8-wide fused multiply-add form (ComicNetAvx2.cpp) for processors with AVX2 and FMA.
#include <cstddef>

namespace comicnet {

// 4 output channels x 16 columns. Channel c's weights start at w + c * cs.
// Three taps per packed row (rows 40 apart, three weights per row):
// out[c][j] = bias[c] + sum over rows r of w_c[3r..3r+2] . p_r[j..j+2].
void Block3Plain(const float* p, int rows, const float* w, std::size_t cs, const float* bias,
                 float out[4][16]);
void Block3Avx2(const float* p, int rows, const float* w, std::size_t cs, const float* bias,
                float out[4][16]);
// One tap per packed row (rows 32 apart, one weight per row).
void Block1Plain(const float* p, int rows, const float* w, std::size_t cs, const float* bias,
                 float out[4][16]);
void Block1Avx2(const float* p, int rows, const float* w, std::size_t cs, const float* bias,
                float out[4][16]);

// acc[j] += w0 src[j] + w1 src[j + 1] + w2 src[j + 2] for j < n (n a multiple of 8).
void Axpy3Plain(float* acc, const float* src, float w0, float w1, float w2, int n);
void Axpy3Avx2(float* acc, const float* src, float w0, float w1, float w2, int n);
// acc[j] += w src[j] for j < n (n a multiple of 8).
void AxpyPlain(float* acc, const float* src, float w, int n);
void AxpyAvx2(float* acc, const float* src, float w, int n);

// One row of the enlargement by two: t (n + 18 values) gets the vertical blend
// 0.75 near + 0.25 far, dst the 2n horizontally blended values (up to 2 * round8(n)
// written by the wide form).
void EnlargeRowPlain(const float* near, const float* far, float* t, float* dst, int n);
void EnlargeRowAvx2(const float* near, const float* far, float* t, float* dst, int n);

}  // namespace comicnet
