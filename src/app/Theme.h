#pragma once
// Light and dark theme: the theme state, the colour tables that derive the light look
// from the dark designs, and the theme's persistence.
#include <array>
#include <cstdint>
#include <string>

// 1 = light, any other value = dark.
extern uint8_t ThemeMode;

struct TThemeColorPair {
  uint32_t Dark;       // 0xRRGGBB
  uint32_t LightBase;  // 0xRRGGBB, dimmed before use
};

// Searched in this order.
extern const std::array<TThemeColorPair, 14> ThemeColorPairs;

constexpr uint32_t kThemeDarkText = 0xD5D5D5;
constexpr uint32_t kThemeDarkSecondary = 0xB5B5B5;
constexpr uint32_t kThemeLightText = 0x2A3744;
constexpr uint32_t kThemeLightSecondary = 0x7A8699;

// Each of red, green, blue := round(byte * f), ties to even; alpha of the result 0.
uint32_t ScaleColor(uint32_t rgb, float f);
uint32_t DimRGB(uint32_t rgb);
// Alpha of c with the red, green and blue of DimRGB(c).
uint32_t DimColor(uint32_t c);
// The light colour of a pair (its light base dimmed by 0.9, or 0.95 for 314158).
uint32_t ThemeLightOf(const TThemeColorPair& pair);

uint32_t MapThemeColor(uint32_t c, bool toLight);
uint32_t MapThemeGrey(uint32_t c, bool toLight);
uint32_t ThemeColor(uint32_t c);
uint32_t ThemeGrey(uint32_t c);
uint32_t ThemeSurfaceColor(uint32_t c);
class QWidget;
class TShape;
// A floating card over the window in the theme's panel colours (fill 314158, outline
// 545F72), rounded by radius, taking the pointer; hidden until shown.
TShape* MakeCardPanel(QWidget* parent, const char* name, double radius, int w, int h);
// Its colours again for the current theme.
void ThemeCardPanel(TShape* panel);

std::string ThemeStyleResourceName();
std::string ThemeFilePath();
// The "theme" setting, else "theme.txt" when the key is empty; dark on any failure.
void LoadTheme();
void SaveTheme();
