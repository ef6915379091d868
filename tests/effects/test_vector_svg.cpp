// The SVG writer: number and colour text, path data, and whole files byte for byte.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorSvg.h"
#include "platform/Exceptions.h"

namespace {

using namespace vectortest;

// Most checks compare exact text, so a change in attribute order, spacing or number format shows
// up as a failure.
class VectorSvg : public VectorModuleTest {
 protected:
  // The newline that ends the text adds no empty entry, so the line counts in the tests are those
  // of the file.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The number of the next gradient id.
  static int NextGradient() {
    TVectorizeRegion g = Box(0xFF000000, 0, 0, 1, 1);
    g.Color2 = 0xFFFFFFFF;
    SetVectorResult({g}, {}, 2, 2, 0, 1, PlainMode(), false);
    const std::string t = VectorizeSvgText(true);
    // The search text is 5 characters long, which puts the position on the first digit; stoi then
    // stops at the closing quote.
    const size_t at = t.find("id=\"g") + 5;
    return std::stoi(t.substr(at)) + 1;
  }
};

TEST(SvgText, NumbersColoursAndPaths) {
  const struct {
    double V;
    const char* Text;
  } nums[] = {{1.0, "1"},       {0.5, "0.5"}, {2.346, "2.35"}, {12.10, "12.1"},
              {-3.25, "-3.25"}, {0, "0"},     {-0.001, "0"},   {1234567, "1234567"}};
  // Numbers are rounded to two decimals and lose trailing zeros: 2.346 becomes 2.35 and 12.10
  // becomes 12.1. A small negative value that rounds to zero is written without a minus sign.
  for (const auto& n : nums) EXPECT_EQ(SvgNum(n.V), n.Text) << n.V;
  EXPECT_EQ(SvgColor(0xFFFF8000), "#FF8000");
  // The alpha byte is left out, and each channel keeps its leading zero.
  EXPECT_EQ(SvgColor(0x000a0b0c), "#0A0B0C");

  TVectorizeRegion r = Box(1, 0, 0, 10, 10);
  std::string d;
  WriteSvgPathData(d, r);
  // The box has a start and three segments; Z draws the fourth side.
  EXPECT_EQ(d, "M0 0L10 0L10 10L0 10Z");
  // The fields are the curve flag, two control points and the end point. This replaces "L10 10" by
  // a C command with the same end.
  r.Loops[0].Segments[1] = {true, {10.5f, 2}, {-1, 7.25f}, {10, 10}};
  // Further loops go into the same path data, so the even-odd rule set on the svg element can turn
  // an inner loop into a hole.
  r.Loops.push_back(Box(1, 2, 2, 3, 3).Loops[0]);
  d.clear();
  WriteSvgPathData(d, r);
  EXPECT_EQ(d, "M0 0L10 0C10.5 2 -1 7.25 10 10L0 10ZM2 2L3 2L3 3L2 3Z");
  d.clear();
  WriteSvgPathData(d, TVectorizeRegion{});
  EXPECT_EQ(d, "");
}

TEST_F(VectorSvg, PlainResultFile) {
  SetVectorResult({Box(0xFFFF8000, 0, 0, 10, 10)}, {}, 200, 100, 0xFFFFFFFF, 1.5f, PlainMode(),
                  false);
  QTemporaryDir dir;
  const std::string file = (dir.path() + "/out.svg").toStdString();
  WriteVectorizeSvg(file, true);
  // Binary mode keeps the line ends as they are in the file, so the comparison is byte for byte.
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- Created with Marquevellin Orbis - Vectorize effect -->\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" "
            "viewBox=\"0 0 200 100\" fill-rule=\"evenodd\" stroke-width=\"1.5\">\n"
            "<rect width=\"200\" height=\"100\" fill=\"#FFFFFF\"/>\n"
            "<path fill=\"#FF8000\" stroke=\"#FF8000\" d=\"M0 0L10 0L10 10L0 10Z\"/>\n"
            "</svg>\n");
  // A file that cannot be created raises an exception instead of failing silently.
  EXPECT_THROW(WriteVectorizeSvg(dir.path().toStdString() + "/no/such/dir/x.svg", true),
               plat::EInOutError);
}

// In paths-only mode the backdrops of the picture and the patch are left out, gradient regions get
// a plain outline in their first colour, and the patch's own stroke width gives way to the common
// path width of 2.
TEST_F(VectorSvg, PathsOnlyWithPatchesAndNoAntialiasing) {
  const int n = NextGradient();
  TVectorizeDrawMode mode = PlainMode();
  mode.PathsOnly = true;
  mode.PathWidth = 2;
  TVectorizePatch p;
  p.OffsetX = 3;
  p.OffsetY = 4;
  p.Width = 5;
  p.Height = 6;
  p.Backdrop = 0xFF00FF00;
  p.Stroke = 0.5f;
  p.Opacity = 0.5f;
  p.MaskPngB64 = "QUJD";
  p.Regions = {Box(0xFF0000FF, 0, 0, 1, 1)};
  TVectorizePatch hidden = p;
  TVectorizeRegion grad = Box(0xFF000000, 0, 0, 1, 1);
  grad.Color2 = 0xFFFFFFFF;
  SetVectorResult({Box(0xFFFF0000, 0, 0, 2, 2), grad}, {hidden, p}, 20, 10, 0xFFFFFFFF, 1, mode,
                  false);
  // A patch is live while its stamp is not above the current one; 99 is above any stamp this test
  // has issued.
  VectorModule().Result.Patches[1].Stamp = 99;  // not live: written nowhere
  VectorModule().Result.Patches.push_back(p);   // its index is 2
  // The mask id comes from the position in the patch list and not from a count of the written
  // patches, hence vpm2 for the single live one.
  VectorModule().Result.Patches[2].Stamp = VectorModule().CurrentVectStamp;
  VectorModule().Result.Patches[0].Stamp = 99;
  const std::vector<std::string> l = Lines(VectorizeSvgText(false));
  (void)n;  // paths-only: no gradient is written
  const std::vector<std::string> want = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<!-- Created with Marquevellin Orbis - Vectorize effect -->",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 "
      "10\" fill-rule=\"evenodd\" stroke-width=\"2\" shape-rendering=\"crispEdges\" "
      "image-rendering=\"pixelated\">",
      "<path fill=\"none\" stroke=\"#FF0000\" d=\"M0 0L2 0L2 2L0 2Z\"/>",
      "<path fill=\"none\" stroke=\"#000000\" d=\"M0 0L1 0L1 1L0 1Z\"/>",
      "<g transform=\"translate(3 4)\">",
      "<mask id=\"vpm2\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"5\" height=\"6\">"
      "<image x=\"0\" y=\"0\" width=\"5\" height=\"6\" href=\"data:image/png;base64,QUJD\"/>"
      "</mask>",
      "<g mask=\"url(#vpm2)\" opacity=\"0.5\">",
      "<path fill=\"none\" stroke=\"#0000FF\" d=\"M0 0L1 0L1 1L0 1Z\"/>",
      "</g></g>",
      "</svg>"};
  EXPECT_EQ(l, want);
}

TEST_F(VectorSvg, GradientsAndPatchStrokes) {
  // Has to come before the install below, because it installs a result of its own.
  const int n = NextGradient();
  TVectorizeRegion grad = Box(0xFF102030, 0, 0, 4, 4);
  grad.Color2 = 0xFFFFFFFF;
  grad.GradFrom = {0, 1.5f};
  grad.GradTo = {4, 1.5f};
  TVectorizePatch p;
  p.Width = p.Height = 4;
  p.Stroke = 0.25f;
  p.MaskPngB64 = "QUJD";
  p.Regions = {Box(0xFF0000FF, 0, 0, 1, 1)};
  SetVectorResult({grad}, {p}, 8, 8, 0, 1, PlainMode(), false);
  const std::vector<std::string> l = Lines(VectorizeSvgText(true));
  // Two header lines, the svg element, gradient and path, five lines for the patch, and the
  // closing tag. The checks below index into these.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[2],
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" viewBox=\"0 0 8 "
            "8\" fill-rule=\"evenodd\" stroke-width=\"1\">");
  const std::string id = "g" + std::to_string(n);
  EXPECT_EQ(l[3], "<linearGradient id=\"" + id +
                      "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"1.5\" x2=\"4\" "
                      "y2=\"1.5\"><stop offset=\"0\" stop-color=\"#102030\"/><stop offset=\"1\" "
                      "stop-color=\"#FFFFFF\"/></linearGradient>");
  // A gradient region is written without a stroke, whereas solid regions are stroked in their own
  // fill colour.
  EXPECT_EQ(l[4], "<path fill=\"url(#" + id + ")\" stroke=\"none\" d=\"M0 0L4 0L4 4L0 4Z\"/>");
  // A fully opaque patch has no opacity attribute on its group.
  EXPECT_EQ(l[7], "<g mask=\"url(#vpm0)\">");
  // The patch's stroke of 0.25 differs from the 1 on the svg element, so the path states its own
  // width.
  EXPECT_EQ(l[8],
            "<path fill=\"#0000FF\" stroke=\"#0000FF\" stroke-width=\"0.25\" d=\"M0 0L1 0L1 1L0 "
            "1Z\"/>");
}

// The order in the file is the drawing order: outlines first, then the backdrop and fills in one
// group. Opacity and multiply sit on that group, so they apply to the fills as a whole. The
// isolation on the svg element keeps the blending inside the picture.
TEST_F(VectorSvg, OverlayUnderTheFills) {
  TVectorizeDrawMode mode = PlainMode();
  mode.Overlay = true;
  mode.OverlayUnder = true;
  mode.OverlayOpacity = 0.5f;
  mode.OverlayMultiply = true;
  mode.OverlayWidth = 3;
  mode.OverlayColor = 0xFF000000;
  SetVectorResult({Box(0xFF808080, 0, 0, 1, 1)}, {}, 4, 4, 0xFFFFFFFF, 1, mode, false);
  const std::vector<std::string> l = Lines(VectorizeSvgText(true));
  const std::vector<std::string> want = {
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" viewBox=\"0 0 4 4\" "
      "fill-rule=\"evenodd\" stroke-width=\"1\" style=\"isolation:isolate\">",
      "<g fill=\"none\" stroke-width=\"3\" stroke=\"#000000\">",
      "<path d=\"M0 0L1 0L1 1L0 1Z\"/>",
      "</g>",
      "<g id=\"fills\" opacity=\"0.5\" style=\"mix-blend-mode:multiply\">",
      "<rect width=\"4\" height=\"4\" fill=\"#FFFFFF\"/>",
      "<path fill=\"#808080\" stroke=\"#808080\" d=\"M0 0L1 0L1 1L0 1Z\"/>",
      "</g>",
      "</svg>"};
  // Skips the XML declaration and the creator comment.
  EXPECT_EQ(std::vector<std::string>(l.begin() + 2, l.end()), want);
}

// Outlines on top are written in their final colour, already blended with the fill, so a viewer
// needs no blend modes. The data attributes keep the settings that went into that colour.
TEST_F(VectorSvg, OverlayOnTopIsBaked) {
  TVectorizeDrawMode mode = PlainMode();
  mode.Overlay = true;
  mode.OverlayMultiply = true;
  mode.OverlayWidth = 2;
  TVectorizeRegion own = Box(0xFF808080, 0, 0, 1, 1);
  SetVectorResult({Box(0xFF808080, 0, 0, 1, 1)}, {}, 4, 4, 0, 1, mode, false);
  std::vector<std::string> l = Lines(VectorizeSvgText(true));
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[4],
            "<g fill=\"none\" stroke-width=\"2\" data-mq-passes=\"1\" data-mq-opacity=\"1\" "
            "data-mq-multiply=\"1\">");
  // Grey multiplied by itself: 128 * 128 / 255 is about 64, or 0x40.
  EXPECT_EQ(l[5], "<path stroke=\"#404040\" d=\"M0 0L1 0L1 1L0 1Z\"/>");

  TVectorResult& r = CurrentVector();
  r.OverlayPasses = 2;
  r.OverlayOpacity = 0.5f;
  r.OverlayMultiply = false;
  r.OverlayColor = 0xFF000000;
  // With shapes of its own the overlay group gets the id "outlines", and its paths carry the
  // region's unblended colour in data-c.
  r.OverlayRegions = {own};
  l = Lines(VectorizeSvgText(true));
  EXPECT_EQ(l[4],
            "<g fill=\"none\" stroke-width=\"2\" id=\"outlines\" data-mq-passes=\"2\" "
            "data-mq-opacity=\"0.5\" data-mq-stroke=\"#000000\">");
  // Half black over the shape twice: 128 / 4 = 32.
  EXPECT_EQ(l[5], "<path stroke=\"#202020\" data-c=\"#808080\" d=\"M0 0L1 0L1 1L0 1Z\"/>");
  // An overlay colour of 0 means that a region is outlined in its own colour. Without multiply,
  // blending a colour over itself changes nothing, whatever the opacity and passes.
  r.OverlayColor = 0;
  EXPECT_EQ(BakedOutlineColor(0xFF808080), 0xFF808080u);  // own colour over itself
}

// Shapes that an opaque later patch covers completely are left out of the file.
TEST_F(VectorSvg, OpaquePatchHidesWhatLiesUnder) {
  TVectorizePatch under;
  under.Width = under.Height = 10;
  under.MaskPngB64 = MaskB64(10, 10);
  under.Regions = {Box(0xFF00FF00, 3, 3, 5, 5)};
  TVectorizePatch top = under;
  // Covers the whole 20 x 10 picture, and so both the base region and the earlier patch.
  top.Width = 20;
  top.Height = 10;
  // The opaque backdrop is what makes this patch hide things; its one region covers just 2 x 2
  // pixels.
  top.Backdrop = 0xFFFFFFFF;
  top.MaskPngB64 = MaskB64(20, 10);
  top.Regions = {Box(0xFF0000FF, 4, 4, 6, 6)};
  SetVectorResult({Box(0xFFFF0000, 2, 2, 5, 5)}, {under, top}, 20, 10, 0, 1, PlainMode(), false);
  const std::string t = VectorizeSvgText(true);
  EXPECT_EQ(t.find("#FF0000"), std::string::npos);  // base region hidden
  EXPECT_EQ(t.find("vpm0"), std::string::npos);     // the earlier patch without backdrop
  // The numbering is unaffected by the patch left out, so the second one keeps index 1.
  EXPECT_NE(t.find("vpm1"), std::string::npos);
  EXPECT_NE(t.find("#0000FF"), std::string::npos);  // its own regions stay
}

}  // namespace
