#pragma once
// Image routines the old-painting engines share (and other engines may call):
// fixed-point bilinear and nearest resampling, rectangle copy and the integer
// quadrilateral fill. Pixels are TOPImage's three bytes (blue, green, red).
#include <array>

#include "core/WorkerTeam.h"

struct TQuadPoint {
  int x = 0, y = 0;
};
using TQuad = std::array<TQuadPoint, 4>;

// Fills dst at its present size from src (15-bit fixed point). Rows run on the
// thread's current worker team when one is installed.
void ResampleBilinear(const TOPImage& src, TOPImage& dst);
// The same with nearest samples; sizes that differ by at most one pixel both ways copy
// (repeating the last column or row).
void ResampleNearest(const TOPImage& src, TOPImage& dst);
// Moves img's bytes into a fresh buffer with room for the given pixels, asked on large
// pages (for big planes read at scattered places); later sizes up to that keep it.
void ReserveOnLargePages(TOPImage& img, size_t pixels);
// Columns x0..x1-1 and rows y0..y1-1 from src to the same places of dst, clipped to
// both images.
void CopyImageRect(const TOPImage& src, TOPImage& dst, int x0, int y0, int x1, int y1);
// The quad's interior and outline in colour (blue + green * 256 + red * 65536), only on
// rows y0..y1-1 and columns below clipW; bands of one image may be filled at once.
// The quad's edge crossings of row y, sorted: the interior is the columns from each
// even entry to the next, that one excluded. Returns how many (0, 2 or 4).
int QuadRowCrossings(const TQuad& corners, int y, int xs[4]);
void FillQuadBand(TOPImage& img, const TQuad& corners, int colour, int clipW, int y0, int y1);
// Only the outline of FillQuadBand; of its edges only those set in edges (bit k: the edge
// from corner k to the next).
void FillQuadOutlineBand(TOPImage& img, const TQuad& corners, int colour, int clipW, int y0, int y1,
                         unsigned edges = 15);
void FillQuad(TOPImage& img, const TQuad& corners, uint8_t blue, uint8_t green, uint8_t red);
