// Banded drawing: shapes spread unevenly over the bands, translucent so that their
// order shows, give what drawing them one after another on one canvas gives.
#include <gtest/gtest.h>

#include <vector>

#include "effects/sketch/BandedDraw.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// Edges may fall between pixels and outside the plane; the colour carries its alpha in the top
// byte.
struct TShape {
  float Left, Top, Right, Bottom;
  uint32_t Colour;
};

void DrawShape(gfx::Canvas& canvas, const TShape& s) {
  gfx::Paint paint(s.Colour);
  paint.setAntiAlias(true);
  canvas.drawRect(gfx::Rect::MakeLTRB(s.Left, s.Top, s.Right, s.Bottom), paint);
}

}  // namespace

TEST(SketchBandedDraw, MatchesOneCanvasWithBandsOfUnevenLoad) {
  constexpr int W = 40, H = 100, kBandRows = 8;
  std::vector<TShape> shapes;
  uint32_t h = 12345;
  // A fixed start gives the same shapes on each run. The product's high 32 bits scale h to
  // 0..range - 1: h = 2^31 with range 40 gives 20. The step relies on unsigned wrap-around.
  auto next = [&](int range) {
    h = h * 134775813u + 1u;
    return static_cast<int>((uint64_t(h) * uint32_t(range)) >> 32);
  };
  for (int k = 0; k < 120; ++k) {
    // Most shapes low down; some cross several bands, some stick out of the plane.
    const float top = k % 4 == 0 ? next(H + 20) - 10.f : 60.f + next(40) + 0.3f;
    const float height = k % 7 == 0 ? 30.5f : 1.5f + next(6);
    const float left = next(W) - 3.25f;
    // Alpha runs from 60 to 209 and is never opaque, so two overlapping shapes drawn in the wrong
    // order give another colour.
    const uint32_t a = 60 + next(150);
    shapes.push_back({left, top, left + 4.5f + next(20), top + height,
                      (a << 24) | (static_cast<uint32_t>(next(1 << 24)) & 0xFFFFFFu)});
  }

  auto want = gfx::Surface::MakeRaster(W, H);
  ASSERT_TRUE(want);
  want->canvas()->clear(0xFFFFFFFFu);
  for (const TShape& s : shapes) DrawShape(*want->canvas(), s);

  auto got = gfx::Surface::MakeRaster(W, H);
  ASSERT_TRUE(got);
  got->canvas()->clear(0xFFFFFFFFu);
  // The bands write through the raw row pointer, so the surface is made ready for writing before
  // that pointer is taken. The stride handed over is in pixels, hence the division by 4.
  ASSERT_TRUE(got->prepareWrite());
  sketch::TBandedDraw bands(got->row32(0), W, H, static_cast<ptrdiff_t>(got->rowBytes() / 4),
                            kBandRows);
  // The row span is a pixel wider at both ends, which leaves room for the soft edges; a span too
  // short would lose rows in a neighbouring band.
  for (size_t k = 0; k < shapes.size(); ++k)
    bands.Add(static_cast<int>(k), shapes[k].Top - 1, shapes[k].Bottom + 1);
  int lastDone = 0, total = 0;
  bands.Draw([&](gfx::Canvas& canvas, int k) { DrawShape(canvas, shapes[size_t(k)]); },
             [&](int done, int all) {
               // Progress has to rise with each report, never repeat or fall back.
               EXPECT_GT(done, lastDone);
               lastDone = done;
               total = all;
             });
  // Rounded up: 100 rows in bands of 8 make 12 full bands and a last one of 4 rows, 13 in all.
  EXPECT_EQ(total, (H + kBandRows - 1) / kBandRows);
  EXPECT_EQ(lastDone, total);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(got->row32(y)[x], want->row32(y)[x]) << x << "," << y;
}
