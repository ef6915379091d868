#include <gtest/gtest.h>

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
