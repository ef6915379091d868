#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <numbers>
#include <stdexcept>

#include "effects/painting/BrushAngle.h"
#include "effects/photolab/BrushstrokesFrame.h"
#include "platform/Random.h"

namespace {

gfx::Image Q(const QImage& q) {
  return gfx::Image::FromQImage(q.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

gfx::Image Solid(int w, int h, QRgb c) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(c);
  return Q(q);
}

// A transparent square with opaque pixels where the predicate holds.
gfx::Image Shape(int n, const std::function<bool(int, int)>& on) {
  QImage q(n, n, QImage::Format_ARGB32_Premultiplied);
  q.fill(Qt::transparent);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (on(x, y)) q.setPixel(x, y, 0xFF000000);
  return Q(q);
}

// 5 x 8 cells of 50 on white, each a dark disc.
gfx::Image Atlas() {
  QImage q(250, 400, QImage::Format_RGB32);
  q.fill(Qt::white);
  QPainter p(&q);
  p.setBrush(Qt::black);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 5; ++c) p.drawEllipse(c * 50 + 10, r * 50 + 15, 30, 20);
  p.end();
  return Q(q);
}

}  // namespace

TEST(BrushAngle, PrincipalAxis) {
  const float quarter = float(std::numbers::pi / 4);
  struct Case {
    const char* name;
    gfx::Image brush;
    float angle;
  } cases[] = {
      {"disc",
       Shape(21, [](int x, int y) { return (x - 10) * (x - 10) + (y - 10) * (y - 10) < 64; }), 0},
      {"horizontal", Shape(21, [](int, int y) { return y >= 9 && y <= 11; }), 0},
      {"vertical", Shape(21, [](int x, int) { return x >= 9 && x <= 11; }), 2 * quarter},
      {"falling", Shape(21, [](int x, int y) { return x == y; }), quarter},
      {"rising", Shape(21, [](int x, int y) { return x + y == 20; }), -quarter},
      {"empty", Shape(21, [](int, int) { return false; }), 0},
      {"none", gfx::Image(), 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(BrushPrincipalAngle(c.brush), c.angle, 1e-5) << c.name;
}

TEST(BrushstrokesFrame, SizeMarginAndPicture) {
  plat::SetRandSeed(7);
  const gfx::Image picture = Solid(60, 50, 0xFF2040C0);
  const gfx::Image atlas = Atlas();
  // Brush 40: strips 48 thick reaching 18 pixels into the picture.
  const TBrushstrokesFrame f = PaintBrushstrokesFrame(picture, atlas, 0xFFFFFF00, 60, 40);
  ASSERT_TRUE(f.Framed);
  EXPECT_EQ(f.Framed.width(), 180);
  EXPECT_EQ(f.Framed.height(), 170);
  EXPECT_FALSE(f.Translucent);
  EXPECT_EQ(f.Framed.getPMColor(0, 0), 0xFFFFFF00u);  // margin, far from the strokes
  // The plain mat covers the picture's outer ring in the margin colour.
  const gfx::Image source = ComposeOverMat(Solid(60, 50, 0xFF000000), f);
  EXPECT_EQ(source.getPMColor(60, 60), 0xFFFFFF00u);
  EXPECT_EQ(source.getPMColor(61, 61), 0xFF000000u);
  // Strokes in the picture's colour cross the seam into the margin along the top.
  int blue = 0;
  for (int x = 60; x < 120; ++x)
    for (int y = 40; y < 60; ++y) blue += (f.Framed.getPMColor(x, y) & 0xFF) > 0x40;
  EXPECT_GT(blue, 0);
}

TEST(BrushstrokesFrame, TranslucentPicturesAndMissingInputs) {
  QImage q(20, 20, QImage::Format_ARGB32_Premultiplied);
  q.fill(0xFF808080);
  q.setPixel(3, 3, 0x80404040);
  const gfx::Image translucent = Q(q);
  const gfx::Image atlas = Atlas();
  const gfx::Image framed = RenderBrushstrokesFrame(translucent, atlas, 0xFFFF0000, 10, 2);
  EXPECT_EQ(framed.width(), 40);
  EXPECT_EQ(framed.getPMColor(0, 0), 0u);
  const gfx::Image picture = Solid(8, 8, 0xFF00FF00);
  EXPECT_TRUE(RenderBrushstrokesFrame(picture, gfx::Image(), 0xFFFFFFFF, 10, 40) == picture);
  // Margin 0 keeps the size.
  EXPECT_EQ(RenderBrushstrokesFrame(picture, atlas, 0xFFFFFFFF, 0, 10).width(), 8);
  // A margin whose frame would pass the pixel limit (2e9 overflowed the size) is refused.
  for (int margin : {20000, 2000000000})
    EXPECT_THROW(PaintBrushstrokesFrame(picture, atlas, 0xFFFFFFFF, margin, 10), std::runtime_error)
        << margin;
}
