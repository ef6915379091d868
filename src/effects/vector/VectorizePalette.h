#pragma once
// The palette of the vectorizer: a colour histogram, Wu's quantizer on square-root
// weights with accent colours and a hue-guarded cell table, and the colour measures.
#include <cstdint>

#include "effects/vector/VectorizeState.h"

inline int VectCell(int r, int g, int b) { return r * 1089 + g * 33 + b; }

// The colour of a premultiplied word, unpremultiplied (clamped c * 255 div a) for
// alphas 1 to 254.
void VectUnpremul(uint32_t px, int& r, int& g, int& b);

// Fills the five tables (35937 entries each) from RGBBuf and SrcBuf.
TVectMoments BuildColorHistogram(const TVectorizeWork& v);
// Writes the palette, WuCount and WuTag.
void BuildPalette(TVectorizeWork& v);

inline int ColorDist2(int r1, int g1, int b1, int r2, int g2, int b2) {
  const int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}
float ColorDist(const TVectorizeWork& v, int a, int b);
int PalDist2(const TVectorizeWork& v, int a, int b);
int PixelDist2(const TVectorizeWork& v, int pixel, int pal);
void HueChroma(int r, int g, int b, float& hue, float& chroma);
float PalHue(const TVectorizeWork& v, int i);
float Saturation(const TVectorizeWork& v, int i);
bool HueDiffers(const TVectorizeWork& v, float hue, float chroma, int i);
int CandidateDist(const TVectorizeWork& v, int r, int g, int b, int i);
float ChromaDist(const TVectorizeWork& v, int a, int b);
bool IsOtherKind(const TVectorizeWork& v, int a, int b);
float LineDist(const TVectorizeWork& v, int a, int b, int c);
