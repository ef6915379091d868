#pragma once
// "Comic print" (203): the picture separated into cyan, magenta, yellow and black,
// each ink printed as a rotated screen of round dots, the layers multiplied onto
// white paper, softened, and dark contours printed over them.
#include <cstdint>

#include "effects/sketch/LineRun.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

// Ink coverage of one pixel (0 none, 255 full).
struct TInks {
  uint8_t C = 0, M = 0, Y = 0, K = 0;
};
// Separation of an un-premultiplied colour with ink strength k.
TInks SeparateInks(float r, float g, float b, float k);

// The ink planes of n premultiplied pixels (out: C, M, Y, K), transparent ones inkless.
void SeparateInkRow(const uint32_t* px, int n, float k, uint8_t* const out[4]);

// Screen pitch of "dot spacing" p1.
int ComicPitch(int p1);

// Draws into dst (the size of src, transparent); P1 dot spacing, P2 min dot size,
// P3 max dot size, P4 color intensity, P5 contours.
void RenderComicPrint(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TLineRun& run);

}  // namespace sketch
