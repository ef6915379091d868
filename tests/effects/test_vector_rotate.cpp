// Turning a vector result: the point mapping, patches, the backdrop and the async turn.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorAsync.h"
#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorRotate.h"

namespace {

using namespace vectortest;

class VectorRotate : public VectorModuleTest {};

// The last two arguments are the size of the new canvas; a quarter turn swaps the old 200 x 100.
TEST_F(VectorRotate, QuarterTurnMapsCornersAndKeepsTheBackdrop) {
  SetVectorResult({Box(0xFFFF0000, 0, 0, 20, 10)}, {}, 200, 100, 0xFFFFFFFF, 1, PlainMode(), false);
  ASSERT_TRUE(RotateVectorResult(90, 100, 200));
  const TVectorResult& r = CurrentVector();
  EXPECT_EQ(r.Width, 100);
  EXPECT_EQ(r.Height, 200);
  EXPECT_EQ(r.Backdrop, 0xFFFFFFFFu) << "every new corner lies on the old canvas";
  ASSERT_EQ(r.Regions.size(), 1u);
  // The turn is clockwise about the centre: the old origin lies at (-100, -50) from it, turns to
  // (50, -100), and from the new centre (50, 100) lands on (100, 0).
  EXPECT_NEAR(r.Regions[0].Loops[0].Start.x, 100, 1e-3);
  EXPECT_NEAR(r.Regions[0].Loops[0].Start.y, 0, 1e-3);
}

// After an oblique turn the old canvas no longer covers the corners of the new one. A plain
// backdrop would fill them, so it becomes a region with the old canvas's outline.
TEST_F(VectorRotate, FortyFiveDegreesTurnsTheBackdropIntoARegion) {
  for (bool pathsOnly : {false, true}) {
    TVectorizeDrawMode mode = PlainMode();
    mode.PathsOnly = pathsOnly;
    SetVectorResult({Box(0xFFFF0000, 0, 0, 20, 10)}, {}, 200, 100, 0xFF00FF00, 1, mode, false);
    // The turned canvas measures (200 + 100) * 0.7071 = 212.1 each way, rounded up to 213.
    ASSERT_TRUE(RotateVectorResult(45, 213, 213));
    const TVectorResult& r = CurrentVector();
    if (pathsOnly) {
      EXPECT_EQ(r.Regions.size(), 1u) << "never in paths-only mode";
      continue;
    }
    ASSERT_EQ(r.Regions.size(), 2u);
    // The backdrop region must come first, since later regions are drawn over it.
    EXPECT_EQ(r.Regions[0].Color, 0xFF00FF00u);
    EXPECT_EQ(r.Regions[0].Area, 200 * 100);
    EXPECT_EQ(r.Backdrop, 0u);
  }
}

TEST_F(VectorRotate, PatchesGetTurnedRectanglesAndMasks) {
  TVectorizePatch p;
  p.OffsetX = 10;
  p.OffsetY = 10;
  p.Width = 40;
  p.Height = 20;
  p.MaskPngB64 = MaskB64(40, 20);
  p.Regions = {Box(0xFF0000FF, 0, 0, 40, 20)};
  SetVectorResult({}, {p}, 200, 100, 0, 1, PlainMode(), false);
  ASSERT_TRUE(RotateVectorResult(90, 100, 200));
  const TVectorizePatch& q = CurrentVector().Patches[0];
  // The patch covered x 10 to 50 and y 10 to 30. New x is 100 minus old y, giving 70 to 90, and
  // new y is old x, giving 10 to 50. The tolerance of 1 allows for rounding to whole pixels.
  EXPECT_NEAR(q.OffsetX, 70, 1);
  EXPECT_NEAR(q.OffsetY, 10, 1);
  EXPECT_NEAR(q.Width, 20, 1);
  EXPECT_NEAR(q.Height, 40, 1);
  // The mask is turned along with the patch and must still decode to one byte per pixel at the new
  // size.
  EXPECT_EQ(DecodeVectorPatchMask(q.MaskPngB64, q.Width, q.Height).size(),
            size_t(q.Width) * size_t(q.Height));

  // A patch without size refuses the whole turn and changes nothing.
  TVectorizePatch empty = p;
  empty.Width = 0;
  SetVectorResult({Box(1, 0, 0, 5, 5)}, {empty}, 200, 100, 0, 1, PlainMode(), false);
  EXPECT_FALSE(RotateVectorResult(90, 100, 200));
  // The old width shows that the refusal came before anything was changed.
  EXPECT_EQ(CurrentVector().Width, 200);
}

TEST_F(VectorRotate, AsyncTurnRendersAndStampsTheOutput) {
  const gfx::Image out = SetVectorResult({Box(0xFFFF0000, 0, 0, 20, 10)}, {}, 40, 20, 0xFFFFFFFF, 1,
                                         PlainMode(), true);
  ASSERT_TRUE(IsVectorizeOutput(out));
  bool called = false;
  gfx::Image got;
  // A null image is not the current output, so the callback runs before the call returns, with a
  // null image.
  RotateVectorizeResultAsync(gfx::Image(), 90, false, [&](gfx::Image img) {
    called = true;
    got = img;
  });
  EXPECT_TRUE(called) << "not the vector output: answered at once";
  EXPECT_FALSE(got);

  called = false;
  const int before = VectorModule().VectStampCounter;
  RotateVectorizeResultAsync(out, 90, false, [&](gfx::Image img) {
    called = true;
    got = img;
  });
  // The result arrives through the event loop, so the test has to process events itself; the time
  // limit keeps a lost callback from hanging it.
  QElapsedTimer t;
  t.start();
  while (!called && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_TRUE(got);
  EXPECT_EQ(got.width(), 20);
  EXPECT_EQ(got.height(), 40);
  EXPECT_TRUE(IsVectorizeOutput(got));
  EXPECT_GT(VectorModule().VectStampCounter, before);
  // Without patches the base stamp is the last one issued and therefore equals the current stamp.
  EXPECT_EQ(CurrentVector().BaseStamp, VectorModule().CurrentVectStamp);
}

}  // namespace
