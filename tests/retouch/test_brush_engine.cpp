/*
 * Checks the path an effect takes when it is applied only under brush paint: crop around the mask,
 * cache key and reach, distance map, tile plan, run, and composite. The pure functions are
 * compared with hand-computed numbers. The engine tests register a colour inverter for effects 401
 * and 404, so an expected pixel is the source pixel XOR 0x00FFFFFF, and the run count shows
 * whether tiles were merged or taken from the cache. The tile cache and the registered routines
 * outlive a single test, so the fixture sets them up and clears them again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/Graphics.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "retouch/BrushBench.h"
#include "retouch/BrushEngine.h"

namespace {

gfx::Image Solid(int w, int h, gfx::Color c) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->canvas()->clear(c);
  return s->makeImageSnapshot();
}

// A picture whose pixels tell their position.
gfx::Image Gradient(int w, int h) {
  auto s = gfx::Surface::MakeRaster(w, h);
  // Red is x and green is y, both modulo 256, so a tile written at a wrong offset shows up as a
  // wrong colour. Beyond 256 the values repeat: x = 300 has the red of x = 44.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s->row32(y)[x] = 0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 0x40;
  return s->makeImageSnapshot();
}

// The surface is not cleared first: callers rely on a new raster being transparent, so that alpha
// is non-zero only inside the rectangles. Right and bottom are exclusive, so {70, 70, 74, 74}
// paints 16 pixels.
gfx::Image MaskWithRects(int w, int h, const std::vector<gfx::IRect>& rects) {
  auto s = gfx::Surface::MakeRaster(w, h);
  gfx::Paint p;
  p.setColor(0xFFFFFFFF);
  for (const auto& r : rects) s->canvas()->drawIRect(r, p);
  return s->makeImageSnapshot();
}

// A local stand-in effect: inverts colour, counts runs and their pixels, and records
// whether it received brush work.
std::atomic<int> gRuns{0};
std::atomic<int64_t> gPixels{0};
// Holds the state seen by the latest run, so a test has to cause a run before it reads the flag.
std::atomic<bool> gSawBrushWork{false};
// Brush work is queried inside the routine because the engine drops it once the run ends. The XOR
// leaves alpha alone and looks at one pixel at a time, so the result is the same however the area
// is split into tiles.
void Invert(const gfx::Image& src, gfx::Surface& dst, int, int, int, int, int, bool) {
  ++gRuns;
  gPixels += int64_t(src.width()) * src.height();
  gSawBrushWork = GetBrushWork().Active();
  const gfx::Image s = src.asPremulBGRA();
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) dst.row32(y)[x] = s.row32(y)[x] ^ 0x00FFFFFFu;
}

class BrushEngine : public ::testing::Test {
 protected:
  // The cache is emptied before the counters are used: a cell left from an earlier test would save
  // a run and falsify gRuns.
  void SetUp() override {
    for (int code : {401, 404}) RegisterEffectRoutine(code, Invert);
    ClearMaskTileCache();
    gRuns = 0;
    gPixels = 0;
  }
  // Registering an empty routine takes the inverter out again, and clearing the cache drops the
  // tiles it produced, so neither reaches later tests in the same process.
  void TearDown() override {
    for (int code : {401, 404}) RegisterEffectRoutine(code, {});
    ClearMaskTileCache();
  }
};

}  // namespace

TEST(MaskCrop, SizesAndSlidingAtEdges) {
  struct Case {
    gfx::ISize base, source;
    gfx::IRect mask;
    gfx::IRect display;  // expected
  };
  const Case cases[] = {
      // a few pixels in the middle: 128 grown to 129 by rounding outwards
      {{200, 200}, {200, 200}, {100, 100, 101, 101}, {36, 36, 165, 165}},
      // near the top-left corner: slid back inside
      {{200, 200}, {200, 200}, {0, 0, 2, 2}, {0, 0, 128, 128}},
      // near the bottom-right corner
      {{200, 200}, {200, 200}, {198, 198, 200, 200}, {72, 72, 200, 200}},
      // a picture smaller than 128: the whole covered area
      {{100, 80}, {100, 80}, {50, 40, 51, 41}, {0, 0, 100, 80}},
  };
  for (const Case& c : cases) {
    // d is in base coordinates and s in source coordinates; with both pictures the same size they
    // must agree.
    gfx::IRect d, s;
    ASSERT_TRUE(MaskCropRect(c.base, c.source, c.mask, d, s));
    EXPECT_EQ(d, c.display) << c.mask.left;
    EXPECT_EQ(s, d);
  }
  // 129 pixels wide rounds to 128 or 129 in every position
  for (int x = 0; x < 129; x += 16) {
    // At x = 64 the mask centre is 64.5, so 128 pixels span 0.5 to 128.5, which rounds outwards to
    // 0..129.
    gfx::IRect d, s;
    ASSERT_TRUE(MaskCropRect({129, 129}, {129, 129}, {x, x, x + 1, x + 1}, d, s));
    EXPECT_GE(d.width(), 128);
    EXPECT_LE(d.width(), 129);
    EXPECT_GE(d.left, 0);
    EXPECT_LE(d.right, 129);
  }
}

TEST(MaskCrop, SourceSmallerThanBaseIsCentredAndMissesGiveNoCrop) {
  gfx::IRect d, s;
  // source 100 x 100 centred in 300 x 200: offset (100, 50)
  ASSERT_TRUE(MaskCropRect({300, 200}, {100, 100}, {150, 100, 152, 102}, d, s));
  // Both rectangles describe the same pixels, so they differ by exactly the centring offset: (300
  // - 100) / 2 = 100 across and (200 - 100) / 2 = 50 down.
  EXPECT_EQ(d.left - s.left, 100);
  EXPECT_EQ(d.top - s.top, 50);
  EXPECT_GE(d.left, 100);
  EXPECT_LE(d.right, 200);
  EXPECT_LE(d.bottom, 150);
  // painted only outside the covered area
  EXPECT_FALSE(MaskCropRect({300, 200}, {100, 100}, {0, 0, 50, 40}, d, s));
  // An empty mask gives no crop either, so callers have to check the result before they use d and
  // s.
  EXPECT_FALSE(MaskCropRect({300, 200}, {100, 100}, {}, d, s));
}

TEST(MaskCacheKey, ReachAndKey) {
  // Starts at -1 to show that reach is written even when no key is made.
  int reach = -1;
  // For 401 the last parameter decides. At 49 the key is empty and the reach 0, which leads to one
  // untiled run; at 50 the reach is 48 and the key joins code, parameters and picture id.
  EXPECT_EQ(MaskEffectCacheKey(401, {1, 2, 3, 4, 49}, 7, {}, reach), "");
  EXPECT_EQ(reach, 0);
  EXPECT_EQ(MaskEffectCacheKey(401, {1, 2, 3, 4, 50}, 7, {}, reach), "401|1,2,3,4,50|7");
  EXPECT_EQ(reach, 48);
  EXPECT_EQ(MaskEffectCacheKey(300, {1, 2, 3, 4, 50}, 7, {}, reach), "");
  EXPECT_EQ(reach, 0);
  // The tables differ in a single value. With name and path equal, only the content hash keeps
  // tiles of one table from being served for the other.
  TMaskLutKey a{"Warm", "", LutContentHash({1, 2, 3})};
  TMaskLutKey b{"Warm", "", LutContentHash({1, 2, 4})};
  const std::string ka = MaskEffectCacheKey(404, {0, 0, 0, 0, 0}, 7, a, reach);
  EXPECT_EQ(reach, 48);
  // same name and path, other content: another key
  EXPECT_NE(ka, MaskEffectCacheKey(404, {0, 0, 0, 0, 0}, 7, b, reach));
  EXPECT_EQ(ka, MaskEffectCacheKey(404, {0, 0, 0, 0, 0}, 7, a, reach));
}

TEST(BrushWork, ChamferDistances) {
  // painted pixel in cell (1, 1) of a 64 x 48 rectangle: 4 x 3 cells
  const gfx::Image mask = MaskWithRects(64, 48, {{20, 20, 21, 21}});
  const TBrushWork w = BuildBrushWork(mask, {0, 0, 64, 48});
  ASSERT_TRUE(w.Active());
  ASSERT_EQ(w.Cols, 4);
  ASSERT_EQ(w.Rows, 3);
  // Cells are 16 pixels wide, a straight step costs 16 and a diagonal one 22. The top-right cell
  // is one diagonal and one straight step from the painted cell: 22 + 16 = 38.
  const std::vector<int> expected = {22, 16, 22, 38,  //
                                     16, 0,  16, 32,  //
                                     22, 16, 22, 38};
  EXPECT_EQ(w.Dist, expected);
  // relative to the rectangle's top-left
  const TBrushWork shifted = BuildBrushWork(mask, {16, 16, 48, 48});
  // Seen from (16, 16) the painted pixel is at (4, 4), hence in the first cell. The next rectangle
  // starts at 32 and misses the paint, so there is no brush work at all.
  EXPECT_EQ(shifted.Dist[0], 0);
  EXPECT_FALSE(BuildBrushWork(mask, {32, 32, 64, 48}).Active());
}

TEST(MaskTilePlan, MergeGapJoinsThreeUnpaintedCellsButNotFour) {
  // reach 48: merge gap (2 * 48) div 32 + 1 = 4
  const int cols = 12, rows = 1;
  const gfx::IRect clip{0, 0, cols * 32, 32};
  for (int between : {3, 4}) {
    std::vector<uint8_t> todo(size_t(cols * rows), 0);
    todo[1] = 1;
    // With 3 cells between, the marks sit at 1 and 5, and their distance of 4 still equals the
    // merge gap. With 4 between they sit at 1 and 6, and 5 is too far.
    todo[size_t(2 + between)] = 1;
    int64_t cost = 0;
    // The cell range is inclusive, hence cols - 1 and row 0 as its end.
    const auto tiles = PlanMaskTiles(todo, cols, 0, 0, cols - 1, 0, 1, 4, 48, clip, cost);
    EXPECT_EQ(tiles.size(), between == 3 ? 1u : 2u) << between;
  }
}

TEST(MaskTilePlan, CostCountsOuterAreaAndOverhead) {
  std::vector<uint8_t> todo(16, 0);
  todo[5] = 1;  // cell (1, 1) of 4 x 4
  int64_t cost = 0;
  const auto tiles = PlanMaskTiles(todo, 4, 0, 0, 3, 3, 2, 4, 10, {0, 0, 128, 128}, cost);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0], (gfx::IRect{32, 0, 64, 64}));  // band of rows 0..1
  // The tile grows by the reach of 10 and is clipped at the top: x 22..74 is 52 wide, y 0..74 is
  // 74 high. The fixed overhead of 16384 per tile is added, giving 20232.
  EXPECT_EQ(cost, int64_t(52) * 74 + 16384);
}

TEST_F(BrushEngine, UntiledRunGetsBrushWorkAndCoversTheCrop) {
  const gfx::Image pic = Gradient(160, 160);
  const gfx::Image mask = MaskWithRects(160, 160, {{70, 70, 74, 74}});
  gfx::IRect d, s;
  ASSERT_TRUE(MaskCropRect(pic.dimensions(), pic.dimensions(), AlphaBounds(mask), d, s));
  int reach = 0;
  // The value 49 yields an empty key and reach 0, which makes the engine run the routine once over
  // the whole crop.
  const std::string key = MaskEffectCacheKey(401, {0, 0, 0, 0, 49}, pic.uniqueID(), {}, reach);
  int64_t processed = 0;
  const gfx::Image out =
      ApplyEffectUnderMask(pic, pic, mask, d, s, 401, {0, 0, 0, 0, 49}, reach, key, processed);
  EXPECT_EQ(gRuns, 1);
  EXPECT_TRUE(gSawBrushWork);
  EXPECT_EQ(processed, int64_t(d.width()) * d.height());
  EXPECT_EQ(out.dimensions(), d.size());
  // This corner lies outside the paint and is inverted all the same: the untiled run returns the
  // effect for the full crop, and cutting it to the mask is a separate step.
  EXPECT_EQ(out.row32(0)[0], pic.row32(d.top)[d.left] ^ 0x00FFFFFFu);
  // brush work ends with the run
  EXPECT_FALSE(GetBrushWork().Active());
}

TEST_F(BrushEngine, TiledRunIsCachedForTheSecondStroke) {
  const gfx::Image pic = Gradient(320, 320);
  const gfx::Image mask1 = MaskWithRects(320, 320, {{100, 100, 110, 110}});
  const std::array<int, 5> p{0, 0, 0, 0, 50};
  int reach = 0;
  const std::string key = MaskEffectCacheKey(401, p, pic.uniqueID(), {}, reach);
  ASSERT_EQ(reach, 48);
  gfx::IRect d, s;
  ASSERT_TRUE(MaskCropRect(pic.dimensions(), pic.dimensions(), AlphaBounds(mask1), d, s));
  int64_t processed = 0;
  gfx::Image out = ApplyEffectUnderMask(pic, pic, mask1, d, s, 401, p, reach, key, processed);
  EXPECT_GE(gRuns, 1);
  EXPECT_FALSE(gSawBrushWork);  // tiles run without a mask
  EXPECT_GT(processed, 0);
  // Painted pixels 100..109 divided by 32 give 3 on both axes, so a single cell is done.
  EXPECT_EQ(MaskTileCacheDoneCells(), 1);
  // the painted cell (96..127) holds the effect, an unpainted one the source
  EXPECT_EQ(out.row32(105 - d.top)[105 - d.left], pic.row32(105)[105] ^ 0x00FFFFFFu);
  EXPECT_EQ(out.row32(150 - d.top)[150 - d.left], pic.row32(150)[150]);

  // the same cell again: no effect run, the cached pixels
  gRuns = 0;
  // Pixels 98..119 are still in cell (3, 3), but the crop is centred on the new mask and so moves.
  // Cached pixels must therefore be found by picture position, not by crop position.
  const gfx::Image mask2 = MaskWithRects(320, 320, {{98, 98, 120, 120}});
  ASSERT_TRUE(MaskCropRect(pic.dimensions(), pic.dimensions(), AlphaBounds(mask2), d, s));
  out = ApplyEffectUnderMask(pic, pic, mask2, d, s, 401, p, reach, key, processed);
  EXPECT_EQ(gRuns, 0);
  EXPECT_EQ(processed, 0);
  EXPECT_EQ(out.row32(110 - d.top)[110 - d.left], pic.row32(110)[110] ^ 0x00FFFFFFu);

  // another slider value starts a new cache
  const std::array<int, 5> q{1, 0, 0, 0, 50};
  const std::string key2 = MaskEffectCacheKey(401, q, pic.uniqueID(), {}, reach);
  ApplyEffectUnderMask(pic, pic, mask2, d, s, 401, q, reach, key2, processed);
  EXPECT_GT(gRuns, 0);
}

TEST_F(BrushEngine, LutTilesMergeAcrossThreeCellsNotFour) {
  const gfx::Image pic = Gradient(640, 96);
  const std::array<int, 5> p{0, 0, 0, 0, 0};
  for (int between : {3, 4}) {
    // Both rounds use the same key. Without this the second round would find column 1 already done
    // and run once instead of twice.
    ClearMaskTileCache();
    gRuns = 0;
    const int x2 = (2 + between) * 32;
    const gfx::Image mask = MaskWithRects(640, 96, {{40, 40, 44, 44}, {x2 + 4, 40, x2 + 8, 44}});
    gfx::IRect d, s;
    ASSERT_TRUE(MaskCropRect(pic.dimensions(), pic.dimensions(), AlphaBounds(mask), d, s));
    int reach = 0;
    const std::string key = MaskEffectCacheKey(404, p, pic.uniqueID(), {"x", "", 1}, reach);
    int64_t processed = 0;
    ApplyEffectUnderMask(pic, pic, mask, d, s, 404, p, reach, key, processed);
    EXPECT_EQ(gRuns, between == 3 ? 1 : 2) << between;
  }
}

TEST_F(BrushEngine, TilesStayInsideTheAreaTheSourceCovers) {
  // source 100 x 100 centred in a 200 x 200 base: covered area (50, 50)-(150, 150)
  const gfx::Image base = Solid(200, 200, 0xFF102030);
  const gfx::Image src = Gradient(100, 100);
  const gfx::Image mask = MaskWithRects(200, 200, {{60, 60, 64, 64}});
  gfx::IRect d, s;
  ASSERT_TRUE(MaskCropRect(base.dimensions(), src.dimensions(), AlphaBounds(mask), d, s));
  int reach = 0;
  const std::string key = MaskEffectCacheKey(401, {0, 0, 0, 0, 80}, src.uniqueID(), {}, reach);
  int64_t processed = 0;
  const gfx::Image out =
      ApplyEffectUnderMask(base, src, mask, d, s, 401, {0, 0, 0, 0, 80}, reach, key, processed);
  // A reach of 48 around the paint would go past the covered area on the left and top, so the tile
  // must be clipped to those 100 x 100 pixels.
  EXPECT_LE(processed, int64_t(100) * 100);
  // Base pixel 62 minus the centring offset of 50 is source pixel 12.
  EXPECT_EQ(out.row32(62 - d.top)[62 - d.left], src.row32(12)[12] ^ 0x00FFFFFFu);
}

TEST(MaskCompose, OpacityHalfwayAndNothingOutsideTheMask) {
  const gfx::Image base = Solid(64, 64, 0xFF000000);
  const gfx::Image effect = Solid(32, 32, 0xFFFFFFFF);
  const gfx::Image maskCrop = MaskWithRects(32, 32, {{0, 0, 16, 32}});
  const gfx::Image masked = MaskImageByAlpha(effect, maskCrop);
  const gfx::Image out = CompositeOver(base, masked, 16, 16, 0.5f);
  // With the crop placed at (16, 16), the first sample is crop pixel (4, 4), inside the 16 painted
  // columns; the second is (24, 4), beyond them.
  const uint32_t inside = out.row32(20)[20], outside = out.row32(20)[40];
  EXPECT_NEAR(int((inside >> 16) & 0xFF), 128, 1);
  EXPECT_EQ(outside, 0xFF000000u);
  EXPECT_EQ(out.row32(5)[5], 0xFF000000u);
}

TEST(BrushBench, EffectListsOverridesAndDiff) {
  EXPECT_EQ(BrushBenchEffects("all").size(), 41u);
  EXPECT_EQ(BrushBenchEffects("").size(), 41u);
  EXPECT_EQ(BrushBenchEffects("401,302"), (std::vector<int>{401, 302}));
  // Four values give an empty list rather than a partly filled one, since an effect takes five
  // parameters.
  EXPECT_TRUE(BrushBenchOverrides("1,2,3,4").empty());
  EXPECT_EQ(BrushBenchOverrides("1,2,3,4,5"), (std::vector<int>{1, 2, 3, 4, 5}));
  const gfx::Image a = Solid(4, 4, 0xFF101010), b = Solid(4, 4, 0xFF101014);
  const gfx::Image mask = MaskWithRects(8, 8, {{2, 2, 4, 6}});  // half of the 4 x 4 rect
  int largest = 0;
  double share = 0;
  // Only blue differs, 0x14 - 0x10 = 4. The share is taken over the 8 painted pixels, which all
  // differ; dividing them by all 16 would give 0.5.
  DiffUnderMask(a, b, mask, {2, 2, 6, 6}, largest, share);
  EXPECT_EQ(largest, 4);
  EXPECT_DOUBLE_EQ(share, 1.0);
  DiffUnderMask(a, a, mask, {2, 2, 6, 6}, largest, share);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(share, 0.0);
}
