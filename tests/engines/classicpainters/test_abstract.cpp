// "Abstract": slider mapping, the analysis' outputs and their vector form.
#include <gtest/gtest.h>

#include "PainterFixtures.h"
#include "engines/classicpainters/AbstractPaint.h"
#include "engines/classicpainters/PainterStyle.h"

using namespace cpaint;

TEST(Abstract, SliderMapping) {
  TCPStyle preset;
  StylePreset(preset, "abstract");
  // With the sliders at 50 the preset's plane and cubist values come through unchanged, which
  // makes the preset the reference for the factors tested below.
  const TCPStyle mid = AbstractStyle(50, 50, 50, 50, 50, 7);
  EXPECT_EQ(mid.Seed, 7);
  EXPECT_FLOAT_EQ(mid.Planes, preset.Planes);
  EXPECT_FLOAT_EQ(mid.PlaneMin, preset.PlaneMin);
  EXPECT_FLOAT_EQ(mid.CubistTol, preset.CubistTol);
  EXPECT_FLOAT_EQ(mid.Cubist, preset.Cubist);
  EXPECT_EQ(mid.Facets, 3);
  const TCPStyle low = AbstractStyle(0, 100, 0, 0, 0, 1);
  // The ends scale the preset: half the planes, twice the smallest plane. Cubist stops at 0.01
  // rather than reaching 0, unlike CubistTol.
  EXPECT_FLOAT_EQ(low.Planes, preset.Planes * 0.5f);
  EXPECT_FLOAT_EQ(low.PlaneMin, preset.PlaneMin * 2);
  EXPECT_EQ(low.CubistTol, 0.0f);
  EXPECT_FLOAT_EQ(low.Cubist, 0.01f);
  EXPECT_EQ(low.Facets, 0);
  EXPECT_EQ(AbstractStyle(50, 50, 50, 50, 100, 1).Facets, 40);
  // Facets rise by 3 over the lower half of the slider, so 25 gives 3 * 25 / 50 = 1.5. The upper
  // half is far steeper, going from 3 to 40.
  EXPECT_EQ(AbstractStyle(50, 50, 50, 50, 25, 1).Facets, 2);  // 1.5 rounds to even
}

TEST(Abstract, PolygonsBecomeOpaqueClosedRegions) {
  TCPShape sq;
  sq.Color = 0x00123456u;
  sq.Pts = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
  // The second shape has no points; it keeps its place in the result but gets no loop.
  const std::vector<TVectorizeRegion> r = PolygonsToVectorRegions({sq, TCPShape{}});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Color, 0xFF123456u);
  EXPECT_EQ(r[0].Area, 50);
  EXPECT_EQ(r[0].Color2, 0u);
  ASSERT_EQ(r[0].Loops.size(), 1u);
  EXPECT_EQ(r[0].Loops[0].Start, (gfx::Point{0, 0}));
  // Four points make a start and three segments; the edge from (0, 5) back to (0, 0) is implied,
  // not stored.
  ASSERT_EQ(r[0].Loops[0].Segments.size(), 3u);
  EXPECT_EQ(r[0].Loops[0].Segments[2].P, (gfx::Point{0, 5}));
  EXPECT_FALSE(r[0].Loops[0].Segments[0].IsCurve);
  EXPECT_TRUE(r[1].Loops.empty());
}

TEST(Abstract, ShapesOnlyWhenAskedAndInsideThePicture) {
  const TOPImage src = cptest::Flat(90, 60, 40, 120, 200);
  TOPImage a, b;
  std::vector<TCPShape> shapes;
  std::vector<int> seen;
  AbstractPaint(
      src, a, 50, 50, 50, 50, 50, 0, 0, 0, 0, 0, [&](int p) { seen.push_back(p); }, &shapes, 1);
  // Same numbers as the first call, without the callback and the shape list, so equal pixels show
  // that neither influences the picture.
  AbstractPaint(src, b, 50, 50, 50, 50, 50, 0, 0, 0, 0, 0, nullptr, nullptr, 1);
  ASSERT_EQ(a.W, 90);
  ASSERT_EQ(a.H, 60);
  EXPECT_EQ(a.Px, b.Px);
  EXPECT_EQ(seen, (std::vector<int>{5, 90}));
  for (const TCPShape& s : shapes)
    for (const TPointF& p : s.Pts) {
      EXPECT_GE(p.X, -1.0f);
      EXPECT_LE(p.X, 91.0f);
      EXPECT_GE(p.Y, -1.0f);
      EXPECT_LE(p.Y, 61.0f);
    }
}
