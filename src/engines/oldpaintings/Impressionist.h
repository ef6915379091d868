#pragma once
// Impressionist: short round-ended dabs laid along lines, big and loose at first, then
// ever smaller and more numerous, each in the (more saturated) photograph's colour at
// its centre, turned across the gradient, fading where the photograph departs from its
// colour and cut short where it would cross too many very different pixels.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsProgress.h"

void PaintImpressionist(const TOPImage& src, TOPImage& dst, int minSize, int iterations,
                        int abstraction, int strength, int saturation, bool enlarge,
                        const TOPProgress& progress, bool edgeClip);
// Test hook: the least number of stream positions the late sizes judge in one stretch
// (0 restores the default).
void SetImpressionistStretchForTest(size_t n);

// One dab line and what it paints with.
struct TP10Stroke {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int steps = 0;
  int w = 0, wx2 = 0, wy2 = 0;
  int R = 0, G = 0, B = 0;
  int r2 = 0, g2 = 0, b2 = 0;
  int Div2 = 1;
  bool AlphaEarly = false, RowBreak = false, Fine = false, Coarse = false;
  int CutJ = INT_MAX, CutY = 0, CutX = INT_MAX;
  int YLo = 0, YHi = 0;
  int BailT = 500;
  int CutLimit = -1;  // the cut search still to run with this limit, or none (-1)
};

struct TP10Env {
  const TOPImage* Src = nullptr;
  TOPImage* Dst = nullptr;
  std::vector<uint8_t> BrA, BrR;
  std::vector<uint16_t> BrN;  // 255 - BrR
  int BW = 0, BWdiv2 = 0, BHdiv2 = 0;
  int T3 = 128;
  // When set, painting clears the bit of every pixel whose red byte leaves 255: bit x % 64
  // of word y * WhiteStride + x / 64 (a spare word ends each row).
  uint64_t* White = nullptr;
  size_t WhiteStride = 0;
};

// The shared state of a run: brush 0's planes at strength T3 over src and dst.
TP10Env MakeP10Env(const TOPImage& src, TOPImage& dst, int T3);

// The cut point of a dab (CutJ, CutY, CutX), by sorted keys of the bad visits or by
// walking the footprint; both give the same point.
void P10FindCut(const TP10Env& env, TP10Stroke& s, int limit);
void P10FindCutSlow(const TP10Env& env, TP10Stroke& s, int limit);
// Paints the dab's rows y0..y1-1.
void P10PaintStroke(const TP10Env& env, const TP10Stroke& s, int y0, int y1);
// Asks for the dab's rows y0..y1-1 (its first 32) ahead of painting them.
void P10FetchStroke(const TP10Env& env, const TP10Stroke& s, int y0, int y1);
// The red byte of pixel (x, y), red before, once the dab has painted it.
int P10PaintedRed(const TP10Env& env, const TP10Stroke& s, int x, int y, int red);
// The photograph's sums by channel over the nine places two apart about (x, y), each
// clamped to the picture.
void P10SrcSums(const TOPImage& src, int x, int y, int16_t sums[3]);
// P10SrcSums for every place of row y at once: those of (x, y) at sums + 3 x, x from 0 to W - 1.
void P10SrcSumsRow(const TOPImage& src, int y, int16_t* sums);
// The largest vertical (gy) and horizontal (gx) gradient of the three bytes at (x, y),
// an inner place.
void P10Gradient(const TOPImage& src, int x, int y, int& gx, int& gy);
// |gx| + |gy| of P10Gradient for the inner places of inner row y: that of (x, y) at e[x].
void P10GradientRow(const TOPImage& src, int y, uint16_t* e);
// Whether the painting out departs far from the photograph about (x, y): its sums as
// P10SrcSums takes them, less srcSums, add up to 540 or more in absolute value.
bool P10FarAt(const TOPImage& out, const int16_t srcSums[3], int x, int y);
// The first of tries from..tries-1 of the white-place search from stream state seed
// whose place (try t draws x - 1 from W - 2 and then y - 1 from H - 2, 2 t draws on) has
// its bit set in white (as TP10Env::White, stride words a row); tries when none has.
int P10FirstWhiteTry(const uint64_t* white, size_t stride, int W, int H, uint32_t seed, int from,
                     int tries);
int P10FirstWhiteTryPlain(const uint64_t* white, size_t stride, int W, int H, uint32_t seed,
                          int from, int tries);
// Raises every byte's distance from its pixel's grey mean by percent (not on the last
// row and column).
void AdjustSaturation(TOPImage& img, int percent, TOPTeam* team = nullptr);
// Three-by-three sharpening of the interior; a flat area stays flat.
void Sharpen3x3(TOPImage& img, TOPTeam* team = nullptr);
