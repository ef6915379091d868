/*
 * Holds the program-wide options in globals and converts them to and from the text kept in the
 * settings store. LoadAdvancedSettings packs the current globals into a TStoredOptions, runs it
 * through ReadStoredOptions with GetSetting as the reader, writes the outcome back and applies it.
 * ReadStoredOptions touches no globals itself, so it works with any reader. Text that does not
 * parse raises no error: the value takes its default or stays as it was.
 */
#include "effectpanel/AdvancedParams.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "core/EffectServices.h"
#include "core/Settings.h"
#include "effects/vector/SvgOpen.h"

TAdvancedSettings AdvancedSettings;
std::string EraserNnUrlOverride;
std::string UpscalerNnUrlOverride;
std::string HeifUrlOverride;

namespace {

// The whole text has to be a number: "90x" fails and leaves out untouched. from_chars does not
// accept a leading plus, so it is skipped by hand, and parsing as long long lets the int range be
// checked.
bool TryParseInt(const std::string& s, int& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  long long v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// The unsigned cast keeps UTF-8 bytes above 127 from comparing as negative and counting as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Replaces every occurrence of `what` (ASCII, any letter case) by `with`.
std::string ReplaceNoCase(const std::string& text, const std::string& what,
                          const std::string& with) {
  // Lowering works byte by byte and keeps the length, so positions found in lowText are valid in
  // text as well.
  const std::string lowText = Lower(text), lowWhat = Lower(what);
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = lowText.find(lowWhat, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += with;
    // The search resumes behind the match in the source text, so inserted text is not scanned
    // again.
    from = at + what.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

TStoredOptions ReadStoredOptions(const TSettingReader& get, const TStoredOptions& current) {
  TStoredOptions o = current;
  TAdvancedSettings& a = o.Settings;
  int v = 0;

  // Out-of-range numbers are clamped and unreadable text gives the default: "250" becomes 100, "0"
  // becomes 1, "abc" becomes 90.
  a.JpegQuality = TryParseInt(get("jpegquality", "90"), v) ? std::clamp(v, 1, 100) : 90;
  a.Dpi = TryParseInt(get("dpi", "300"), v) ? std::clamp(v, 10, 4800) : 300;
  a.Suffix = SanitizeFileSuffix(get("suffix", "_MQ"));

  const std::string fmt = Lower(get("batchformat", ""));
  a.BatchFormat = (fmt == ".jpg" || fmt == ".png" || fmt == ".webp") ? fmt : std::string();

  a.SvgAntiAlias = get("antialiasing", "1") != "0";

  // Zero is kept as its own case before the clamp. "auto" and negative numbers give -1, "0" gives
  // 0, "30" gives 64 and "9000" gives 8192.
  if (!TryParseInt(get("svgopensize", "auto"), v) || v < 0)
    a.SvgOpenSize = -1;
  else
    a.SvgOpenSize = v == 0 ? 0 : std::clamp(v, 64, 8192);

  uint32_t c = 0;
  // The result can be ignored because HexToColor sets c to 0 on failure, which means no override
  // colour.
  HexToColor(get("contourcolor", ""), c);
  a.ContourColor = c;

  a.ContourWidth = std::clamp(TextToSingle(get("contourwidth", "1"), 1.0f), 0.1f, 50.0f);

  // Empty text counts as success with colour 0, so the extra test is what keeps the current canvas
  // colour when the key is missing.
  if (HexToColor(get("canvascolor", ""), c) && c != 0) a.CanvasColor = c;

  a.CheckForUpdates = get("updatecheck", "1") != "0";

  a.Cores = TryParseInt(get("cores", "0"), v) && v > 0 ? v : 0;

  // With "auto" only the flag changes; the seed value carried in from current survives.
  if (TryParseInt(get("seed", "auto"), v)) {
    o.SeedFixed = true;
    o.Seed = v;
  } else {
    o.SeedFixed = false;
  }

  std::string url = get("erasernnurl", "");
  if (!url.empty()) o.EraserNnUrl = url;
  url = get("upscalernnurl", "");
  if (!url.empty()) o.UpscalerNnUrl = url;
  url = get("heifurl", "");
  if (!url.empty()) o.HeifUrl = url;
  return o;
}

void LoadAdvancedSettings() {
  TStoredOptions current;
  current.Settings = AdvancedSettings;
  current.Seed = FixedSeed.load();
  current.EraserNnUrl = EraserNnUrlOverride;
  current.UpscalerNnUrl = UpscalerNnUrlOverride;
  current.HeifUrl = HeifUrlOverride;
  const TStoredOptions o = ReadStoredOptions(GetSetting, current);
  AdvancedSettings = o.Settings;
  // The value is stored before its flag, so the fixed seed is not switched on while the old number
  // is still in place.
  FixedSeed.store(o.Seed);
  FixedSeedActive.store(o.SeedFixed);
  EraserNnUrlOverride = o.EraserNnUrl;
  UpscalerNnUrlOverride = o.UpscalerNnUrl;
  HeifUrlOverride = o.HeifUrl;
  ApplyAdvancedSettings();
}

void ApplyAdvancedSettings() {
  SetEffectWorkerLimit(AdvancedSettings.Cores);
  SetSvgOpenSize(AdvancedSettings.SvgOpenSize);
}

void SaveSeedSetting() {
  SetSetting("seed", FixedSeedActive.load() ? std::to_string(FixedSeed.load()) : "auto");
}

// Takes six hex digits with or without "#"; blank text succeeds with 0. The alpha is forced to
// full, so "#000000" gives 0xFF000000 and stays distinct from 0, no colour.
bool HexToColor(const std::string& text, uint32_t& color) {
  color = 0;
  std::string t = Trim(text);
  if (t.empty()) return true;
  if (t[0] == '#') t.erase(0, 1);
  if (t.size() != 6) return false;
  uint32_t v = 0;
  for (char ch : t) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    v = v * 16 +
        static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(ch))
                                  ? ch - '0'
                                  : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
  }
  color = 0xFF000000u | v;
  return true;
}

std::string ColorToHex(uint32_t color) {
  if (color == 0) return {};
  return fmt::format("#{:06X}", color & 0xFFFFFFu);
}

float TextToSingle(const std::string& text, float def) {
  std::string t = Trim(text);
  // A decimal comma is accepted: "1,5" reads as 1.5 whatever the locale.
  std::replace(t.begin(), t.end(), ',', '.');
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return def;
  float v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // from_chars also parses "inf" and "nan", so the finite check turns those into the default.
  if (ec != std::errc() || p != e || !std::isfinite(v)) return def;
  return v;
}

std::string SingleToText(float value) {
  // Two decimals, then trailing zeros and a bare point are dropped: 1.5 gives "1.5", 10 gives
  // "10", and -0.001 passes through "-0" to "0".
  std::string s = fmt::format("{:.2f}", static_cast<double>(value));
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// Trailing blanks and control characters are cut while leading blanks stay. UTF-8 bytes pass
// through unchanged, and an empty outcome becomes "_MQ".
std::string SanitizeFileSuffix(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && static_cast<unsigned char>(text[e - 1]) < 33) --e;
  std::string out;
  out.reserve(e);
  for (size_t i = 0; i < e; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch < 32) continue;
    switch (ch) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        continue;
      default:
        out += static_cast<char>(ch);
    }
  }
  return out.empty() ? std::string("_MQ") : out;
}

std::string ExpandSuffixTemplate(const std::string& effectText, const std::string& parametersText) {
  std::string s = ReplaceNoCase(AdvancedSettings.Suffix, "{effect}", effectText);
  s = ReplaceNoCase(s, "{parameters}", parametersText);
  // Cleaning comes after the replacement because the inserted texts may themselves hold characters
  // such as ":" or "/".
  return SanitizeFileSuffix(s);
}
