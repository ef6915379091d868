#pragma once
// Program-wide options outside the per-effect parameters, their store keys and
// the small text conversions that go with them.
#include <cstdint>
#include <functional>
#include <string>

struct TAdvancedSettings {
  int JpegQuality = 90;
  int Dpi = 300;
  std::string Suffix = "_MQ";
  std::string BatchFormat;  // ".jpg", ".png", ".webp" or empty (the source's format)
  bool SvgAntiAlias = true;
  int SvgOpenSize = -1;       // -1 automatic, 0 full size, else 64..8192
  uint32_t ContourColor = 0;  // 0: the shapes keep their own colours
  float ContourWidth = 1.0f;
  bool CheckForUpdates = true;
  int Cores = 0;  // 0: automatic
  uint32_t CanvasColor = 0xFFFFFFFF;
};

// What the store holds besides the record: the effect runner's fixed seed and
// the add-on download locations (empty: the built-in one).
struct TStoredOptions {
  TAdvancedSettings Settings;
  bool SeedFixed = false;
  int Seed = 0;  // meaningful only when SeedFixed
  std::string EraserNnUrl;
  std::string UpscalerNnUrl;
  std::string HeifUrl;
};

extern TAdvancedSettings AdvancedSettings;
// Replacements of the add-on download locations for this run; empty keeps the built-in one.
extern std::string EraserNnUrlOverride;
extern std::string UpscalerNnUrlOverride;
extern std::string HeifUrlOverride;

using TSettingReader = std::function<std::string(const std::string& key, const std::string& def)>;

// Reads every key in the documented order; `current` supplies the values that a
// key leaves unchanged (the canvas colour, the seed value).
TStoredOptions ReadStoredOptions(const TSettingReader& get, const TStoredOptions& current);

// Reads the store into AdvancedSettings, the fixed seed and the download locations,
// then applies them. Called once, when the main window is created (or by the
// headless render in its place).
void LoadAdvancedSettings();
// Hands the values to the parts of the program that apply them.
void ApplyAdvancedSettings();
// Writes "seed": the fixed seed in decimal when it is on, else "auto".
void SaveSeedSetting();

bool HexToColor(const std::string& text, uint32_t& color);
std::string ColorToHex(uint32_t color);
float TextToSingle(const std::string& text, float def);
std::string SingleToText(float value);
std::string SanitizeFileSuffix(const std::string& text);
std::string ExpandSuffixTemplate(const std::string& effectText, const std::string& parametersText);
