// The general SVG renderer and its readers: tags, numbers, lengths, colours, styles,
// transforms, and foreign drawings turned into regions.
#include <gtest/gtest.h>

#include "effects/VectorTestSupport.h"
#include "effects/vector/SvgOpen.h"
#include "effects/vector/SvgRender.h"
#include "effects/vector/SvgStyle.h"

namespace {

using namespace vectortest;

TEST(SvgStyle, TagScanner) {
  const std::string text =
      "<?xml version='1.0'?><!-- <rect/> --><![CDATA[<path/>]]><svg:Path D=\"M0 0\" "
      "fill='red' bad=unquoted x = \"1\"/></svg>";
  // NextTag moves pos past each tag it returns, so the same pos must go into every call. The
  // declaration, the comment and the CDATA block are skipped although the last two contain tags of
  // their own; the first tag reported is the path, with its svg: prefix gone and its name in lower
  // case.
  size_t pos = 0;
  TSvgTag tag;
  ASSERT_TRUE(NextTag(text, pos, tag));
  EXPECT_EQ(tag.Name, "path");
  EXPECT_TRUE(tag.SelfClosing);
  EXPECT_EQ(tag.Attr("D"), "M0 0");
  EXPECT_EQ(tag.Attr("fill"), "red");
  EXPECT_EQ(tag.Attr("x"), "1");
  EXPECT_EQ(tag.Attrs.count("bad"), 0u) << "unquoted values are not read";
  ASSERT_TRUE(NextTag(text, pos, tag));
  EXPECT_TRUE(tag.Closing);
  EXPECT_EQ(tag.Name, "svg");
  EXPECT_FALSE(NextTag(text, pos, tag));
}

TEST(SvgStyle, NumbersAndLengths) {
  // A sign starts a new number, so 2.5-3e2 reads as 2.5 and -300. The lone minus adds no entry,
  // and the malformed 1.2.3 gives a single 0.
  EXPECT_EQ(ParseNumberList("1,2.5-3e2 .5 - +4 1.2.3"),
            (std::vector<float>{1, 2.5f, -300, 0.5f, 4, 0}));
  // Units convert at 96 pixels to the inch: 12pt is 12 * 96 / 72 = 16. The percentage and the
  // empty text return the fallback, here -7 so that it can't be mistaken for a parsed length.
  struct {
    const char* text;
    float want;
  } lengths[] = {{"10", 10},  {"2mm", 2 * 96 / 25.4f}, {"1in", 96}, {"12pt", 16},
                 {"1pc", 16}, {"3cm", 3 * 96 / 2.54f}, {"50%", -7}, {"", -7},
                 {"5px", 5}};
  for (const auto& l : lengths) EXPECT_NEAR(ParseLength(l.text, -7), l.want, 1e-4) << l.text;
}

TEST(SvgStyle, Colours) {
  TSvgTables t;
  // The gradient is declared as G1 but looked up as g1, so ids must match regardless of case. The
  // second gradient has no stops and takes its colour through its href.
  ScanStylesAndGradients(
      "<linearGradient id='G1'><stop offset='0' style='stop-color:#f00;x:y'/></linearGradient>"
      "<linearGradient id='ref' xlink:href='#g1'/>",
      t);
  // Colours come out opaque, so the 0.5 alpha is dropped. 50% of 255 is 127.5 and is cut to 127,
  // hex 7F. A reference to an unknown id still succeeds, with mid grey, while five hex digits are
  // refused.
  struct {
    const char* text;
    bool ok;
    gfx::Color c;
  } cases[] = {{"#ABC", true, 0xFFAABBCC},
               {"#12345", false, 0},
               {"rgba(255,0,0,0.5)", true, 0xFFFF0000},
               {"rgb(100%, 50%, 0%)", true, 0xFFFF7F00},
               {"none", false, 0},
               {"transparent", false, 0},
               {"url(#missing)", true, 0xFF808080},
               {"url(#g1)", true, 0xFFFF0000},
               {"url('#ref')", true, 0xFFFF0000},
               {"CornflowerBlue", true, 0xFF6495ED},
               {"nosuchcolour", false, 0},
               {"currentColor", true, 0xFF000000},
               {"#GGGGGG", true, 0xFF000000}};
  for (const auto& c : cases) {
    gfx::Color got = 0;
    EXPECT_EQ(ParseColor(c.text, t, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.c) << c.text;
    }
  }
}

TEST(SvgStyle, TransformsAndInheritance) {
  // The rightmost transform acts first: (1, 0) turns to (0, 1), then shifts to (10, 1). Likewise
  // below, (1, 1) scales to (2, 2) and shifts to (7, 8).
  const gfx::Point p = ParseTransform("translate(10) rotate(90)").mapPoint({1, 0});
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 1, 1e-5);
  const gfx::Point q = ParseTransform("matrix(1 0 0 1 5 6) scale(2)").mapPoint({1, 1});
  EXPECT_NEAR(q.x, 7, 1e-5);
  EXPECT_NEAR(q.y, 8, 1e-5);

  TSvgTables t;
  ParseStyleSheet(".a, .b { fill: red } .a { stroke: blue } g > .c { fill: green }", t);
  // Declarations for a repeated selector are appended with a semicolon, so later ones follow
  // earlier ones in the stored text.
  EXPECT_EQ(t.Rules[".a"], " fill: red ; stroke: blue ");
  EXPECT_EQ(t.Rules[".b"], " fill: red ");
  EXPECT_EQ(t.Rules.count("g > .c"), 0u);

  TSvgStyle s;
  TSvgTag g;
  g.Name = "g";
  g.Attrs = {{"opacity", "0.5"}, {"stroke-width", "50%"}};
  // The same style object goes through both calls, as a child inherits from its group. Opacity
  // multiplies, 0.5 * 0.5 = 0.25, and the percentage stroke width leaves the width at 1.
  ResolveElementStyle(s, g, t);
  TSvgTag r;
  r.Name = "rect";
  r.Attrs = {{"opacity", "0.5"}, {"class", "a"}, {"style", "fill:#00f"}};
  ResolveElementStyle(s, r, t);
  EXPECT_FLOAT_EQ(s.Opacity, 0.25f);
  EXPECT_FLOAT_EQ(s.StrokeWidth, 1.0f);
  EXPECT_EQ(s.Fill, "#00f") << "the style attribute comes last";
  EXPECT_EQ(s.Stroke, "blue");
}

class SvgRender : public VectorModuleTest {
 protected:
  // The open size outlives a test, so it goes back to -1 here; otherwise a test that set 0 would
  // change the sizes expected by the next one.
  void TearDown() override {
    SetSvgOpenSize(-1);
    VectorModuleTest::TearDown();
  }
};

TEST_F(SvgRender, ShapesBeyondFloatRangeOpenNothing) {
  // The box grew infinite and the size NaN, which went into an int (found by the SVG
  // fuzz target; the sanitizer build stops there).
  std::vector<TVectorizeRegion> regs;
  int w = 0, h = 0;
  // Each coordinate fits a float, but the drawing spans about 6e38, above the float maximum of
  // roughly 3.4e38. With no declared size, the size has to come from those bounds.
  EXPECT_FALSE(
      BuildSvgRegions("<svg><rect x='-3e38' y='0' width='3e38' height='10' "
                      "fill='red'/><rect x='3e38' y='0' width='10' height='10'/></svg>",
                      regs, w, h));
}

TEST_F(SvgRender, ViewBoxFitAndOpenSizes) {
  // With 0 the drawing opens at its own size; with -1, further down, a small one is enlarged to
  // 1024 and a large one limited to 8192 on the longer side.
  SetSvgOpenSize(0);
  std::vector<TVectorizeRegion> regs;
  int w = 0, h = 0;
  ASSERT_TRUE(BuildSvgRegions(
      "<svg width='200' height='200' viewBox='0 0 100 50'><rect width='100' height='50' "
      "fill='red'/></svg>",
      regs, w, h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 200);
  ASSERT_EQ(regs.size(), 1u);
  // The scale is the smaller of 200 / 100 and 200 / 50, so 2. The content becomes 200 x 100, and
  // the 100 spare rows split evenly, putting it at 50 to 150.
  gfx::Rect b = BuildVectorRegionPath(regs[0]).getBounds();
  EXPECT_NEAR(b.top, 50, 0.01) << "centred vertically";
  EXPECT_NEAR(b.bottom, 150, 0.01);
  EXPECT_EQ(regs[0].Color, 0xFFFF0000u);

  SetSvgOpenSize(-1);
  ASSERT_TRUE(BuildSvgRegions(
      "<svg width='100' height='100'><circle cx='50' cy='50' r='10'/></svg>", regs, w, h));
  EXPECT_EQ(w, 1024);
  ASSERT_TRUE(BuildSvgRegions(
      "<svg width='20000' height='10000'><rect width='5' height='5'/></svg>", regs, w, h));
  EXPECT_EQ(w, 8192);
  EXPECT_EQ(h, 4096);
  ASSERT_TRUE(BuildSvgRegions("<svg width='1e9' height='1e9'><rect width='5' height='5'/></svg>",
                              regs, w, h));
  EXPECT_EQ(w, 8192) << "a huge declared size is reduced, never allocated";

  SetSvgOpenSize(0);
  // Without a declared size the bounds decide: x runs from 2.5 to 12.5 and widens to 2 to 13,
  // which is 11 pixels.
  ASSERT_TRUE(
      BuildSvgRegions("<svg><rect x='2.5' y='3' width='10' height='4'/></svg>", regs, w, h));
  EXPECT_EQ(w, 11) << "bounds widened to whole pixels";
  EXPECT_EQ(h, 4);
}

TEST_F(SvgRender, WhatIsLeftOut) {
  std::vector<TVectorizeRegion> regs;
  int w = 0, h = 0;
  EXPECT_FALSE(BuildSvgRegions("<svg width='10' height='10'><text>Hi</text></svg>", regs, w, h));
  // A shape inside defs isn't painted by itself and a fill at 0.01 opacity is dropped, so no
  // region remains and the call returns false.
  EXPECT_FALSE(
      BuildSvgRegions("<svg width='10' height='10'><defs><rect width='5' height='5'/></defs>"
                      "<rect width='5' height='5' fill-opacity='0.01'/></svg>",
                      regs, w, h));
  ASSERT_TRUE(BuildSvgRegions(
      "<svg width='10' height='10'><g style='display:none'><rect width='5' height='5'/></g>"
      "<rect width='5' height='5' opacity='0.5' fill='blue'/></svg>",
      regs, w, h));
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].Color, 0xFF0000FFu) << "half opacity still paints opaque";
}

TEST_F(SvgRender, StrokesAndEvenOddRings) {
  SetSvgOpenSize(0);
  std::vector<TVectorizeRegion> regs;
  int w = 0, h = 0;
  // Both subpaths run in the same direction, so only the even-odd rule makes the inner one a hole;
  // a nonzero fill would cover it.
  ASSERT_TRUE(BuildSvgRegions(
      "<svg width='100' height='100'>"
      "<path fill-rule='evenodd' d='M10 10H90V90H10Z M30 30H70V70H30Z' fill='#123456'/>"
      "<line x1='0' y1='50' x2='100' y2='50' stroke='black' stroke-width='4'/></svg>",
      regs, w, h));
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].Loops.size(), 2u) << "the ring: outer and inner outline";
  // Regions follow document order, so the second is the line. Its stroke covers y 48 to 52, and
  // the width of exactly 100 shows that the ends aren't extended.
  const gfx::Rect b = BuildVectorRegionPath(regs[1]).getBounds();
  EXPECT_NEAR(b.height(), 4, 0.01) << "a line is only stroked";
  EXPECT_NEAR(b.width(), 100, 0.01);
}

TEST_F(SvgRender, InstallsTheVectorResult) {
  const gfx::Image img = RenderSvgToImage(
      "<svg width='64' height='32'><rect width='64' height='32' fill='lime'/></svg>");
  ASSERT_TRUE(img);
  EXPECT_EQ(img.width(), 1024);
  EXPECT_EQ(img.height(), 512);
  // Rendering also leaves the regions behind as the current vector result, so the image is
  // recognised as vector output and not as plain pixels.
  EXPECT_TRUE(IsVectorizeOutput(img));
  EXPECT_EQ(CurrentVector().Regions.size(), 1u);
}

}  // namespace
