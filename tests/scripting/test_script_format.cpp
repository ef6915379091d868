/*
 * Checks that the line formatters and the script parser agree. A test compares the formatted line
 * with the expected text, and for many lines ReadBack then sends it through ParseScript to compare
 * the fields. The formatters leave out values that add nothing, so several cases pin which
 * arguments vanish from the line.
 */
#include <gtest/gtest.h>

#include "scripting/ScriptFormat.h"
#include "scripting/ScriptParser.h"

namespace {

// Uses EXPECT because the ASSERT macros need a void function. After a failure the test goes on
// with a default command instead of indexing an empty vector.
TScriptCommand ReadBack(const std::string& line) {
  std::vector<TScriptCommand> commands;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseScript({line}, commands, errors)) << line;
  EXPECT_EQ(commands.size(), 1u) << line;
  return commands.empty() ? TScriptCommand{} : commands[0];
}

TEST(ScriptFormat, Floats) {
  EXPECT_EQ(FormatScriptFloat(0.5, 2), "0.5");
  EXPECT_EQ(FormatScriptFloat(1, 2), "1");
  // 1.255 has no exact binary form, so the last digit is left open: 1.25 and 1.26 both have four
  // characters.
  EXPECT_EQ(FormatScriptFloat(1.255, 2).size(), 4u);
  EXPECT_EQ(FormatScriptFloat(36, 1), "36");
  EXPECT_EQ(FormatScriptFloat(10.27f, 1), "10.3");
  // Rounds to zero, and the minus sign must go with it.
  EXPECT_EQ(FormatScriptFloat(-0.01, 1), "0");
  // 12.25 is an exact tie in binary and goes away from zero, to 12.3 rather than 12.2.
  EXPECT_EQ(FormatScriptFloat(12.25, 1), "12.3");
  EXPECT_EQ(FormatScriptFloat(-0.75, 1), "-0.8");
}

TEST(ScriptFormat, EffectLinesReadBack) {
  EXPECT_EQ(FormatEffectLine(300, 30, 40, 40, 100, 20, 0, false), "EFFECT 300 30 40 40 100 20");
  const std::string line = FormatEffectLine(505, 1, 2, 3, 4, 5, 60, true);
  EXPECT_EQ(line, "EFFECT 505 1 2 3 4 5 angular=60 smooth=on");
  const TScriptCommand c = ReadBack(line);
  EXPECT_EQ(c.EffectNumber, 505);
  EXPECT_EQ(c.P5, 5);
  EXPECT_EQ(c.Angular, 60);
  EXPECT_TRUE(c.SmoothEdges);
}

TEST(ScriptFormat, TruchetTileReadsBack) {
  TTruchetTileSet t;
  t.Name = "mine";
  t.Kind = TTruchetKind::tkArc;
  t.Bands = 2;
  t.Weight = 0.12f;
  t.Curvature = 0.46f;
  t.Fill = 0;
  t.Jitter = 1;
  t.Seed = 0;
  t.EdgeWeight = 0.3f;
  const std::string line = FormatTruchetTileLine(t);
  // Fractions are written as whole percents: weight 0.12 becomes 12, curvature 0.46 becomes 46,
  // jitter 1 becomes 100. The seed comes last.
  EXPECT_EQ(line, "TRUCHET_TILE Arcs 2 12 46 0 100 0");
  const TTruchetTileSet back = ReadBack(line).TruchetTile;
  EXPECT_EQ(back.Kind, t.Kind);
  EXPECT_EQ(back.Bands, 2);
  EXPECT_FLOAT_EQ(back.Weight, 0.12f);
  EXPECT_FLOAT_EQ(back.Curvature, 0.46f);
  EXPECT_FLOAT_EQ(back.Jitter, 1.0f);
  // The line carries the family name of Kind, not the tile's own name, and has no place for
  // EdgeWeight. "mine" and 0.3 are therefore lost on the way.
  EXPECT_EQ(back.Name, "Arcs");
  EXPECT_FLOAT_EQ(back.EdgeWeight, 0);
}

TEST(ScriptFormat, BlendTextureAndFrames) {
  EXPECT_EQ(FormatBlendLine("base", 40, ""), "BLEND base 40");
  TScriptCommand c = ReadBack(FormatBlendLine("base", 40, "multiply"));
  EXPECT_FLOAT_EQ(c.BlendOpacity, 0.4f);
  EXPECT_EQ(c.BlendMode, gfx::BlendMode::Multiply);

  // Strength and scale go out together or not at all. A negative value in either one empties the
  // line, and the index 2 is dropped with them.
  EXPECT_EQ(FormatTextureLine(2, -1, 1), "TEXTURE");
  EXPECT_EQ(FormatTextureLine(2, 10, -0.5f), "TEXTURE");
  EXPECT_EQ(FormatTextureLine(-1, 30, 0.5f), "TEXTURE 30 0.5");
  c = ReadBack(FormatTextureLine(3, 30, 1.25f));
  EXPECT_EQ(c.TextureIndex, 3);
  EXPECT_EQ(c.TextureStrength, 30);
  EXPECT_FLOAT_EQ(c.TextureScale, 1.25f);

  EXPECT_EQ(FormatFrameLine(-1, -1, "#FF000000", 0), "FRAME");
  EXPECT_EQ(FormatFrameLine(2, 20, "#FF102030", 40), "FRAME #2 20 #FF102030 shadow=40");
  c = ReadBack(FormatFrameLine(2, 20, "#FF102030", 40));
  EXPECT_EQ(c.FrameIndex, 2);
  EXPECT_EQ(c.FrameSize, 20);
  EXPECT_EQ(c.FrameColor, 0xFF102030u);
  EXPECT_EQ(c.FrameShadow, 40);

  // A brush size of 40 is left out, which loses nothing because the parser assumes 40 when brush=
  // is missing.
  EXPECT_EQ(FormatBrushFrameLine(60, "", 40), "FRAME brushstrokes 60");
  const std::string brush = FormatBrushFrameLine(50, "#FFAABBCC", 80);
  EXPECT_EQ(brush, "FRAME brushstrokes 50 #FFAABBCC brush=80");
  c = ReadBack(brush);
  EXPECT_EQ(c.FrameSize, 50);
  EXPECT_EQ(c.FrameColor, 0xFFAABBCCu);
  EXPECT_EQ(c.FrameBrushSize, 80);
}

TEST(ScriptFormat, TextWatermarkAndFont) {
  // The text is put in double quotes, so the apostrophe inside stays an ordinary character.
  const std::string text = FormatTextLine("50%", "20", "it's a test");
  EXPECT_EQ(text, "TEXT 50% 20 \"it's a test\"");
  TScriptCommand c = ReadBack(text);
  EXPECT_EQ(c.TextString, "it's a test");
  EXPECT_TRUE(c.TextXPercent);
  EXPECT_FLOAT_EQ(c.TextY, 20);
  // No escape: a double quote inside the text cuts it.
  EXPECT_EQ(ReadBack(FormatTextLine("0", "0", "say \"hi\"")).TextString, "say ");

  const std::string wm = FormatWatermarkLine("100%", "100%", "/tmp/my logo.png", 70);
  EXPECT_EQ(wm, "WATERMARK 100% 100% \"/tmp/my logo.png\" alpha=70%");
  c = ReadBack(wm);
  EXPECT_EQ(c.WmPath, "/tmp/my logo.png");
  EXPECT_FLOAT_EQ(c.WmAlpha, 70);

  EXPECT_EQ(FormatFontLine("Arial", 36, "", ""), "FONT Arial 36");
  const std::string font = FormatFontLine("DejaVu Sans", 10.27f, "bold", "#FF00FF00");
  // The name gets quotes because of its blank; Arial above goes without. The size keeps one
  // decimal, so 10.27 reads back as 10.3.
  EXPECT_EQ(font, "FONT \"DejaVu Sans\" 10.3 bold #FF00FF00");
  c = ReadBack(font);
  EXPECT_EQ(c.FontName, "DejaVu Sans");
  EXPECT_FLOAT_EQ(c.FontSize, 10.3f);
  EXPECT_EQ(c.FontStyleStr, "bold");
  EXPECT_EQ(c.FontColor, 0xFF00FF00u);
}

}  // namespace
