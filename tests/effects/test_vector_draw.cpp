// Drawing a vector result: scales, gradients and seams, outline modes, patches with
// their masks, and the occlusion tests.
#include <gtest/gtest.h>

#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorDraw.h"
#include "platform/gfx/Canvas.h"

namespace {

using namespace vectortest;

class VectorDraw : public VectorModuleTest {
 protected:
  static gfx::Image Draw(int w, int h, const gfx::Rect& dest, bool aa, bool* ok = nullptr) {
    auto s = gfx::Surface::MakeRaster(w, h);
    s->clear(gfx::kColorTransparent);
    const bool drawn = DrawVectorResult(*s->canvas(), dest, aa);
    if (ok) *ok = drawn;
    return s->makeImageSnapshot();
  }
};

TEST_F(VectorDraw, RenderCorrectsTheAspectOnlyByAPixelOrMore) {
  EXPECT_EQ(VectorRenderScaleY(100, 50, 200, 100), 1);
  EXPECT_FLOAT_EQ(VectorRenderScaleY(100, 50, 200, 130), 1.3f);
  EXPECT_EQ(VectorRenderScaleY(3, 1, 200, 67), 1);  // 66.7 wanted: under a pixel off
  EXPECT_FLOAT_EQ(VectorRenderScaleY(3, 1, 200, 68), 68 / (200 / 3.f));
  EXPECT_EQ(VectorRenderScaleY(0, 50, 200, 130), 1);

  SetVectorResult({Box(0xFF0000FF, 0, 0, 100, 50)}, {}, 100, 50, 0, 1, PlainMode(), false);
  const gfx::Image tall = RenderVectorizeToImage(200, 130, true);
  ASSERT_FALSE(tall.isNull());
  EXPECT_EQ(tall.getPMColor(100, 128), 0xFF0000FFu);  // the shapes fill the whole picture
  EXPECT_TRUE(RenderVectorizeToImage(0, 10, true).isNull());
}

TEST_F(VectorDraw, OneScaleFromTheWidths) {
  SetVectorResult({Box(0xFFFF0000, 0, 0, 10, 10)}, {}, 100, 100, 0, 1, PlainMode(), false);
  bool ok = false;
  const gfx::Image img = Draw(300, 60, gfx::Rect::MakeWH(300, 10), true, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(img.getPMColor(28, 28), 0xFFFF0000u);  // 10 x 3, beyond the rectangle's height
  EXPECT_EQ(img.getPMColor(33, 5), 0u);
  Draw(10, 10, gfx::Rect::MakeWH(0, 10), true, &ok);
  EXPECT_FALSE(ok);
}

TEST_F(VectorDraw, GradientFillsWithASolidSeam) {
  TVectorizeRegion g = Box(0xFF000000, 4, 4, 36, 36);
  g.Color2 = 0xFFFFFFFF;
  g.GradFrom = {4, 0};
  g.GradTo = {36, 0};
  SetVectorResult({g}, {}, 40, 40, 0, 4, PlainMode(), false);
  const gfx::Image aa = Draw(40, 40, gfx::Rect::MakeWH(40, 40), true);
  EXPECT_NEAR(int(gfx::PMGetR(aa.getPMColor(20, 20))), 131, 3);  // t = 16.5 / 32
  EXPECT_EQ(aa.getPMColor(36, 20), 0xFF000000u);                 // the outline is solid Color
  // The gradient follows the shapes when drawn larger.
  const gfx::Image big = Draw(80, 80, gfx::Rect::MakeWH(80, 80), true);
  EXPECT_NEAR(int(gfx::PMGetR(big.getPMColor(40, 40))), 131, 3);
  const gfx::Image crisp = Draw(40, 40, gfx::Rect::MakeWH(40, 40), false);
  EXPECT_EQ(crisp.getPMColor(36, 20), 0u);  // no outline without antialiasing
  CurrentVector().Stroke = 0;
  InvalidateVectorPathCache();
  EXPECT_EQ(Draw(40, 40, gfx::Rect::MakeWH(40, 40), true).getPMColor(36, 20), 0u);
}

TEST_F(VectorDraw, PathsOnlyDrawsOutlinesAlone) {
  TVectorizeDrawMode mode = PlainMode();
  mode.PathsOnly = true;
  mode.PathWidth = 2;
  mode.PathColor = 0xFF00FF00;
  mode.Overlay = true;
  TVectorizePatch p;
  p.Width = p.Height = 10;
  p.Backdrop = 0xFFFF0000;
  p.MaskPngB64 = MaskB64(10, 10);
  SetVectorResult({Box(0xFF0000FF, 10, 10, 30, 30)}, {p}, 40, 40, 0xFFFFFFFF, 1, mode, false);
  const gfx::Image img = Draw(40, 40, gfx::Rect::MakeWH(40, 40), true);
  EXPECT_EQ(img.getPMColor(20, 20), 0u);           // no fill, no backdrop
  EXPECT_EQ(img.getPMColor(10, 20), 0xFF00FF00u);  // the outline in PathColor
  EXPECT_EQ(img.getPMColor(5, 5), 0u);             // no patch backdrop
}

TEST_F(VectorDraw, OverlayOnTopAndUnder) {
  TVectorizeDrawMode mode = PlainMode();
  mode.Overlay = true;
  mode.OverlayColor = 0xFF000000;
  mode.OverlayWidth = 4;
  mode.OverlayOpacity = 0.5f;
  SetVectorResult({Box(0xFFFFFFFF, 10, 10, 30, 30)}, {}, 40, 40, 0xFF808080, 1, mode, false);
  const gfx::Image top = Draw(40, 40, gfx::Rect::MakeWH(40, 40), true);
  EXPECT_NEAR(int(gfx::PMGetR(top.getPMColor(10, 20))), 128, 2);  // half black over white
  EXPECT_EQ(top.getPMColor(20, 20), 0xFFFFFFFFu);

  // Under: the fills (ground included) at half opacity over the outlines.
  CurrentVector().OverlayUnder = true;
  CurrentVector().OverlayMultiply = true;
  InvalidateVectorPathCache();
  const gfx::Image under = Draw(40, 40, gfx::Rect::MakeWH(40, 40), true);
  EXPECT_NEAR(int(gfx::PMGetR(under.getPMColor(10, 20))), 0, 2);    // multiply over black
  EXPECT_NEAR(int(gfx::PMGetA(under.getPMColor(20, 20))), 128, 2);  // fill alone
}

TEST_F(VectorDraw, PatchesThroughTheirMasks) {
  TVectorizePatch p;
  p.OffsetX = 20;
  p.OffsetY = 0;
  p.Width = 40;
  p.Height = 20;
  p.Backdrop = 0xFF00FF00;
  p.Regions = {Box(0xFF0000FF, 0, 0, 10, 20)};
  p.MaskPngB64 = MaskB64(10, 10, 0, 0, 5, 10);  // the left half, stretched to 40 x 20
  TVectorizePatch dead = p;
  dead.MaskPngB64 = "not a png";
  SetVectorResult({Box(0xFFFF0000, 0, 0, 60, 20)}, {p, dead}, 60, 20, 0, 1, PlainMode(), false);
  VectorModule().CurrentVectStamp -= 1;  // the broken patch is not live
  InvalidateVectorPathCache();
  bool ok = false;
  const gfx::Image img = Draw(60, 20, gfx::Rect::MakeWH(60, 20), true, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(img.getPMColor(10, 10), 0xFFFF0000u);  // base
  EXPECT_EQ(img.getPMColor(25, 10), 0xFF0000FFu);  // patch region
  EXPECT_EQ(img.getPMColor(35, 10), 0xFF00FF00u);  // patch backdrop, inside the mask
  EXPECT_EQ(img.getPMColor(50, 10), 0xFFFF0000u);  // outside the mask: the base shows

  VectorModule().CurrentVectStamp += 1;
  Draw(60, 20, gfx::Rect::MakeWH(60, 20), true, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(RenderVectorizeToImage(60, 20, true).isNull());
}

TEST(VectorPatchMask, DecodesAndStretches) {
  const std::vector<uint8_t> m = DecodeVectorPatchMask(MaskB64(10, 10, 0, 0, 5, 10), 40, 20);
  ASSERT_EQ(m.size(), 800u);
  EXPECT_EQ(m[10 * 40 + 5], 255);
  EXPECT_EQ(m[10 * 40 + 35], 0);
  EXPECT_EQ(DecodeVectorPatchMask(MaskB64(4, 4), 4, 4), std::vector<uint8_t>(16, 255));
  EXPECT_TRUE(DecodeVectorPatchMask("####", 4, 4).empty());
  EXPECT_TRUE(DecodeVectorPatchMask(MaskB64(4, 4), 0, 4).empty());
  // Base64 of bytes that are no picture: the decoder's exception ended the program
  // (found by the SVG fuzz target).
  EXPECT_TRUE(DecodeVectorPatchMask("bm90IGEgcGljdHVyZQ==", 4, 4).empty());
}

TEST(VectorOcclusion, CoveredCellsHideRegions) {
  const int gw = 20, gh = 20;
  std::vector<uint8_t> grid(gw * gh, 255);
  const TVectorizeRegion r = Box(1, 5, 5, 10, 10);
  EXPECT_TRUE(IsRegionOccluded(grid, gw, gh, r, 0, 0, 1));
  // Box with margin 1.5: [3, 12) fits; offset so that it ends on the right edge exactly.
  EXPECT_TRUE(IsRegionOccluded(grid, gw, gh, r, 8, 0, 1));
  EXPECT_FALSE(IsRegionOccluded(grid, gw, gh, r, 9, 0, 1));
  EXPECT_TRUE(IsRegionOccluded(grid, gw, gh, TVectorizeRegion{}, 0, 0, 1));
  // A hole in the cover under the shape: visible; outside the shape's pixels: hidden.
  grid[7 * gw + 7] = 0;
  EXPECT_FALSE(IsRegionOccluded(grid, gw, gh, r, 0, 0, 1));
  grid[7 * gw + 7] = 255;
  grid[3 * gw + 3] = 0;
  EXPECT_TRUE(IsRegionOccluded(grid, gw, gh, r, 0, 0, 1));

  EXPECT_TRUE(CoverageAllOpaque(grid, gw, gh, 5, 5, 0, 0));
  EXPECT_FALSE(CoverageAllOpaque(grid, gw, gh, 2, 2, 4, 4));
  EXPECT_FALSE(CoverageAllOpaque(grid, gw, gh, 18, 0, 3, 1));
  EXPECT_FALSE(CoverageAllOpaque(grid, gw, gh, -1, 0, 1, 1));
}

}  // namespace
