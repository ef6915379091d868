// Watercolour 3 and the colour routines it shares with brushstrokes 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "OldPaintingsFixtures.h"
#include "engines/oldpaintings/Watercolour3.h"

using oldpaint_test::Picture;

namespace {

// Keeps the last three numbers at 120, 110, 100 and passes no progress callback, so a test varies
// only the five sliders. dst goes in empty; the painter has to give it its size.
TOPImage Paint(const TOPImage& src, int blend, int edge, int iterations, int brightness,
               int paper) {
  TOPImage dst;
  PaintWatercolor3(src, dst, blend, edge, iterations, brightness, paper, 120, 110, 100, nullptr);
  return dst;
}

}  // namespace

TEST(Watercolour3, HlsTable) {
  struct {
    int r, g, b, h, l, s;
  } const cases[] = {{0, 0, 0, 160, 0, 0},       {255, 255, 255, 160, 240, 0},
                     {255, 0, 0, 0, 120, 240},   {0, 255, 0, 80, 120, 240},
                     {0, 0, 255, 160, 120, 240}, {128, 128, 128, 160, 120, 0}};
  // Greys have no hue of their own: black, white and 128 all give hue 160 with saturation 0. Pure
  // blue also gives 160, so only its saturation of 240 tells it from a grey.
  for (const auto& c : cases) {
    int h, l, s;
    RgbToHls(c.r, c.g, c.b, h, l, s);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s, c.s);
  }
  // The round trip stays within the scheme's rounding.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 51) {
        int h, l, s, r2, g2, b2;
        RgbToHls(r, g, b, h, l, s);
        HlsToRgb(h, l, s, r2, g2, b2);
        // The three channel errors are added, so 12 is the limit for the whole colour, not for one
        // channel. ASSERT stops at the first bad colour of the 16 x 18 x 6 = 1728 tried.
        ASSERT_LE(std::abs(r - r2) + std::abs(g - g2) + std::abs(b - b2), 12)
            << r << " " << g << " " << b;
      }
}

TEST(Watercolour3, MeanContrastKeepsTheLastRowAndColumn) {
  TOPImage img = Picture(23, 17);
  const TOPImage before = img;
  MeanContrast(img, 35, 120, 110, 100, 255);
  for (int x = 0; x < 23; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(img.Row(16)[x * 3 + c], before.Row(16)[x * 3 + c]);
  for (int y = 0; y < 17; ++y)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(img.Row(y)[22 * 3 + c], before.Row(y)[22 * 3 + c]);
  // Without this check a routine that did nothing would pass the two loops above.
  EXPECT_NE(img.Px, before.Px);
}

TEST(Watercolour3, MeanContrastOnATeamMatchesOneThread) {
  // Rows in chunks start their running sums afresh: the bytes must not change.
  for (const auto& size : {std::pair{37, 53}, std::pair{5, 3}, std::pair{64, 2}}) {
    const TOPImage src = Picture(size.first, size.second);
    TOPImage alone = src, shared = src;
    // The single run has to come before the team is installed. Team and install live in the loop
    // body and are destroyed in reverse order, the install first, before the next size begins.
    MeanContrast(alone, 35, 120, 110, 100, 255);
    TOPTeam team;
    TOPTeamInstall install(team);
    MeanContrast(shared, 35, 120, 110, 100, 255);
    EXPECT_EQ(shared.Px, alone.Px) << size.first << " x " << size.second;
  }
}

TEST(Watercolour3, EdgeStrokesOnATeamMatchesOneThread) {
  // Bands of rows are painted together: strokes that reach into a neighbouring band,
  // a last band cut short and pictures of fewer rows than a band keep the same bytes.
  const struct {
    int w, h, minMag, len;
  } cases[] = {{97, 203, 4, 20}, {61, 150, 2, 60}, {40, 7, 4, 20}, {3, 3, 1, 20}};
  for (const auto& c : cases) {
    const TOPImage src = Picture(c.w, c.h);
    TOPImage alone, shared;
    EdgeStrokes(src, alone, c.minMag, 180, c.len);
    TOPTeam team;
    TOPTeamInstall install(team);
    EdgeStrokes(src, shared, c.minMag, 180, c.len);
    EXPECT_EQ(shared.Px, alone.Px) << c.w << " x " << c.h << " len " << c.len;
    // Two blank pictures would be equal too, so the taller cases must hold at least one byte other
    // than 255. The pictures of 7 and 3 rows are exempt.
    if (c.h > 7) {
      EXPECT_LT(std::count(alone.Px.begin(), alone.Px.end(), 255), int(alone.Px.size()));
    }
  }
}

TEST(Watercolour3, PaintedBytesStayPut) {
  // Checksums of whole paintings: the walk, the blobs and the stages around them keep
  // every byte, also on the smallest sources the walk can move on.
  struct {
    int w, h, blend, edge, iterations, brightness, paper;
    uint64_t sum;
  } const cases[] = {
      {3, 3, 90, 110, 25, 140, 50, 0x2475d527de5dc712ull},
      {4, 3, 90, 110, 25, 140, 50, 0x748ffd6bdc871c66ull},
      {17, 29, 90, 110, 25, 140, 50, 0xc47a9aac54bf6a01ull},
      {48, 40, 90, 110, 25, 140, 50, 0xe81e97b8f7dde3d4ull},
      {48, 40, 20, 200, 60, 60, 10, 0x329b23cdac611389ull},
      {48, 40, 255, 255, 100, 255, 255, 0xec068e3cb1750cb0ull},
      {31, 23, 0, 0, 0, 0, 0, 0xc2512d84c0d1c488ull},
  };
  for (const auto& c : cases) {
    const TOPImage dst =
        Paint(Picture(c.w, c.h), c.blend, c.edge, c.iterations, c.brightness, c.paper);
    // Each byte is XORed in before a multiplication modulo 2^64, so the sum depends on the order
    // of the bytes as well as on their values. The expected sums belong to this start value and
    // multiplier; a change to either means computing them all again.
    uint64_t sum = 1469598103934665603ull;
    for (uint8_t v : dst.Px) sum = (sum ^ v) * 1099511628211ull;
    EXPECT_EQ(sum, c.sum) << c.w << " x " << c.h << " blend " << c.blend;
  }
}

TEST(Watercolour3, TwoPixelSourcesComeBackUnchanged) {
  for (const auto& size : {std::pair{2, 30}, std::pair{30, 2}}) {
    const TOPImage src = Picture(size.first, size.second);
    EXPECT_EQ(Paint(src, 90, 110, 25, 140, 50).Px, src.Px);
  }
}

TEST(Watercolour3, BrightnessNearTheMiddleLeavesTheLevelsAlone) {
  const TOPImage src = Picture(48, 40);
  const TOPImage ref = Paint(src, 90, 110, 3, 128, 50);
  EXPECT_EQ(Paint(src, 90, 110, 3, 127, 50).Px, ref.Px);
  EXPECT_EQ(Paint(src, 90, 110, 3, 129, 50).Px, ref.Px);
  // 140 must differ, or the equalities above would also hold for a slider that is ignored.
  EXPECT_NE(Paint(src, 90, 110, 3, 140, 50).Px, ref.Px);
}

TEST(Watercolour3, EdgeIntensityUpToTenMakesNoEdgeLayer) {
  const TOPImage src = Picture(48, 40);
  EXPECT_EQ(Paint(src, 90, 0, 2, 140, 50).Px, Paint(src, 90, 10, 2, 140, 50).Px);
  EXPECT_NE(Paint(src, 90, 10, 2, 140, 50).Px, Paint(src, 90, 200, 2, 140, 50).Px);
}

TEST(Watercolour3, ZeroIterationsStillWalksOnce) {
  const TOPImage src = Picture(48, 40);
  std::vector<int> reports;
  TOPImage dst;
  // The tests above show edge 0 and brightness 128 to leave the picture alone, so those two stages
  // cannot account for the change checked at the end.
  PaintWatercolor3(src, dst, 90, 0, 0, 128, 0, 120, 110, 100,
                   [&](int p, const TOPImage&) { reports.push_back(p); });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), 0);
  EXPECT_NE(dst.Px, src.Px);
}

TEST(Watercolour3, BlobsOnSmallSources) {
  // Below 20 pixels there is no block of the second pass; the first pass still paints.
  const TOPImage src = Picture(19, 19);
  TOPImage out = oldpaint_test::Flat(19, 19, 255, 255, 255);
  uint32_t seed = 1969;
  WatercolorBlobs(src, out, 25, 110, seed);
  // The seed is passed by reference and moves on with each draw, so a changed value shows that the
  // first pass ran.
  EXPECT_NE(seed, 1969u);
  TOPImage big = oldpaint_test::Flat(60, 60, 255, 255, 255);
  seed = 1969;
  WatercolorBlobs(Picture(60, 60), big, 25, 110, seed);
  int painted = 0;
  // Counts bytes, not pixels: one painted pixel can add up to 3.
  for (uint8_t v : big.Px) painted += v != 255;
  EXPECT_GT(painted, 0);
}
