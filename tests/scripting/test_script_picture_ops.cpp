/*
 * Runs the picture operations of the script commands on small plain images and measures the result
 * by its pixels. Filled makes the input; InkBounds and InkCount then find where, and how much, the
 * output differs from the background colour, so no reference pictures are needed. Positions are
 * compared with a small tolerance where text or scaling softens the edges. Several tests also
 * check that an operation with nothing to do hands back its input image.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "scripting/ScriptPictureOps.h"

namespace {

gfx::Image Filled(int w, int h, gfx::Color c) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->clear(c);
  return s->makeImageSnapshot();
}

// Does no range check of its own; x and y have to lie inside the image.
uint32_t At(const gfx::Image& img, int x, int y) { return img.row32(y)[x]; }

// The smallest rectangle of pixels that differ from `background`.
gfx::IRect InkBounds(const gfx::Image& img, uint32_t background) {
  // The bounds start inside out, so the first differing pixel sets all four. Right and bottom lie
  // one past the last pixel: a single dot at 120, 80 gives 120, 80, 121, 81. With no such pixel r
  // stays -1 and the result is an empty rectangle.
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (At(img, x, y) != background) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
      }
  return r < 0 ? gfx::IRect{} : gfx::IRect::MakeLTRB(l, t, r + 1, b + 1);
}

// A count of 0 proves that the whole image has the background colour, which is how the blend test
// uses it.
int InkCount(const gfx::Image& img, uint32_t background) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += At(img, x, y) != background;
  return n;
}

TEST(ScriptPictureOps, PlacementRule) {
  EXPECT_FLOAT_EQ(PlaceScriptItem(120, false, 1000, 40), 120);
  EXPECT_FLOAT_EQ(PlaceScriptItem(0, true, 1000, 40), 0);
  // The percentage also picks the point of the item that is placed. At 50 it is the centre, 500 -
  // 20 = 480; at 75 and 100 the far edge, 750 - 40 = 710 and 1000 - 40 = 960; at 0 and 25 the near
  // edge.
  EXPECT_FLOAT_EQ(PlaceScriptItem(50, true, 1000, 40), 480);
  EXPECT_FLOAT_EQ(PlaceScriptItem(100, true, 1000, 40), 960);
  EXPECT_FLOAT_EQ(PlaceScriptItem(25, true, 1000, 40), 250);
  EXPECT_FLOAT_EQ(PlaceScriptItem(75, true, 1000, 40), 710);
}

TEST(ScriptPictureOps, FontStyles) {
  EXPECT_EQ(ParseFontStyle(" Bold "), (TScriptFontStyle{700, gfx::FontSlant::Upright}));
  EXPECT_EQ(ParseFontStyle("italic"), (TScriptFontStyle{400, gfx::FontSlant::Italic}));
  EXPECT_EQ(ParseFontStyle("BOLDITALIC"), (TScriptFontStyle{700, gfx::FontSlant::Italic}));
  EXPECT_EQ(ParseFontStyle("regular"), TScriptFontStyle{});
  // An unknown word gives the default style, not an error.
  EXPECT_EQ(ParseFontStyle("heavy"), TScriptFontStyle{});
}

TEST(ScriptPictureOps, BlendKeepsBaseSize) {
  const gfx::Image base = Filled(40, 30, 0xFF000000u);
  const gfx::Image top = Filled(10, 10, 0xFFFFFFFFu);
  const gfx::Image quarter = BlendImages(base, top, 0.25f, gfx::BlendMode::SrcOver);
  ASSERT_EQ(quarter.dimensions(), base.dimensions());
  const uint32_t mid = At(quarter, 20, 15);
  // A quarter of white over black is 0.25 * 255, about 64. The point lies outside a 10 by 10
  // corner, so the top image must have been stretched over the base.
  EXPECT_NEAR(int(mid & 0xFF), 64, 1);
  EXPECT_EQ(mid >> 24, 0xFFu);
  const gfx::Image none = BlendImages(base, top, 0, gfx::BlendMode::SrcOver);
  EXPECT_EQ(InkCount(none, 0xFF000000u), 0);
  const gfx::Image full = BlendImages(base, top, 1, gfx::BlendMode::SrcOver);
  EXPECT_EQ(InkCount(full, 0xFFFFFFFFu), 0);
  const gfx::Image mult = BlendImages(base, top, 1, gfx::BlendMode::Multiply);
  EXPECT_EQ(InkCount(mult, 0xFF000000u), 0);
  EXPECT_EQ(BlendImages(base, gfx::Image(), 1, gfx::BlendMode::SrcOver), base);
}

TEST(ScriptPictureOps, TextLandsWhereAsked) {
  const uint32_t black = 0xFF000000u;
  const gfx::Image img = Filled(300, 200, black);
  gfx::IRect r = InkBounds(
      DrawTextOnImage(img, 120, 80, false, false, "Hg", "DejaVu Sans", 30, {}, 0xFFFFFFFFu, false),
      black);
  // x and y give the corner of the visible ink, not the text's baseline.
  EXPECT_NEAR(r.left, 120, 1);
  EXPECT_NEAR(r.top, 80, 1);
  r = InkBounds(DrawTextOnImage(img, 0, 0, true, true, "Hg", "", 30, {}, 0xFFFFFFFFu, false),
                black);
  EXPECT_NEAR(r.left, 0, 1);
  EXPECT_NEAR(r.top, 0, 1);
  r = InkBounds(DrawTextOnImage(img, 100, 100, true, true, "Hg", "", 30, {}, 0xFFFFFFFFu, false),
                black);
  // At 100 percent the ink ends at the picture's edge; InkBounds counts one past the last pixel,
  // hence 300 and 200.
  EXPECT_NEAR(r.right, 300, 1);
  EXPECT_NEAR(r.bottom, 200, 1);
  r = InkBounds(DrawTextOnImage(img, 50, 50, true, true, "Hg", "", 30, {}, 0xFFFFFFFFu, false),
                black);
  EXPECT_NEAR((r.left + r.right) / 2.0, 150, 1.5);
  EXPECT_NEAR((r.top + r.bottom) / 2.0, 100, 1.5);
  EXPECT_EQ(DrawTextOnImage(img, 0, 0, false, false, "", "", 30, {}, 0xFFFFFFFFu, false), img);
}

TEST(ScriptPictureOps, BoldAndShadowAddInk) {
  const uint32_t black = 0xFF000000u;
  const gfx::Image img = Filled(300, 100, black);
  const auto ink = [&](TScriptFontStyle style, bool shadow, uint32_t bg, uint32_t color) {
    const gfx::Image base = bg == black ? img : Filled(300, 100, bg);
    return InkCount(DrawTextOnImage(base, 10, 10, false, false, "Script", "DejaVu Sans", 40, style,
                                    color, shadow),
                    bg);
  };
  EXPECT_GT(ink({700, gfx::FontSlant::Upright}, false, black, 0xFFFFFFFFu),
            ink({}, false, black, 0xFFFFFFFFu));
  // InkCount misses pixels equal to the background, so a dark shadow on black would go uncounted.
  // White brings it out.
  const uint32_t white = 0xFFFFFFFFu;
  EXPECT_GT(ink({}, true, white, 0xFFFF0000u), ink({}, false, white, 0xFFFF0000u));
}

TEST(ScriptPictureOps, TrimAndHalve) {
  const gfx::Image clear = Filled(20, 10, 0);
  EXPECT_EQ(TrimTransparentBorder(clear), clear);
  auto s = gfx::Surface::MakeRaster(20, 10);
  s->clear(0x08000000u);  // alpha 8 counts as transparent
  s->canvas()->drawRect(gfx::Rect::MakeLTRB(5, 2, 9, 7), gfx::Paint(0xFFFF0000u));
  const gfx::Image cut = TrimTransparentBorder(s->makeImageSnapshot());
  // The rectangle runs from 5 to 9 and from 2 to 7, which leaves 4 by 5.
  EXPECT_EQ(cut.dimensions(), (gfx::ISize{4, 5}));
  const gfx::Image solid = Filled(6, 6, 0xFF00FF00u);
  EXPECT_EQ(TrimTransparentBorder(solid), solid);

  const gfx::Image wide = Filled(4000, 8, 0xFF336699u);
  EXPECT_EQ(HalveImageTo(wide, 1000).width(), 1000);
  // Stops at 2000 because the next half, 1000, would fall below the 1200 asked for. A target of 0
  // leaves the image alone.
  EXPECT_EQ(HalveImageTo(wide, 1200).width(), 2000);
  EXPECT_EQ(HalveImageTo(wide, 3000), wide);
  EXPECT_EQ(HalveImageTo(wide, 0), wide);
  // Stops when the height would fall below one pixel.
  EXPECT_EQ(HalveImageTo(wide, 10).height(), 1);
}

TEST(ScriptPictureOps, WatermarkTrimmedAndSized) {
  // Deletes the folder with mark.png when it goes out of scope, so it must live until the last
  // PlaceWatermark call.
  QTemporaryDir dir;
  auto m = gfx::Surface::MakeRaster(400, 200);
  m->canvas()->drawRect(gfx::Rect::MakeLTRB(50, 50, 350, 150), gfx::Paint(0xFFFFFFFFu));
  const QString path = dir.filePath("mark.png");
  gfx::EncodeImageFile(m->makeImageSnapshot(), path);
  const std::string file = path.toStdString();
  const uint32_t black = 0xFF000000u;

  gfx::IRect r = InkBounds(
      PlaceWatermark(Filled(2000, 300, black), 10, 20, false, false, file, 0, false, 100), black);
  // The mark is cut to its 300 by 100 rectangle before placing, so 10, 20 is the corner of the
  // visible part.
  EXPECT_EQ(r, gfx::IRect::MakeXYWH(10, 20, 300, 100));
  r = InkBounds(PlaceWatermark(Filled(1000, 300, black), 0, 0, false, false, file, 0, false, 100),
                black);
  // With width 0 the mark keeps its size up to a quarter of the picture: 300 shrinks to 250 on a
  // width of 1000, and the height follows to about 84.
  EXPECT_NEAR(r.width(), 250, 1);
  EXPECT_NEAR(r.height(), 84, 1);
  r = InkBounds(PlaceWatermark(Filled(1000, 300, black), 100, 100, true, true, file, 10, true, 100),
                black);
  EXPECT_NEAR(r.right, 1000, 1);
  EXPECT_NEAR(r.width(), 100, 1);
  const gfx::Image faint =
      PlaceWatermark(Filled(1000, 300, black), 0, 0, false, false, file, 0, false, 50);
  EXPECT_NEAR(int(At(faint, 100, 40) & 0xFF), 128, 2);

  const gfx::Image img = Filled(50, 50, black);
  // A file that can't be found leaves the picture as it was instead of raising.
  EXPECT_EQ(PlaceWatermark(img, 0, 0, false, false, dir.filePath("none.png").toStdString(), 0,
                           false, 100),
            img);
}

TEST(ScriptPictureOps, FrameAroundPicture) {
  auto f = gfx::Surface::MakeRaster(100, 80);
  f->clear(0xFF884422u);
  gfx::Paint hole(0);
  // Src writes the transparent colour into the frame. With normal blending, drawing it would
  // change nothing and there would be no opening.
  hole.setBlendMode(gfx::BlendMode::Src);
  f->canvas()->drawRect(gfx::Rect::MakeLTRB(10, 10, 90, 70), hole);
  const gfx::Image framed =
      ApplyPictureFrame(Filled(640, 480, 0xFF0000FFu), f->makeImageSnapshot(), 20, 0xFFFFFFFFu, 0);
  // Each side adds 10 of frame and 20 of margin: 640 + 60 = 700 and 480 + 60 = 540.
  ASSERT_EQ(framed.dimensions(), (gfx::ISize{700, 540}));
  EXPECT_EQ(At(framed, 5, 270), 0xFF884422u);
  EXPECT_EQ(At(framed, 694, 270), 0xFF884422u);
  EXPECT_EQ(At(framed, 350, 535), 0xFF884422u);
  EXPECT_EQ(At(framed, 15, 270), 0xFFFFFFFFu);
  EXPECT_EQ(At(framed, 350, 25), 0xFFFFFFFFu);
  EXPECT_EQ(At(framed, 40, 270), 0xFF0000FFu);
  // The last picture pixel: 30 + 640 - 1 = 669 and 30 + 480 - 1 = 509.
  EXPECT_EQ(At(framed, 669, 509), 0xFF0000FFu);
  EXPECT_EQ(ApplyPictureFrame(framed, gfx::Image(), 20, 0, 0), framed);
}

TEST(ScriptPictureOps, CubicResize) {
  const gfx::Image r = ResizeImageCubic(Filled(101, 75, 0xFF808080u), 50, 38);
  ASSERT_EQ(r.dimensions(), (gfx::ISize{50, 38}));
  // A plain grey has to come out unchanged even though 101 to 50 is no whole ratio.
  EXPECT_EQ(At(r, 25, 19), 0xFF808080u);
  EXPECT_TRUE(ResizeImageCubic(r, 0, 10).isNull());
}

}  // namespace
