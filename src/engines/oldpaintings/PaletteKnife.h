#pragma once
// The palette knife: flat, turned knife strokes in colours picked from the picture,
// each laid where it lowers the colour error most, searched on a working copy whose
// scale grows from coarse to full size, and stamped at full size with a knife brush.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsProgress.h"
#include "platform/gfx/Geometry.h"

// The four corners of an accepted stroke and its colour (blue + green * 256 +
// red * 65536).
using TKnifeStrokeCallback = std::function<void(const std::array<gfx::Point, 4>&, int)>;

// transparency 0 (opaque) to 255; an empty brush list uses the built-in brushes 1 to
// 4. Dst is written only when the painting completes.
void OldPainting4(const TOPImage& src, TOPImage& dst, int minSize, int maxSize, int iterations,
                  int transparency, int precision, const TOPProgress& progress,
                  const std::vector<TOPBrush>& brushes, const TKnifeStrokeCallback& strokeCallback,
                  const TOPPictureWanted& pictureWanted = nullptr);

// Whether the search scores a candidate's rows from its box's ends inwards and, scoring
// alone, rules it out as soon as its gain cannot exceed the best so far, or scores it
// top down to the end of the tile bound (on unless set; the strokes chosen are the same
// either way).
void SetKnifeBestGainExit(bool on);

// Scores every stroke's candidates one way (0 alone, then the parallel ways in turn), or
// picks the fastest when way is below 0 (the default). The strokes are the same either way.
void SetKnifeScoringWay(int way);

// One row's share of a candidate's scoring in colour (as for the callback), columns
// xa..xe-1: t, s and e are the row's starts in the working copy, the source and the error
// plane; columns in [span[0], span[1]) and [span[2], span[3]) always count, the others
// where t holds the colour. A counted pixel adds its error to before and the colour's
// (a third of the squared distance, rounded down) to after.
struct TKnifeRowSums {
  int64_t Before = 0, After = 0, Count = 0;
};
TKnifeRowSums ScoreKnifeRow(const uint8_t* t, const uint8_t* s, const uint16_t* e, int xa, int xe,
                            const int span[4], int colour);

// FillQuadOutlineBand's outline of quad q on rows y0..y1-1, for a candidate whose
// rectangle (columns x0..x1, rows r0..r1) is restored right after: pixels there may be
// left out.
void KnifeOutlineAroundRestore(TOPImage& temp, const TQuad& q, int colour, int clipW, int y0,
                               int y1, int x0, int x1, int r0, int r1);

// A stroke's integer corners and box (maxx, maxy inclusive).
struct TKnifeCorners {
  TQuad P;
  int minx = 0, miny = 0, maxx = 0, maxy = 0;
};
TKnifeCorners StrokeCorners(double x, double y, double l, double s, double angle);
std::array<gfx::Point, 4> StrokeQuadF(double x, double y, double l, double s, double angle);

// The quad's edge crossings row after row, as QuadRowCrossings gives them, each edge's
// quotient and remainder stepped instead of divided.
struct TQuadRows {
  int Ax[4], Lo[4], Hi[4], Q[4], R[4], Dq[4], Dr[4], U[4];
  static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); }
  // Starts at row y.
  TQuadRows(const TQuad& p, int y) {
    for (int k = 0; k < 4; ++k) {
      const TQuadPoint& a = p[k];
      const TQuadPoint& b = p[(k + 3) & 3];
      Ax[k] = a.x, Lo[k] = std::min(a.y, b.y), Hi[k] = std::max(a.y, b.y);
      int64_t d = b.x - a.x, u = b.y - a.y;
      if (u < 0) d = -d, u = -u;
      U[k] = int(u);
      Q[k] = R[k] = Dq[k] = Dr[k] = 0;
      if (u == 0) continue;
      // x = a.x + ceil(d (y - a.y) / u), the remainder in (-u, 0].
      const int64_t t = d * (y - a.y);
      const int64_t q = -FloorDiv(-t, u);
      Q[k] = int(q), R[k] = int(t - q * u);
      const int64_t dq = FloorDiv(d, u);
      Dq[k] = int(dq), Dr[k] = int(d - dq * u);
    }
  }
  // Rows y..y+n-1 at once (the rows being at y): row i's count in m[i], its sorted
  // crossings in xs[i] (both nought when fewer than two).
  void Rows(int y, int n, int* m, int (*xs)[4]);
  // Row y's crossings, sorted (0, 2 or 4 of them); then steps to row y + 1.
  __attribute__((always_inline)) int Row(int y, int xs[4]) {
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      // Without branches: which edges cross and the remainder's carry follow no pattern.
      xs[n] = Ax[k] + Q[k];
      n += int(U[k] != 0) & int(y >= Lo[k]) & int(y < Hi[k]);
      R[k] += Dr[k];
      const int carry = -int(R[k] > 0);
      Q[k] += Dq[k] - carry;
      R[k] -= U[k] & carry;
    }
    // A sorting network in registers: a loop over the array reloads pairs of entries
    // just stored one by one, which the processor cannot forward.
    const auto order = [](int& a, int& b) {
      const int lo = std::min(a, b);
      b = std::max(a, b), a = lo;
    };
    if (n == 4) {
      int a0 = xs[0], a1 = xs[1], a2 = xs[2], a3 = xs[3];
      order(a0, a1), order(a2, a3), order(a0, a2), order(a1, a3), order(a1, a2);
      xs[0] = a0, xs[1] = a1, xs[2] = a2, xs[3] = a3;
    } else if (n == 2) {
      int a0 = xs[0], a1 = xs[1];
      order(a0, a1);
      xs[0] = a0, xs[1] = a1;
    } else {
      for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
    }
    return n;
  }
};
