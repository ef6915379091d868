/*
 * Pins the script language from single tokens up to whole scripts. The first tests call the
 * tokenizer and the value readers directly; the later ones go through Parse, or through One for a
 * single line that must give one command and no error. Two kinds of bad input are kept apart: some
 * values quietly fall back to a default or are clamped, others add an error with the line number.
 * An error does not stop the parse, and some faulty lines still yield their command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/ScriptParser.h"

namespace {

using K = TScriptCommandKind;

// Keeps the three results of one parse together, since a false Ok can come with a filled Commands
// list.
struct TParsed {
  bool Ok = false;
  std::vector<TScriptCommand> Commands;
  std::vector<std::string> Errors;
};

TParsed Parse(const std::vector<std::string>& lines) {
  TParsed p;
  p.Ok = ParseScript(lines, p.Commands, p.Errors);
  return p;
}

// The one command of a one-line script that must parse cleanly.
TScriptCommand One(const std::string& line) {
  TParsed p = Parse({line});
  EXPECT_TRUE(p.Ok) << line << ": " << (p.Errors.empty() ? "" : p.Errors[0]);
  EXPECT_EQ(p.Commands.size(), 1u) << line;
  // EXPECT lets the function go on after a failure, so the empty list has to be caught here before
  // indexing.
  return p.Commands.empty() ? TScriptCommand{} : p.Commands[0];
}

TEST(ScriptTokenizer, QuotesBlanksAndTabs) {
  struct Case {
    std::string Line;
    std::vector<std::string> Tokens;
  };
  // Blanks separate tokens, tabs don't. A quote opens a quoted token only at the start of a token;
  // inside one, as in a"b, it is an ordinary character. The matching quote ends the token at once,
  // so "a b"c gives two tokens and 'it''s' gives it and s rather than an escaped quote. An
  // unclosed quote runs to the end of the line, and empty quotes give an empty token.
  const std::vector<Case> cases = {
      {"EFFECT  300   1", {"EFFECT", "300", "1"}},
      {"TEXT 1 2 \"hello world\"", {"TEXT", "1", "2", "hello world"}},
      {"TEXT 1 2 'it''s'", {"TEXT", "1", "2", "it", "s"}},
      {"TEXT 1 2 \"\"", {"TEXT", "1", "2", ""}},
      {"TEXT \"a b\"c", {"TEXT", "a b", "c"}},
      {"TEXT \"open to the end", {"TEXT", "open to the end"}},
      {"a\"b c", {"a\"b", "c"}},
      {"a\tb c", {"a\tb", "c"}},
      {"X \"it's\"", {"X", "it's"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TokenizeScriptLine(c.Line), c.Tokens) << c.Line;
}

TEST(ScriptReaders, NumbersColoursAndOptions) {
  // A comma works as the decimal point. Text that is not a number, including "nan" and the empty
  // string, returns the second argument.
  EXPECT_DOUBLE_EQ(ParseScriptFloat("1,5", 0), 1.5);
  EXPECT_DOUBLE_EQ(ParseScriptFloat("2.25", 0), 2.25);
  EXPECT_DOUBLE_EQ(ParseScriptFloat("abc", 7), 7);
  EXPECT_DOUBLE_EQ(ParseScriptFloat("", 7), 7);
  EXPECT_DOUBLE_EQ(ParseScriptFloat("nan", 7), 7);
  EXPECT_EQ(ParseScriptInt("-12", 0), -12);
  // A number must fill the whole text, and one too large for the type gives the fallback rather
  // than the nearest limit.
  EXPECT_EQ(ParseScriptInt("12x", 3), 3);
  EXPECT_EQ(ParseScriptInt("99999999999", 3), 3);

  uint32_t c = 0;
  // One # or $ may stand in front, or nothing. Eight digits hold alpha first; six digits get alpha
  // FF, so $00ff00 becomes FF00FF00. Other lengths, such as the three digits of #FFF, are refused.
  EXPECT_TRUE(ParseHexColor("#80FF0000", c));
  EXPECT_EQ(c, 0x80FF0000u);
  EXPECT_TRUE(ParseHexColor("$00ff00", c));
  EXPECT_EQ(c, 0xFF00FF00u);
  EXPECT_TRUE(ParseHexColor("123456", c));
  EXPECT_EQ(c, 0xFF123456u);
  EXPECT_FALSE(ParseHexColor("#FFF", c));
  EXPECT_FALSE(ParseHexColor("#GG000000", c));
  EXPECT_FALSE(ParseHexColor("##FF000000", c));

  float v = 0;
  bool pct = false;
  // The value stays 50, not 0.5, and the flag alone tells that it is a percentage. An unreadable
  // number before the sign gives 0 but still sets the flag.
  ParseValueOrPercent("50%", v, pct);
  EXPECT_FLOAT_EQ(v, 50);
  EXPECT_TRUE(pct);
  ParseValueOrPercent("x%", v, pct);
  EXPECT_FLOAT_EQ(v, 0);
  EXPECT_TRUE(pct);
  ParseValueOrPercent("12,5", v, pct);
  EXPECT_FLOAT_EQ(v, 12.5f);
  EXPECT_FALSE(pct);

  std::string key, value;
  // The split is at the first "=", so "Size=12=3" keeps "12=3" as its value. The key is turned to
  // upper case, and a pair of quotes around the value is removed.
  SplitOption("font='Times New'", key, value);
  EXPECT_EQ(key, "FONT");
  EXPECT_EQ(value, "Times New");
  SplitOption("Size=12=3", key, value);
  EXPECT_EQ(key, "SIZE");
  EXPECT_EQ(value, "12=3");
  // Without "=" the key must be emptied, not left at SIZE from the call before.
  SplitOption("plain", key, value);
  EXPECT_EQ(key, "");
  EXPECT_EQ(value, "plain");
  // A single quote mark is not a pair, so it stays in the value.
  SplitOption("x=\"", key, value);
  EXPECT_EQ(value, "\"");

  EXPECT_EQ(ParseBlendMode(" softlight "), gfx::BlendMode::SoftLight);
  EXPECT_EQ(ParseBlendMode("Difference"), gfx::BlendMode::Difference);
  EXPECT_EQ(ParseBlendMode("normal"), gfx::BlendMode::SrcOver);
  // An unknown name gives the same mode as "normal", so a caller can't tell the two apart from the
  // result.
  EXPECT_EQ(ParseBlendMode("bogus"), gfx::BlendMode::SrcOver);
}

TEST(ScriptEffectNames, CodesKeywordsAndDisplayNames) {
  EXPECT_EQ(ScriptEffectTable().size(), 56u);
  // Each row has to lead back to its code from its keyword, its display name and its number, so
  // two rows that share a name would fail here.
  for (const TScriptEffectRow& r : ScriptEffectTable()) {
    EXPECT_EQ(ScriptEffectKeyword(r.Name), r.Keyword) << r.Code;
    EXPECT_EQ(ParseEffectName(r.Keyword), r.Code) << r.Keyword;
    EXPECT_EQ(ParseEffectName(r.Name), r.Code) << r.Name;
    EXPECT_EQ(ParseEffectName(std::to_string(r.Code)), r.Code);
  }
  EXPECT_EQ(ParseEffectName("watercolor"), 300);
  EXPECT_EQ(ParseEffectName("blackandwhite"), 200);
  EXPECT_EQ(ParseEffectName("vintage / sepia"), 402);
  // 612 is accepted as a number although ScriptEffectName has nothing better for it than "Effect
  // 612".
  EXPECT_EQ(ParseEffectName("612"), 612);
  EXPECT_EQ(ParseEffectName("613"), 613);
  // A number is not taken on trust: a code outside the accepted ones gives -1 just like an unknown
  // word.
  for (const char* unknown : {"614", "701", "900", "901", "0", "-1", "Nonsense"})
    EXPECT_EQ(ParseEffectName(unknown), -1) << unknown;
  EXPECT_EQ(ScriptEffectName(615), "Haverlund 2");
  EXPECT_EQ(ScriptEffectName(612), "Effect 612");
}

TEST(ScriptParser, EmptyAndCommentScripts) {
  TParsed p = Parse({});
  EXPECT_TRUE(p.Ok);
  EXPECT_TRUE(p.Commands.empty());
  // A line holding just a tab counts as blank, even though a tab does not separate tokens. The #
  // may follow leading blanks.
  p = Parse({"", "   # a comment", "\t", "#EFFECT 1"});
  EXPECT_TRUE(p.Ok);
  EXPECT_TRUE(p.Commands.empty());
}

TEST(ScriptParser, EffectLines) {
  TScriptCommand c = One("  effect watercolor 30 40 40 100 20 # note");
  EXPECT_EQ(c.Kind, K::sckEffect);
  EXPECT_EQ(c.EffectNumber, 300);
  EXPECT_EQ(c.LineNumber, 1);
  EXPECT_EQ((std::vector<int>{c.P1, c.P2, c.P3, c.P4, c.P5}),
            (std::vector<int>{30, 40, 40, 100, 20}));
  // The name has to be quoted here, or its second word would be read as P1.
  EXPECT_EQ(One("EFFECT \"Felt-tip pen\" 1 2 3 4 5").EffectNumber, 202);
  // A slider that is not a number becomes 0 without an error.
  EXPECT_EQ(One("EFFECT 300 a 2 3 4 5").P1, 0);
  // Sliders from a script are clamped to 0..100 (1e9 overran the effects' buffers).
  c = One("EFFECT WatercolorSplashes 1000000000 -5 101 2147483647 -2147483648");
  EXPECT_EQ((std::vector<int>{c.P1, c.P2, c.P3, c.P4, c.P5}),
            (std::vector<int>{100, 0, 100, 100, 0}));

  // "on" stands for an angular value of 50, while a number is taken as it is.
  c = One("EFFECT 300 1 2 3 4 5 ANGULAR=on Smooth=1");
  EXPECT_EQ(c.Angular, 50);
  EXPECT_TRUE(c.SmoothEdges);
  // Options apply from left to right, so the last one wins: 70 and then off leaves 0.
  c = One("EFFECT 300 1 2 3 4 5 angular=70 angular=off smooth=on smooth=0");
  EXPECT_EQ(c.Angular, 0);
  EXPECT_FALSE(c.SmoothEdges);
  EXPECT_EQ(One("EFFECT 300 1 2 3 4 5 angular=100").Angular, 100);

  // The rejected 101 makes the parse fail but leaves the earlier 30 in place, and the command is
  // kept. Callers that look only at Commands would miss the error.
  TParsed p = Parse({"EFFECT 300 1 2 3 4 5 angular=30 angular=101"});
  EXPECT_FALSE(p.Ok);
  ASSERT_EQ(p.Commands.size(), 1u);
  EXPECT_EQ(p.Commands[0].Angular, 30);
  EXPECT_EQ(p.Errors, (std::vector<std::string>{"Line 1: angular= takes 0 to 100, on or off"}));
  p = Parse({"EFFECT 300 1 2 3 4 5 smooth=yes"});
  EXPECT_EQ(p.Errors, (std::vector<std::string>{"Line 1: smooth= takes on or off"}));
  EXPECT_EQ(p.Commands.size(), 1u);
}

TEST(ScriptParser, ErrorsNameTheLineAndSkipOrKeep) {
  struct Case {
    std::string Line;
    std::string Error;
    // Whether the command survives its error. Missing required arguments and unknown names drop
    // the line; a bad colour or option at the end is reported and the rest of the command stays.
    bool Kept;
  };
  const std::vector<Case> cases = {
      {"Bogus 1 2", "Line 3: Unknown command \"Bogus\"", false},
      {"EFFECT 300 1 2 3 4", "Line 3: EFFECT requires 6 arguments (id P1 P2 P3 P4 P5)", false},
      {"EFFECT 614 1 2 3 4 5", "Line 3: Unknown effect \"614\"", false},
      {"SAVE", "Line 3: SAVE requires a slot name", false},
      {"LOAD", "Line 3: LOAD requires a slot name", false},
      {"BLEND a", "Line 3: BLEND requires at least slot and opacity", false},
      {"FRAME #0 20 nocolour", "Line 3: Invalid hex color \"nocolour\"", true},
      {"FRAME brushstrokes 40 zz", "Line 3: Invalid color or option \"zz\"", true},
      {"FRAME brushstrokes 40 #FF000000 x=1", "Line 3: Unknown option \"x=1\"", true},
      {"TEXT 1 2", "Line 3: TEXT requires at least x, y, and a string", false},
      {"WATERMARK 1 2", "Line 3: WATERMARK requires x, y, and an image file", false},
      {"FONT Arial", "Line 3: FONT requires at least name and size", false},
      {"FONT Arial 12 bold red", "Line 3: Invalid hex color \"red\"", true},
      {"RESIZE 100", "Line 3: RESIZE requires width and height", false},
      {"RESIZE 0% 50%", "Line 3: RESIZE dimensions must be positive", false},
      {"RESIZE wide 50", "Line 3: RESIZE dimensions must be positive", false},
      {"LUT_FILE", "Line 3: LUT_FILE requires a file path", false},
      {"PALETTE_FILE", "Line 3: PALETTE_FILE requires a file path", false},
      {"TRUCHET_SET", "Line 3: TRUCHET_SET requires a file path", false},
      {"TRUCHET_TILE", "Line 3: TRUCHET_TILE requires #N or a tile family", false},
      {"TRUCHET_TILE #0", "Line 3: TRUCHET_TILE #N needs a tile number of 1 or more", false},
      {"TRUCHET_TILE #x", "Line 3: TRUCHET_TILE #N needs a tile number of 1 or more", false},
      {"TRUCHET_TILE Arcs 2 12 46 0",
       "Line 3: TRUCHET_TILE needs <family> <bands> <weight> <curve> <fill> <jitter>", false},
      {"TRUCHET_TILE Blobs 2 12 46 0 100", "Line 3: Unknown tile family \"Blobs\"", false},
      {"SEED", "Line 3: SEED requires a whole number or AUTO", false},
      {"SEED 1.5", "Line 3: SEED requires a whole number or AUTO", false},
  };
  for (const Case& c : cases) {
    // Line numbers count the blank and the comment line.
    TParsed p = Parse({"", "# comment", c.Line});
    EXPECT_FALSE(p.Ok) << c.Line;
    // Compares the whole list, so a second message for the same fault would fail as well.
    EXPECT_EQ(p.Errors, (std::vector<std::string>{c.Error})) << c.Line;
    EXPECT_EQ(p.Commands.size(), c.Kept ? 1u : 0u) << c.Line;
  }
  // The word after the size may be a colour or an option, later words only options, hence the two
  // different messages.
  TParsed two = Parse({"FRAME brushstrokes 40 zz yy"});
  EXPECT_EQ(two.Errors, (std::vector<std::string>{"Line 1: Invalid color or option \"zz\"",
                                                  "Line 1: Unknown option \"yy\""}));
  // Parsing goes on after a bad line: SWAP and RESET both survive, and the errors keep script
  // order.
  TParsed many = Parse({"SWAP", "bad", "RESET", "worse"});
  EXPECT_EQ(many.Commands.size(), 2u);
  EXPECT_EQ(many.Errors, (std::vector<std::string>{"Line 2: Unknown command \"bad\"",
                                                   "Line 4: Unknown command \"worse\""}));
}

TEST(ScriptParser, SlotsBlendAndSimpleCommands) {
  // Slot names are stored in lower case, so SAVE and LOAD meet whatever case the script uses.
  EXPECT_EQ(One("save MyPic").SlotName, "mypic");
  EXPECT_EQ(One("LOAD SRC").Kind, K::sckLoad);
  EXPECT_EQ(One("LOAD SRC").SlotName, "src");
  // Opacity is a percentage held as a fraction and clamped: 150 gives 1.0, and -3 below gives 0.
  TScriptCommand c = One("BLEND Base 150 screen");
  EXPECT_EQ(c.BlendSlot, "base");
  EXPECT_FLOAT_EQ(c.BlendOpacity, 1.0f);
  EXPECT_EQ(c.BlendMode, gfx::BlendMode::Screen);
  // An unreadable opacity counts as 50 percent. An unknown mode, as in the next line, raises no
  // error either.
  c = One("BLEND a half");
  EXPECT_FLOAT_EQ(c.BlendOpacity, 0.5f);
  EXPECT_EQ(c.BlendMode, gfx::BlendMode::SrcOver);
  EXPECT_FLOAT_EQ(One("BLEND a 25,5 weird").BlendOpacity, 0.255f);
  EXPECT_FLOAT_EQ(One("BLEND a -3").BlendOpacity, 0.0f);
  EXPECT_EQ(One("CLEAR").P1, 1);
  // NOCLEAR has no kind of its own; it is sckClear with P1 at 0.
  EXPECT_EQ(One("noclear").Kind, K::sckClear);
  EXPECT_EQ(One("noclear").P1, 0);
  EXPECT_EQ(One("SWAP extra").Kind, K::sckSwap);
  EXPECT_EQ(One("ENHANCE").Kind, K::sckEnhance);
}

TEST(ScriptParser, TextureAndFrameArguments) {
  // -1 marks an argument that was not given.
  TScriptCommand c = One("TEXTURE");
  EXPECT_EQ(c.TextureIndex, -1);
  EXPECT_EQ(c.TextureStrength, -1);
  EXPECT_FLOAT_EQ(c.TextureScale, -1);
  c = One("TEXTURE #2 40 0,5");
  EXPECT_EQ(c.TextureIndex, 2);
  EXPECT_EQ(c.TextureStrength, 40);
  EXPECT_FLOAT_EQ(c.TextureScale, 0.5f);
  c = One("TEXTURE 40");  // strength without scale counts for nothing
  EXPECT_EQ(c.TextureStrength, -1);
  // Only decimal digits after # make an index. "ff" would be a hex number, but it leaves the index
  // at -1.
  EXPECT_EQ(One("TEXTURE #x").TextureIndex, -1);
  EXPECT_EQ(One("TEXTURE #ff 40 1").TextureIndex, -1);

  c = One("FRAME");
  EXPECT_EQ(c.FrameIndex, -1);
  EXPECT_EQ(c.FrameSize, -1);
  c = One("FRAME #1 20 #FF112233 shadow=150");
  EXPECT_EQ(c.FrameIndex, 1);
  EXPECT_EQ(c.FrameSize, 20);
  EXPECT_EQ(c.FrameColor, 0xFF112233u);
  EXPECT_EQ(c.FrameShadow, 100);
  // An option directly after FRAME is not mistaken for the margin.
  c = One("FRAME shadow=30");
  EXPECT_EQ(c.FrameShadow, 30);
  EXPECT_EQ(c.FrameSize, -1);
  // "#FF..." is never a frame number: here it is the margin, read as no number.
  c = One("FRAME #FF00FF");
  EXPECT_EQ(c.FrameIndex, -1);
  EXPECT_EQ(c.FrameSize, -1);

  // A missing size stays -1, but an unreadable one such as "wide" below becomes 60. The brush size
  // is 40 in both the missing and the unreadable case.
  c = One("FRAME brushstrokes");
  EXPECT_EQ(c.FrameStyle, "brushstrokes");
  EXPECT_EQ(c.FrameSize, -1);
  EXPECT_EQ(c.FrameBrushSize, 40);
  c = One("frame BrushStrokes wide brush=80");
  EXPECT_EQ(c.FrameSize, 60);
  EXPECT_EQ(c.FrameBrushSize, 80);
  c = One("FRAME brushstrokes 30 #FF0000FF brush=x");
  EXPECT_EQ(c.FrameColor, 0xFF0000FFu);
  EXPECT_EQ(c.FrameBrushSize, 40);
}

TEST(ScriptParser, TextWatermarkAndFont) {
  // The quotes go around the whole font option, because a quote counts only at the start of a
  // token. The unknown "other=1" is passed over without an error, unlike the unknown options of
  // FRAME brushstrokes.
  TScriptCommand c =
      One("TEXT 50% 10 \"Hello there\" size=36,5 color=#80FF0000 style=bold "
          "\"font=Times New Roman\" shadow=on other=1");
  EXPECT_EQ(c.Kind, K::sckText);
  EXPECT_FLOAT_EQ(c.TextX, 50);
  EXPECT_TRUE(c.TextXPercent);
  EXPECT_FALSE(c.TextYPercent);
  EXPECT_EQ(c.TextString, "Hello there");
  EXPECT_FLOAT_EQ(c.TextSizeOverride, 36.5f);
  EXPECT_EQ(c.TextColorOverride, 0x80FF0000u);
  EXPECT_EQ(c.TextStyleOverride, "bold");
  EXPECT_EQ(c.TextFontOverride, "Times New Roman");
  EXPECT_EQ(c.TextShadowOverride, 1);
  // A quote after "=" does not join the words.
  c = One("TEXT 1 1 hi font=\"Times New Roman\" shadow=yes color=nope");
  // The token is font="Times with one quote mark, which is not a pair and so is kept. The
  // remaining words are ignored.
  EXPECT_EQ(c.TextFontOverride, "\"Times");
  // The shadow has three states: 1 for on, 0 for another value such as "yes", and -1 when the
  // option is missing. A colour that can't be read leaves 0.
  EXPECT_EQ(c.TextShadowOverride, 0);
  EXPECT_EQ(c.TextColorOverride, 0u);
  EXPECT_EQ(One("TEXT 1 1 hi").TextShadowOverride, -1);

  c = One("WATERMARK 100% 100% \"my logo.png\" width=25% alpha=60%");
  EXPECT_EQ(c.WmPath, "my logo.png");
  EXPECT_FLOAT_EQ(c.WmWidth, 25);
  EXPECT_TRUE(c.WmWidthPercent);
  // Alpha stays on the scale of 0 to 100, with or without a percent sign. 250 is cut to 100, which
  // is also the value when alpha= is missing.
  EXPECT_FLOAT_EQ(c.WmAlpha, 60);
  EXPECT_FLOAT_EQ(One("WATERMARK 0 0 a.png alpha=250").WmAlpha, 100);
  EXPECT_FLOAT_EQ(One("WATERMARK 0 0 a.png").WmAlpha, 100);

  c = One("FONT \"DejaVu Sans\" big bolditalic #FF00FF00");
  EXPECT_EQ(c.FontName, "DejaVu Sans");
  // "big" is no number, so the size falls back to 24.
  EXPECT_FLOAT_EQ(c.FontSize, 24);
  EXPECT_EQ(c.FontStyleStr, "bolditalic");
  EXPECT_EQ(c.FontColor, 0xFF00FF00u);
}

TEST(ScriptParser, ResizeSwitchesAndPaths) {
  // Width and height each have their own percent flag, so a line may mix the two units.
  TScriptCommand c = One("RESIZE 50% 640");
  EXPECT_FLOAT_EQ(c.ResizeW, 50);
  EXPECT_TRUE(c.ResizeWPercent);
  EXPECT_FLOAT_EQ(c.ResizeH, 640);
  EXPECT_FALSE(c.ResizeHPercent);

  c = One("CONTOUR on #FF0000FF");
  EXPECT_EQ(c.P1, 1);
  EXPECT_EQ(c.ContourColor, 0xFF0000FFu);
  // An unreadable colour falls back to opaque black without an error.
  c = One("CONTOUR on bad");
  EXPECT_EQ(c.ContourColor, 0xFF000000u);
  EXPECT_EQ(One("CONTOUR").P1, 0);
  EXPECT_EQ(One("CONTOUR maybe #FF0000FF").P1, 0);

  c = One("SVG PATHS #FF102030 2,5");
  EXPECT_EQ(c.P1, 1);
  EXPECT_EQ(c.SvgPathColor, 0xFF102030u);
  EXPECT_FLOAT_EQ(c.SvgPathWidth, 2.5f);
  // The colour may be left out: "3" is too short for one, so it is read as the width and the
  // colour stays 0.
  c = One("svg paths 3");
  EXPECT_EQ(c.SvgPathColor, 0u);
  EXPECT_FLOAT_EQ(c.SvgPathWidth, 3);
  // A width of 0 is replaced by 1.
  EXPECT_FLOAT_EQ(One("SVG PATHS 0").SvgPathWidth, 1);
  EXPECT_EQ(One("SVG FILLS").P1, 0);
  EXPECT_EQ(One("SVG").P1, 0);

  EXPECT_EQ(One("ANTIALIASING").P1, 1);
  EXPECT_EQ(One("ANTIALIASING off").P1, 0);
  // An unknown word leaves antialiasing on, whereas for CONTOUR an unknown word means off.
  EXPECT_EQ(One("ANTIALIASING whatever").P1, 1);

  // An unquoted path is put together from its tokens with one blank between them, so the double
  // blank shrinks. A path with blanks in a row needs quotes.
  EXPECT_EQ(One("LUT_FILE  my  file.cube").LutFilePath, "my file.cube");
  EXPECT_EQ(One("LUT_FILE \"/a b/c.cube\"").LutFilePath, "/a b/c.cube");
  EXPECT_EQ(One("LUT_EMBEDDED").LutEmbeddedName, "");
  EXPECT_EQ(One("LUT_EMBEDDED Warm  Film").LutEmbeddedName, "Warm Film");
  EXPECT_EQ(One("PALETTE_FILE a b.png").PaletteFilePath, "a b.png");
  // Single quotes let the path hold a double quote.
  EXPECT_EQ(One("PALETTE_FILE 'x\"'").PaletteFilePath, "x\"");
  EXPECT_EQ(One("PALETTE_EMBEDDED").PaletteFilePath, "");
  EXPECT_EQ(One("TRUCHET_SET tiles/set one.mqt").TruchetPath, "tiles/set one.mqt");

  EXPECT_EQ(One("CANVAS").CanvasColor, 0xFFFFFFFFu);
  // The alpha digits are overridden with FF: #80112233 gives FF112233. An unreadable colour gives
  // white.
  EXPECT_EQ(One("CANVAS #80112233").CanvasColor, 0xFF112233u);
  EXPECT_EQ(One("CANVAS nope").CanvasColor, 0xFFFFFFFFu);

  c = One("SEED 42");
  EXPECT_EQ(c.Seed, 42);
  EXPECT_FALSE(c.SeedAuto);
  EXPECT_TRUE(One("seed AuTo").SeedAuto);
}

TEST(ScriptParser, TruchetTiles) {
  TScriptCommand c = One("TRUCHET_TILE #3");
  EXPECT_EQ(c.TruchetIndex, 3);
  c = One("truchet_tile arcs 12 300 -5 x 50 9");
  // Index 0 tells that the line describes a tile itself instead of pointing to one with #N.
  EXPECT_EQ(c.TruchetIndex, 0);
  EXPECT_EQ(c.TruchetTile.Kind, TTruchetKind::tkArc);
  EXPECT_EQ(c.TruchetTile.Name, "Arcs");
  // Numbers out of range are clamped: 12 bands become 8, weight 300 becomes 1.0 and curve -5
  // becomes 0. The unreadable fill gives 0.
  EXPECT_EQ(c.TruchetTile.Bands, 8);
  EXPECT_FLOAT_EQ(c.TruchetTile.Weight, 1.0f);
  EXPECT_FLOAT_EQ(c.TruchetTile.Curvature, 0.0f);
  EXPECT_FLOAT_EQ(c.TruchetTile.Fill, 0.0f);
  EXPECT_FLOAT_EQ(c.TruchetTile.Jitter, 0.5f);
  EXPECT_EQ(c.TruchetTile.Seed, 9);
  // Unreadable values take defaults rather than limits: weight x gives 0.10, where 300 gave 1.0.
  // The seed may be missing and is then 0.
  c = One("TRUCHET_TILE Arcs x x x x x");
  EXPECT_EQ(c.TruchetTile.Bands, 1);
  EXPECT_FLOAT_EQ(c.TruchetTile.Weight, 0.10f);
  EXPECT_FLOAT_EQ(c.TruchetTile.Curvature, 0.46f);
  EXPECT_FLOAT_EQ(c.TruchetTile.Jitter, 1.0f);
  EXPECT_EQ(c.TruchetTile.Seed, 0);
}

TEST(ScriptParser, SplitsTextAtEveryLineBreak) {
  EXPECT_EQ(SplitScriptLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // CR LF is one break, so the pair of them leaves one empty line between a and b. A break at the
  // very end adds no empty line.
  EXPECT_EQ(SplitScriptLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitScriptLines("").empty());
}

}  // namespace
