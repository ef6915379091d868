/*
 * Follows advanced options from stored text to live settings. Most checks pass one key and its
 * text through Read, which gives ReadStoredOptions a lookup over an in-memory map instead of the
 * real settings store. The text helpers for colours, numbers and file suffixes are then called
 * directly. The last two tests change the global AdvancedSettings, and the final one also the seed
 * and core limit globals and the store, so each puts the old settings back before it ends.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>

#include "core/EffectServices.h"
#include "core/Settings.h"
#include "effectpanel/AdvancedParams.h"
#include "platform/Paths.h"

namespace {

// The lookup returns the caller's default only when the key is absent. A key stored with empty
// text is therefore a different input from a missing key, and the tests below rely on that.
TStoredOptions Read(const std::map<std::string, std::string>& store,
                    const TStoredOptions& current = {}) {
  return ReadStoredOptions(
      [&](const std::string& key, const std::string& def) {
        auto it = store.find(key);
        return it == store.end() ? def : it->second;
      },
      current);
}

}  // namespace

TEST(AdvancedSettings, EmptyStoreGivesDefaults) {
  const TStoredOptions o = Read({});
  const TAdvancedSettings d;
  EXPECT_EQ(o.Settings.JpegQuality, d.JpegQuality);
  EXPECT_EQ(o.Settings.Dpi, 300);
  EXPECT_EQ(o.Settings.Suffix, "_MQ");
  EXPECT_EQ(o.Settings.BatchFormat, "");
  EXPECT_TRUE(o.Settings.SvgAntiAlias);
  // -1 is also what the text "auto" gives for this key, whereas 0 is a value of its own.
  EXPECT_EQ(o.Settings.SvgOpenSize, -1);
  EXPECT_EQ(o.Settings.ContourColor, 0u);
  EXPECT_FLOAT_EQ(o.Settings.ContourWidth, 1.0f);
  EXPECT_TRUE(o.Settings.CheckForUpdates);
  EXPECT_EQ(o.Settings.Cores, 0);
  EXPECT_EQ(o.Settings.CanvasColor, 0xFFFFFFFFu);
  EXPECT_FALSE(o.SeedFixed);
}

TEST(AdvancedSettings, StoredValues) {
  struct Case {
    const char* key;
    const char* text;
    std::function<bool(const TStoredOptions&)> check;
  };
  // Every case stores a single key. Numbers outside the range are clamped, but text that does not
  // parse gives the default: quality "0" becomes 1 and "abc" becomes 90. The SVG size has two
  // special values below its range: 0 is kept, -5 becomes -1, while 10 is raised to 64. A
  // six-digit colour gains the alpha byte FF, and a batch format counts only with its leading dot.
  const Case cases[] = {
      {"jpegquality", "abc", [](auto& o) { return o.Settings.JpegQuality == 90; }},
      {"jpegquality", "0", [](auto& o) { return o.Settings.JpegQuality == 1; }},
      {"jpegquality", "75", [](auto& o) { return o.Settings.JpegQuality == 75; }},
      {"dpi", "99999", [](auto& o) { return o.Settings.Dpi == 4800; }},
      {"dpi", "5", [](auto& o) { return o.Settings.Dpi == 10; }},
      {"svgopensize", "auto", [](auto& o) { return o.Settings.SvgOpenSize == -1; }},
      {"svgopensize", "0", [](auto& o) { return o.Settings.SvgOpenSize == 0; }},
      {"svgopensize", "10", [](auto& o) { return o.Settings.SvgOpenSize == 64; }},
      {"svgopensize", "9000", [](auto& o) { return o.Settings.SvgOpenSize == 8192; }},
      {"svgopensize", "-5", [](auto& o) { return o.Settings.SvgOpenSize == -1; }},
      {"contourcolor", "#ff8000", [](auto& o) { return o.Settings.ContourColor == 0xFFFF8000u; }},
      {"contourcolor", "FF8000", [](auto& o) { return o.Settings.ContourColor == 0xFFFF8000u; }},
      {"contourcolor", "shape", [](auto& o) { return o.Settings.ContourColor == 0u; }},
      {"contourcolor", "#ff80", [](auto& o) { return o.Settings.ContourColor == 0u; }},
      {"contourwidth", "2,5", [](auto& o) { return o.Settings.ContourWidth == 2.5f; }},
      {"contourwidth", "0", [](auto& o) { return o.Settings.ContourWidth == 0.1f; }},
      {"contourwidth", "x", [](auto& o) { return o.Settings.ContourWidth == 1.0f; }},
      {"cores", "-3", [](auto& o) { return o.Settings.Cores == 0; }},
      {"cores", "99", [](auto& o) { return o.Settings.Cores == 99; }},
      {"cores", "2.5", [](auto& o) { return o.Settings.Cores == 0; }},
      {"seed", "123", [](auto& o) { return o.SeedFixed && o.Seed == 123; }},
      {"seed", "12.5", [](auto& o) { return !o.SeedFixed; }},
      {"seed", "auto", [](auto& o) { return !o.SeedFixed; }},
      {"batchformat", ".PNG", [](auto& o) { return o.Settings.BatchFormat == ".png"; }},
      {"batchformat", "png", [](auto& o) { return o.Settings.BatchFormat.empty(); }},
      {"batchformat", "source", [](auto& o) { return o.Settings.BatchFormat.empty(); }},
      {"antialiasing", "0", [](auto& o) { return !o.Settings.SvgAntiAlias; }},
      {"antialiasing", "no", [](auto& o) { return o.Settings.SvgAntiAlias; }},
      {"updatecheck", "0", [](auto& o) { return !o.Settings.CheckForUpdates; }},
      {"suffix", "   ", [](auto& o) { return o.Settings.Suffix == "_MQ"; }},
      {"suffix", "a|b", [](auto& o) { return o.Settings.Suffix == "ab"; }},
      {"canvascolor", "#102030", [](auto& o) { return o.Settings.CanvasColor == 0xFF102030u; }},
      {"heifurl", "http://x/h.zip", [](auto& o) { return o.HeifUrl == "http://x/h.zip"; }},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(c.check(Read({{c.key, c.text}}))) << c.key << "=" << c.text;
}

// Unusable text for these keys keeps the value passed in as current, not a built-in default. For
// the seed, "auto" leaves SeedFixed false but the number 77 survives.
TEST(AdvancedSettings, ValuesAKeyLeavesUnchanged) {
  TStoredOptions current;
  current.Settings.CanvasColor = 0xFF123456u;
  current.Seed = 77;
  current.HeifUrl = "built-in";
  const TStoredOptions o =
      Read({{"canvascolor", "nope"}, {"seed", "auto"}, {"heifurl", ""}}, current);
  EXPECT_EQ(o.Settings.CanvasColor, 0xFF123456u);
  EXPECT_FALSE(o.SeedFixed);
  EXPECT_EQ(o.Seed, 77);
  EXPECT_EQ(o.HeifUrl, "built-in");
  // HexToColor accepts empty text as colour 0, yet an empty canvas colour must still keep the
  // current one.
  EXPECT_EQ(Read({{"canvascolor", ""}}, current).Settings.CanvasColor, 0xFF123456u);
}

TEST(AdvancedSettings, TextConversions) {
  // Starting from 1 makes the 0 written for empty text visible.
  uint32_t c = 1;
  EXPECT_TRUE(HexToColor("", c));
  EXPECT_EQ(c, 0u);
  EXPECT_TRUE(HexToColor("  #aBcDeF\t", c));
  EXPECT_EQ(c, 0xFFABCDEFu);
  EXPECT_FALSE(HexToColor("##abcdef", c));
  // The variable held 0xFFABCDEF before the call, so this shows that a failed conversion also
  // overwrites its output with 0.
  EXPECT_EQ(c, 0u);
  EXPECT_FALSE(HexToColor("abcdeg", c));
  EXPECT_EQ(ColorToHex(0xFFFF8000u), "#FF8000");
  EXPECT_EQ(ColorToHex(0xFF000000u), "#000000");
  // Colour 0 turns into empty text, which HexToColor reads back as 0, so the pair round-trips.
  EXPECT_EQ(ColorToHex(0), "");

  EXPECT_EQ(SingleToText(1.0f), "1");
  EXPECT_EQ(SingleToText(2.5f), "2.5");
  EXPECT_EQ(SingleToText(0.25f), "0.25");
  EXPECT_EQ(SingleToText(1234.0f), "1234");
  EXPECT_FLOAT_EQ(TextToSingle(" 3,75 ", 1), 3.75f);
  // A comma alone is a decimal sign, but a dot and a comma together do not parse, so the fallback
  // 9 comes back.
  EXPECT_FLOAT_EQ(TextToSingle("1.000,5", 9), 9.0f);
  EXPECT_FLOAT_EQ(TextToSingle("nan", 9), 9.0f);

  EXPECT_EQ(SanitizeFileSuffix(""), "_MQ");
  EXPECT_EQ(SanitizeFileSuffix("   "), "_MQ");
  EXPECT_EQ(SanitizeFileSuffix("a|b"), "ab");
  // Trailing blanks go and leading ones stay.
  EXPECT_EQ(SanitizeFileSuffix("  _x "), "  _x");
  // Eight reserved punctuation characters and one control character are dropped, and the letters
  // around them close up.
  EXPECT_EQ(SanitizeFileSuffix("a\\b/c:d*e?f\"g<h>i\x01j"), "abcdefghij");
  // UTF-8 bytes above 127 must survive. Where char is signed they are negative, so a plain "less
  // than 32" test would remove them.
  EXPECT_EQ(SanitizeFileSuffix("_caf\xc3\xa9"), "_caf\xc3\xa9");
}

TEST(AdvancedSettings, ExpandSuffixTemplate) {
  const std::string saved = AdvancedSettings.Suffix;
  // The mixed case shows that placeholder names are matched whatever their case.
  AdvancedSettings.Suffix = "_{EFFECT}-{Parameters}";
  EXPECT_EQ(ExpandSuffixTemplate("Pencil Sketch 1", "50, 40"), "_Pencil Sketch 1-50, 40");
  AdvancedSettings.Suffix = "{effect}";
  // The template expands to nothing here, so the fallback suffix applies to the result and not
  // just to an empty template.
  EXPECT_EQ(ExpandSuffixTemplate("", ""), "_MQ");
  // Cleaning happens after expansion, as the slash comes from the effect name and not from the
  // template.
  EXPECT_EQ(ExpandSuffixTemplate("a/b", ""), "ab");
  AdvancedSettings.Suffix = saved;
}

TEST(AdvancedSettings, LoadFromTheStoreAndApply) {
  QTemporaryDir docs;
  plat::SetDocumentsFolderOverride(docs.path().toStdString());
  ResetSettingsStore();
  SetSetting("dpi", "600");
  SetSetting("seed", "123");
  SetSetting("cores", "3");
  const TAdvancedSettings saved = AdvancedSettings;
  // Loading alone must also update the seed and core limit atomics; no separate apply call is made
  // before they are checked.
  LoadAdvancedSettings();
  EXPECT_EQ(AdvancedSettings.Dpi, 600);
  EXPECT_TRUE(FixedSeedActive.load());
  EXPECT_EQ(FixedSeed.load(), 123);
  EXPECT_EQ(EffectCoresLimit.load(), 3);

  // FixedSeed still holds 123, but with the flag off "auto" is what gets stored.
  FixedSeedActive.store(false);
  SaveSeedSetting();
  EXPECT_EQ(GetSetting("seed", ""), "auto");
  FixedSeedActive.store(true);
  FixedSeed.store(-9);
  SaveSeedSetting();
  EXPECT_EQ(GetSetting("seed", ""), "-9");

  FixedSeedActive.store(false);
  // The struct goes back before ApplyAdvancedSettings runs, so the call works on the saved values
  // and not on 600 dpi and 3 cores.
  AdvancedSettings = saved;
  ApplyAdvancedSettings();
  // The temporary directory is deleted when docs goes out of scope, so the override must not
  // outlive this test.
  plat::SetDocumentsFolderOverride("");
  ResetSettingsStore();
}
