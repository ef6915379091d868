/*
 * Tests the conversion of old parameter files into the current parameter table. Such a file is
 * recognised by its first meaningful line, then read as numbered blocks of five values with an
 * optional selection line, and each block is mapped to a current effect code or dropped. Several
 * old effects can map to one code, so passes and the selection decide which is written last. The
 * last test sends a whole text through the general reader, which must recognise the old format by
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EffectServices.h"
#include "effectpanel/LegacyParamFiles.h"
#include "effectpanel/ParamFiles.h"
#include "effectpanel/ParameterTable.h"

namespace {

// Blocks 0..count-1 with values 10 + j, 20 + j, 30 + j, 40 + j, 50 + j, then the selection.
std::vector<std::string> LegacyLines(int count, const std::string& selection) {
  std::vector<std::string> lines;
  for (int j = 0; j < count; ++j) {
    // Blanks and a tab surround the header on purpose: the reader has to trim it.
    lines.push_back(" [" + std::to_string(j) + "]\t");
    // The values reveal their origin: the third value of block 8 is 38. From block 10 on the tens
    // carry over, so block 25 starts with 35.
    for (int k = 1; k <= 5; ++k) lines.push_back(std::to_string(k * 10 + j));
  }
  if (!selection.empty()) lines.push_back(selection);
  return lines;
}

std::array<int, 5> Values(const TParameterTable& t, int code) {
  const TParameters& p = t[ParameterSlot(code)];
  return {p.Value1, p.Value2, p.Value3, p.Value4, p.Value5};
}

TParameterTable Defaults() {
  // Zeroed first, then filled with the program's own defaults, so names and flags are present and
  // a conversion can be checked for leaving them alone.
  TParameterTable t{};
  InitializeParameters(t);
  return t;
}

const std::string kSummary = " effect(s) mapped to their Marquevellin Orbis equivalents.";

}  // namespace

TEST(LegacyParams, Detection) {
  // Empty lines and # comments are skipped; the first line that remains must be [0]. A [0] further
  // down does not count.
  EXPECT_TRUE(IsLegacyParameterFile({"", "# old", "  [0] ", "1"}));
  EXPECT_FALSE(IsLegacyParameterFile({"[1]", "[0]"}));
  EXPECT_FALSE(IsLegacyParameterFile({"# only comments", ""}));
  EXPECT_FALSE(IsLegacyParameterFile({"FormatVersion=2", "[0]"}));
}

TEST(LegacyParams, Conversions) {
  struct TCase {
    int Blocks;
    std::string Selection;
    int Result, Converted;
    std::string Tail;  // end of the message
  };
  // The selection is not a block number: "37" is recognised by name even in a file of five blocks.
  // An unreadable one such as "x" selects nothing and adds no sentence to the message.
  const TCase cases[] = {
      // 24 of the 32 old effects have an equivalent; old 8 is written last onto 301.
      {32, "15", 301, 24, kSummary},
      {32, "2", -1, 24,
       "\r\nThe selected effect \"Pencil sketch 2 (b&w)\" has no equivalent in this version."},
      {15, "7", 401, 10, kSummary},
      {5, "37", -1, 2,
       "\r\nThe selected effect \"Pencil sketch 6\" has no equivalent in this version."},
      {5, "x", -1, 2, kSummary},
  };
  for (const TCase& c : cases) {
    TParameterTable t = Defaults();
    const TLegacyConversion r = ConvertLegacyParameters(LegacyLines(c.Blocks, c.Selection), t);
    EXPECT_EQ(r.SelectEffect, c.Result) << c.Selection;
    EXPECT_EQ(r.Converted, c.Converted) << c.Selection;
    // Beginning and end are compared separately, which leaves the words between the count and the
    // tail unchecked when an effect without equivalent is reported.
    const std::string head =
        "Marquevellin 3.x parameter file converted: " + std::to_string(c.Converted) + " ";
    EXPECT_EQ(r.Message.substr(0, head.size()), head) << c.Selection;
    ASSERT_GE(r.Message.size(), c.Tail.size());
    EXPECT_EQ(r.Message.substr(r.Message.size() - c.Tail.size()), c.Tail) << c.Selection;
  }
}

TEST(LegacyParams, PassesAndSelectionDecideWhoWins) {
  TParameterTable t = Defaults();
  const TParameters captionsBefore = t[ParameterSlot(301)];
  ConvertLegacyParameters(LegacyLines(32, "15"), t);
  // Old 8: V = 18, 28, 38, 48, 58.
  EXPECT_EQ(Values(t, 301), (std::array<int, 5>{6, 28, 19, 50, 38}));
  // Only the five values are replaced; the names and the other properties of the slot stay.
  EXPECT_EQ(t[ParameterSlot(301)].Name1, captionsBefore.Name1);
  EXPECT_EQ(t[ParameterSlot(301)].Angular, captionsBefore.Angular);

  // Without a selection 301 takes old 8 (pass 3) over old 9 (pass 1), 503 old 25 over 22.
  TParameterTable u = Defaults();
  ConvertLegacyParameters(LegacyLines(32, ""), u);
  EXPECT_EQ(Values(u, 301), (std::array<int, 5>{6, 28, 19, 50, 38}));
  // Old 25: V = 35, 45, 55, 65, 75.
  EXPECT_EQ(Values(u, 503),
            (std::array<int, 5>{LegacyByteToPercent(45), LegacyByteToPercent(65),
                                LegacyByteToPercent(75), LegacyByteToPercent(35), 25}));
}

TEST(LegacyParams, OnlyConsecutiveBlocksAreRead) {
  std::vector<std::string> lines = LegacyLines(3, "1");
  // A block takes six lines, so index 6 is the header of block 1. Renaming it breaks the sequence
  // after block 0: one effect is converted, and the selection line is not reached either.
  lines[6] = "[2]";
  TParameterTable t = Defaults();
  const TLegacyConversion r = ConvertLegacyParameters(lines, t);
  EXPECT_EQ(r.Converted, 1);
  EXPECT_EQ(r.SelectEffect, -1);
  EXPECT_EQ(r.Message.find("\r\n"), std::string::npos);
  // A block cut short ends the list, a bad value counts as 0.
  lines = {"[0]", "abc", "20", "30", "40", "50", "[1]", "1", "2"};
  TParameterTable u = Defaults();
  EXPECT_EQ(ConvertLegacyParameters(lines, u).Converted, 1);
  EXPECT_EQ(u[ParameterSlot(100)].Value1, 0);
}

TEST(LegacyParams, KneeInverseAndByteScale) {
  const int knees[][2] = {{90, 35}, {110, 43}, {140, 55}, {50, 20},  {20, 8},  {80, 31},
                          {30, 12}, {10, 4},   {200, 78}, {190, 75}, {130, 51}};
  for (const auto& k : knees) {
    EXPECT_EQ(InverseSliderKnee(0, k[0], k[1]), 0);
    EXPECT_EQ(InverseSliderKnee(255, k[0], k[1]), 100);
    EXPECT_EQ(InverseSliderKnee(k[0], k[0], k[1]), k[1]);
    for (int v = 0; v <= 100; ++v) {
      // Going to a byte and back may give a smaller percentage but not a larger one, and it must
      // lead to the same byte again.
      const int back = InverseSliderKnee(MapSliderKnee(v, k[0], k[1]), k[0], k[1]);
      EXPECT_EQ(MapSliderKnee(back, k[0], k[1]), MapSliderKnee(v, k[0], k[1]));
      EXPECT_LE(back, v);
    }
  }
  // 128 * 100 / 255 = 50.2, rounded to 50.
  EXPECT_EQ(LegacyByteToPercent(128), 50);
  EXPECT_EQ(LegacyByteToPercent(255), 100);
  EXPECT_EQ(LegacyByteToPercent(0), 0);
}

TEST(LegacyParams, MappingRows) {
  struct TCase {
    int Old;
    std::array<int, 5> V;
    int Code, Pass;
    std::array<int, 5> P;
  };
  // Old effect 4 shows the knees: 90, 110, 140 and 50 become 35, 43, 55 and 20, while 60 passes
  // unchanged. In old effect 31 the out-of-range 300 ends at 100. Effects without an equivalent
  // give code -1, pass 0 and zeros.
  const TCase cases[] = {
      {14, {128, 100, 40, 47, 50}, 401, 2, {50, 37, 60, 0, 44}},
      {14, {200, 255, 40, 127, 0}, 401, 2, {100, 50, 40, 100, 50}},
      {31, {255, 7, 300, 255, 255}, 101, 3, {100, 7, 100, 100, 100}},
      {4, {90, 110, 60, 140, 50}, 311, 3, {35, 43, 60, 55, 20}},
      {20, {0, 0, 0, 0, 0}, 306, 2, {30, 0, 0, 0, 0}},
      {26, {0, 0, 5, 0, 0}, 506, 1, {3, 0, 0, 0, 5}},
      {1, {1, 2, 3, 4, 5}, -1, 0, {0, 0, 0, 0, 0}},
      {40, {1, 2, 3, 4, 5}, -1, 0, {0, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    // Starts at 0, so the expected -1 has to be written by the call itself.
    int code = 0;
    std::array<int, 5> p{};
    EXPECT_EQ(MapLegacyEffect(c.Old, c.V, code, p), c.Pass) << c.Old;
    EXPECT_EQ(code, c.Code) << c.Old;
    EXPECT_EQ(p, c.P) << c.Old;
  }
}

TEST(LegacyParams, ReaderHandsLegacyFilesOver) {
  // The text starts with a UTF-8 byte order mark and uses CRLF line ends. Unless both are
  // stripped, the first line would not be recognised as [0].
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& l : LegacyLines(1, "1")) text += l + "\r\n";
  TParameterTable t = Defaults();
  const TParameterFileResult r = ApplyParameterFileText(text, t);
  EXPECT_TRUE(r.Legacy);
  EXPECT_EQ(r.SelectEffect, 100);
  EXPECT_NE(r.Message.find("converted: 1 "), std::string::npos);
  EXPECT_EQ(Values(t, 100), (std::array<int, 5>{10, 10, 16, 39, 30}));
}
