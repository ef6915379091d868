// The vector result: installing with stamps, the output test, rescaling and resizing;
// its generations and the blend of outlines with fills.
#include <gtest/gtest.h>

#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorGenerations.h"
#include "effects/vector/VectorResult.h"

namespace {

using namespace vectortest;

// The tests compare absolute stamp values, so they rely on the stamp counter standing at 0 when a
// test begins, unless the test sets it itself.
class VectorResult : public VectorModuleTest {};

// One install draws consecutive stamps from the counter, first for the base and then for the
// patches in order. From 10 this gives 11, 12 and 13, and the last one issued becomes the current
// stamp.
TEST_F(VectorResult, InstallTakesFreshStamps) {
  VectorModule().VectStampCounter = 10;
  TVectorizePatch p;
  p.Width = p.Height = 4;
  TVectorizeDrawMode mode = PlainMode();
  // A pass count of 0 is raised to 1 on install.
  mode.OverlayPasses = 0;
  const gfx::Image img =
      SetVectorResult({Box(0xFFFF0000, 0, 0, 5, 5)}, {p, p}, 20, 10, 0, 1.5f, mode, false);
  // The last argument asks for a render. With false there is no image, and no output image is
  // remembered either.
  EXPECT_TRUE(img.isNull());
  const TVectorResult& r = CurrentVector();
  EXPECT_EQ(r.BaseStamp, 11);
  EXPECT_EQ(r.Patches[0].Stamp, 12);
  EXPECT_EQ(r.Patches[1].Stamp, 13);
  EXPECT_EQ(VectorModule().CurrentVectStamp, 13);
  EXPECT_EQ(r.OverlayPasses, 1);
  EXPECT_TRUE(VectorModule().VectorOutputImage.isNull());
}

TEST_F(VectorResult, RenderedInstallIsTheOutput) {
  const gfx::Image img = SetVectorResult({Box(0xFFFF0000, 0, 0, 10, 10)}, {}, 20, 10, 0xFFFFFFFF, 1,
                                         PlainMode(), true);
  ASSERT_FALSE(img.isNull());
  // The output is recognised by object identity and not by its pixels, so a caller must hand back
  // the very image it received.
  EXPECT_TRUE(IsVectorizeOutput(img));
  EXPECT_FALSE(IsVectorizeOutput(img.makeCopy()));  // equal pixels, another object
  EXPECT_FALSE(IsVectorizeOutput(gfx::Image()));
  EXPECT_EQ(img.getPMColor(5, 5), 0xFFFF0000u);
  EXPECT_EQ(img.getPMColor(15, 5), 0xFFFFFFFFu);

  // A failed render (no size) empties the shapes but keeps the new stamp and size.
  const gfx::Image none =
      SetVectorResult({Box(0xFFFF0000, 0, 0, 10, 10)}, {}, 0, 10, 0, 1, PlainMode(), true);
  EXPECT_TRUE(none.isNull());
  EXPECT_TRUE(CurrentVector().Regions.empty());
  // The first install took stamp 1. The failed one still consumes stamp 2, and the image of the
  // earlier result stops counting as output.
  EXPECT_EQ(CurrentVector().BaseStamp, 2);
  EXPECT_FALSE(IsVectorizeOutput(img));
}

// A result without base regions still counts as output as long as it has patches.
TEST_F(VectorResult, OnlyPatchesCountAsOutput) {
  TVectorizePatch p;
  p.Width = p.Height = 4;
  p.MaskPngB64 = MaskB64(4, 4);
  const gfx::Image img = SetVectorResult({}, {p}, 8, 8, 0, 1, PlainMode(), true);
  ASSERT_FALSE(img.isNull());
  EXPECT_TRUE(IsVectorizeOutput(img));
}

// Shapes scale by separate factors for x and y, and stroke widths by the mean of the two. With 2
// and 1 the area grows from 10 to 20, and the stroke from 1 to 1.5.
TEST_F(VectorResult, RescaleScalesShapesAndPatches) {
  TVectorizeRegion reg = Box(0xFFFF0000, 1, 2, 3, 4);
  reg.Area = 10;
  reg.GradFrom = {1, 1};
  TVectorizePatch p;
  p.OffsetX = 3;
  p.OffsetY = 5;
  p.Width = 1;
  p.Height = 8;
  p.Stroke = 2;
  p.Regions = {reg};
  TVectorizeDrawMode mode = PlainMode();
  mode.PathWidth = 3;
  mode.OverlayRegions = {reg};
  SetVectorResult({reg}, {p}, 10, 10, 0, 1, mode, false);
  // Rescaling changes the geometry in place and must not issue a new stamp; the value is kept here
  // for the comparison below.
  const int stamp = CurrentVector().BaseStamp;
  RescaleVectorResult(2, 1, 20, 10);
  const TVectorResult& r = CurrentVector();
  EXPECT_EQ(r.Regions[0].Loops[0].Start.x, 2);
  EXPECT_EQ(r.Regions[0].Loops[0].Start.y, 2);
  EXPECT_EQ(r.Regions[0].Loops[0].Segments[0].P.x, 6);
  EXPECT_EQ(r.Regions[0].Area, 20);
  EXPECT_EQ(r.Regions[0].GradFrom.x, 2);
  EXPECT_EQ(r.OverlayRegions[0].Loops[0].Start.x, 2);
  EXPECT_FLOAT_EQ(r.Stroke, 1.5f);
  // The width for paths-only drawing stays at 3, unlike the strokes of the base and the patches.
  EXPECT_FLOAT_EQ(r.PathWidth, 3);
  EXPECT_EQ(r.Width, 20);
  EXPECT_EQ(r.Patches[0].OffsetX, 6);
  // Patch rectangles are whole pixels, so they are rounded after scaling, whereas region
  // coordinates stay fractional.
  EXPECT_EQ(r.Patches[0].Width, 2);
  EXPECT_FLOAT_EQ(r.Patches[0].Stroke, 3);
  EXPECT_EQ(r.BaseStamp, stamp);

  // Works on the already doubled values, and r refers to the live result and so sees them change.
  // The patch width goes from 2 to 0.5, which would round to 0 without the lower limit.
  RescaleVectorResult(0.25f, 0.25f, 5, 3);
  EXPECT_EQ(r.Patches[0].Width, 1);    // never below 1
  EXPECT_EQ(r.Patches[0].OffsetX, 2);  // 1.5 rounds to even
  EXPECT_EQ(r.Patches[0].Height, 2);
}

TEST_F(VectorResult, FitAndResize) {
  const gfx::Image img = SetVectorResult({Box(0xFF0000FF, 0, 0, 10, 10)}, {}, 20, 10, 0xFFFFFFFF, 1,
                                         PlainMode(), true);
  // Refused calls return a null image and leave the result at its old size: first an image that is
  // not the current output, then a width of 0.
  EXPECT_TRUE(ResizeVectorizeResult(img.makeCopy(), 40, 20).isNull());
  EXPECT_TRUE(ResizeVectorizeResult(img, 0, 20).isNull());
  EXPECT_EQ(CurrentVector().Width, 20);

  // A resize scales the shapes and renders them again. The new image takes over as the output and
  // the old one loses that role. The box corner moves from 10 to 20, so (15, 15) is now inside it.
  const gfx::Image big = ResizeVectorizeResult(img, 40, 20);
  ASSERT_FALSE(big.isNull());
  EXPECT_EQ(big.width(), 40);
  EXPECT_FALSE(IsVectorizeOutput(img));
  EXPECT_TRUE(IsVectorizeOutput(big));
  EXPECT_EQ(CurrentVector().Regions[0].Loops[0].Segments[0].P.x, 20);
  EXPECT_EQ(big.getPMColor(15, 15), 0xFF0000FFu);
  EXPECT_EQ(big.getPMColor(25, 5), 0xFFFFFFFFu);

  // A null image has no size to fit, so the result stays as it is.
  FitVectorResultToImage(gfx::Image());
  EXPECT_EQ(CurrentVector().Width, 40);
  // Here img serves for its size alone; it is no longer the output. The factor is 20 / 40, which
  // brings the corner back from 20 to 10.
  FitVectorResultToImage(img);  // back to 20 x 10
  EXPECT_EQ(CurrentVector().Width, 20);
  EXPECT_EQ(CurrentVector().Regions[0].Loops[0].Segments[0].P.x, 10);
}

// Clearing empties the shapes and sets the stamp to 0 but keeps the picture size. The stored
// generation retains stamp 1, by which it can be found again.
TEST_F(VectorResult, StoreAndClearKeepsAGeneration) {
  SetVectorResult({Box(0xFF0000FF, 0, 0, 10, 10)}, {}, 20, 10, 0, 1, PlainMode(), true);
  StoreAndClearVectorResult();
  EXPECT_TRUE(CurrentVector().Regions.empty());
  EXPECT_EQ(CurrentVector().BaseStamp, 0);
  EXPECT_EQ(CurrentVector().Width, 20);
  EXPECT_TRUE(VectorModule().VectorOutputImage.isNull());
  ASSERT_EQ(VectorModule().VectorGenerations.size(), 1u);
  EXPECT_EQ(VectorModule().VectorGenerations[0].BaseStamp, 1);
}

// Installing a result first stores the one it replaces as a generation. The tests use this to fill
// the list, and call PushVectorGeneration just for the result that is still current.
class VectorGenerations : public VectorModuleTest {
 protected:
  // Installs a result of n one-segment regions with its own stamp.
  static void Install(int regions = 1) {
    std::vector<TVectorizeRegion> r(regions, Box(0xFF808080, 0, 0, 4, 4));
    SetVectorResult(r, {}, 10, 10, 0, 1, PlainMode(), false);
  }
  // Returns a reference to the live list, so each call shows the state after the latest push or
  // trim.
  static const std::vector<TVectorizeGeneration>& List() {
    return VectorModule().VectorGenerations;
  }
};

TEST_F(VectorGenerations, EstimateAndReplacement) {
  TVectorResult r;
  r.Regions = {Box(1, 0, 0, 1, 1)};  // 48 + 16 + 3 x 28
  TVectorizePatch p;
  p.Regions = r.Regions;
  p.MaskPngB64 = "abcd";
  r.Patches = {p};
  // The base region and its copy in the patch count 148 bytes each, and the mask counts two bytes
  // per character: 296 + 8 = 304.
  EXPECT_EQ(VectorGenerationBytes(r), 2 * 148 + 8);

  Install();
  PushVectorGeneration();
  // A second push of the same result replaces the entry with its stamp instead of adding another.
  PushVectorGeneration();
  EXPECT_EQ(List().size(), 1u);
  EXPECT_TRUE(List()[0].Regions.size() == 1);
}

// The installs store 64 results and the final push adds the 65th. The entry with stamp 1 is
// dropped, so the list begins at 2.
TEST_F(VectorGenerations, TrimsToSixtyFourEntries) {
  for (int i = 0; i < 65; ++i) Install();
  PushVectorGeneration();
  EXPECT_EQ(List().size(), 64u);
  EXPECT_EQ(List().front().BaseStamp, 2);
}

TEST_F(VectorGenerations, TrimsBytesButKeepsTwo) {
  // Over 64 MiB each by the estimate: a patch mask of 34 million characters.
  auto huge = [] {
    TVectorizePatch p;
    // At two bytes per character this counts 68,000,000 bytes, just above 64 MiB (67,108,864), so
    // a single entry already exceeds the limit.
    p.MaskPngB64.assign(34000000, 'A');
    SetVectorResult({Box(1, 0, 0, 1, 1)}, {p}, 10, 10, 0, 1, PlainMode(), false);
  };
  huge();
  huge();
  huge();  // pushes the second
  // Two entries survive although their sum is far over the byte limit.
  EXPECT_EQ(List().size(), 2u);
  PushVectorGeneration();  // the third: the smallest stamp goes
  ASSERT_EQ(List().size(), 2u);
  // Each install uses two stamps, one for the base and one for the patch, so the three bases are
  // 1, 3 and 5.
  EXPECT_EQ(List()[0].BaseStamp, 3);
  EXPECT_EQ(List()[1].BaseStamp, 5);
}

// A stamp may name a patch, so the search takes the generation with the largest base stamp not
// above it: 3 leads to base 1, because the next base is 4.
TEST_F(VectorGenerations, RestoreFindsTheBaseOfAPatchStamp) {
  TVectorizePatch p;
  p.Width = p.Height = 2;
  SetVectorResult({Box(0xFF0000FF, 0, 0, 4, 4)}, {p, p}, 10, 10, 0, 1, PlainMode(), false);
  Install(3);  // stamp 4; the first result (1, patches 2 and 3) is stored
  EXPECT_FALSE(RestoreVectorGeneration(0));
  ASSERT_TRUE(RestoreVectorGeneration(3));
  EXPECT_EQ(CurrentVector().BaseStamp, 1);
  EXPECT_EQ(CurrentVector().Patches.size(), 2u);
  EXPECT_EQ(CurrentVector().Regions.size(), 1u);
  EXPECT_EQ(VectorModule().CurrentVectStamp, 4);  // the caller's
  // The result left was stored on the way.
  ASSERT_TRUE(RestoreVectorGeneration(4));
  EXPECT_EQ(CurrentVector().Regions.size(), 3u);

  VectorGenerations::Reset();
  // The next base gets stamp 6, which leaves no generation at or below 3. The refused restore
  // keeps the current result.
  VectorModule().VectStampCounter = 5;
  Install();
  PushVectorGeneration();
  EXPECT_FALSE(RestoreVectorGeneration(3));  // older than every generation
  EXPECT_EQ(CurrentVector().BaseStamp, 6);
}

// A generation holds its own copy of the shapes, so scaling the current result must not reach it.
TEST_F(VectorGenerations, StoredGenerationsStayUnchanged) {
  Install();
  PushVectorGeneration();
  RescaleVectorResult(2, 2, 20, 20);
  EXPECT_EQ(List()[0].Width, 10);
  EXPECT_EQ(List()[0].Regions[0].Loops[0].Segments[0].P.x, 4);
}

TEST_F(VectorGenerations, BlendNeedsAPlainResult) {
  TVectorizePatch p;
  SetVectorResult({Box(1, 0, 0, 4, 4)}, {p}, 10, 10, 0, 1, PlainMode(), false);
  EXPECT_FALSE(BlendVectorGenerations(1, 1, false));
}

// The outlines become a generation when the fills are installed, and the blend looks them up by
// stamp 1. The fills stay the base and the outlines' path colour and width become the overlay's.
TEST_F(VectorGenerations, BlendOutlinesOntoFills) {
  const TVectorizeRegion shape = Box(0xFF808080, 1, 1, 6, 6);
  TVectorizeDrawMode outlines = PlainMode();
  outlines.PathsOnly = true;
  outlines.PathColor = 0xFF000000;
  outlines.PathWidth = 2.5f;
  SetVectorResult({shape}, {}, 10, 10, 0, 1, outlines, false);              // stamp 1
  SetVectorResult({shape}, {}, 10, 10, 0xFFFFFFFF, 1, PlainMode(), false);  // stamp 2
  EXPECT_FALSE(BlendVectorGenerations(7, 0.5f, true));                      // no such generation

  ASSERT_TRUE(BlendVectorGenerations(1, 0.5f, true));
  const TVectorResult& r = CurrentVector();
  EXPECT_FALSE(r.PathsOnly);
  EXPECT_TRUE(r.Overlay);
  EXPECT_FALSE(r.OverlayUnder);
  EXPECT_TRUE(r.OverlayRegions.empty());  // same shapes: the base is outlined
  EXPECT_EQ(r.OverlayColor, 0xFF000000u);
  EXPECT_FLOAT_EQ(r.OverlayWidth, 2.5f);
  EXPECT_FLOAT_EQ(r.OverlayOpacity, 0.5f);
  EXPECT_TRUE(r.OverlayMultiply);
  EXPECT_EQ(r.OverlayPasses, 1);
  EXPECT_EQ(r.OverlayStamp, 1);
  // A blend counts as a new result and takes a stamp of its own, the third here.
  EXPECT_EQ(r.BaseStamp, 3);
  EXPECT_EQ(VectorModule().CurrentVectStamp, 3);

  // Repeating the blend with equal settings adds a pass. A changed opacity, 0.6 below, starts
  // again at one pass.
  ASSERT_TRUE(BlendVectorGenerations(1, 0.5f, true));
  EXPECT_EQ(r.OverlayPasses, 2);
  EXPECT_EQ(r.BaseStamp, 4);
  ASSERT_TRUE(BlendVectorGenerations(1, 0.6f, true));
  EXPECT_FLOAT_EQ(r.OverlayOpacity, 0.6f);
  EXPECT_EQ(r.OverlayPasses, 1);
}

TEST_F(VectorGenerations, BlendFillsOntoOutlinesAndBack) {
  const TVectorizeRegion shape = Box(0xFF808080, 1, 1, 6, 6);
  TVectorizeDrawMode outlines = PlainMode();
  outlines.PathsOnly = true;
  outlines.PathColor = 0xFF000000;
  outlines.PathWidth = 2;
  TVectorizeRegion other = shape;
  // Moves one corner so that the two sets of shapes differ; with equal shapes the overlay list
  // would stay empty.
  other.Loops[0].Start.x = 0.5f;
  SetVectorResult({other}, {}, 10, 10, 0xFFFFFFFF, 3, PlainMode(), false);  // fills, stamp 1
  SetVectorResult({shape}, {}, 10, 10, 0, 1, outlines, false);              // outlines, 2

  // The fills become the base, along with their backdrop and stroke, and the outlines that were
  // current move into the overlay, drawn underneath.
  ASSERT_TRUE(BlendVectorGenerations(1, 1.7f, true));
  const TVectorResult& r = CurrentVector();
  EXPECT_FALSE(r.PathsOnly);
  EXPECT_TRUE(r.OverlayUnder);
  EXPECT_FLOAT_EQ(r.OverlayOpacity, 1);  // clamped
  EXPECT_EQ(r.Backdrop, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(r.Stroke, 3);
  EXPECT_EQ(r.Regions[0].Loops[0].Start.x, 0.5f);  // the fills
  ASSERT_EQ(r.OverlayRegions.size(), 1u);          // other shapes: kept as the overlay
  EXPECT_EQ(r.OverlayRegions[0].Loops[0].Start.x, 1);
  EXPECT_EQ(r.OverlayColor, 0xFF000000u);
  EXPECT_FLOAT_EQ(r.OverlayWidth, 2);

  // Blending the outlines again brings them on top.
  ASSERT_TRUE(BlendVectorGenerations(2, 1, true));
  EXPECT_FALSE(r.OverlayUnder);
  EXPECT_EQ(r.OverlayStamp, 2);
  // The opacity of 1 equals the clamped 1.7 from before, so the passes go on counting although the
  // overlay changes sides.
  EXPECT_EQ(r.OverlayPasses, 2);
}

// Near 1000 a shift of about 0.001 is still equal and one of 0.01 is not. Regions must also agree
// in their number of loops and in which segments are curves.
TEST(SameVectorShapes, ComparesGeometryWithinATolerance) {
  std::vector<TVectorizeRegion> a = {Box(1, 0, 0, 1000, 1000)};
  std::vector<TVectorizeRegion> b = {Box(2, 0, 0, 1000, 1000)};
  EXPECT_TRUE(SameVectorShapes(a, b));  // colours do not count
  b[0].Loops[0].Segments[0].P.x = 1000.001f;
  EXPECT_TRUE(SameVectorShapes(a, b));
  b[0].Loops[0].Segments[0].P.x = 1000.01f;
  EXPECT_FALSE(SameVectorShapes(a, b));
  // Starting again from a copy undoes the previous change, so each check below tests one
  // difference.
  b = a;
  b[0].Loops[0].Segments[0].C1 = {5, 5};  // control points of straight segments ignored
  EXPECT_TRUE(SameVectorShapes(a, b));
  b[0].Loops[0].Segments[0].IsCurve = true;
  EXPECT_FALSE(SameVectorShapes(a, b));
  b = a;
  b[0].Loops.push_back(b[0].Loops[0]);
  EXPECT_FALSE(SameVectorShapes(a, b));
}

}  // namespace
