/*
 * Checks drawing a tinted, turned brush cell into a TStampWindow, shading it and laying it on a
 * surface. The long route is DrawStamp, then ApplyStampRelief on the drawn pixels, then LayStamp;
 * DrawReliefLayStamp must give the same surface in one call. Most checks draw the same stamp in
 * two ways, such as one worker and eight, or AVX2 and plain loops, and ask for identical words, so
 * a faster path may not round differently. Tests that switch AVX2 turn it back on at the end,
 * because the setting outlasts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/SketchTestSupport.h"
#include "effects/painting/BrushStamp.h"
#include "platform/CpuFeatures.h"
#include "platform/gfx/Surface.h"

using namespace painting;

namespace {

// Takes a plain function pointer, so only lambdas without captures fit. The colour bytes stay 0,
// which leaves alpha as the sole content.
TCellCoverage Cell(uint8_t (*alpha)(int x, int y)) {
  std::vector<uint32_t> px(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) px[size_t(y) * 256 + x] = uint32_t(alpha(x, y)) << 24;
  return CellCoverageOf(gfx::Image::MakeCopyBGRA(256, 256, px.data(), 1024));
}

}  // namespace

TEST(BrushStamp, SquareSizeTintAndTurn) {
  const TCellCoverage full = Cell([](int, int) -> uint8_t { return 255; });
  TStampWindow w;
  // The window runs from 100 to 300 inclusive around centre 200, so a stamp of size 100 should
  // fill 150 to 249 both ways.
  w.Reset(100, 300, 200);
  for (float angle : {0.0f, std::numbers::pi_v<float> / 2}) {
    DrawStamp(w, full, 100, angle, 0xFF804020u, 0.5f, TStampSampling::Mitchell);
    int covered = 0;
    for (int r = 100; r <= 300; ++r)
      for (int c = 100; c <= 300; ++c)
        if (w.At(r, c)) {
          ++covered;
          EXPECT_TRUE(r >= 150 && r < 250 && c >= 150 && c < 250) << r << " " << c;
        }
    EXPECT_EQ(covered, 100 * 100) << angle;
    // Half opacity: alpha 128, the tint scaled alike.
    EXPECT_EQ(w.At(200, 200), 0x80402010u);
  }
  // A quarter turn carries the cell's left half (x < 128) onto the upper half.
  const TCellCoverage left = Cell([](int x, int) -> uint8_t { return x < 128 ? 255 : 0; });
  DrawStamp(w, left, 100, std::numbers::pi_v<float> / 2, 0xFF000000u, 1, TStampSampling::Linear);
  // Rows 160 and 240 lie 40 to either side of the centre, well clear of the blurred edge between
  // the halves.
  EXPECT_EQ(w.At(160, 200) >> 24, 255u);
  EXPECT_EQ(w.At(240, 200) >> 24, 0u);
}

TEST(BrushStamp, SparseDrawMatchesTheFullOneWhereItDraws) {
  const TCellCoverage blob = Cell([](int x, int y) -> uint8_t {
    const int dx = x - 128, dy = y - 100;
    return dx * dx + 2 * dy * dy < 90 * 90 ? uint8_t((x * 7 + y * 3) % 256) : 0;
  });
  TStampWindow full, sparse;
  full.Reset(40, 360, 200);
  sparse.Reset(40, 360, 200);
  DrawStamp(full, blob, 230, 0.7f, 0xFF3366CCu, 0.8f, TStampSampling::Mitchell);
  DrawStamp(sparse, blob, 230, 0.7f, 0xFF3366CCu, 0.8f, TStampSampling::Mitchell, 4);
  int drawn = 0;
  // With step 4 only every fourth row and column from the window's start is drawn, so the compare
  // visits just those.
  for (int r = 40; r <= 360; r += 4)
    for (int c = 40; c <= 360; c += 4) {
      ASSERT_EQ(sparse.At(r, c), full.At(r, c)) << r << " " << c;
      drawn += full.At(r, c) != 0;
    }
  // Two blank windows would also match; this makes sure that enough of the blob was compared.
  EXPECT_GT(drawn, 500);
}

TEST(BrushStamp, CompositeAndError) {
  EXPECT_EQ(StampOver(0xFF102030u, 0xFFFFFFFFu), 0xFF102030u);
  // k = 127: 255 * 127 = 32385, + (32385 >> 7) = 32638, >> 8 = 127.
  EXPECT_EQ(StampOver(0x80000000u, 0xFFFFFFFFu), 0xFF7F7F7Fu);
  // An empty stamp pixel must return the ground as it was, even where the ground is not opaque.
  EXPECT_EQ(StampOver(0u, 0x12345678u), 0x12345678u);
  // The alpha difference counts twice: 2 * 255 + 6 = 516.
  EXPECT_EQ(ColourError(0xFF000000u, 0x00010203u), 2 * 255 + 1 + 2 + 3);
}

TEST(BrushStamp, LargeStampsAreTheSameOnAnyWorkerCount) {
  const TCellCoverage blob = Cell([](int x, int y) -> uint8_t {
    const int dx = x - 128, dy = y - 128;
    return dx * dx + dy * dy < 120 * 120 ? uint8_t(255 - (x + y) / 4) : 0;
  });
  std::vector<uint32_t> ground(400 * 300);
  for (size_t i = 0; i < ground.size(); ++i)
    ground[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  auto paint = [&] {
    TStampWindow w;
    w.Reset(50, 450, 250);  // 401 rows: banded
    DrawStamp(w, blob, 380, 0.3f, 0xFFC08040u, 0.9f, TStampSampling::Mitchell);
    // Relief works on the drawn window, so it has to come between drawing and laying. 285 is 380 /
    // 2 + 380 / 4, the rule that the one-pass test uses as well.
    ApplyStampRelief(w, 51, 449, 285, 35);
    auto s = gfx::Surface::MakeRaster(400, 300);
    for (int y = 0; y < 300; ++y) std::copy_n(ground.data() + y * 400, 400, s->row32(y));
    LayStamp(w, *s, 170, 140);
    std::vector<uint32_t> out;
    for (int y = 0; y < 300; ++y) out.insert(out.end(), s->row32(y), s->row32(y) + 400);
    return std::make_pair(w.Px, out);
  };
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> one, eight;
  sketchtest::WithWorkers(1, [&] { one = paint(); });
  sketchtest::WithWorkers(8, [&] { eight = paint(); });
  EXPECT_EQ(one.first, eight.first);
  EXPECT_EQ(one.second, eight.second);
  // Without this, two runs that left the surface untouched would pass.
  EXPECT_NE(one.second, ground);
}

TEST(BrushStamp, LaysLargeStampsWholeWhileASnapshotIsHeld) {
  // A snapshot taken just before the stamp (as the intermediate pictures are) keeps
  // its pixels, and the surface gets every row of the stamp on any worker count.
  const TCellCoverage full = Cell([](int, int) -> uint8_t { return 255; });
  TStampWindow w;
  w.Reset(0, 400, 200);  // 401 rows: banded
  // Drawn once, outside paint, so that a difference between runs can only come from laying.
  DrawStamp(w, full, 380, 0.0f, 0xFFC08040u, 1.0f, TStampSampling::Linear);
  auto paint = [&] {
    auto s = gfx::Surface::MakeRaster(400, 400);
    s->clear(gfx::kColorWhite);
    const gfx::Image before = s->makeImageSnapshot();
    LayStamp(w, *s, 200, 200);
    // The stamp is opaque here, so a snapshot that shared its pixels with the surface would have
    // lost its white.
    EXPECT_EQ(before.row32(200)[200], 0xFFFFFFFFu);
    std::vector<uint32_t> out;
    for (int y = 0; y < 400; ++y) out.insert(out.end(), s->row32(y), s->row32(y) + 400);
    return out;
  };
  std::vector<uint32_t> one;
  sketchtest::WithWorkers(1, [&] { one = paint(); });
  sketchtest::WithWorkers(8, [&] {
    // Thread timing differs from run to run, so a single pass could match by luck.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(paint(), one) << i;
  });
}

TEST(BrushStamp, ReliefLanesMatchThePlainLoop) {
  // Ripples of alpha give slopes of both signs; bright and dark tints put the alpha
  // above and below the channels, so the lightening quotients round both ways.
  const TCellCoverage ripples = Cell([](int x, int y) -> uint8_t {
    // Alpha runs from 8 to 248, so no part of the cell is empty or fully opaque.
    return uint8_t(128 + 120 * std::sin(float(x) * 0.11f) * std::cos(float(y) * 0.07f));
  });
  for (const uint32_t tint : {0xFFF0E0D0u, 0xFF203040u})
    for (const int strength : {35, -20}) {
      auto relief = [&](bool lanes) {
        plat::EnableAvx2(lanes);
        TStampWindow w;
        w.Reset(10, 130, 70);
        // DrawStamp obeys the same switch, so a mismatch may start here.
        // MitchellLanesMatchThePlainLoop compares the drawing alone and tells the two apart.
        DrawStamp(w, ripples, 110, 0.4f, tint, 0.8f, TStampSampling::Mitchell);
        ApplyStampRelief(w, 12, 128, 80, strength);
        return w.Px;
      };
      const std::vector<uint32_t> plain = relief(false);
      EXPECT_EQ(relief(true), plain) << std::hex << tint << std::dec << " " << strength;
    }
  plat::EnableAvx2(true);
}

TEST(BrushStamp, MitchellLanesMatchThePlainLoop) {
  // Sharp edges and a ramp put taps on both sides of each piece; odd sides and steps
  // leave short ends of rows.
  const TCellCoverage blob = Cell([](int x, int y) -> uint8_t {
    const int dx = x - 120, dy = y - 136;
    return dx * dx + 3 * dy * dy < 100 * 100 ? uint8_t(40 + (x * 5 + y) % 216) : 0;
  });
  struct TCase {
    int Lo, Hi, Centre;
    float Size, Angle;
    int Step;
    bool FromZero;
  };
  // The windows are 12 to 294 pixels a side and the steps run from 1 to 4. The one case with
  // FromZero set starts at 1, which is not a multiple of its step.
  const TCase cases[] = {{0, 60, 30, 47, 0.0f, 1, false},   {3, 76, 40, 61, 0.37f, 1, false},
                         {5, 131, 68, 113, 2.9f, 2, false}, {1, 220, 110, 190, 4.4f, 4, true},
                         {0, 11, 6, 9, 1.1f, 1, false},     {7, 300, 150, 257, 5.9f, 3, false}};
  for (const TCase& c : cases) {
    auto draw = [&](bool lanes) {
      plat::EnableAvx2(lanes);
      TStampWindow w;
      w.Reset(c.Lo, c.Hi, c.Centre);
      DrawStamp(w, blob, c.Size, c.Angle, 0xFF7F3FC0u, 0.7f, TStampSampling::Mitchell, c.Step,
                c.FromZero);
      // Returns the whole window, so pixels that the step skips are compared too.
      return w.Px;
    };
    const std::vector<uint32_t> plain = draw(false);
    EXPECT_EQ(draw(true), plain) << c.Size << " " << c.Angle << " " << c.Step;
  }
  plat::EnableAvx2(true);
}

TEST(BrushStamp, CoverageInACornerDrawsAsInAFullCell) {
  // A blob in one corner and a speck in the opposite one lie far apart: where the speck
  // alone draws nothing, the cell with both draws what the blob alone draws, however the
  // square turns. Alone, each covers a small part of the cell only.
  static constexpr auto kBlob = [](int x, int y) -> uint8_t {
    const int dx = x - 40, dy = y - 200;
    return dx * dx + dy * dy < 30 * 30 ? uint8_t(60 + (x * 3 + y) % 190) : 0;
  };
  static constexpr auto kSpeck = [](int x, int y) -> uint8_t {
    return x >= 236 && y < 6 ? 200 : 0;
  };
  const TCellCoverage blob = Cell(kBlob), speck = Cell(kSpeck);
  const TCellCoverage both = Cell([](int x, int y) { return std::max(kBlob(x, y), kSpeck(x, y)); });
  struct TCase {
    float Size, Angle;
    TStampSampling Sampling;
    int Step;
  };
  const TCase cases[] = {
      {150, 0.0f, TStampSampling::Mitchell, 1}, {150, 0.8f, TStampSampling::Mitchell, 1},
      {199, 2.6f, TStampSampling::Mitchell, 3}, {120, 4.1f, TStampSampling::Linear, 1},
      {37, 5.5f, TStampSampling::Linear, 1},    {210, 1.5708f, TStampSampling::Mitchell, 2}};
  for (const bool lanes : {true, false}) {
    plat::EnableAvx2(lanes);
    for (const TCase& c : cases) {
      auto draw = [&](const TCellCoverage& cell) {
        TStampWindow w;
        w.Reset(0, 320, 160);
        DrawStamp(w, cell, c.Size, c.Angle, 0xFF4080C0u, 0.9f, c.Sampling, c.Step);
        return w;
      };
      // The box around both shapes spans nearly the whole cell, the box around either one just a
      // corner, so a draw limited to the covered part takes different bounds in each of the three.
      const TStampWindow a = draw(blob), s = draw(speck), ab = draw(both);
      int drawn = 0;
      for (int r = 0; r <= 320; r += c.Step)
        for (int col = 0; col <= 320; col += c.Step) {
          // Each shape is checked only where the other draws nothing; a pixel that both touch
          // would match neither alone.
          if (s.At(r, col) == 0) {
            ASSERT_EQ(ab.At(r, col), a.At(r, col)) << r << " " << col;
          }
          if (a.At(r, col) == 0) {
            ASSERT_EQ(ab.At(r, col), s.At(r, col)) << r << " " << col;
          }
          drawn += a.At(r, col) != 0;
        }
      EXPECT_GT(drawn, 20) << c.Size << " " << c.Angle;
    }
  }
  plat::EnableAvx2(true);
  // A cell without coverage leaves the window clear.
  TStampWindow w;
  w.Reset(0, 64, 32);
  // Filled with white first, so the check proves that DrawStamp clears the window even when it has
  // nothing to draw.
  w.Px.assign(w.Px.size(), 0xFFFFFFFFu);
  DrawStamp(w, Cell([](int, int) -> uint8_t { return 0; }), 50, 0.3f, 0xFF000000u, 1,
            TStampSampling::Mitchell);
  EXPECT_TRUE(std::all_of(w.Px.begin(), w.Px.end(), [](uint32_t p) { return p == 0; }));
}

TEST(BrushStamp, OnePassStampMatchesDrawingReliefAndLaying) {
  // Places past each edge and corner of the surface clip the rows and columns; a
  // stamp wholly off the surface and one without relief take the other paths, and the
  // tall ones are banded across the pool.
  const TCellCoverage ripples = Cell([](int x, int y) -> uint8_t {
    const int dx = x - 128, dy = y - 120;
    return dx * dx + 2 * dy * dy < 115 * 115
               ? uint8_t(140 + 110 * std::sin(float(x) * 0.13f) * std::cos(float(y) * 0.05f))
               : 0;
  });
  constexpr int kW = 300, kH = 220;
  std::vector<uint32_t> ground(kW * kH);
  for (size_t i = 0; i < ground.size(); ++i)
    ground[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  struct TCase {
    int X, Y;
    float Size, Angle;
    bool Relief;
  };
  const TCase cases[] = {{150, 110, 140, 0.5f, true}, {10, 8, 140, 2.2f, true},
                         {290, 215, 150, 4.0f, true}, {-40, 100, 120, 1.0f, true},
                         {150, 300, 120, 1.0f, true}, {60, 190, 97, 5.5f, false},
                         {150, 110, 31, 3.3f, true}};
  for (const bool lanes : {true, false}) {
    plat::EnableAvx2(lanes);
    for (const TCase& k : cases) {
      // The half side must hold the square at any turn: its half diagonal is 0.7071 * Size. For
      // 140 that is 99, and the window allows 105 + 4 = 109.
      const int h = int(std::lround(0.75 * k.Size)) + 4, c = 200;
      const int lo = c - h, hi = c + h;
      // The relief range stops one short of the window at both ends. For size 140 the third value
      // is 70 + 35 = 105; both divisions truncate, so 97 gives 48 + 24 = 72.
      const TStampRelief relief{lo + 1, hi - 1, int(k.Size) / 2 + int(k.Size) / 4, 35};
      auto surface = [&] {
        auto s = gfx::Surface::MakeRaster(kW, kH);
        // Laying writes into the surface, so each route and worker count needs a fresh copy of the
        // ground.
        for (int y = 0; y < kH; ++y) std::copy_n(ground.data() + y * kW, kW, s->row32(y));
        return s;
      };
      auto pixels = [&](gfx::Surface& s) {
        std::vector<uint32_t> out;
        for (int y = 0; y < kH; ++y) out.insert(out.end(), s.row32(y), s.row32(y) + kW);
        return out;
      };
      auto windowed = surface();
      // The three-step route serves as the expected result and is redone for each AVX2 setting, so
      // both routes run under the same one.
      TStampWindow w;
      w.Reset(lo, hi, c);
      DrawStamp(w, ripples, k.Size, k.Angle, 0xFFE0B080u, 0.85f, TStampSampling::Mitchell);
      if (k.Relief) ApplyStampRelief(w, relief.From, relief.To, relief.D, relief.Strength);
      LayStamp(w, *windowed, k.X, k.Y);
      // Tall stamps go across the pool in bands.
      for (const int workers : {1, 8}) {
        auto onePass = surface();
        sketchtest::WithWorkers(workers, [&] {
          // A null relief pointer stands for no relief, matching the skipped ApplyStampRelief
          // above. Window heights go from 55 rows for size 31 to 235 for size 150.
          DrawReliefLayStamp(*onePass, k.X, k.Y, lo, hi, c, ripples, k.Size, k.Angle, 0xFFE0B080u,
                             0.85f, TStampSampling::Mitchell, k.Relief ? &relief : nullptr);
        });
        EXPECT_EQ(pixels(*onePass), pixels(*windowed))
            << lanes << " " << workers << " " << k.X << "," << k.Y;
      }
    }
  }
  plat::EnableAvx2(true);
}
