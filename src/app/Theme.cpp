/*
 * Translates colours between a dark and a light palette and keeps the chosen mode. ThemeMode is
 * the shared state, 1 meaning light; the Map functions take the direction as an argument, while
 * the ThemeColor family reads the mode. LoadTheme therefore has to run before colours are asked
 * for. A panel keeps the colours it was given, so ThemeCardPanel must be called on it after a
 * change of mode.
 */
#include "app/Theme.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Controls.h"
#include "core/Settings.h"
#include "platform/Paths.h"

uint8_t ThemeMode = 0;

// The second value of a pair is scaled before use: 0xE8ECF2 becomes 0xD1D4DA. Lookups take the
// first match, so dark values and scaled light values must each stay distinct for a round trip.
const std::array<TThemeColorPair, 14> ThemeColorPairs = {{
    {0x111827, 0xE8ECF2},
    {0x0C1624, 0xE2E7EF},
    {0x06121E, 0xDCE2EB},
    {0x1F2937, 0xFFFFFF},
    {0x1E2A3C, 0xF7FAFD},
    {0x314158, 0xFEFFFF},
    {0x2D3B51, 0xF4F7FA},
    {0x415168, 0xF1F5F9},
    {0x374151, 0xDCE3EB},
    {0x4B5563, 0x9AA7B8},
    {0x999999, 0xBCC6D2},
    {0x545F72, 0xD7DFEA},
    {0x7E7D83, 0xE2E8F0},
    {0xAAAAAA, 0x94A3B8},
}};

namespace {

// The single-precision factor matters: 255 times 0.9f lies just under 229.5 and gives 229, where a
// double 0.9 would tie and give 230.
uint32_t ScaleByte(uint32_t b, float f) {
  // The factor is a single; the product is taken in double precision.
  const double p = static_cast<double>(b) * static_cast<double>(f);
  const long r = std::lrint(p);  // the default rounding: to nearest, ties to even
  return static_cast<uint32_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Cuts control characters as well as spaces, so a line end in the theme file does no harm.
std::string TrimLower(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  std::string r = s.substr(a, b - a);
  for (char& ch : r)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return r;
}

}  // namespace

uint32_t ScaleColor(uint32_t rgb, float f) {
  return (ScaleByte((rgb >> 16) & 0xFF, f) << 16) | (ScaleByte((rgb >> 8) & 0xFF, f) << 8) |
         ScaleByte(rgb & 0xFF, f);
}

uint32_t DimRGB(uint32_t rgb) { return ScaleColor(rgb, 0.9f); }

uint32_t DimColor(uint32_t c) { return (c & 0xFF000000u) | DimRGB(c); }

uint32_t ThemeLightOf(const TThemeColorPair& pair) {
  return ScaleColor(pair.LightBase, pair.Dark == 0x314158 ? 0.95f : 0.9f);
}

uint32_t MapThemeColor(uint32_t c, bool toLight) {
  const uint32_t rgb = c & 0xFFFFFF;
  const uint32_t a = c >> 24;
  if (toLight) {
    for (const TThemeColorPair& p : ThemeColorPairs)
      if (p.Dark == rgb) return (c & 0xFF000000u) | ThemeLightOf(p);
    // Translucent white becomes black of equal alpha, 0x20FFFFFF to 0x20000000. Opaque white and
    // alpha 0 stay as they are.
    if (rgb == 0xFFFFFF && a >= 1 && a <= 254) return c & 0xFF000000u;
    return c;
  }
  for (const TThemeColorPair& p : ThemeColorPairs)
    if (ThemeLightOf(p) == rgb) return (c & 0xFF000000u) | p.Dark;
  if (rgb == 0 && a >= 1 && a <= 254) return c | 0xFFFFFF;
  return c;
}

uint32_t MapThemeGrey(uint32_t c, bool toLight) {
  const uint32_t rgb = c & 0xFFFFFF;
  const uint32_t alpha = c & 0xFF000000u;
  // The way back knows only two values, so a grey merged into one of them does not regain its
  // exact shade.
  if (!toLight) {
    if (rgb == kThemeLightText) return alpha | kThemeDarkText;
    if (rgb == kThemeLightSecondary) return alpha | kThemeDarkSecondary;
    return c;
  }
  // Colours already mapped are returned unchanged, so mapping to light twice is harmless.
  if (alpha == 0 || rgb == kThemeLightText || rgb == kThemeLightSecondary) return c;
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
  // A spread above 40 between channels marks a real colour: 0x3B9AE1 has 166 and is kept.
  if (hi - lo > 40) return c;
  const int luma = (30 * r + 59 * g + 11 * b) / 100;
  if (luma > 194) return alpha | kThemeLightText;
  // 0xAAAAAA has luma 170 and becomes secondary text; greys below 140 are dark enough to keep.
  if (luma >= 140) return alpha | kThemeLightSecondary;
  return c;
}

uint32_t ThemeColor(uint32_t c) { return MapThemeColor(c, ThemeMode == 1); }
uint32_t ThemeGrey(uint32_t c) { return MapThemeGrey(c, ThemeMode == 1); }

uint32_t ThemeSurfaceColor(uint32_t c) {
  return ThemeMode == 1 ? (c & 0xFF000000u) | DimRGB(0xE8ECF2) : c;
}

std::string ThemeStyleResourceName() { return ThemeMode == 1 ? "SORVANE_LIGHT" : "SORVANE_DARK"; }

std::string ThemeFilePath() { return plat::JoinPath(GetSettingsFolder(), "theme.txt"); }

// The stored setting wins, and the text file is read only when that is empty. Any value but
// "light", or an exception, means dark.
void LoadTheme() {
  ThemeMode = 0;
  try {
    std::string v = TrimLower(GetSetting("theme", ""));
    if (v.empty()) {
      const std::string path = ThemeFilePath();
      std::error_code ec;
      if (std::filesystem::is_regular_file(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        v = TrimLower(text.str());
      }
    }
    if (v == "light") ThemeMode = 1;
  } catch (...) {
    ThemeMode = 0;
  }
}

void SaveTheme() { SetSetting("theme", ThemeMode == 1 ? "light" : "dark"); }

TShape* MakeCardPanel(QWidget* parent, const char* name, double radius, int w, int h) {
  auto* panel = new TShape(parent, ThemeColor(0xFF314158));
  panel->setObjectName(QString::fromLatin1(name));
  panel->SetRadius(radius);
  panel->SetStroke(ThemeColor(0xFF545F72));
  panel->SetHasStroke(true);
  panel->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  panel->resize(w, h);
  panel->hide();
  return panel;
}

void ThemeCardPanel(TShape* panel) {
  // Starts from the dark source colours again instead of converting the current ones, so it works
  // in both directions.
  panel->SetFill(ThemeColor(0xFF314158));
  panel->SetStroke(ThemeColor(0xFF545F72));
}
