/*
 * Checks the conversions between UTF-8, Windows-1252 and UTF-16 text, and the splitting and
 * joining of lines. Most tests walk a table of byte strings with expected results, including
 * malformed input, which must give replacement characters or a false result. DecodeDetectedText
 * combines the pieces: a byte order mark decides first, then valid UTF-8, then the code page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TextCp1252, EveryByteRoundTrips) {
  std::string all;
  // The 256 bytes include the five that Windows-1252 leaves unassigned, such as 0x81. They too
  // must map to something that encodes back to the same byte.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = plat::DecodeCp1252(all);
  EXPECT_TRUE(plat::IsValidUtf8(utf8));
  EXPECT_TRUE(plat::FitsCp1252(utf8));
  EXPECT_EQ(plat::EncodeCp1252(utf8), all);
}

TEST(TextCp1252, KnownCharacters) {
  EXPECT_EQ(plat::DecodeCp1252("\x80"), "\u20AC");
  EXPECT_EQ(plat::DecodeCp1252("\x9F"), "\u0178");
  EXPECT_EQ(plat::DecodeCp1252("caf\xE9"), "caf\u00E9");
  EXPECT_EQ(plat::EncodeCp1252("\u20AC \u2122 \u00E9"), "\x80 \x99 \xE9");
}

TEST(TextCp1252, UnmappedCharactersBecomeQuestionMarks) {
  // One mark replaces a whole valid code point, but malformed input gets one for each bad byte.
  // The "b" after the cut sequence is added separately because \xC3b would be read as a single hex
  // escape.
  struct Case {
    std::string utf8, bytes;
  } cases[] = {
      {"\u0416x", "?x"},                     // Cyrillic
      {"a\U0001F600b", "a?b"},               // one mark per code point
      {"\u0100", "?"},                       // no best-fit mapping
      {std::string("a\xC3") + "b", "a?b"},   // cut sequence
      {std::string("\xED\xA0\x80"), "???"},  // surrogate, each byte
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(plat::FitsCp1252(c.utf8)) << c.bytes;
    EXPECT_EQ(plat::EncodeCp1252(c.utf8), c.bytes);
  }
}

TEST(TextUtf8, StrictValidation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\x80", false},      // overlong
      {"\xF0\x80\x80\x80", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut
      {"\x80", false},              // stray continuation
      {"caf\xE9", false},           // Windows-1252
  };
  for (const auto& c : cases) EXPECT_EQ(plat::IsValidUtf8(c.bytes), c.valid) << c.bytes;
  // The lone 0xE9 announces a three-byte sequence, but z cannot continue it, so one replacement
  // character takes its place and z is kept.
  EXPECT_EQ(plat::SanitizeUtf8("a\xE9z"), "a\uFFFDz");
}

TEST(TextBom, Detection) {
  struct Case {
    std::string bytes;
    plat::TextBom bom;
    size_t length;
  } cases[] = {
      {"\xEF\xBB\xBFx", plat::TextBom::Utf8, 3},
      {"\xFF\xFEx\0", plat::TextBom::Utf16LE, 2},
      {"\xFE\xFF\0x", plat::TextBom::Utf16BE, 2},
      {"\xEF\xBB", plat::TextBom::None, 0},
      {"x", plat::TextBom::None, 0},
      {"", plat::TextBom::None, 0},
  };
  for (const auto& c : cases) {
    // The start value 99 shows that the length is also written, as 0, when no mark is found.
    size_t length = 99;
    EXPECT_EQ(plat::DetectBom(c.bytes, &length), c.bom);
    EXPECT_EQ(length, c.length);
  }
}

TEST(TextDetect, BomThenUtf8ThenCodePage) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes inside the UTF-16 rows. In the surrogate row, 3D D8 00 DE
  // reads little-endian as D83D DE00, which combines to U+1F600.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\u00E9"},
      {"\xFF\xFE"
       "A\0\x3D\xD8\x00\xDE"s,
       "A\U0001F600"},  // surrogate pair
      {"\xFE\xFF"
       "\0A\0\xE9"s,
       "A\u00E9"},
      {"\xFF\xFE"
       "A\0\x00\xDC"s,
       "A\uFFFD"},  // lone surrogate
      {"\xFF\xFE"
       "A\0B"s,
       "A"},                         // odd trailing byte
      {"caf\xC3\xA9", "caf\u00E9"},  // valid UTF-8
      {"caf\xE9", "caf\u00E9"},      // code-page fallback
      {"\x80 euro", "\u20AC euro"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::DecodeDetectedText(c.bytes), c.text);
}

// A break ends a line and does not open another, so "a\r\n" is one line while "\r\n" is one empty
// line. CR LF counts as one break, LF CR as two.
TEST(TextLines, SplitAndJoin) {
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
  };
  for (const auto& c : cases) EXPECT_EQ(plat::SplitLines(c.text), c.lines) << c.text;
  // Each line gets its own CR LF, the last one included, so splitting the result gives the same
  // three lines back.
  EXPECT_EQ(plat::JoinLinesCRLF({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(plat::JoinLinesCRLF({}), "");
}

}  // namespace
