// The pop-art poster of 2 x 2 panels.
#include <gtest/gtest.h>

#include <cmath>

#include "engines/classicpainters/PainterRaster.h"
#include "engines/classicpainters/Pomberlain.h"

using namespace cpaint;

namespace {

// A light background, a skin-coloured disc and a dark red band below.
TOPImage Portrait(int w, int h) {
  TOPImage img;
  img.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + size_t(x) * 3;
      const float dx = float(x - w / 2), dy = float(y - h / 2);
      // The disc is tested before the band, so it covers the band where they meet. At 120 x 90 its
      // radius is about 38 around (60, 45), reaching down to row 82, while the band starts at row
      // 68.
      if (dx * dx + dy * dy < float(w * w) / 10) {
        p[0] = 120, p[1] = 160, p[2] = 220;
      } else if (y > h * 3 / 4) {
        p[0] = 30, p[1] = 30, p[2] = 140;
      } else {
        p[0] = uint8_t(200 + x % 9), p[1] = 210, p[2] = 190;
      }
    }
  return img;
}

// A flat grid of one role without ink.
TPopPrint FlatPrint(int role) {
  TPopPrint st;
  // An 8 x 8 grid, which is why the role and ink arrays below have 64 cells.
  st.TW = st.TH = st.pw = st.ph = 8;
  st.Uo = 0.01f;
  st.RoleA.assign(64, uint8_t(role));
  // At -1 nothing is inked; FullInkIsDarkGrey overwrites the same cells with 1 for the opposite
  // end.
  st.F.assign(64, -1.0f);
  st.Wv.assign(1, 0.0f);
  st.WN = 1;
  st.AW = 1;
  return st;
}

}  // namespace

TEST(PopArt, GridSizes) {
  struct {
    int w, h, tw, th, pw, ph;
  } cases[] = {{100, 60, 50, 30, 50, 30},
               {4000, 3000, 2000, 1500, 1414, 1061},
               {101, 60, 51, 30, 51, 30},
               {6, 6, 3, 3, 8, 8}};
  for (const auto& c : cases) {
    int tw, th, pw, ph;
    PopGridSize(c.w, c.h, tw, th, pw, ph);
    // Half the size is rounded up, so a width of 101 gives 51. In the 6 x 6 case the grid of 8 is
    // larger than the panel of 3.
    EXPECT_EQ(tw, c.tw) << c.w;
    EXPECT_EQ(th, c.th) << c.w;
    EXPECT_EQ(pw, c.pw) << c.w;
    EXPECT_EQ(ph, c.ph) << c.w;
  }
}

TEST(PopArt, RoleTwoWithoutInkIsExactYellow) {
  // Find a place where the colour noise is neutral (0.5), then print it.
  TPopPrint st = FlatPrint(2);
  bool found = false;
  for (int x = 0; x < 4000 && !found; ++x)
    if (std::fabs(ValueNoise(float(x) / (50 * st.Uo), 0, 95) - 0.5f) < 2e-4f) {
      // The single pixel printed below is column x of the poster, the place where the noise was
      // just measured.
      st.AX = x;
      st.TW = st.TH = x + 8;  // x stays in panel 0
      TOPImage res;
      res.SetSize(1, 1);
      PopPrintRows(st, res, 0, 0);
      EXPECT_EQ(res.Px[0], 60);
      EXPECT_EQ(res.Px[1], 224);
      EXPECT_EQ(res.Px[2], 255);
      found = true;
    }
  // Without this check the test would pass with nothing printed if no neutral place turned up.
  EXPECT_TRUE(found);
}

TEST(PopArt, FullInkIsDarkGrey) {
  TPopPrint st = FlatPrint(1);
  st.F.assign(64, 1.0f);
  TOPImage res;
  res.SetSize(1, 1);
  PopPrintRows(st, res, 0, 0);
  // The bound works out as 18 + 40 + 1 = 59.
  for (int c = 0; c < 3; ++c) EXPECT_LE(res.Px[size_t(c)], 18 + int(0.16 * 255) + 1);
}

TEST(PopArt, PanelsRotateTheSchemes) {
  // Base 7 makes the scheme index wrap: panel 1 takes (7 + 1) % 8 = 0.
  for (int base : {0, 7}) {
    TPopPrint st = FlatPrint(0);
    st.Base = base;
    st.AW = 16;
    TOPImage res;
    res.SetSize(16, 16);
    for (int y = 0; y < 16; ++y) PopPrintRows(st, res, y, y);
    for (int p = 0; p < 4; ++p) {
      const uint32_t want = PopSchemes[(base + p) % 8][0];
      // Panels count left to right, then down. Pixels 3 and 12 lie inside the two 8-pixel halves,
      // so panel 1 is read at (12, 3).
      const uint8_t* px = res.Row(p >= 2 ? 12 : 3) + size_t(p % 2 ? 12 : 3) * 3;
      // The pixel holds blue first while the scheme colour has red in its top byte. The margin of
      // 8 leaves room for the colour noise.
      EXPECT_NEAR(px[2], int(want >> 16), 8) << base << " " << p;
      EXPECT_NEAR(px[1], int((want >> 8) & 0xFF), 8) << base << " " << p;
      EXPECT_NEAR(px[0], int(want & 0xFF), 8) << base << " " << p;
    }
  }
}

TEST(PopArt, APartEqualsTheCropOfTheWholePoster) {
  const TOPImage src = Portrait(120, 90);
  TOPImage whole, part, again;
  CPPomberlain(src, whole, 50, 50, 50, 30, 60, 0, 0, 0, 0, nullptr);
  ASSERT_EQ(whole.W, 120);
  ASSERT_EQ(whole.H, 90);
  // The part spans columns 50 to 89 and rows 20 to 69, across both panel borders at x = 60 and y =
  // 45, so it holds pieces of all four panels.
  CPPomberlain(src, part, 50, 50, 50, 30, 60, 50, 20, 40, 50, nullptr);
  ASSERT_EQ(part.W, 40);
  ASSERT_EQ(part.H, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 40; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(part.Row(y)[x * 3 + c], whole.Row(y + 20)[(x + 50) * 3 + c]) << x << "," << y;
  CPPomberlain(src, again, 50, 50, 50, 30, 60, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(again.Px, whole.Px);
}

TEST(PopArt, ProgressAndTinyPictures) {
  std::vector<int> seen;
  TOPImage res;
  CPPomberlain(Portrait(6, 6), res, 50, 50, 50, 0, 50, 0, 0, 0, 0,
               [&](int p) { seen.push_back(p); });
  EXPECT_EQ(res.W, 6);
  const std::vector<int> want = {5, 25, 45, 65, 73, 82, 91, 100};
  EXPECT_EQ(seen, want);
}
