// Brush outline geometry, the shared image routines and the background worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "OldPaintingsFixtures.h"
#include "engines/oldpaintings/OldPaintingsArrays.h"
#include "engines/oldpaintings/OldPaintingsAsync.h"
#include "engines/oldpaintings/OldPaintingsHull.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "platform/CpuFeatures.h"

namespace {

std::vector<uint8_t> RectMask(int w, int h, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) m[size_t(y) * w + x] = 200;
  return m;
}

}  // namespace

TEST(OldBrushHull, EmptyAndOneRowMasks) {
  // Values of 7 count as unmarked, so a mask full of them has no hull.
  std::vector<uint8_t> faint(64, 7);
  EXPECT_TRUE(OldBrushHull(faint.data(), 8, 8).empty());

  // One row of five pixels, columns 2 to 6. The hull follows the pixels' outer edges, not their
  // centres, so it has four corners and spans 2 to 7 and 3 to 4.
  const std::vector<uint8_t> row = RectMask(10, 5, 2, 3, 7, 4);
  const std::vector<gfx::Point> hull = OldBrushHull(row.data(), 10, 5);
  ASSERT_EQ(hull.size(), 4u);
  double x0, y0, x1, y1;
  RotatedHullBounds(hull, 0, x0, y0, x1, y1);
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(x1, 7);
  EXPECT_EQ(y0, 3);
  EXPECT_EQ(y1, 4);
}

// The box has the same area at 0 and at 90 degrees, so the expected angles also settle the choice
// between them: the one that lays the long side flat.
TEST(OldBrushHull, LeastBoxAngleTurnsTallRectanglesUpright) {
  const std::vector<uint8_t> wide = RectMask(40, 40, 5, 15, 35, 25);
  EXPECT_NEAR(HullMinBoxAngle(OldBrushHull(wide.data(), 40, 40)), 0, 1e-9);
  const std::vector<uint8_t> tall = RectMask(40, 40, 15, 5, 25, 35);
  EXPECT_NEAR(HullMinBoxAngle(OldBrushHull(tall.data(), 40, 40)), 1.5707963267948966, 1e-9);

  // A tall rectangle turned upright becomes a wide brush holding the mask.
  const std::vector<gfx::Point> hull = OldBrushHull(tall.data(), 40, 40);
  const TOPBrush b = RotateMaskToBrush(tall.data(), 40, 40, hull, HullMinBoxAngle(hull));
  EXPECT_EQ(b.W, 30);
  EXPECT_EQ(b.H, 10);
  int covered = 0;
  for (size_t i = 0; i < size_t(b.W) * b.H; ++i) {
    EXPECT_EQ(b.Px[i * 4], 0);
    // The mask sits in the fourth byte of each pixel. More than 270 of the 300 must keep the exact
    // value 200; the rest allows for softened edges.
    covered += b.Px[i * 4 + 3] == 200;
  }
  EXPECT_GT(covered, 30 * 10 * 9 / 10);
}

TEST(OldBrushHull, RotatedBrushIsNeverEmpty) {
  const std::vector<uint8_t> dot = RectMask(8, 8, 3, 3, 4, 4);
  // A hull of a single point has no width or height, yet the brush must be at least 1 x 1.
  const std::vector<gfx::Point> point = {{3.2f, 3.2f}};
  const TOPBrush b = RotateMaskToBrush(dot.data(), 8, 8, point, 0.3);
  EXPECT_EQ(b.W, 1);
  EXPECT_EQ(b.H, 1);
}

// With both sizes at most one apart, pixels are copied by index: column 9 of the result repeats
// source column 8, and source row 6 is left out.
TEST(OldPaintingsImage, NearestCopiesBetweenSizesOneApart) {
  const TOPImage src = oldpaint_test::Picture(9, 7);
  TOPImage dst;
  dst.SetSize(10, 6);
  ResampleNearest(src, dst);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(dst.Row(y)[x * 3 + c], src.Row(y)[std::min(x, 8) * 3 + c]);
  // Farther apart: centre sampling.
  dst.SetSize(3, 3);
  ResampleNearest(src, dst);
  // The centre of pixel 1 of 3 lies at 3/6 of the side: column 27 / 6 = 4, row 21 / 6 = 3.
  EXPECT_EQ(dst.Row(1)[1 * 3], src.Row((3 * 7) / 6)[((3 * 9) / 6) * 3]);
}

// The four weights must add up to exactly one; a unit short, and truncation would turn 250 into
// 249.
TEST(OldPaintingsImage, BilinearKeepsAFlatPicture) {
  const TOPImage src = oldpaint_test::Flat(13, 11, 10, 128, 250);
  for (const auto& size : {std::pair{5, 4}, std::pair{40, 3}, std::pair{1, 1}}) {
    TOPImage dst;
    dst.SetSize(size.first, size.second);
    ResampleBilinear(src, dst);
    for (size_t i = 0; i < dst.Px.size(); i += 3) {
      ASSERT_EQ(dst.Px[i], 10);
      ASSERT_EQ(dst.Px[i + 1], 128);
      ASSERT_EQ(dst.Px[i + 2], 250);
    }
  }
}

namespace {

// Each pixel on its own from the four around its spot, 15-bit fixed point.
TOPImage BilinearByHand(const TOPImage& src, int w, int h) {
  TOPImage dst;
  dst.SetSize(w, h);
  // Dividing by w, not w - 1, keeps the last spot short of the last source column, so x0 + 1 stays
  // inside the row. From 23 to 22 columns the step is 22 * 32768 / 22 = 32768, exactly one column.
  const int64_t stepX = (int64_t(src.W - 1) << 15) / w, stepY = (int64_t(src.H - 1) << 15) / h;
  for (int r = 0; r < h; ++r)
    for (int q = 0; q < w; ++q) {
      const int64_t fx = q * stepX, fy = r * stepY;
      const int x0 = int(fx >> 15), y0 = int(fy >> 15);
      // A side of one pixel has step 0 and no neighbour, so the pixel is its own.
      const int x1 = src.W > 1 ? x0 + 1 : x0, y1 = src.H > 1 ? y0 + 1 : y0;
      const int64_t wx = fx & 32767, wy = fy & 32767;
      // tl and bl are taken as remainders, so the four weights add up to 32768 whatever the shifts
      // cut off. With wx = wy = 16384 each is 8192.
      const int64_t tr = (wx * (32768 - wy)) >> 15, tl = (32768 - wy) - tr;
      const int64_t br = (wx * wy) >> 15, bl = wy - br;
      for (int k = 0; k < 3; ++k)
        dst.Row(r)[q * 3 + k] =
            uint8_t((tl * src.Row(y0)[x0 * 3 + k] + tr * src.Row(y0)[x1 * 3 + k] +
                     bl * src.Row(y1)[x0 * 3 + k] + br * src.Row(y1)[x1 * 3 + k]) >>
                    15);
    }
  return dst;
}

}  // namespace

// Up, down, by one pixel, one column or row wide, and widths round the eight-column steps.
TEST(OldPaintingsImage, BilinearMatchesEachPixelWorkedOutAlone) {
  struct TCase {
    int sw, sh, dw, dh;
  };
  const TCase cases[] = {{23, 13, 22, 12}, {22, 12, 23, 13}, {7, 5, 61, 37},  {61, 37, 9, 8},
                         {1, 9, 17, 4},    {9, 1, 4, 17},    {2, 2, 33, 3},   {40, 30, 10, 2},
                         {40, 30, 11, 2},  {40, 30, 18, 5},  {40, 30, 19, 5}, {40, 30, 1, 1},
                         {100, 3, 101, 2}, {300, 7, 299, 9}};
  uint32_t seed = 12345;
  for (const TCase& c : cases) {
    TOPImage src;
    src.SetSize(c.sw, c.sh);
    for (uint8_t& v : src.Px) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    const TOPImage want = BilinearByHand(src, c.dw, c.dh);
    for (const bool lanes : {false, true}) {
      plat::EnableAvx2(lanes);
      TOPImage got;
      got.SetSize(c.dw, c.dh);
      ResampleBilinear(src, got);
      // Switched back before the ASSERT, which leaves the test at once on a failure.
      plat::EnableAvx2(true);
      ASSERT_EQ(got.Px, want.Px) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                 << (lanes ? " with" : " without") << " the AVX2 loop";
    }
  }
}

TEST(OldPaintingsImage, CopyRectCopiesOnlyTheCommonPart) {
  const TOPImage src = oldpaint_test::Flat(6, 6, 1, 2, 3);
  TOPImage dst = oldpaint_test::Flat(4, 8, 9, 9, 9);
  // The right and bottom bounds are exclusive. Clipped to the 4 x 8 target and the 6 x 6 source,
  // columns 0 to 3 of row 5 remain.
  CopyImageRect(src, dst, -3, 5, 10, 12);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Row(y)[x * 3], y == 5 ? 1 : 9) << x << "," << y;
  CopyImageRect(src, dst, 3, 3, 3, 6);  // empty
  EXPECT_EQ(dst.Row(3)[3 * 3], 9);
}

TEST(OldPaintingsImage, QuadOnOneRowFillsItsOutline) {
  TOPImage img = oldpaint_test::Flat(12, 5, 0, 0, 0);
  // The quad has no height, so what is drawn comes from its outline, both end columns included.
  const TQuad q = {{{2, 2}, {9, 2}, {9, 2}, {2, 2}}};
  FillQuad(img, q, 1, 2, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool set = y == 2 && x >= 2 && x <= 9;
      EXPECT_EQ(img.Row(y)[x * 3 + 2], set ? 3 : 0) << x << "," << y;
    }
}

TEST(OldPaintingsImage, BandsFillTheSameQuadAsOneFill) {
  const TQuad q = {{{3, -2}, {27, 6}, {20, 24}, {-4, 15}}};
  TOPImage whole = oldpaint_test::Flat(24, 20, 0, 0, 0), bands = whole;
  FillQuad(whole, q, 5, 6, 7);
  // The colour is packed with the first channel lowest. Five bands of four rows, end exclusive,
  // cover the 20 rows once.
  for (int b = 0; b < 5; ++b) FillQuadBand(bands, q, 5 + 6 * 256 + 7 * 65536, 24, b * 4, b * 4 + 4);
  EXPECT_EQ(whole.Px, bands.Px);
  int set = 0;
  for (size_t i = 0; i < whole.Px.size(); i += 3) set += whole.Px[i] == 5;
  // Keeps the comparison from passing on two blank or two fully painted pictures.
  EXPECT_GT(set, 200);
  EXPECT_LT(set, 24 * 20);
}

// The outline by its defining rule: step t of an edge lands on the rounded-up point of
// the line at half a step less.
TOPImage OutlineByRule(const TQuad& q, int w, int h, int clipW) {
  TOPImage img = oldpaint_test::Flat(w, h, 0, 0, 0);
  // Division cuts toward zero, which already rounds negative values up: -3 / 2 gives -1, while 3 /
  // 2 needs the added b - 1 to give 2. b must be positive.
  const auto ceilDiv = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); };
  const auto put = [&](int x, int y) {
    if (x >= 0 && x < std::min(w, clipW) && y >= 0 && y < h) img.Row(y)[x * 3] = 9;
  };
  for (int k = 0; k < 4; ++k) {
    const TQuadPoint a = q[k], b = q[(k + 1) & 3];
    const int dx = b.x - a.x, dy = b.y - a.y, adx = std::abs(dx), ady = std::abs(dy);
    // The longer axis steps by one pixel, x on a tie. The end corner belongs to the next edge, and
    // a repeated corner runs no step, so nothing divides by zero. From (10,1) to (11,18), t = 8
    // gives ceil(-1 / 34) = 0 and t = 9 gives ceil(1 / 34) = 1, so x moves to 11 there.
    if (adx < ady)
      for (int t = 0; t < ady; ++t)
        put(int(a.x + ceilDiv(2 * int64_t(t) * dx - ady, 2 * int64_t(ady))),
            a.y + t * (dy > 0 ? 1 : -1));
    else
      for (int t = 0; t < adx; ++t)
        put(a.x + t * (dx > 0 ? 1 : -1),
            int(a.y + ceilDiv(2 * int64_t(t) * dy - adx, 2 * int64_t(adx))));
  }
  return img;
}

TEST(OldPaintingsImage, OutlineInBandsFollowsItsRule) {
  const TQuad quads[] = {
      {{{3, -2}, {27, 6}, {20, 24}, {-4, 15}}},  // edges leaving the picture
      {{{10, 1}, {11, 18}, {9, 19}, {8, 2}}},    // steep both ways
      {{{1, 9}, {22, 8}, {23, 10}, {0, 11}}},    // shallow both ways
      {{{12, 3}, {12, 3}, {5, 14}, {19, 14}}},   // a corner twice
      {{{20, 17}, {2, 3}, {21, 2}, {4, 18}}},    // crossed edges
      // Shallow edges, down and up, that begin far outside the picture's rows.
      {{{-30, -25}, {60, 40}, {50, 45}, {-40, -20}}},
  };
  std::vector<TQuad> all(std::begin(quads), std::end(quads));
  // Edges of every slope, many of them leaving the picture on either side.
  uint32_t seed = 7;
  const auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  for (int i = 0; i < 60; ++i) {
    TQuad q;
    // Corners fall in columns -10 to 33 and rows -8 to 27 round a 24 x 20 picture. Braces evaluate
    // left to right, so x takes the first draw.
    for (TQuadPoint& p : q) p = {next(44) - 10, next(36) - 8};
    all.push_back(q);
  }
  for (const TQuad& q : all)
    for (int clipW : {24, 13, 1, 0})
      for (int bands : {1, 3, 7, 20}) {
        TOPImage img = oldpaint_test::Flat(24, 20, 0, 0, 0);
        // Seven bands start at rows 0, 2, 5, 8, 11, 14 and 17: uneven, but without gap or overlap.
        for (int b = 0; b < bands; ++b)
          FillQuadOutlineBand(img, q, 9, clipW, b * 20 / bands, (b + 1) * 20 / bands);
        EXPECT_EQ(img.Px, OutlineByRule(q, 24, 20, clipW).Px)
            << q[0].x << "," << q[0].y << " " << q[1].x << "," << q[1].y << " " << q[2].x << ","
            << q[2].y << " " << q[3].x << "," << q[3].y << " clip " << clipW << " bands " << bands;
      }
}

TEST(OPAsync, RunsJobsInOrderAndRaisesTheirErrorsAtWait) {
  TOPAsync async;
  std::atomic<int> n{0};
  // fetch_add returns the count before it, so job i must see i. i is captured by value because the
  // loop may move on before the job runs.
  for (int i = 0; i < 20; ++i) async.Start([&n, i] { EXPECT_EQ(n.fetch_add(1), i); });
  async.Wait();
  EXPECT_EQ(n.load(), 20);
  async.Start([] { throw std::runtime_error("stamp failed"); });
  EXPECT_THROW(async.Wait(), std::runtime_error);
  async.Wait();  // the error is raised once
  async.Start([] { throw std::runtime_error("again"); });
  // An error still pending is raised by the next Start as well as by Wait.
  EXPECT_THROW(async.Start([] {}), std::runtime_error);
}

TEST(OldPaintingsArrays, CropTransposeAndPasteRoundTrip) {
  std::vector<uint32_t> px(7 * 5);
  // An odd multiplier modulo 2^32 gives different values for different i, so a misplaced pixel
  // shows.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u);
  const gfx::IRect r = gfx::IRect::MakeXYWH(2, 1, 4, 3);
  const std::vector<uint32_t> cut = CropPixels(px, 7, r);
  ASSERT_EQ(cut.size(), 12u);
  EXPECT_EQ(cut[0], px[1 * 7 + 2]);
  EXPECT_EQ(cut[11], px[3 * 7 + 5]);
  const std::vector<uint32_t> t = TransposePixels(cut, 4, 3);
  EXPECT_EQ(t[1 * 3 + 2], cut[2 * 4 + 1]);  // column 2, row 1 of the 3 x 4 result
  EXPECT_EQ(TransposePixels(t, 3, 4), cut);
  std::vector<uint32_t> blank(px.size(), 0);
  PastePixels(blank, 7, r, cut);
  EXPECT_EQ(CropPixels(blank, 7, r), cut);
  EXPECT_EQ(blank[0], 0u);

  std::vector<uint8_t> bytes(6 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  const gfx::IRect b = gfx::IRect::MakeXYWH(1, 2, 3, 2);
  std::vector<uint8_t> plane(bytes.size(), 255);
  PasteBytes(plane, 6, b, CropBytes(bytes, 6, b));
  EXPECT_EQ(plane[2 * 6 + 1], 13);
  EXPECT_EQ(plane[3 * 6 + 3], 21);
  // The crop's second row starts at 3 * 6 + 1 = 19, which the transpose moves to the second place
  // of its first row.
  EXPECT_EQ(TransposeBytes(CropBytes(bytes, 6, b), 3, 2)[1], 19);
}
