#include <gtest/gtest.h>

#include <cmath>

#include "platform/gfx/Path.h"
#include "platform/gfx/PathOps.h"

TEST(GfxPathOps, UnionOfOverlapsAndCoordinatesBeyondTheClippersRange) {
  gfx::Path two;
  two.addRect(gfx::Rect::MakeLTRB(0, 0, 10, 10));
  two.addRect(gfx::Rect::MakeLTRB(5, 5, 15, 15));
  gfx::Path out;
  ASSERT_TRUE(gfx::UnionPath(two, &out));
  const gfx::Rect b = out.getBounds();
  EXPECT_NEAR(b.left, 0, 0.01);
  EXPECT_NEAR(b.right, 15, 0.01);
  // The clipper threw for these, and the exception ended the program (found by the SVG
  // fuzz target): no union, the caller keeps its path.
  gfx::Path far;
  far.addRect(gfx::Rect::MakeLTRB(-3e30f, 0, 3e30f, 10));
  gfx::Path none;
  EXPECT_FALSE(gfx::UnionPath(far, &none));
}

TEST(GfxPathOps, HugeCurvesAreNotFlattened) {
  // A curve spanning 1e30 units flattened into billions of points (found by the SVG
  // fuzz target, where a number like 5e30 scaled a shape): refused at once.
  gfx::Path curve;
  curve.moveTo(0, 0);
  curve.quadTo(5e29f, 1e30f, 1e30f, 0);
  curve.close();
  gfx::Path out;
  EXPECT_FALSE(gfx::UnionPath(curve, &out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(
      gfx::StrokeToFill(curve, 2, gfx::StrokeCap::Butt, gfx::StrokeJoin::Miter, 4).isEmpty());
  // A NaN control point never meets the tolerance and split as deep as it could.
  gfx::Path nan;
  nan.moveTo(0, 0);
  nan.quadTo(std::nanf(""), 10, 20, 0);
  nan.close();
  EXPECT_FALSE(gfx::UnionPath(nan, &out));
  // A large picture's curve still is.
  gfx::Path big;
  big.moveTo(0, 0);
  big.quadTo(20000, 40000, 40000, 0);
  big.close();
  EXPECT_TRUE(gfx::UnionPath(big, &out));
  EXPECT_NEAR(out.getBounds().right, 40000, 1);
}
