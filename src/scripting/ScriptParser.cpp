/*
 * Turns script lines into a list of commands. ParseScript trims and tokenizes each line, finds the
 * first token in CommandWords and lets the reader stored there fill one TScriptCommand through a
 * TLine. A reader that returns false drops its command; one that adds a message but returns true
 * keeps the command without the bad option. Parsing goes on after an error, so one pass collects
 * the messages of the whole script. Many unreadable numbers fall back to a default without a
 * message.
 */
#include "scripting/ScriptParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "core/TParameters.h"

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched. Lower works the same way.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::string p(prefix);
  return s.size() >= p.size() && Upper(s.substr(0, p.size())) == Upper(p);
}

std::string LineMsg(int n, const std::string& text) {
  return "Line " + std::to_string(n) + ": " + text;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "#" and a number, not a colour starting "#FF".
bool IsIndexToken(const std::string& t) {
  return t.size() > 1 && t[0] == '#' && !StartsWithNoCase(t, "#FF");
}

// The tokens have lost their quotes and the blanks between them, so a run of several blanks comes
// back as one.
std::string JoinFrom(const std::vector<std::string>& t, size_t first) {
  std::string out;
  for (size_t i = first; i < t.size(); ++i) {
    if (i > first) out += ' ';
    out += t[i];
  }
  return out;
}

// The length test keeps a single quote character from counting as both the opening and the closing
// one.
std::string StripDoubleQuotes(std::string s) {
  if (s.size() > 1 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

float Clamp01(double v) { return float(std::clamp(v, 0.0, 1.0)); }

// What a reader gets for one line. T[0] is the command word, so arguments start at T[1] and Size()
// counts the word as well. The references point into the current pass of ParseScript's loop, so a
// TLine must not outlive it.
struct TLine {
  int N;
  const std::vector<std::string>& T;
  std::vector<std::string>& Errors;
  TScriptCommand& C;
  // Adds a message; returns false so that a skip reads "return Fail(...)".
  bool Fail(const std::string& text) {
    Errors.push_back(LineMsg(N, text));
    return false;
  }
  size_t Size() const { return T.size(); }
};

bool ReadEffect(TLine& l) {
  // Seven tokens are the command word, the effect and P1 to P5.
  if (l.Size() < 7) return l.Fail("EFFECT requires 6 arguments (id P1 P2 P3 P4 P5)");
  const int code = ParseEffectName(l.T[1]);
  if (code < 0) return l.Fail("Unknown effect " + Quoted(l.T[1]));
  TScriptCommand& c = l.C;
  c.EffectNumber = code;
  // An unreadable slider value becomes 0 before clamping and gives no message.
  c.P1 = ClampSliderValue(ParseScriptInt(l.T[2], 0));
  c.P2 = ClampSliderValue(ParseScriptInt(l.T[3], 0));
  c.P3 = ClampSliderValue(ParseScriptInt(l.T[4], 0));
  c.P4 = ClampSliderValue(ParseScriptInt(l.T[5], 0));
  c.P5 = ClampSliderValue(ParseScriptInt(l.T[6], 0));
  // Options may come in any order, and a repeated one overrides the earlier. Words that match
  // neither option are passed over silently.
  for (size_t i = 7; i < l.Size(); ++i) {
    const std::string t = Lower(l.T[i]);
    if (t.rfind("angular=", 0) == 0) {
      // 8 is the length of "angular=". "on" means 50. The strict parse lets "angular=abc" be
      // reported instead of turning into a number; the effect itself is kept.
      const std::string v = t.substr(8);
      int32_t n = 0;
      if (v == "off")
        c.Angular = 0;
      else if (v == "on")
        c.Angular = 50;
      else if (ParseScriptIntStrict(v, n) && n >= 0 && n <= 100)
        c.Angular = n;
      else
        l.Fail("angular= takes 0 to 100, on or off");
    } else if (t.rfind("smooth=", 0) == 0) {
      const std::string v = t.substr(7);
      if (v == "on" || v == "1")
        c.SmoothEdges = true;
      else if (v == "off" || v == "0")
        c.SmoothEdges = false;
      else
        l.Fail("smooth= takes on or off");
    }
  }
  return true;
}

bool ReadSlot(TLine& l, const char* word) {
  if (l.Size() < 2) return l.Fail(std::string(word) + " requires a slot name");
  // Lower case makes "SAVE Base" and "LOAD BASE" name the same slot; ReadBlend folds its slot the
  // same way.
  l.C.SlotName = Lower(l.T[1]);
  return true;
}

bool ReadBlend(TLine& l) {
  if (l.Size() < 3) return l.Fail("BLEND requires at least slot and opacity");
  l.C.BlendSlot = Lower(l.T[1]);
  // The script gives percent, the command holds 0 to 1: "30" becomes 0.3, "150" is limited to 1
  // and an unreadable value becomes 0.5.
  l.C.BlendOpacity = Clamp01(ParseScriptFloat(l.T[2], 50) / 100.0);
  l.C.BlendMode = l.Size() > 3 ? ParseBlendMode(l.T[3]) : gfx::BlendMode::SrcOver;
  return true;
}

// The index is optional: "TEXTURE #2 40 1.5" sets index 2, strength 40 and scale 1.5, while
// "TEXTURE 40 1.5" leaves the index at its default.
bool ReadTexture(TLine& l) {
  size_t i = 1;
  if (l.Size() > i && IsIndexToken(l.T[i])) {
    l.C.TextureIndex = ParseScriptInt(l.T[i].substr(1), -1);
    ++i;
  }
  // Strength and scale are taken only as a pair; a single number is ignored.
  if (l.Size() > i + 1) {
    l.C.TextureStrength = ParseScriptInt(l.T[i], -1);
    l.C.TextureScale = float(ParseScriptFloat(l.T[i + 1], -1));
  }
  return true;
}

// Goes by position: the width is T[2], T[3] may be a colour or brush=, and T[4] only brush=. A
// colour therefore has to stand before brush=.
bool ReadBrushFrame(TLine& l) {
  TScriptCommand& c = l.C;
  c.FrameStyle = "brushstrokes";
  if (l.Size() > 2) c.FrameSize = ParseScriptInt(l.T[2], 60);
  if (l.Size() > 3) {
    const std::string& t = l.T[3];
    uint32_t color = 0;
    if (StartsWithNoCase(t, "brush="))
      c.FrameBrushSize = ParseScriptInt(t.substr(6), 40);
    else if (ParseHexColor(t, color))
      c.FrameColor = color;
    else
      l.Fail("Invalid color or option " + Quoted(t));
  }
  if (l.Size() > 4) {
    const std::string& t = l.T[4];
    if (StartsWithNoCase(t, "brush="))
      c.FrameBrushSize = ParseScriptInt(t.substr(6), 40);
    else
      l.Fail("Unknown option " + Quoted(t));
  }
  return true;
}

// Takes words off both ends: i moves past the index, end moves back over shadow=, and what remains
// is margin and colour. For "FRAME #2 20 #FF0000 shadow=30", i becomes 2 and end drops from 5 to
// 4, which leaves 20 and #FF0000.
bool ReadFrame(TLine& l) {
  if (l.Size() > 1 && Lower(l.T[1]) == "brushstrokes") return ReadBrushFrame(l);
  TScriptCommand& c = l.C;
  size_t i = 1, end = l.Size();
  if (end > i && IsIndexToken(l.T[i])) {
    c.FrameIndex = ParseScriptInt(l.T[i].substr(1), -1);
    ++i;
  }
  // Removing shadow= first keeps "FRAME shadow=30" from being read as a margin.
  if (end > i && StartsWithNoCase(l.T[end - 1], "shadow=")) {
    c.FrameShadow = std::clamp(ParseScriptInt(l.T[end - 1].substr(7), 0), 0, 100);
    --end;
  }
  if (end > i) {
    c.FrameSize = ParseScriptInt(l.T[i], -1);
    ++i;
    if (end > i) {
      uint32_t color = 0;
      if (ParseHexColor(l.T[i], color))
        c.FrameColor = color;
      else
        l.Fail("Invalid hex color " + Quoted(l.T[i]));
    }
  }
  return true;
}

// Reads T[1] and T[2] unchecked, so the caller must have tested the token count.
void ReadPosition(TLine& l) {
  ParseValueOrPercent(l.T[1], l.C.TextX, l.C.TextXPercent);
  ParseValueOrPercent(l.T[2], l.C.TextY, l.C.TextYPercent);
}

bool ReadText(TLine& l) {
  if (l.Size() < 4) return l.Fail("TEXT requires at least x, y, and a string");
  TScriptCommand& c = l.C;
  ReadPosition(l);
  c.TextString = l.T[3];
  // Unknown keys are ignored. SplitOption returns keys in upper case, so the comparisons here must
  // use upper case too. For SHADOW, every value other than "on" means off.
  for (size_t i = 4; i < l.Size(); ++i) {
    std::string key, value;
    SplitOption(l.T[i], key, value);
    uint32_t color = 0;
    if (key == "SIZE")
      c.TextSizeOverride = float(ParseScriptFloat(value, 0));
    else if (key == "COLOR") {
      // An unreadable colour leaves the override unset and gives no message.
      if (ParseHexColor(value, color)) c.TextColorOverride = color;
    } else if (key == "FONT")
      c.TextFontOverride = value;
    else if (key == "STYLE")
      c.TextStyleOverride = value;
    else if (key == "SHADOW")
      c.TextShadowOverride = Lower(TrimScript(value)) == "on" ? 1 : 0;
  }
  return true;
}

bool ReadWatermark(TLine& l) {
  if (l.Size() < 4) return l.Fail("WATERMARK requires x, y, and an image file");
  TScriptCommand& c = l.C;
  ReadPosition(l);
  c.WmPath = l.T[3];
  for (size_t i = 4; i < l.Size(); ++i) {
    std::string key, value;
    SplitOption(l.T[i], key, value);
    if (key == "WIDTH") {
      ParseValueOrPercent(value, c.WmWidth, c.WmWidthPercent);
    } else if (key == "ALPHA") {
      // "50" and "50%" mean the same. Unlike the opacity of BLEND, the value stays on the 0 to 100
      // scale; an unreadable one becomes 100.
      std::string v = TrimScript(value);
      if (!v.empty() && v.back() == '%') v.pop_back();
      c.WmAlpha = float(std::clamp(ParseScriptFloat(v, 100), 0.0, 100.0));
    }
  }
  return true;
}

bool ReadFont(TLine& l) {
  if (l.Size() < 3) return l.Fail("FONT requires at least name and size");
  TScriptCommand& c = l.C;
  // Name, size, style and colour are told apart by position alone.
  c.FontName = l.T[1];
  c.FontSize = float(ParseScriptFloat(l.T[2], 24));
  if (l.Size() > 3) c.FontStyleStr = l.T[3];
  if (l.Size() > 4) {
    uint32_t color = 0;
    if (ParseHexColor(l.T[4], color))
      c.FontColor = color;
    else
      l.Fail("Invalid hex color " + Quoted(l.T[4]));
  }
  return true;
}

bool ReadResize(TLine& l) {
  if (l.Size() < 3) return l.Fail("RESIZE requires width and height");
  TScriptCommand& c = l.C;
  ParseValueOrPercent(l.T[1], c.ResizeW, c.ResizeWPercent);
  ParseValueOrPercent(l.T[2], c.ResizeH, c.ResizeHPercent);
  // This also refuses unreadable sizes, because ParseValueOrPercent turns them into 0.
  if (!(c.ResizeW > 0) || !(c.ResizeH > 0)) return l.Fail("RESIZE dimensions must be positive");
  return true;
}

// Only the word ON switches the contour on; a missing or different word means off. The colour is
// looked at only when on, and an unreadable one leaves opaque black.
bool ReadContour(TLine& l) {
  l.C.ContourColor = 0xFF000000u;
  l.C.P1 = l.Size() > 1 && Upper(l.T[1]) == "ON" ? 1 : 0;
  uint32_t color = 0;
  if (l.C.P1 == 1 && l.Size() > 2 && ParseHexColor(l.T[2], color)) l.C.ContourColor = color;
  return true;
}

bool ReadSvg(TLine& l) {
  TScriptCommand& c = l.C;
  c.SvgPathColor = 0;
  c.SvgPathWidth = 1;
  c.P1 = l.Size() > 1 && Upper(l.T[1]) == "PATHS" ? 1 : 0;
  if (c.P1 == 0) return true;
  // The colour may be left out: in "SVG PATHS 2" the "2" is too short for ParseHexColor, so i
  // stays and the same word is read as the width. A bare number of six or eight digits would be
  // taken as a colour.
  size_t i = 2;
  uint32_t color = 0;
  if (l.Size() > i && ParseHexColor(l.T[i], color)) {
    c.SvgPathColor = color;
    ++i;
  }
  if (l.Size() > i) {
    const double w = ParseScriptFloat(l.T[i], 1);
    // Zero and negative widths become 1.
    c.SvgPathWidth = w > 0 ? float(w) : 1.0f;
  }
  return true;
}

// An unquoted path with blanks arrives as several tokens and is put together again with single
// blanks. A path with two blanks in a row must therefore be quoted in the script, which keeps it
// in one token.
bool ReadPathCommand(TLine& l, const char* word, std::string& path, bool firstThenRest) {
  if (l.Size() < 2) return l.Fail(std::string(word) + " requires a file path");
  std::string p;
  if (firstThenRest) {
    p = TrimScript(l.T[1]);
    for (size_t i = 2; i < l.Size(); ++i) p += " " + l.T[i];
  } else {
    p = TrimScript(JoinFrom(l.T, 1));
  }
  path = StripDoubleQuotes(p);
  return true;
}

bool ReadCanvas(TLine& l) {
  l.C.CanvasColor = 0xFFFFFFFFu;
  uint32_t color = 0;
  // The alpha is forced to full, so "#80FF0000" gives 0xFFFF0000.
  if (l.Size() > 1 && ParseHexColor(l.T[1], color)) l.C.CanvasColor = color | 0xFF000000u;
  return true;
}

bool ReadTruchetTile(TLine& l) {
  if (l.Size() < 2) return l.Fail("TRUCHET_TILE requires #N or a tile family");
  TScriptCommand& c = l.C;
  // The empty test is needed because a quoted empty string yields an empty token.
  if (!l.T[1].empty() && l.T[1][0] == '#') {
    int32_t n = 0;
    if (!ParseScriptIntStrict(l.T[1].substr(1), n) || n < 1)
      return l.Fail("TRUCHET_TILE #N needs a tile number of 1 or more");
    // 1 or more refers to a tile by number; the 0 set at the end of this method marks a tile
    // spelled out in TruchetTile.
    c.TruchetIndex = n;
    return true;
  }
  // The family and five numbers are required; the seed in T[7] is optional.
  if (l.Size() < 7)
    return l.Fail("TRUCHET_TILE needs <family> <bands> <weight> <curve> <fill> <jitter>");
  TTruchetKind kind;
  if (!TruchetFamilyFromName(l.T[1], kind)) return l.Fail("Unknown tile family " + Quoted(l.T[1]));
  // Turns a whole percent into a fraction: "46" gives 0.46 and "130" gives 1. def, also in
  // percent, replaces an unreadable number.
  const auto percent = [&](size_t i, int def) {
    return float(std::clamp(ParseScriptInt(l.T[i], def), 0, 100)) / 100.0f;
  };
  TTruchetTileSet& tile = c.TruchetTile;
  // Starting from a fresh tile gives the fields the line does not mention their struct defaults.
  tile = TTruchetTileSet{};
  tile.Name = TruchetFamilyName(kind);
  tile.Kind = kind;
  tile.Bands = std::clamp(ParseScriptInt(l.T[2], 1), 1, 8);
  tile.Weight = percent(3, 10);
  tile.Curvature = percent(4, 46);
  tile.Fill = percent(5, 0);
  tile.Jitter = percent(6, 100);
  tile.Seed = l.Size() > 7 ? ParseScriptInt(l.T[7], 0) : 0;
  tile.EdgeWeight = 0;
  c.TruchetIndex = 0;
  return true;
}

// A seed that cannot be read drops the command with a message instead of falling back to a number.
// AUTO only sets the flag and leaves Seed alone.
bool ReadSeed(TLine& l) {
  if (l.Size() > 1 && Upper(l.T[1]) == "AUTO") {
    l.C.SeedAuto = true;
    return true;
  }
  int32_t n = 0;
  if (l.Size() < 2 || !ParseScriptIntStrict(l.T[1], n))
    return l.Fail("SEED requires a whole number or AUTO");
  l.C.Seed = n;
  return true;
}

// CLEAR and NOCLEAR share one command kind, and P1 alone tells them apart.
bool SetP1(TLine& l, int v) {
  l.C.P1 = v;
  return true;
}

// No argument is required: a missing name is stored as an empty one without a message.
bool ReadLutEmbedded(TLine& l) {
  l.C.LutEmbeddedName = TrimScript(JoinFrom(l.T, 1));
  return true;
}

using TReader = std::function<bool(TLine&)>;
struct TCommandWord {
  TScriptCommandKind Kind;
  TReader Read;
};

// ParseScript looks words up in upper case, so a new key must be written that way or it will not
// be found. The map is built on the first call and stays constant.
const std::map<std::string, TCommandWord>& CommandWords() {
  using K = TScriptCommandKind;
  const auto none = [](TLine&) { return true; };
  static const std::map<std::string, TCommandWord> words = {
      {"EFFECT", {K::sckEffect, ReadEffect}},
      {"SAVE", {K::sckSave, [](TLine& l) { return ReadSlot(l, "SAVE"); }}},
      {"LOAD", {K::sckLoad, [](TLine& l) { return ReadSlot(l, "LOAD"); }}},
      {"SWAP", {K::sckSwap, none}},
      {"RESET", {K::sckReset, none}},
      {"BLEND", {K::sckBlend, ReadBlend}},
      {"TEXTURE", {K::sckTexture, ReadTexture}},
      {"FRAME", {K::sckFrame, ReadFrame}},
      {"TEXT", {K::sckText, ReadText}},
      {"WATERMARK", {K::sckWatermark, ReadWatermark}},
      {"FONT", {K::sckFont, ReadFont}},
      {"RESIZE", {K::sckResize, ReadResize}},
      {"CLEAR", {K::sckClear, [](TLine& l) { return SetP1(l, 1); }}},
      {"NOCLEAR", {K::sckClear, [](TLine& l) { return SetP1(l, 0); }}},
      {"CONTOUR", {K::sckContour, ReadContour}},
      {"LUT_FILE",
       {K::sckLutFile,
        [](TLine& l) { return ReadPathCommand(l, "LUT_FILE", l.C.LutFilePath, true); }}},
      {"LUT_EMBEDDED", {K::sckLutEmbedded, ReadLutEmbedded}},
      {"PALETTE_FILE",
       {K::sckPaletteFile,
        [](TLine& l) { return ReadPathCommand(l, "PALETTE_FILE", l.C.PaletteFilePath, false); }}},
      {"PALETTE_EMBEDDED", {K::sckPaletteEmbedded, none}},
      {"ENHANCE", {K::sckEnhance, none}},
      {"CANVAS", {K::sckCanvas, ReadCanvas}},
      {"TRUCHET_SET",
       {K::sckTruchetSet,
        [](TLine& l) { return ReadPathCommand(l, "TRUCHET_SET", l.C.TruchetPath, false); }}},
      {"TRUCHET_TILE", {K::sckTruchetTile, ReadTruchetTile}},
      {"SVG", {K::sckSvgMode, ReadSvg}},
      {"ANTIALIASING",
       {K::sckAntiAlias,
        [](TLine& l) {
          // Opposite to CONTOUR, the bare word means on, and only OFF switches it off.
          l.C.P1 = l.Size() > 1 && Upper(l.T[1]) == "OFF" ? 0 : 1;
          return true;
        }}},
      {"SEED", {K::sckSeed, ReadSeed}},
  };
  return words;
}

}  // namespace

// Cuts blanks, tabs and other control characters at both ends. The unsigned casts matter where
// char is signed: UTF-8 bytes from 0x80 up would be negative there and get trimmed.
std::string TrimScript(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

std::vector<std::string> SplitScriptLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      // CR LF counts as one break; without this skip, each Windows line end would add an empty
      // line and shift the line numbers in messages.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Text after the last break still forms a line, but a final break adds none: "a\n" gives one
  // line, "a\n\nb" three.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Only blanks separate tokens; a tab inside a line stays part of its token. A quote of either kind
// counts only at the start of a token, and there is no escape character, so a text containing one
// kind has to be enclosed in the other. "TEXT 10 5 'Hi there'" gives four tokens, the last without
// its quotes.
std::vector<std::string> TokenizeScriptLine(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && line[i] == ' ') ++i;
    if (i >= n) break;
    const char c = line[i];
    if (c == '"' || c == '\'') {
      const size_t close = line.find(c, i + 1);
      // A missing closing quote takes the rest of the line as the token.
      const size_t end = close == std::string::npos ? n : close;
      tokens.push_back(line.substr(i + 1, end - i - 1));
      i = close == std::string::npos ? n : close + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string::npos) end = n;
      tokens.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

// The whole text must be a number within 32 bits: "12px", "12 " and overflowing values fail, and
// value is then left unchanged. from_chars accepts a minus but no plus, hence the step over it.
bool ParseScriptIntStrict(const std::string& text, int32_t& value) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  int32_t v = 0;
  const auto r = std::from_chars(b, e, v, 10);
  if (r.ec != std::errc() || r.ptr != e) return false;
  value = v;
  return true;
}

int32_t ParseScriptInt(const std::string& text, int32_t def) {
  int32_t v = 0;
  return ParseScriptIntStrict(text, v) ? v : def;
}

// A comma works as decimal point, so "1,5" is 1.5 whatever the locale. With two separators, as in
// "1,000.5", the text is not used up and def is returned.
double ParseScriptFloat(const std::string& text, double def) {
  std::string s = text;
  std::replace(s.begin(), s.end(), ',', '.');
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return def;
  double v = 0;
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  // The finite test is needed because from_chars also accepts "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return def;
  return v;
}

// A number must be the code of a table row, except 612 and 613, which pass without a lookup. Other
// text is compared with keyword and name regardless of case, and the first matching row wins. -1
// means unknown.
int ParseEffectName(const std::string& token) {
  int32_t n = 0;
  if (ParseScriptIntStrict(token, n)) {
    if (n == 612 || n == 613) return n;
    for (const TScriptEffectRow& r : ScriptEffectTable())
      if (r.Code == n) return n;
    return -1;
  }
  const std::string u = Upper(TrimScript(token));
  for (const TScriptEffectRow& r : ScriptEffectTable())
    if (u == Upper(r.Keyword) || u == Upper(r.Name)) return r.Code;
  return -1;
}

gfx::BlendMode ParseBlendMode(const std::string& word) {
  using gfx::BlendMode;
  static const std::map<std::string, BlendMode> modes = {
      {"MULTIPLY", BlendMode::Multiply},   {"SCREEN", BlendMode::Screen},
      {"OVERLAY", BlendMode::Overlay},     {"DARKEN", BlendMode::Darken},
      {"LIGHTEN", BlendMode::Lighten},     {"SOFTLIGHT", BlendMode::SoftLight},
      {"HARDLIGHT", BlendMode::HardLight}, {"DIFFERENCE", BlendMode::Difference},
  };
  const auto it = modes.find(Upper(TrimScript(word)));
  // An unknown mode word gives plain SrcOver; no message is added.
  return it == modes.end() ? BlendMode::SrcOver : it->second;
}

bool ParseHexColor(const std::string& text, uint32_t& color) {
  std::string s = TrimScript(text);
  if (!s.empty() && (s[0] == '#' || s[0] == '$')) s.erase(0, 1);
  // Six digits get full alpha in front: "#FF8000" becomes 0xFFFF8000. Eight digits bring their own
  // alpha first.
  if (s.size() == 6) s = "FF" + s;
  if (s.size() != 8) return false;
  uint32_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // On failure color is left as it was, so callers can set a default beforehand.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  color = v;
  return true;
}

// The number is not divided: "50%" gives 50 with isPercent set. Unreadable text gives 0.
void ParseValueOrPercent(const std::string& text, float& value, bool& isPercent) {
  std::string s = TrimScript(text);
  isPercent = !s.empty() && s.back() == '%';
  if (isPercent) s.pop_back();
  value = float(ParseScriptFloat(s, 0));
}

void SplitOption(const std::string& token, std::string& key, std::string& value) {
  const size_t eq = token.find('=');
  if (eq == std::string::npos) {
    // An empty key matches no option, so callers skip a word without "=".
    key.clear();
    value = token;
    return;
  }
  key = Upper(token.substr(0, eq));
  value = token.substr(eq + 1);
  // Two characters are the least that can form a pair, so a lone quote stays in the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
}

// Returns true only when no message was added. On false, commands still holds the lines that were
// accepted, so the caller has to check the result before running them.
bool ParseScript(const std::vector<std::string>& lines, std::vector<TScriptCommand>& commands,
                 std::vector<std::string>& errors) {
  commands.clear();
  errors.clear();
  for (size_t idx = 0; idx < lines.size(); ++idx) {
    // Blank and comment lines count too, so the number matches the position in the script,
    // starting at 1.
    const int n = int(idx) + 1;
    const std::string line = TrimScript(lines[idx]);
    // "#" marks a comment only at the start of a line; further on it begins an index or a colour.
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> tokens = TokenizeScriptLine(line);
    if (tokens.empty()) continue;
    TScriptCommand cmd;
    cmd.LineNumber = n;
    const auto& words = CommandWords();
    const auto it = words.find(Upper(tokens[0]));
    if (it == words.end()) {
      errors.push_back(LineMsg(n, "Unknown command " + Quoted(tokens[0])));
      continue;
    }
    cmd.Kind = it->second.Kind;
    TLine l{n, tokens, errors, cmd};
    // l refers to cmd, so the move has to come after the reader has finished.
    if (it->second.Read(l)) commands.push_back(std::move(cmd));
  }
  return errors.empty();
}
