/*
 * Checks RenderStippling in its two modes, a per-pixel dither at the smallest cell size and round
 * anti-aliased dots at larger ones. Render runs the effect into a fresh buffer with a TTestRun
 * that records progress and can cancel. The dither is compared word for word with the scalar
 * Reference, and the dots with circles drawn through gfx::Canvas. Further tests cover
 * transparency, worker counts and pictures too small for one cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/SketchTestSupport.h"
#include "effects/sketch/Stippling.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace sketch;
using namespace sketchtest;

namespace {

// Here p1 sets the darkness threshold, p2 the cell size and p3 the saturation; the defaults give a
// grey dither at pixel size.
TPixelBuffer Render(const TPixelBuffer& src, TTestRun& run, int p1 = 50, int p2 = 0, int p3 = 0) {
  TPixelBuffer dst(src.View.Width, src.View.Height);
  run.Dst = dst.View;
  RenderStippling(src.View, p1, p2, p3, run);
  return dst;
}

// The pixel-size stippling written the plain way.
std::vector<uint32_t> Reference(const TPixelBuffer& src, int p1, int p3) {
  const int w = src.View.Width, h = src.View.Height;
  // Worked on in place: errors pushed into A are read back when the scan reaches those pixels.
  std::vector<uint32_t> A = src.Words;
  // Pixels whose darkest channel reaches t become paper. With p1 = 100, t is 0.392, which is byte
  // value 100.
  const float t = static_cast<float>(p1 / 255.0);
  const double k = p3 / 50.0;
  auto clampf = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
  auto rnd = [](float v) { return static_cast<uint32_t>(std::nearbyint(v)); };
  for (uint32_t& v : A) {
    const double R = ChR(v), G = ChG(v), B = ChB(v), Y = 0.299 * R + 0.587 * G + 0.114 * B;
    // Scales the distance from the luminance: p3 = 0 gives grey, 50 leaves the colour as it is and
    // 100 doubles the distance. A channel of 200 with Y = 100 becomes 300 at p3 = 100 and is
    // clamped to 255.
    auto sat = [&](double ch) { return rnd(clampf(static_cast<float>(Y + (ch - Y) * k), 0, 255)); };
    v = PackBGRA(sat(B), sat(G), sat(R), ChA(v));
  }
  // The scan order is part of the result, since a pixel passes its error to the right and
  // downwards.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t& v = A[y * w + x];
      const float r = ChR(v) / 255.f, g = ChG(v) / 255.f, b = ChB(v) / 255.f;
      const float m = std::min({r, g, b});
      float nr = 1, ng = 1, nb = 1;
      if (m >= t) {
      } else {
        const float Y = 0.299f * r + 0.587f * g + 0.114f * b;
        // For a grey below 0.4, q equals 1 - m and the ink comes out black. For red (200, 40, 40),
        // Y is 0.34 and q is 0.66, so the ink keeps a red of about 0.67 while green and blue fall
        // below zero.
        const float q = std::max(std::min(1.f - m, std::max(0.6f, 1.f - Y)), 0.01f);
        nr = 1 - (1 - r) / q;
        ng = 1 - (1 - g) / q;
        nb = 1 - (1 - b) / q;
      }
      v = PackBGRA(rnd(std::max(nb, 0.f) * 255), rnd(std::max(ng, 0.f) * 255),
                   rnd(std::max(nr, 0.f) * 255), ChA(v));
      // The error is taken from the ink before it is clamped or rounded to bytes. Six neighbours
      // get an eighth each, the Atkinson pattern, so a quarter of the error is dropped.
      const float er = (r - nr) / 8, eg = (g - ng) / 8, eb = (b - nb) / 8;
      const int offs[6][2] = {{1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}};
      for (auto [dx, dy] : offs) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        uint32_t& c = A[yy * w + xx];
        // Rounds and clamps to a byte after each single addition. Summing the errors first and
        // rounding once would give other pixels.
        auto add = [&](uint32_t ch, float e) { return rnd(clampf(ch / 255.f + e, 0, 1) * 255); };
        c = PackBGRA(add(ChB(c), eb), add(ChG(c), eg), add(ChR(c), er), ChA(c));
      }
    }
  // Alpha plays no part in the dither; colours are cut down to it at the end, so white at alpha
  // 0x80 becomes 0x80808080.
  for (uint32_t& v : A) {
    const uint32_t a = ChA(v);
    v = PackBGRA(std::min(ChB(v), a), std::min(ChG(v), a), std::min(ChR(v), a), a);
  }
  return A;
}

}  // namespace

// With p1 = 0 the threshold is 0, which no channel can fall below, so nothing gets ink. The dots
// are laid on opaque paper, whereas the pixel mode keeps the source's alpha.
TEST(Stippling, NoDarkeningGivesWhitePaper) {
  TPixelBuffer src = MakePhoto(64, 48);
  src.View.Row(3)[3] = 0x80404040u;  // half transparent
  src.View.Row(4)[4] = 0u;
  TTestRun dots;
  for (uint32_t c : Render(src, dots, 0, 100).Words) ASSERT_EQ(c, kOpaqueWhite);
  TTestRun pixels;
  const TPixelBuffer out = Render(src, pixels, 0, 0);
  EXPECT_EQ(out.View.Row(3)[3], 0x80808080u);  // white at its own alpha
  EXPECT_EQ(out.View.Row(4)[4], 0u);
  EXPECT_EQ(out.View.Row(10)[10], kOpaqueWhite);
}

TEST(Stippling, LargestDotsAreEightPixelsAcross) {
  // Black passes on no error: every cell of a black picture is a full dot.
  const TPixelBuffer src = MakeUniform(64 + 5, 40 + 3, kOpaqueBlack);
  TTestRun run;
  const TPixelBuffer out = Render(src, run, 50, 100);
  for (int cy = 0; cy < 5; ++cy)
    for (int cx = 0; cx < 8; ++cx) {
      // Counting green below 128 takes a rim pixel as dark when it is more than half covered,
      // hence a range around 50 and no exact count.
      int dark = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dark += ChG(out.View.Row(cy * 8 + y)[cx * 8 + x]) < 128;
      ASSERT_GE(dark, 44);  // pi * 4^2 ~ 50
      ASSERT_LE(dark, 56);
      EXPECT_EQ(out.View.Row(cy * 8 + 4)[cx * 8 + 4], kOpaqueBlack);
      // The cell's corner pixel comes no nearer than 4.24 to the centre, outside the radius of 4.
      EXPECT_EQ(out.View.Row(cy * 8)[cx * 8], kOpaqueWhite);
    }
  // The strips narrower than a cell stay white, but for the faint anti-aliased
  // rim of the last dots.
  for (int y = 0; y < 43; ++y)
    for (int x = 64; x < 69; ++x) {
      const uint32_t c = out.View.Row(y)[x];
      if (x == 64 || y == 40) {
        ASSERT_GE(ChG(c), 250u);
      } else {
        ASSERT_EQ(c, kOpaqueWhite);
      }
    }
  for (int x = 0; x < 69; ++x) ASSERT_EQ(out.View.Row(41)[x], kOpaqueWhite);
}

TEST(Stippling, SmallestCellIsADitherOfInkAndPaper) {
  // Along the first row, 128 is above the threshold of 100 and turns white, which lowers the next
  // pixel to 112. That one turns white too, and the third, lowered by both to 94, turns black.
  const TPixelBuffer grey = MakeUniform(60, 60, PackBGRA(128, 128, 128, 255));
  TTestRun run;
  const TPixelBuffer out = Render(grey, run, 100, 0);
  int black = 0, white = 0;
  for (uint32_t c : out.Words) {
    black += c == kOpaqueBlack;
    white += c == kOpaqueWhite;
  }
  EXPECT_EQ(black + white, 3600);
  EXPECT_GT(black, 300);
  EXPECT_GT(white, 300);
  // The saturation slider: 0 gives grey ink, 50 keeps the colour.
  const TPixelBuffer red = MakeUniform(40, 40, PackBGRA(40, 40, 200, 255));
  TTestRun a, b;
  const TPixelBuffer g = Render(red, a, 100, 0, 0), c = Render(red, b, 100, 0, 50);
  for (uint32_t v : g.Words) ASSERT_TRUE(ChR(v) == ChG(v) && ChG(v) == ChB(v));
  bool reddish = false;
  for (uint32_t v : c.Words) reddish |= ChR(v) > ChG(v) + 50;
  EXPECT_TRUE(reddish);
}

TEST(Stippling, RepeatsForAnyWorkerCount) {
  const TPixelBuffer src = MakePhoto(203, 151);
  // Pixel size, cells of 4 and cells of 8, so both modes are run.
  for (int p2 : {0, 43, 100}) {
    TPixelBuffer one, many;
    WithWorkers(1, [&] {
      TTestRun run;
      one = Render(src, run, 60, p2, 70);
    });
    WithWorkers(8, [&] {
      TTestRun run;
      many = Render(src, run, 60, p2, 70);
    });
    EXPECT_EQ(one.Words, many.Words) << p2;
  }
}

TEST(Stippling, TransparentBorderSurvivesAtPixelSize) {
  TPixelBuffer src = MakePhoto(80, 60);
  ClearBorder(src, 6);
  // Colour 0x20 above alpha 9: the output must be cut down to the alpha even where the source is
  // not.
  for (int i = 7; i < 73; i += 2) src.View.Row(30)[i] = 0x09202020u;
  TTestRun run;
  const TPixelBuffer out = Render(src, run, 80, 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t c = out.View.Row(y)[x], a = ChA(c);
      ASSERT_EQ(a, ChA(src.View.Row(y)[x]));
      ASSERT_TRUE(ChR(c) <= a && ChG(c) <= a && ChB(c) <= a);
      if (x < 6 || y < 6 || x >= 74 || y >= 54) {
        ASSERT_EQ(c, 0u);
      }
    }
}

TEST(Stippling, SmallPicturesAndCancellation) {
  TTestRun tiny;
  const TPixelBuffer small = MakePhoto(7, 20);
  // Seven pixels hold no cell of 8, so the target stays untouched, and the run neither reports
  // progress nor closes it.
  EXPECT_EQ(Render(small, tiny, 50, 100).Words, std::vector<uint32_t>(140, 0u));
  EXPECT_TRUE(tiny.Reports.empty());
  EXPECT_EQ(tiny.Closed, 0);

  const TPixelBuffer src = MakePhoto(40, 120);
  TTestRun full;
  Render(src, full);
  EXPECT_EQ(full.Reports, (std::vector<int>{0, 42, 84}));
  EXPECT_EQ(full.Closed, 1);
  TTestRun cancelled;
  cancelled.CancelAfterReports = 1;
  EXPECT_THROW(Render(src, cancelled), plat::EAbort);
}

TEST(Stippling, PixelSizeMatchesThePlainFormulas) {
  // Wide and tall enough for several bands of rows and chunks of cells.
  TPixelBuffer src = MakePhoto(517, 163, 11);
  // Lowers the alpha of one row but keeps its colours, so that the final cut to alpha has
  // something to do.
  for (int i = 0; i < 517; ++i)
    src.View.Row(40)[i] = (src.View.Row(40)[i] & 0x00FFFFFFu) | 0x60000000u;
  for (auto [a, b] :
       {std::pair{50, 0}, std::pair{100, 50}, std::pair{30, 100}, std::pair{90, 20}}) {
    const int p1 = a, p3 = b;  // copies: clang 14 cannot capture structured bindings
    WithWorkers(8, [&] {
      TTestRun run;
      EXPECT_EQ(Render(src, run, p1, 0, p3).Words, Reference(src, p1, p3)) << p1 << " " << p3;
    });
  }
}

TEST(Stippling, DotsAreTheLayersCirclesDrawnInScanOrder) {
  const TPixelBuffer src = MakePhoto(203, 157, 5);
  for (int p2 : {43, 57, 100}) {  // cells of 4, 5 and 8 pixels
    // Ties round to even: p2 = 50 would give 3.5, then 4, and a cell of 5.
    const int c = static_cast<int>(std::nearbyint(p2 / 100.0 * 7)) + 1;
    TTestRun run;
    const TPixelBuffer out = Render(src, run, 70, p2, 60);
    // Each dot's colour is its centre pixel; draw them one by one.
    auto expected = gfx::Surface::MakeRaster(203, 157);
    gfx::Canvas* canvas = expected->canvas();
    canvas->clear(0xFFFFFFFFu);
    gfx::Paint paint;
    paint.setAntiAlias(true);
    for (int gy = 0; gy < 157 / c; ++gy)
      for (int gx = 0; gx < 203 / c; ++gx) {
        // The colours are read from the output itself, so this checks the shape, place and
        // blending of the dots, not the choice of ink.
        const uint32_t v = out.View.Row(gy * c + c / 2)[gx * c + c / 2];
        if (v == kOpaqueWhite) continue;
        paint.setColor(v);
        canvas->drawCircle((gx + 0.5f) * c, (gy + 0.5f) * c, c / 2.f, paint);
      }
    for (int y = 0; y < 157; ++y)
      for (int x = 0; x < 203; ++x)
        ASSERT_EQ(out.View.Row(y)[x], expected->row32(y)[x]) << p2 << " at " << x << "," << y;
  }
}
