/*
 * Checks drawing text and an image watermark onto a picture, and the placement sums behind it. The
 * drawing tests render onto flat black and measure the changed pixels with InkBounds; the
 * placement tests compare positions and scales alone. One test takes a TTextTool through cancel
 * and commit, to see that only a commit with something to draw reaches the history.
 */
#include <gtest/gtest.h>

#include "platform/gfx/Surface.h"
#include "workspace/TextWatermark.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

uint32_t At(const gfx::Image& img, int x, int y) { return img.row32(y)[x]; }

// r and b start at -1, so an unchanged picture gives an empty rectangle. Right and bottom lie one
// past the last changed pixel: ink in columns 80 to 119 gives 80 and 120.
gfx::IRect InkBounds(const gfx::Image& img, uint32_t background) {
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

TTextOverlay Text(const char* s, float x, float y, float size, gfx::Color c) {
  TTextOverlay t;
  t.Active = true;
  t.Text = s;
  t.Pos = {x, y};
  t.FontName = "DejaVu Sans";
  t.FontSize = size;
  t.Color = c;
  // Off so that InkBounds measures the glyphs alone.
  t.Shadow = false;
  return t;
}

}  // namespace

TEST(TextWatermark, TextLandsAtItsBaselineWithItsSizeAndColour) {
  const uint32_t black = 0xFF000000u;
  const gfx::Image img = Solid(300, 200, black);
  TTextOverlay t = Text("HH", 50, 120, 40, 0xFFFF0000u);
  const gfx::Image small = RenderTextWatermark(img, &t, nullptr);
  const gfx::IRect r = InkBounds(small, black);
  EXPECT_NEAR(r.left, 50, 6);
  // H has no descender, so its lowest ink marks the baseline at 120.
  EXPECT_NEAR(r.bottom, 120, 2);
  EXPECT_GT(r.height(), 20);
  EXPECT_LT(r.height(), 40);
  const gfx::IRect centre = r;
  const uint32_t px = At(small, centre.left + 3, (centre.top + centre.bottom) / 2);
  EXPECT_EQ(px & 0x00FFFFFFu, 0x00FF0000u);

  t.FontSize = 80;
  EXPECT_GT(InkBounds(RenderTextWatermark(img, &t, nullptr), black).height(), 2 * r.height() - 4);

  // Half opacity on white over black gives mid grey; the shadow darkens below-right only.
  TTextOverlay half = Text("HH", 50, 120, 40, 0xFFFFFFFFu);
  half.Alpha = 0.5f;
  const gfx::Image h = RenderTextWatermark(img, &half, nullptr);
  const uint32_t g = At(h, r.left + 3, (r.top + r.bottom) / 2) & 0xFF;
  EXPECT_NEAR(int(g), 128, 8);
  EXPECT_TRUE(InkBounds(RenderTextWatermark(img, nullptr, nullptr), black).isEmpty());
}

TEST(TextWatermark, LoadedWatermarkIsAQuarterAtMostAndNeverEnlarged) {
  const gfx::Image mark = Solid(2000, 100, 0xFFFFFFFFu);
  // A quarter of 4000 is 1000, so the mark gets scale 0.5 and measures 1000 x 50. Pos is its top
  // left corner: 2000 - 500 = 1500 and 1000 - 25 = 975.
  TWatermarkOverlay wm = PlaceLoadedWatermark(mark, 4000, {2000, 1000});
  EXPECT_FLOAT_EQ(wm.Scale * 2000, 1000);
  EXPECT_FLOAT_EQ(wm.Pos.x, 1500);
  EXPECT_FLOAT_EQ(wm.Pos.y, 1000 - 25);
  // Filling a quarter would need scale 10; the scale stops at 1.
  wm = PlaceLoadedWatermark(Solid(100, 50, 0xFFFFFFFFu), 4000, {0, 0});
  EXPECT_FLOAT_EQ(wm.Scale, 1);
}

TEST(TextWatermark, RememberedWatermarkReturnsAtTheSameRelativePlace) {
  TWatermarkOverlay wm = PlaceLoadedWatermark(Solid(100, 40, 0xFFFFFFFFu), 400, {100, 150});
  wm.Alpha = 0.4f;
  wm.Angle = 30;
  const TWatermarkMemory m = RememberWatermark(wm, 400, 300);
  // The mark was 100 of 400 wide, centred at a quarter of the width and half the height. On 800 x
  // 600 that gives width 200 and centre 200,300, so a restore may go above scale 1, unlike a first
  // placement.
  const TWatermarkOverlay back = RestoreWatermark(m, 800, 600);
  ASSERT_TRUE(back.Active);
  EXPECT_FLOAT_EQ(back.Image.width() * back.Scale, 200);
  EXPECT_FLOAT_EQ(back.Pos.x + 100, 200);
  EXPECT_FLOAT_EQ(back.Pos.y + 40, 300);
  EXPECT_FLOAT_EQ(back.Alpha, 0.4f);
  EXPECT_FLOAT_EQ(back.Angle, 30);
}

TEST(TextWatermark, WatermarkDrawnWhereItIsPlacedWithItsOpacity) {
  const uint32_t black = 0xFF000000u;
  const gfx::Image img = Solid(200, 100, black);
  TWatermarkOverlay wm = PlaceLoadedWatermark(Solid(40, 20, 0xFFFFFFFFu), 200, {100, 50});
  wm.Alpha = 0.5f;
  const gfx::Image out = RenderTextWatermark(img, nullptr, &wm);
  const gfx::IRect r = InkBounds(out, black);
  EXPECT_NEAR(r.left, 80, 1);
  EXPECT_NEAR(r.right, 120, 1);
  EXPECT_NEAR(r.top, 40, 1);
  EXPECT_NEAR(r.bottom, 60, 1);
  EXPECT_NEAR(int(At(out, 100, 50) & 0xFF), 128, 3);
}

TEST(TextWatermark, CommitRecordsOneStepAndCancelLeavesThePicture) {
  FakeHost host;
  host.result = Solid(120, 80, 0xFF000000u);
  host.source = host.result;
  host.history->Save(host.result, host.source);
  TTextTool tool;
  tool.Text = Text("Hi", 10, 50, 30, 0xFFFFFFFFu);
  tool.Wm = PlaceLoadedWatermark(Solid(20, 20, 0xFF00FF00u), 120, {90, 40});
  const gfx::Image before = host.result;
  // Cancel switches both overlays off but keeps the watermark in WmLast, which the restore further
  // down needs. With nothing active, CommitText returns false and records no step.
  tool.Cancel(host.result);
  EXPECT_EQ(host.result, before);
  EXPECT_FALSE(tool.Text.Active);
  EXPECT_FALSE(tool.Wm.Active);
  EXPECT_TRUE(bool(tool.WmLast.Image));
  EXPECT_FALSE(tool.CommitText(host));
  EXPECT_EQ(host.history->Count(), 1);

  tool.Text = Text("Hi", 10, 50, 30, 0xFFFFFFFFu);
  tool.Text.Text.clear();  // emptied field: only the watermark is drawn
  tool.Wm = RestoreWatermark(tool.WmLast, 120, 80);
  EXPECT_TRUE(tool.CommitText(host));
  host.history->Flush();
  EXPECT_EQ(host.history->Count(), 2);
  EXPECT_NE(host.result, before);
  EXPECT_EQ(At(host.result, 90, 40) & 0x00FFFFFFu, 0x0000FF00u);
  EXPECT_FALSE(tool.Text.Active);
  EXPECT_FALSE(tool.Wm.Active);
}

TEST(TextWatermark, FontFamiliesLoseWeightAndWidthSuffixes) {
  // Suffixes are stripped repeatedly, in either order and in any case. Display and Text go too,
  // while Variable and Sans stay as part of the family.
  const std::pair<const char*, const char*> cases[] = {
      {"Arial Black", "Arial"},
      {"  Roboto Condensed Bold ", "Roboto"},
      {"Roboto bold condensed", "Roboto"},
      {"Segoe UI Variable Display Semibold", "Segoe UI Variable"},
      {"segoe ui variable text", "Segoe UI Variable"},
      {"DejaVu Sans", "DejaVu Sans"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeFontFamily(in), out) << in;
}

TEST(TextWatermark, NewTextIsCentredOnTheViewport) {
  const TTextOverlay t = Text("Centre", 0, 0, 30, 0xFFFFFFFFu);
  // With zoom 0 there is nothing to divide by, so a fixed 100,100 is returned.
  EXPECT_EQ(CentredTextPos(t, {400, 300}, {0, 0}, 0), (gfx::Point{100, 100}));
  TTextOverlay placed = t;
  // The viewport centre maps to (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125 in the picture; the
  // text's box is centred there, not its baseline origin.
  placed.Pos = CentredTextPos(t, {400, 300}, {100, 50}, 2);
  const gfx::Rect box = TextImageRect(placed);
  EXPECT_NEAR(box.centerX(), 150, 0.01);
  EXPECT_NEAR(box.centerY(), 125, 0.01);
}
