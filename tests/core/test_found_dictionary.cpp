/*
 * Checks the lookup of translated texts and the language lists that feed it. The dictionary tests
 * load a small English and French pair of lists with BuildTranslations and pick the language with
 * SetCurrentLanguage; TranslateText and TranslateLines then answer from that shared state, which
 * has to be cleared after use. The language table tests compare the lists line by line with the
 * English one, since a text and its translation are paired by position alone. FormatSpecifiers and
 * MarkMismatch find lines that have slipped out of place.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dictionary.h"
#include "core/LanguageTable.h"

namespace {

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTranslations({"Language", "Favourites", "Show gallery", "Hide gallery"},
                      {"Langue", "Favoris", "Afficher la galerie", "Masquer la galerie"});
    SetCurrentLanguage("fr");
  }
  void TearDown() override {
    ClearTranslations();
    SetCurrentLanguage("en");
  }
};

TEST_F(DictionaryTest, EnglishIsNeverLookedUp) {
  SetCurrentLanguage("en");
  EXPECT_EQ(TranslateText("Language"), "Language");
  EXPECT_EQ(GetCurrentLanguage(), "en");
}

TEST_F(DictionaryTest, WholeTextExactCase) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Language", "Langue"},     {"language", "language"},           {"Language:", "Language:"},
      {" Language", " Language"}, {"Show  gallery", "Show  gallery"}, {"", ""},
      {"Unknown", "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateText(c.text), c.shown) << c.text;
}

TEST_F(DictionaryTest, HintsLineByLine) {
  struct Case {
    const char* hint;
    bool found;
    const char* translation;
  } cases[] = {
      {"Show gallery\r\nHide gallery", true, "Afficher la galerie\r\nMasquer la galerie"},
      {"Language", true, "Langue"},
      {"Unknown", false, ""},
      {"Unknown\r\nFavourites", true, "Unknown\r\nFavoris"},
      {"Unknown\r\nOther", false, ""},
      {"Language\r\n\r\nUnknown\r\n", true, "Langue\r\n\r\nUnknown\r\n"},
      {"Language\nFavourites", false, ""},  // only CR LF splits
  };
  for (const auto& c : cases) {
    // The old content shows that a failed lookup empties t instead of leaving it as it was.
    std::string t = "stale";
    EXPECT_EQ(TranslateLines(c.hint, t), c.found) << c.hint;
    EXPECT_EQ(t, c.translation) << c.hint;
  }
}

TEST_F(DictionaryTest, BuildPairsLinesAndSkipsEmptyOnes) {
  // A is stored twice under one key, the pairs with an empty side are dropped and D has no
  // partner, which leaves the two keys A and C.
  BuildTranslations({"A", "B", "", "C", "A", "D"}, {"a1", "", "x", "c", "a2"});
  EXPECT_EQ(TranslationCount(), 2);
  EXPECT_EQ(TranslateText("A"), "a2");  // the later pair wins
  EXPECT_EQ(TranslateText("B"), "B");
  EXPECT_EQ(TranslateText("C"), "c");
  EXPECT_EQ(TranslateText("D"), "D");  // beyond the shorter list
  ClearTranslations();
  EXPECT_EQ(TranslationCount(), 0);
  EXPECT_EQ(TranslateText("C"), "C");
  // Clearing drops the pairs but not the chosen language.
  EXPECT_EQ(GetCurrentLanguage(), "fr");
}

TEST(LanguageTable, FourteenLanguagesAndCleanKeys) {
  const char* codes[] = {"zh", "de", "en", "es", "fr", "it", "ja",
                         "ko", "nl", "pl", "pt", "ru", "tr", "uk"};
  for (size_t i = 0; i < InterfaceLanguages.size(); ++i) {
    EXPECT_STREQ(InterfaceLanguages[i].Code, codes[i]);
    EXPECT_EQ(LanguageIndex(codes[i]), static_cast<int>(i));
  }
  EXPECT_EQ(LanguageIndex("sv"), -1);
  EXPECT_EQ(LanguageTexts("sv"), nullptr);
  EXPECT_EQ(LanguageTexts("en"), &EnglishTexts());

  std::set<std::string> seen;
  // A repeated English text would be one key with two translations, of which the later would win.
  for (const auto& line : EnglishTexts()) {
    EXPECT_FALSE(line.empty());
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  for (const auto& lang : InterfaceLanguages) {
    const auto* list = LanguageTexts(lang.Code);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), EnglishTexts().size()) << lang.Code;
  }
}

// The printf specifiers and the {name} placeholders of a text, in order.
std::vector<std::string> FormatSpecifiers(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%') {
      // Two characters are taken, so %5d counts as %5; the extra step keeps the second % of %%
      // from starting a specifier of its own.
      found.push_back(text.substr(i, 2)), ++i;
    } else if (text[i] == '{') {
      const size_t end = text.find('}', i);
      // An opening brace that is never closed ends the scan, and what follows it is not looked at.
      if (end == std::string::npos) break;
      found.push_back(text.substr(i, end - i + 1));
      i = end;
    }
  return found;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  // The size test comes first because the subtraction would wrap round for a text shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool Holds(const std::string& s, std::initializer_list<std::string_view> any) {
  for (std::string_view a : any)
    if (s.find(a) != std::string::npos) return true;
  return false;
}

// What line i of every language keeps of its English line: a question stays a question,
// a "..." entry keeps its dots, a caption ending in a colon keeps it and a heading in
// capitals has no small letters. A line added or lost in the middle of a file moves the
// lines after it against these marks.
std::string MarkMismatch(const std::string& english, const std::string& line) {
  // For questions and dots the mark may stand anywhere in the line, in its ASCII form or as the
  // full-width question mark or the single ellipsis character. A colon has to come last.
  if (EndsWith(english, "?") && !Holds(line, {"?", "\xEF\xBC\x9F"})) return "question mark";
  if (EndsWith(english, "...") && !Holds(line, {"...", "\xE2\x80\xA6"})) return "dots";
  if (EndsWith(english, ":") && !EndsWith(line, ":") && !EndsWith(line, "\xEF\xBC\x9A"))
    return "colon";
  // A heading has at least one capital and no small letter among the ASCII letters: SAVING is one,
  // Painting and a line of digits are not. The translated line is tested for ASCII letters too, so
  // small letters with accents or of other scripts go unnoticed.
  bool heading = false, lower = false;
  for (char c : english)
    if (c >= 'A' && c <= 'Z') heading = true;
  for (char c : english)
    if (c >= 'a' && c <= 'z') heading = false;
  for (char c : line)
    if (c >= 'a' && c <= 'z') lower = true;
  if (heading && lower) return "capitals";
  return "";
}

// The files themselves, so that a short or padded file is caught before the
// loader's English fallback hides it.
TEST(LanguageTable, EveryFileMatchesTheEnglishList) {
  const auto& english = EnglishTexts();
  for (const auto& lang : InterfaceLanguages) {
    if (std::string_view(lang.Code) == "en") continue;
    std::ifstream in(std::string(MQ_SOURCE_DIR "/resources/lang/") + lang.Code + ".txt",
                     std::ios::binary);
    ASSERT_TRUE(in) << lang.Code;
    std::vector<std::string> lines;
    // getline cuts at LF alone, so a CR before it would stay part of the line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), english.size()) << lang.Code;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_FALSE(lines[i].empty()) << lang.Code << " line " << i + 1;
      EXPECT_EQ(FormatSpecifiers(lines[i]), FormatSpecifiers(english[i]))
          << lang.Code << " line " << i + 1 << ": " << lines[i];
      EXPECT_EQ((*LanguageTexts(lang.Code))[i], lines[i]) << lang.Code << " line " << i + 1;
      EXPECT_EQ(MarkMismatch(english[i], lines[i]), "")
          << lang.Code << " line " << i + 1 << ": \"" << english[i] << "\" -> " << lines[i];
    }
  }
}

TEST(LanguageTable, MarksFollowTheirEnglishLine) {
  // Some literals are split after a hex escape, because the f that follows would otherwise be read
  // as another hex digit.
  const struct {
    const char* english;
    const char* line;
    const char* mismatch;
  } cases[] = {
      {"Replace it?", "Ersetzen?", ""},
      {"Replace it?", "\xE7\xBD\xAE\xE6\x8D\xA2\xEF\xBC\x9F", ""},  // full-width ?
      {"Replace it?", "Ersetzen", "question mark"},
      {"Open...",
       "\xC3\x96"
       "ffnen\xE2\x80\xA6",
       ""},
      {"Open...",
       "\xC3\x96"
       "ffnen",
       "dots"},
      {"Save in this folder:", "In diesem Ordner speichern:", ""},
      {"Save in this folder:", "Speichern", "colon"},
      {"SAVING", "SPEICHERN", ""},
      {"SAVING", "Speichern", "capitals"},
      {"Painting", "Malerei", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MarkMismatch(c.english, c.line), c.mismatch) << c.english << " -> " << c.line;
  std::vector<std::string> wanted = {"%d", "{effect}", "%s"};
  EXPECT_EQ(FormatSpecifiers("%d of {effect} in %s"), wanted);
}

TEST(LanguageTable, ShortOrBrokenListFallsBackToEnglish) {
  const auto& english = EnglishTexts();
  // The literal is split because the E of Erste is itself a hex digit and would join the escape
  // before it. The byte order mark and the CR are dropped, the empty second line takes the English
  // text and so does everything after the third.
  const auto parsed = ParseLanguageList(
      "\xEF\xBB\xBF"
      "Erste\r\n\nDritte");
  ASSERT_EQ(parsed.size(), english.size());
  EXPECT_EQ(parsed[0], "Erste");
  EXPECT_EQ(parsed[1], english[1]);
  EXPECT_EQ(parsed[2], "Dritte");
  EXPECT_EQ(parsed.back(), english.back());
  EXPECT_EQ(ParseLanguageList(""), english);
}

TEST(LanguageTable, GermanTranslatesKnownTexts) {
  BuildTranslations(EnglishTexts(), *LanguageTexts("de"));
  SetCurrentLanguage("de");
  EXPECT_EQ(TranslateText("Favourites"), "Favoriten");
  EXPECT_EQ(TranslateText("Processing image %d of %d..."), "Bild %d von %d wird bearbeitet...");
  ClearTranslations();
  SetCurrentLanguage("en");
}

}  // namespace
