#pragma once
// The inner loops of the comic line network's kernels, in a plain form and an
// 8-wide fused multiply-add form (ComicNetAvx2.cpp) for processors with AVX2 and FMA,
// and a 16-wide form of the convolution tiles (ComicNetAvx512.cpp) for AVX-512.
#include <cstddef>

namespace comicnet {

// 4 output channels x 8 * vecs columns (16 * vecs in the 512-bit form; vecs 1..3) of a
// stride-1 3x3 convolution.
// in: channel 0's row above the output row, one column left of the first output column;
// channels cs apart, rows rs apart. w: the 4 channels' weights as [ci][ky][kx][4].
void Tile3Plain(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                const float* bias, int vecs, float out[4][48]);
void Tile3Avx2(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
               const float* bias, int vecs, float out[4][48]);
// The same over packed taps: one row per tap, rows `ps` apart, one weight per row
// and channel: w as [tap][4].
void Tile3Avx512(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                 const float* bias, int vecs, float out[4][48]);
void Tile1Plain(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
                int vecs, float out[4][48]);
void Tile1Avx2(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
               int vecs, float out[4][48]);
void Tile1Avx512(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
                 int vecs, float out[4][48]);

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
