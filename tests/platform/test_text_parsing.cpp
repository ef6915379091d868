/*
 * Checks text comparison, trimming and the conversion of strings to numbers. The number tests are
 * tables that run each input through both the Try form, which reports success, and the Def form,
 * which returns a fallback. They fix which odd spellings are accepted.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/Text.h"

namespace {

TEST(TextCompare, CaseInsensitiveAscii) {
  EXPECT_TRUE(plat::SameText("Theme", "tHEME"));
  EXPECT_FALSE(plat::SameText("theme", "theme "));
  EXPECT_FALSE(plat::SameText("é", "É"));  // only ASCII folds
  EXPECT_EQ(plat::CompareText("abc", "ABC"), 0);
  EXPECT_LT(plat::CompareText("abc", "ABD"), 0);
  EXPECT_GT(plat::CompareText("abcd", "ABC"), 0);
  // Z is 0x5A and the first byte of the other string is 0xC3. Compared as signed chars, 0xC3 would
  // be negative and the order would flip.
  EXPECT_LT(plat::CompareText("Z", "\xC3\xA9"), 0);  // bytes compare unsigned
  EXPECT_EQ(plat::LowerCase("AbC-1"), "abc-1");
  EXPECT_EQ(plat::UpperCase("AbC-1"), "ABC-1");
}

TEST(TextTrim, RemovesControlsAndBlanks) {
  EXPECT_EQ(plat::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(plat::TrimLeft("  a "), "a ");
  // Control characters such as 0x01 are trimmed along with blanks.
  EXPECT_EQ(plat::TrimRight("  a \x01"), "  a");
  EXPECT_EQ(plat::Trim(" \t "), "");
}

// The value is compared only when ok is true; rejected rows carry a 0 as filler.
struct IntCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(TextStrToInt, AcceptsWhatTheRunTimeAccepts) {
  // Leading blanks are accepted, but trailing blanks and tabs are not. Hex digits fill the 32
  // bits, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and fails. Leading zeros do not
  // count towards that limit.
  const IntCase cases[] = {
      {"12", true, 12},
      {"  12", true, 12},
      {"12 ", false, 0},
      {"\t12", false, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"007", true, 7},
      {"0000000000012", true, 12},
      {"$FF", true, 255},
      {"0x1f", true, 31},
      {"X10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$000000001", true, 1},
      {"$100000000", false, 0},
      {"2147483647", true, INT_MAX},
      {"2147483648", false, 0},
      {"-2147483648", true, INT_MIN},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"+-5", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
  };
  for (const auto& c : cases) {
    // None of the rows expects 12345, so an accepted input that leaves v unwritten is noticed.
    int32_t v = 12345;
    EXPECT_EQ(plat::TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(plat::StrToIntDef(c.text, -99), c.ok ? c.value : -99) << '"' << c.text << '"';
  }
}

// The separator belongs to the row because the same text can pass or fail with it: "0,25" is valid
// with a comma and rejected with a point.
struct FloatCase {
  const char* text;
  char separator;
  bool ok;
  double value;
};

TEST(TextStrToFloat, AcceptsWhatTheRunTimeAccepts) {
  // Too small is accepted as 0, too large is rejected. 0.0001e-320 is 1e-324, which rounds to 0,
  // while -0.1e310 is -1e309, beyond the range of a double. Unlike the integers, trailing blanks
  // are allowed.
  const FloatCase cases[] = {
      {"1.5", '.', true, 1.5},     {"  1.5  ", '.', true, 1.5},   {"-0.25", '.', true, -0.25},
      {"+3", '.', true, 3},        {".5", '.', true, 0.5},        {"5.", '.', true, 5},
      {"1e3", '.', true, 1000},    {"1E-2", '.', true, 0.01},     {"2.5e+1", '.', true, 25},
      {"1e-400", '.', true, 0},    {"0,25", ',', true, 0.25},     {"0,25", '.', false, 0},
      {"0.25", ',', false, 0},     {"1e", '.', false, 0},         {"1.2.3", '.', false, 0},
      {"1 000", '.', false, 0},    {"inf", '.', false, 0},        {"NAN", '.', false, 0},
      {"1e400", '.', false, 0},    {"-0.1e310", '.', false, 0}, {"0.0001e-320", '.', true, 0},
      {"1234e-330", '.', true, 0}, {"", '.', false, 0},           {".", '.', false, 0},
      {"+", '.', false, 0},        {"e5", '.', false, 0},         {"0x10", '.', false, 0},
  };
  for (const auto& c : cases) {
    double v = 123.0;
    EXPECT_EQ(plat::TryStrToFloat(c.text, v, c.separator), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
    }
    // The fallback -9.5 is not the value of any accepted row, so it cannot be mistaken for a
    // parsed number.
    EXPECT_DOUBLE_EQ(plat::StrToFloatDef(c.text, -9.5, c.separator), c.ok ? c.value : -9.5)
        << '"' << c.text << '"';
  }
}

}  // namespace
