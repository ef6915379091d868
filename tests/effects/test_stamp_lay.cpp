/*
 * Lays stamps onto a raster surface with DrawLayStamp and DrawLayStampGrid and compares the pixels
 * exactly with a slower route. The reference for the first is DrawStamp into a TStampWindow
 * followed by LayStamp; the reference for the grid is DrawLayStamp itself, read at the grid's
 * positions. Both tests share one coverage blob and one table of cases, and run with AVX2 switched
 * on and then off, so the vector and plain rows must agree to the bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/painting/BrushStamp.h"
#include "effects/painting/StampLay.h"
#include "platform/CpuFeatures.h"
#include "platform/gfx/Surface.h"

using namespace painting;

namespace {

// An ellipse of half axes 100 and about 58 around (120, 140), kept in the alpha byte alone. Its
// values vary from pixel to pixel, so a sample taken one cell off changes the result.
TCellCoverage Blob() {
  std::vector<uint32_t> px(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int dx = x - 120, dy = y - 140;
      const uint32_t a = dx * dx + 3 * dy * dy < 100 * 100 ? uint32_t((x * 5 + y * 11) % 256) : 0;
      px[size_t(y) * 256 + x] = a << 24;
    }
  return CellCoverageOf(gfx::Image::MakeCopyBGRA(256, 256, px.data(), 1024));
}

std::shared_ptr<gfx::Surface> Canvas(int w, int h) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->prepareWrite();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s->row32(y)[x] = 0xFF000000u | uint32_t(x * 3 % 256) << 16 | uint32_t(y * 5 % 256) << 8 |
                       uint32_t((x + y) % 256);
  return s;
}

struct TStampCase {
  float Size, Angle, Opacity;
  int X, Y;
  uint32_t Tint;
};

const TStampCase kCases[] = {
    {12, 0.3f, 0.8f, 40, 30, 0xFFC04020u},   {37, 2.1f, 1.0f, 2, 3, 0xFF10E0A0u},
    {90, -0.9f, 0.5f, 75, 55, 0xFFFFFFFFu},  {5, 1.0f, 0.3f, 79, 59, 0xFF000000u},
    {250, 0.45f, 0.9f, 40, 30, 0xFF336699u}, {64, 3.14159f, 1.0f, -10, 20, 0xFF808080u},
};

}  // namespace

// Laying in one pass gives the pixels of drawing into a window and laying that, with
// the AVX2 rows and without, also where the stamp hangs over the surface's edges and
// where the quads lack the stamp's level.
TEST(StampLay, SameAsDrawingThenLaying) {
  const TCellCoverage blob = Blob();
  // The case sizes run from 5 to 250, the first pair of bounds; of them only 37 lies between 30
  // and 40.
  const TCellQuads quads[] = {CellQuadsOf(blob, 5, 250), CellQuadsOf(blob, 30, 40)};
  for (bool lanes : {true, false})
    for (const TStampCase& t : kCases)
      for (const TCellQuads& q : quads) {
        plat::EnableAvx2(lanes);
        auto ref = Canvas(80, 60), got = Canvas(80, 60);
        // Half the diagonal of a square of side Size, rounded up, so the window holds the stamp at
        // any angle: size 12 gives 8.48, so r = 9 and a window from 391 to 409.
        const int r = int(std::ceil(1.414f * t.Size / 2)), c = 400;
        TStampWindow w;
        w.Reset(c - r, c + r, c);
        DrawStamp(w, blob, t.Size, t.Angle, t.Tint, t.Opacity, TStampSampling::Linear);
        LayStamp(w, *ref, t.X, t.Y);
        DrawLayStamp(*got, t.X, t.Y, c - r, c + r, c, blob, q, t.Size, t.Angle, t.Tint, t.Opacity);
        for (int y = 0; y < 60; ++y)
          for (int x = 0; x < 80; ++x)
            ASSERT_EQ(got->row32(y)[x], ref->row32(y)[x])
                << t.Size << " at " << x << "," << y << " lanes " << lanes;
      }
  plat::EnableAvx2(true);
}

// Laying onto a grid of every step-th row and column gives the grid pixels of laying onto
// the surface, where the surface's sides are no multiple of the step too.
TEST(StampLay, GridGetsTheSurfacesPixels) {
  const TCellCoverage blob = Blob();
  const TCellQuads quads[] = {CellQuadsOf(blob, 5, 250), CellQuadsOf(blob, 30, 40)};
  constexpr int w = 80, h = 61, c = 400;
  for (bool lanes : {true, false})
    for (int step : {2, 3, 5})
      for (const TStampCase& t : kCases)
        for (const TCellQuads& q : quads) {
          plat::EnableAvx2(lanes);
          auto ref = Canvas(w, h);
          // Rounded up so that a partial last step keeps its pixel: 61 rows at step 2 give 31 grid
          // rows, the last reading row 60.
          const int gw = (w + step - 1) / step, gh = (h + step - 1) / step;
          std::vector<uint32_t> grid(size_t(gw) * gh);
          // The grid must be copied before the reference is painted, as both have to start from
          // the same ground.
          for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx)
              grid[size_t(gy) * gw + gx] = ref->row32(gy * step)[gx * step];
          const int r = int(std::ceil(1.414f * t.Size / 2));
          DrawLayStamp(*ref, t.X, t.Y, c - r, c + r, c, blob, q, t.Size, t.Angle, t.Tint,
                       t.Opacity);
          DrawLayStampGrid(grid.data(), step, w, h, t.X, t.Y, c - r, c + r, c, blob, q, t.Size,
                           t.Angle, t.Tint, t.Opacity);
          for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx)
              ASSERT_EQ(grid[size_t(gy) * gw + gx], ref->row32(gy * step)[gx * step])
                  << t.Size << " step " << step << " at " << gx << "," << gy << " lanes " << lanes;
        }
  plat::EnableAvx2(true);
}
