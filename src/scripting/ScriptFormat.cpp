/*
 * Joins values into script lines, with the words in the order the readers of ParseScript expect.
 * Optional words are left out when their value is negative, empty, off or the usual one. Since
 * several readers go by position, leaving out one word can force the words after it to go too.
 */
#include "scripting/ScriptFormat.h"

#include <cmath>
#include <cstdio>

namespace {
std::string Num(long long v) { return std::to_string(v); }
}  // namespace

std::string FormatScriptFloat(double v, int decimals) {
  // ParseScriptFloat refuses "nan" and "inf", so such values are written as a plain zero.
  if (!std::isfinite(v)) return "0";
  // Halves away from zero, as format patterns round.
  const double scale = std::pow(10.0, decimals);
  char buf[64];
  // Rounding first matters for exact halves: 0.125 with two decimals gives 0.13, where printf
  // alone commonly gives 0.12.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::round(v * scale) / scale);
  std::string s = buf;
  // Zeros are dropped only behind a point, or "100" would shrink to "1". "24.0" ends as "24".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.001 with two decimals arrives here as "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string FormatEffectLine(int code, int p1, int p2, int p3, int p4, int p5, int angular,
                             bool smoothEdges) {
  std::string s = "EFFECT " + Num(code) + " " + Num(p1) + " " + Num(p2) + " " + Num(p3) + " " +
                  Num(p4) + " " + Num(p5);
  if (angular > 0) s += " angular=" + Num(angular);
  if (smoothEdges) s += " smooth=on";
  return s;
}

std::string FormatTruchetTileLine(const TTruchetTileSet& tile) {
  // Fractions become whole percents by rounding. As a float 0.29 lies just below its decimal
  // value, so cutting off would give 28 instead of 29.
  const auto pct = [](float v) { return Num(std::llrint(double(v) * 100.0)); };
  return "TRUCHET_TILE " + TruchetFamilyName(tile.Kind) + " " + Num(tile.Bands) + " " +
         pct(tile.Weight) + " " + pct(tile.Curvature) + " " + pct(tile.Fill) + " " +
         pct(tile.Jitter) + " " + Num(tile.Seed);
}

std::string FormatBlendLine(const std::string& slot, int opacity, const std::string& mode) {
  std::string s = "BLEND " + slot + " " + Num(opacity);
  if (!mode.empty()) s += " " + mode;
  return s;
}

std::string FormatTextureLine(int index, int strength, float scale) {
  // The negated test also catches a NaN scale. The index is dropped too, leaving the bare command.
  if (strength < 0 || !(scale >= 0)) return "TEXTURE";
  const std::string tail = Num(strength) + " " + FormatScriptFloat(scale, 2);
  if (index < 0) return "TEXTURE " + tail;
  return "TEXTURE #" + Num(index) + " " + tail;
}

std::string FormatFrameLine(int index, int margin, const std::string& colorText, int shadow) {
  std::string s = "FRAME";
  if (index >= 0) s += " #" + Num(index);
  // The colour depends on the margin, since the reader takes the first word after the index as the
  // margin.
  if (margin >= 0) {
    s += " " + Num(margin);
    if (!colorText.empty()) s += " " + colorText;
  }
  // This must stay the last word: ReadFrame looks for shadow= only there.
  if (shadow > 0) s += " shadow=" + Num(shadow);
  return s;
}

std::string FormatBrushFrameLine(int width, const std::string& colorText, int brushSize) {
  std::string s = "FRAME brushstrokes " + Num(width);
  if (!colorText.empty()) s += " " + colorText;
  // 40 is also what the reader uses when the number after brush= is unreadable.
  if (brushSize != 40) s += " brush=" + Num(brushSize);
  return s;
}

std::string FormatTextLine(const std::string& x, const std::string& y, const std::string& text) {
  return "TEXT " + x + " " + y + " \"" + text + "\"";
}

std::string FormatWatermarkLine(const std::string& x, const std::string& y,
                                const std::string& fileName, int alpha) {
  return "WATERMARK " + x + " " + y + " \"" + fileName + "\" alpha=" + Num(alpha) + "%";
}

std::string FormatFontLine(const std::string& family, float size, const std::string& style,
                           const std::string& colorText) {
  // Quotes keep a name like "Courier New" together as one token.
  const bool blank = family.find(' ') != std::string::npos;
  std::string s =
      "FONT " + (blank ? "\"" + family + "\"" : family) + " " + FormatScriptFloat(size, 1);
  if (!style.empty()) s += " " + style;
  if (!colorText.empty()) s += " " + colorText;
  return s;
}
