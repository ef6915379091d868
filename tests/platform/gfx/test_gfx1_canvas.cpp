/*
 * Draws onto small raster surfaces through a canvas and compares the resulting premultiplied
 * pixels, and some reported state, with values worked out by hand. The usual path is to make a
 * surface, draw through the canvas it hands out, then read the surface's rows back. Single pixels
 * are read with At, while CoveredArea turns a whole surface into one number to hold against a
 * geometric area. That comparison relies on a new surface starting fully transparent, so anything
 * not drawn adds nothing. The tests share no surfaces, and a second surface within a test keeps
 * earlier drawing out of its sum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"

using namespace gfx;

namespace {

// Adds up alpha as a fraction of a pixel: an opaque pixel counts 1 and an edge pixel at alpha 51
// counts 0.2. Colour is ignored, so black and white shapes of the same size give the same area.
double CoveredArea(Surface& s) {
  double sum = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) sum += PMGetA(s.row32(y)[x]) / 255.0;
  return sum;
}

PMColor At(Surface& s, int x, int y) { return s.row32(y)[x]; }

}  // namespace

TEST(GfxCanvas, SaveRestoreAndRestoreToCount) {
  auto s = Surface::MakeRaster(10, 10);
  Canvas* c = s->canvas();
  EXPECT_EQ(c->getSaveCount(), 1);
  int n = c->save();
  // save() returns the count from before it pushed, so passing n to restoreToCount undoes this
  // save as well as the later one.
  EXPECT_EQ(n, 1);
  c->translate(3, 4);
  c->save();
  c->scale(2, 2);
  c->clipRect(Rect::MakeWH(1, 1));
  // The unit clip is scaled by 2 and then moved by (3, 4), so it covers x 3 to 5 and y 4 to 6 on
  // the device.
  EXPECT_EQ(c->getDeviceClipBounds(), IRect::MakeXYWH(3, 4, 2, 2));
  c->restoreToCount(n);
  EXPECT_EQ(c->getSaveCount(), 1);
  EXPECT_TRUE(c->getTotalMatrix().isIdentity());
  EXPECT_EQ(c->getDeviceClipBounds(), IRect::MakeWH(10, 10));
  c->restore();  // extra restores are ignored
  EXPECT_EQ(c->getSaveCount(), 1);
}

TEST(GfxCanvas, ClipDifferenceLeavesAHole) {
  auto s = Surface::MakeRaster(20, 20);
  Canvas* c = s->canvas();
  c->save();
  c->clipRect(Rect::MakeLTRB(5, 5, 15, 15), ClipOp::Difference);
  c->clear(kColorWhite);
  c->restore();
  EXPECT_EQ(At(*s, 4, 10), 0xFFFFFFFFu);
  // The hole includes its left and top edges and excludes the right and bottom ones: 5 and 14 are
  // inside, 4 and 15 outside.
  EXPECT_EQ(At(*s, 5, 5), 0u);
  EXPECT_EQ(At(*s, 14, 14), 0u);
  EXPECT_EQ(At(*s, 15, 14), 0xFFFFFFFFu);
  EXPECT_NEAR(CoveredArea(*s), 400 - 100, 1e-9);
  // A band off one side stays a rectangle.
  c->save();
  c->clipRect(Rect::MakeLTRB(0, 0, 20, 6), ClipOp::Difference);
  // Cutting the full-width band y 0 to 6 leaves one rectangle, y 6 to 20, whereas the hole above
  // could not be described by one.
  EXPECT_TRUE(c->isClipRect());
  EXPECT_EQ(c->getDeviceClipBounds(), IRect::MakeLTRB(0, 6, 20, 20));
  c->restore();
}

TEST(GfxCanvas, AntiAliasedClipsShapeTheDraws) {
  auto s = Surface::MakeRaster(64, 64);
  Canvas* c = s->canvas();
  c->save();
  c->clipCircle(32, 32, 20);
  c->drawColor(kColorBlack);
  c->restore();
  // A disc of radius 20 covers about 1256.6 pixels; the 0.3% tolerance allows an error of roughly
  // 3.8.
  EXPECT_NEAR(CoveredArea(*s), std::numbers::pi * 400, 400 * std::numbers::pi * 0.003);

  auto s2 = Surface::MakeRaster(64, 64);
  Canvas* c2 = s2->canvas();
  c2->clipRRect(RRect::MakeRectXY(Rect::MakeLTRB(4, 4, 60, 40), 15, 15), true);
  c2->clear(kColorBlack);
  // Each rounded corner loses a 15 x 15 square less a quarter disc, so the four together lose (4 -
  // pi) * 225, about 193 of the 2016 pixels.
  EXPECT_NEAR(CoveredArea(*s2), 56 * 36 - (4 - std::numbers::pi) * 225, 2);
  EXPECT_EQ(At(*s2, 4, 4), 0u);
  EXPECT_EQ(At(*s2, 30, 20), 0xFF000000u);

  // Fractional anti-aliased rect clip: half pixels at the edges.
  auto s3 = Surface::MakeRaster(10, 10);
  s3->canvas()->clipRect(Rect::MakeLTRB(2.5f, 2, 7.5f, 8), true);
  s3->canvas()->clear(kColorBlack);
  // Column 2 is covered from 2.5 to 3, which is half of 255. The whole clip is 5 wide and 6 high,
  // hence the area of 30 below.
  EXPECT_NEAR(double(PMGetA(At(*s3, 2, 5))), 127.5, 1);
  EXPECT_NEAR(CoveredArea(*s3), 30, 0.05);
}

TEST(GfxCanvas, SaveLayerWithAlphaCompositesOnce) {
  auto s = Surface::MakeRaster(30, 10);
  Canvas* c = s->canvas();
  c->clear(kColorWhite);
  c->saveLayerAlphaf(nullptr, 0.5f);
  Paint red(0xFFFF0000);
  c->drawRect(Rect::MakeLTRB(0, 0, 20, 10), red);
  c->drawRect(Rect::MakeLTRB(10, 0, 30, 10), red);  // overlaps inside the layer
  c->restore();
  // Both halves and the overlap: white blended once with half red.
  for (int x : {5, 15, 25}) {
    PMColor p = At(*s, x, 5);
    EXPECT_EQ(PMGetA(p), 255u);
    EXPECT_NEAR(double(PMGetR(p)), 255, 1);
    // Half red over white leaves green at 255 * 0.5. Had the two rectangles been blended
    // separately, the overlap at x = 15 would have dropped to about 64.
    EXPECT_NEAR(double(PMGetG(p)), 127, 1.5) << x;
  }
  // A bounded layer with a blend mode.
  auto s2 = Surface::MakeRaster(10, 10);
  Canvas* c2 = s2->canvas();
  c2->clear(0xFF808080);
  Paint mul;
  mul.setBlendMode(BlendMode::Multiply);
  Rect b = Rect::MakeLTRB(0, 0, 5, 10);
  c2->saveLayer(&b, &mul);
  c2->clear(0xFF808080);
  c2->restore();
  // Grey times grey is 128 * 128 / 255, about 64. Column 7 lies outside the layer's bounds and
  // must keep its 128, even though the clear inside the layer names no rectangle.
  EXPECT_NEAR(double(PMGetR(At(*s2, 2, 2))), 64, 1);
  EXPECT_EQ(PMGetR(At(*s2, 7, 2)), 128u);
}

TEST(GfxCanvas, ImageRectMapsSourceEdgesOntoDestinationEdges) {
  // A 2 x 1 image of black and white stretched to 20 x 10 with nearest sampling.
  uint32_t px[2] = {0xFF000000u, 0xFFFFFFFFu};
  Image img = Image::MakeCopyBGRA(2, 1, px, 8, AlphaType::Opaque);
  auto s = Surface::MakeRaster(20, 10);
  s->canvas()->drawImageRect(img, Rect::MakeWH(2, 1), Rect::MakeWH(20, 10),
                             SamplingOptions::Nearest(), nullptr);
  // Each texel spans ten pixels. The centre of pixel 9 maps to source x 0.95, still the black
  // texel, and that of pixel 10 to 1.05, the white one.
  EXPECT_EQ(At(*s, 9, 5), 0xFF000000u);
  EXPECT_EQ(At(*s, 10, 5), 0xFFFFFFFFu);
  // Linear: the centre between the two texels is grey; edges clamp.
  s->canvas()->drawImageRect(img, Rect::MakeWH(2, 1), Rect::MakeWH(20, 10),
                             SamplingOptions::Linear(), nullptr);
  EXPECT_EQ(At(*s, 0, 0), 0xFF000000u);
  // Pixel 10's centre maps to source x 1.05, which is 0.55 past the black texel's centre at 0.5,
  // so white weighs 0.55. Pixel 9 maps to 0.95 and gets 0.45.
  EXPECT_NEAR(double(PMGetR(At(*s, 10, 5))), 255 * 0.55, 2);
  EXPECT_NEAR(double(PMGetR(At(*s, 9, 5))), 255 * 0.45, 2);
  // A sub-pixel source rectangle: the right half of the white texel fills all.
  s->canvas()->drawImageRect(img, Rect::MakeLTRB(1.5f, 0, 2, 1), Rect::MakeWH(20, 10),
                             SamplingOptions::Linear(), nullptr);
  // Source x starts at about 1.51, already past the white texel's centre at 1.5, so clamping
  // leaves nothing of the black texel to mix in.
  EXPECT_EQ(At(*s, 0, 0), 0xFFFFFFFFu);
}

TEST(GfxCanvas, DrawImageAtAPointWithAlphaAndUnpremultipliedSource) {
  uint32_t px[4] = {0x80FF0000u, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u};  // straight alpha
  Image img = Image::MakeCopyBGRA(2, 2, px, 8, AlphaType::Unpremul);
  auto s = Surface::MakeRaster(6, 6);
  Paint p;
  p.setAlphaf(0.5f);
  s->canvas()->drawImage(img, 3, 2, SamplingOptions(), &p);
  PMColor got = At(*s, 3, 2);
  // Alpha 128 halved by the paint is 64. Red ends at 64 too, because premultiplying first turns
  // its 255 into 128.
  EXPECT_NEAR(double(PMGetA(got)), 64, 1);
  EXPECT_NEAR(double(PMGetR(got)), 64, 1);
  // The image fills columns 3 and 4, so its neighbours at 2 and 5 stay untouched.
  EXPECT_EQ(At(*s, 2, 2), 0u);
  EXPECT_EQ(At(*s, 5, 2), 0u);
}

TEST(GfxCanvas, ArcsAndStrokes) {
  // A closed wedge of 90 degrees covers a quarter disc.
  auto s = Surface::MakeRaster(64, 64);
  Paint p(kColorBlack);
  p.setAntiAlias(true);
  // Angles start at the right and grow clockwise, so -90 with a sweep of 90 gives the upper right
  // quarter. Its area with radius 30 is about 707.
  s->canvas()->drawArc(Rect::MakeLTRB(2, 2, 62, 62), -90, 90, true, p);
  EXPECT_NEAR(CoveredArea(*s), std::numbers::pi * 900 / 4, 3);
  EXPECT_EQ(PMGetA(At(*s, 40, 20)), 255u);
  EXPECT_EQ(PMGetA(At(*s, 20, 40)), 0u);
  // A stroked ring: circumference times width.
  auto s2 = Surface::MakeRaster(64, 64);
  p.setStyle(PaintStyle::Stroke);
  p.setStrokeWidth(3);
  s2->canvas()->drawCircle(32, 32, 20, p);
  // The stroke lies half on each side of the radius, from 18.5 to 21.5. The paint still has
  // anti-aliasing on from the wedge, which the small tolerance needs.
  EXPECT_NEAR(CoveredArea(*s2), 2 * std::numbers::pi * 20 * 3, 2);
}

TEST(GfxCanvas, TextIsDrawnAndMeasured) {
  Font f(QString(), 20);
  FontMetrics m = f.metrics();
  // Metrics are measured from the baseline with y pointing down, so the ascent is negative.
  EXPECT_LT(m.ascent, 0);
  EXPECT_GT(m.descent, 0);
  float w = f.measureText("Hello");
  EXPECT_GT(w, 20);
  EXPECT_GT(f.measureText("Hello, world"), w);
  auto s = Surface::MakeRaster(120, 40);
  Paint p(kColorBlack);
  // The y argument is the baseline, not the top of the text; the rows checked below therefore end
  // near 28 + ascent, with two rows of slack for anti-aliasing.
  s->canvas()->drawString("Hello", 5, 28, f, p);
  double area = CoveredArea(*s);
  EXPECT_GT(area, 50);
  // Nothing above the ascent or left of the origin.
  for (int y = 0; y < int(28 + m.ascent) - 2; ++y)
    for (int x = 0; x < 120; ++x) EXPECT_EQ(At(*s, x, y), 0u);
  // A clip cuts the text.
  auto s2 = Surface::MakeRaster(120, 40);
  s2->canvas()->clipRect(Rect::MakeLTRB(0, 0, 20, 40));
  s2->canvas()->drawString("Hello", 5, 28, f, p);
  EXPECT_LT(CoveredArea(*s2), area);
  for (int y = 0; y < 40; ++y) EXPECT_EQ(At(*s2, 25, y), 0u);
}

TEST(GfxCanvas, LinearHalvingAveragesTwoByTwoBlocks) {
  std::vector<uint32_t> px(8 * 4);
  // The largest red is 7 * 30 + 3 * 7 = 231, so no value wraps in its byte and the averages stay
  // meaningful.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) px[size_t(y * 8 + x)] = PackPM(255, unsigned(x * 30 + y * 7), 0, 0);
  Image img = Image::MakeCopyBGRA(8, 4, px.data(), 32, AlphaType::Opaque);
  auto s = Surface::MakeRaster(4, 2);
  // At exactly half size a destination centre falls on the corner shared by four texels, so linear
  // sampling weighs them a quarter each.
  s->canvas()->drawImageRect(img, Rect::MakeWH(8, 4), Rect::MakeWH(4, 2), SamplingOptions::Linear(),
                             nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      double mean = 0;
      // k / 2 picks the row and k % 2 the column of the block. Pixel (1, 0) averages 60, 90, 67
      // and 97 to 78.5; the 0.6 tolerance lets such a half round either way.
      for (int k = 0; k < 4; ++k) mean += PMGetR(px[size_t((2 * y + k / 2) * 8 + 2 * x + k % 2)]);
      EXPECT_NEAR(double(PMGetR(At(*s, x, y))), mean / 4, 0.6) << x << "," << y;
    }
}
