// Reading own SVG files back: write -> read round trips and the reader's rules.
#include <gtest/gtest.h>

#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorSvg.h"
#include "effects/vector/VectorSvgRead.h"

namespace {

using namespace vectortest;

// Checks that a vector result survives being written as SVG and read back, and pins down what the
// reader accepts. The round-trip cases install regions, patches and a draw mode with
// SetVectorResult, take the text from VectorizeSvgText, hand it to ReadVectorizeSvg and compare
// the content with what went in. They share the installed result through the module, so each new
// result must be set before its text is taken. The rule cases pass hand-written SVG straight to
// the reader and need no installed result.
class VectorSvgRead : public VectorModuleTest {};

// Points are compared exactly, so a coordinate that loses digits in the text fails. The size
// asserts leave this helper before a shorter list could be indexed past its end. Control points
// count for curves alone; those of a straight segment may differ.
void ExpectSameLoops(const TVectorizeRegion& a, const TVectorizeRegion& b) {
  ASSERT_EQ(a.Loops.size(), b.Loops.size());
  for (size_t i = 0; i < a.Loops.size(); ++i) {
    EXPECT_EQ(a.Loops[i].Start, b.Loops[i].Start);
    ASSERT_EQ(a.Loops[i].Segments.size(), b.Loops[i].Segments.size());
    for (size_t k = 0; k < a.Loops[i].Segments.size(); ++k) {
      const auto &s = a.Loops[i].Segments[k], &t = b.Loops[i].Segments[k];
      EXPECT_EQ(s.IsCurve, t.IsCurve);
      EXPECT_EQ(s.P, t.P);
      if (s.IsCurve) {
        EXPECT_EQ(s.C1, t.C1);
        EXPECT_EQ(s.C2, t.C2);
      }
    }
  }
}

TEST_F(VectorSvgRead, PlainResultWithGradientAndPatchRoundTrips) {
  TVectorizeRegion curved = Box(0xFF102030, 0, 0, 10, 10);
  // One curve among straight sides, with fractions and a negative number, so both segment kinds
  // and signed decimals pass through the text.
  curved.Loops[0].Segments[1] = {true, {10.5f, 2}, {-1, 7.25f}, {10, 10}};
  TVectorizeRegion grad = Box(0xFF000000, 2, 2, 5, 5);
  grad.Color2 = 0xFFFFFFFF;
  grad.GradFrom = {1.5f, 2};
  grad.GradTo = {4, 8.25f};
  TVectorizePatch p;
  p.OffsetX = 3;
  p.OffsetY = 4;
  p.Width = 5;
  p.Height = 6;
  p.Backdrop = 0xFF00FF00;
  p.Stroke = 0.5f;
  p.Opacity = 0.5f;
  p.MaskPngB64 = MaskB64(5, 6, 1, 1, 4, 4);
  p.Regions = {Box(0xFF0000FF, 0, 0, 1, 1)};
  SetVectorResult({curved, grad}, {p}, 200, 100, 0xFFFFFFFF, 1.5f, PlainMode(), false);
  const std::string text = VectorizeSvgText(true);

  TVectorizeSvgContent got;
  ASSERT_TRUE(ReadVectorizeSvg(text, got));
  EXPECT_EQ(got.Width, 200);
  EXPECT_EQ(got.Height, 100);
  EXPECT_EQ(got.Backdrop, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(got.Stroke, 1.5f);
  ASSERT_EQ(got.Regions.size(), 2u);
  EXPECT_EQ(got.Regions[0].Color, 0xFF102030u);
  EXPECT_EQ(got.Regions[0].Area, 0) << "areas are not written";
  ExpectSameLoops(got.Regions[0], curved);
  EXPECT_EQ(got.Regions[1].Color, 0xFF000000u);
  EXPECT_EQ(got.Regions[1].Color2, 0xFFFFFFFFu);
  EXPECT_EQ(got.Regions[1].GradFrom, grad.GradFrom);
  EXPECT_EQ(got.Regions[1].GradTo, grad.GradTo);
  ASSERT_EQ(got.Patches.size(), 1u);
  const TVectorizePatch& q = got.Patches[0];
  EXPECT_EQ(q.OffsetX, 3);
  EXPECT_EQ(q.OffsetY, 4);
  EXPECT_EQ(q.Width, 5);
  EXPECT_EQ(q.Height, 6);
  EXPECT_EQ(q.Backdrop, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(q.Opacity, 0.5f);
  EXPECT_EQ(q.MaskPngB64, p.MaskPngB64);
  // A patch that was read carries stamp 0.
  EXPECT_EQ(q.Stamp, 0);
  ASSERT_EQ(q.Regions.size(), 1u);
  EXPECT_EQ(q.Regions[0].Color, 0xFF0000FFu);
}

TEST_F(VectorSvgRead, PathsOnlyColours) {
  TVectorizeDrawMode mode = PlainMode();
  mode.PathsOnly = true;
  mode.PathWidth = 2;
  // The stroke is 1 and the path width 2, so the 2 read back below can come from the path width
  // alone.
  SetVectorResult({Box(0xFFFF0000, 0, 0, 2, 2), Box(0xFFFF0000, 3, 3, 4, 4)}, {}, 20, 10, 0, 1,
                  mode, false);
  TVectorizeSvgContent got;
  ASSERT_TRUE(ReadVectorizeSvg(VectorizeSvgText(true), got));
  EXPECT_TRUE(got.Mode.PathsOnly);
  EXPECT_EQ(got.Mode.PathColor, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(got.Stroke, 2.0f) << "the path width comes back as the stroke";

  // With red and green paths there is no single colour to report. The variable still holds red
  // from the first read, so the 0 also shows that reading replaces an old value.
  SetVectorResult({Box(0xFFFF0000, 0, 0, 2, 2), Box(0xFF00FF00, 3, 3, 4, 4)}, {}, 20, 10, 0, 1,
                  mode, false);
  ASSERT_TRUE(ReadVectorizeSvg(VectorizeSvgText(true), got));
  EXPECT_EQ(got.Mode.PathColor, 0u);
}

TEST_F(VectorSvgRead, OverlayOutlinesUnderTheFills) {
  TVectorizeDrawMode mode = PlainMode();
  mode.Overlay = true;
  mode.OverlayUnder = true;
  mode.OverlayColor = 0xFF112233;
  mode.OverlayWidth = 3;
  mode.OverlayOpacity = 0.5f;
  mode.OverlayPasses = 3;
  SetVectorResult({Box(0xFFFF0000, 0, 0, 2, 2)}, {}, 20, 10, 0, 1, mode, false);
  TVectorizeSvgContent got;
  ASSERT_TRUE(ReadVectorizeSvg(VectorizeSvgText(true), got));
  EXPECT_TRUE(got.Mode.Overlay);
  EXPECT_EQ(got.Mode.OverlayColor, 0xFF112233u);
  EXPECT_FLOAT_EQ(got.Mode.OverlayWidth, 3.0f);
  // The outlines must not come back as regions of their own: one box in, one region out.
  EXPECT_EQ(got.Regions.size(), 1u);
}

TEST(VectorSvgReadRules, TextCases) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
  } cases[] = {
      {"no size", "<svg stroke-width=\"1\"><path fill=\"#FF0000\" d=\"M0 0L1 0L1 1Z\"/></svg>",
       false},
      {"no content", "<svg width=\"5\" height=\"5\"></svg>", false},
      {"patch only",
       "<svg width=\"5\" height=\"5\"><g transform=\"translate(1 2)\"><g opacity=\"1\">"
       "<path fill=\"#FF0000\" d=\"M0 0L1 0L1 1Z\"/></g></g></svg>",
       true},
  };
  for (const Case& c : cases) {
    // A fresh content for each case keeps an earlier read from influencing the next one.
    TVectorizeSvgContent got;
    EXPECT_EQ(ReadVectorizeSvg(c.text, got), c.ok) << c.what;
  }

  TVectorizeSvgContent got;
  ASSERT_TRUE(ReadVectorizeSvg(
      "<svg width=\"5\" height=\"5\">"
      "<path fill=\"#abc\" d=\"M 1 2 L 3 4 5 6 Z\"/><path fill=\"red\" d=\"M 1 2 Z\"/>"
      "<path fill=\"#00FF0G\" d=\"M0 0L1 1\"/>"
      "<g transform=\"translate(12.5 3)\"><g><path fill=\"#010203\" d=\"M0 0L1 1\"/></g></g>"
      "</svg>",
      got));
  // Four paths, but three regions: the one inside the translated group belongs to a patch.
  ASSERT_EQ(got.Regions.size(), 3u);
  EXPECT_EQ(got.Regions[0].Color, 0u) << "three-digit colours read as 0";
  ASSERT_EQ(got.Regions[0].Loops.size(), 1u);
  // Coordinates after the first pair of an L are dropped, so "L 3 4 5 6" gives a single segment
  // that ends at (3, 4).
  ASSERT_EQ(got.Regions[0].Loops[0].Segments.size(), 1u);
  EXPECT_EQ(got.Regions[0].Loops[0].Segments[0].P, (gfx::Point{3, 4}));
  EXPECT_TRUE(got.Regions[1].Loops.empty()) << "M 1 2 Z gives no loop";
  EXPECT_EQ(got.Regions[2].Color, 0xFF000000u) << "not hexadecimal: opaque black";
  ASSERT_EQ(got.Patches.size(), 1u);
  // The two offsets are read separately: 12.5 is no whole number and gives 0, while the 3 beside
  // it is kept.
  EXPECT_EQ(got.Patches[0].OffsetX, 0);
  EXPECT_EQ(got.Patches[0].OffsetY, 3);
}

}  // namespace
