/*
 * Checks how the effects' parameter table is written to text and read back, mostly on strings in
 * memory and in two tests through real files. A test starts from Defaults, applies a text and
 * compares records, so whatever the text did not carry must still hold its earlier value. Reading
 * goes by section headers that name category and index, then by the keys below them. Text that
 * applies nothing is refused with EParameterFile and leaves the table as it was.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <string>

#include "core/EffectOptions.h"
#include "effectpanel/ParamFiles.h"
#include "effectpanel/ParameterTable.h"
#include "platform/Paths.h"

namespace {

TParameterTable Defaults() {
  TParameterTable t{};
  InitializeParameters(t);
  return t;
}

std::string File(const std::string& body) { return "\xEF\xBB\xBF" + body; }

// A code whose slider k has a caption.
int CodeWithCaption(const TParameterTable& t, int k) {
  // Slots run twenty to a category: slot 73 gives 73 / 20 = 3 and 73 % 20 = 13, so code 313.
  // ParameterSlot goes the other way. A result of -1 means that no effect has a caption for slider
  // k.
  for (int slot = 0; slot < kParameterSlots; ++slot)
    if (!t[slot].Name(k).empty()) return slot / 20 * 100 + slot % 20;
  return -1;
}

// Compares the five values, the captions and the three options of every slot, so a refused file
// that changed one of them is noticed. Sliders count from 1 here.
bool Same(const TParameterTable& a, const TParameterTable& b) {
  for (int s = 0; s < kParameterSlots; ++s) {
    for (int k = 1; k <= 5; ++k)
      if (a[s].Value(k) != b[s].Value(k) || a[s].Name(k) != b[s].Name(k)) return false;
    if (a[s].Angular != b[s].Angular || a[s].AngularLevel != b[s].AngularLevel ||
        a[s].SmoothEdges != b[s].SmoothEdges)
      return false;
  }
  return true;
}

TParameters& At(TParameterTable& t, int code) { return t[ParameterSlot(code)]; }

}  // namespace

TEST(ParamFiles, HeaderLinesAndSectionLayout) {
  TParameterTable t = Defaults();
  At(t, 401).SmoothEdges = true;
  const std::string text = ParameterFileText(t);
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const std::string head =
      "# Marquevellin Parameters File\r\n# Format: [Effect_Category_Index]\r\n"
      "FormatVersion=2\r\n\r\n[Effect_";
  EXPECT_EQ(text.substr(3, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  EXPECT_EQ(text.find("Name"), std::string::npos);
  // Every line break is CR LF.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      // The mark checked above takes the first three bytes, so no line feed is at index 0 and i -
      // 1 stays in range.
      EXPECT_EQ(text[i - 1], '\r');
    }
  EXPECT_NE(text.find("[Effect_4_1]\r\n"), std::string::npos);
  EXPECT_NE(text.find("SmoothEdges=1\r\n"), std::string::npos);
  // Only 401 writes the switch, and an effect without captions gets no section.
  EXPECT_EQ(text.find("SmoothEdges"), text.rfind("SmoothEdges"));
  EXPECT_EQ(text.find("[Effect_9_19]"), std::string::npos);
  // Effect 313 is category 3, index 13; sections in code order.
  const int p100 = int(text.find("[Effect_1_0]")), p300 = int(text.find("[Effect_3_0]"));
  ASSERT_GE(p100, 0);
  EXPECT_LT(p100, p300);
}

TEST(ParamFiles, WriteThenReadRestoresEveryEffect) {
  const TParameterTable defaults = Defaults();
  TParameterTable changed = defaults;
  for (int slot = 0; slot < kParameterSlots; ++slot) {
    TParameters& p = changed[slot];
    // The remainder by 101 keeps the values within 0 to 100, where reading does not clamp them.
    // Slot 60 with slider 1 gives 420 + 13 = 433, and 433 % 101 is 29.
    for (int k = 1; k <= 5; ++k) p.Value(k) = (slot * 7 + k * 13) % 101;
    p.Angular = slot % 2 == 0;
    p.AngularLevel = (slot * 3) % 101;
    p.SmoothEdges = slot % 3 == 0;
  }
  QTemporaryDir dir;
  plat::SetDocumentsFolderOverride(dir.path().toStdString());
  const std::string path = plat::JoinPath(dir.path().toStdString(), "set.mqp");
  WriteParameterFile(path, changed);

  // Reading starts from the defaults and not from the changed table, so a value that the file did
  // not carry shows up as its default.
  TParameterTable read = defaults;
  TParameterFileResult r;
  ASSERT_TRUE(ReadParameterFile(path, read, r));
  EXPECT_FALSE(r.Legacy);
  for (int slot = 0; slot < kParameterSlots; ++slot) {
    const int code = slot / 20 * 100 + slot % 20;
    for (int k = 1; k <= 5; ++k) {
      const int expected =
          defaults[slot].Name(k).empty() ? defaults[slot].Value(k) : changed[slot].Value(k);
      EXPECT_EQ(read[slot].Value(k), expected) << code << " slider " << k;
    }
    bool anyCaption = false;
    for (int k = 1; k <= 5; ++k) anyCaption |= !defaults[slot].Name(k).empty();
    // The angular options travel under two conditions: the effect has a section, which takes at
    // least one caption, and HasAngularity holds for its code.
    const bool travels = anyCaption && HasAngularity(code);
    EXPECT_EQ(read[slot].Angular, travels ? changed[slot].Angular : defaults[slot].Angular) << code;
    EXPECT_EQ(read[slot].AngularLevel,
              travels ? changed[slot].AngularLevel : defaults[slot].AngularLevel)
        << code;
    EXPECT_EQ(read[slot].SmoothEdges,
              code == 401 ? changed[slot].SmoothEdges : defaults[slot].SmoothEdges)
        << code;
  }
  plat::SetDocumentsFolderOverride("");
}

TEST(ParamFiles, MissingFileDoesNothingAndWriteErrorsRaise) {
  QTemporaryDir dir;
  TParameterTable t = Defaults();
  TParameterFileResult r;
  EXPECT_FALSE(ReadParameterFile(plat::JoinPath(dir.path().toStdString(), "none.mqp"), t, r));
  EXPECT_THROW(WriteParameterFile(plat::JoinPath(dir.path().toStdString(), "no/such/x.mqp"), t),
               EParameterFile);
  // A folder in the way fails; an existing file is replaced whole.
  EXPECT_THROW(WriteParameterFile(dir.path().toStdString(), t), EParameterFile);
  const std::string path = plat::JoinPath(dir.path().toStdString(), "x.mqp");
  { std::ofstream(path, std::ios::binary) << std::string(100000, 'x'); }
  // The old file is 100000 bytes of x. A write that covered just the beginning of a longer file
  // would leave the rest in place, and the comparison would fail.
  WriteParameterFile(path, t);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, ParameterFileText(t));
}

TEST(ParamFiles, VersionLine) {
  const char* newer = "Unsupported parameter file version 3 (maximum supported: 2).";
  const char* nothing = "The file holds no parameters for this version's effects.";
  struct TCase {
    const char* Body;
    const char* Error;  // nullptr: applied
    int Value;          // slider 1 of 100 afterwards
  };
  const int before = Defaults()[ParameterSlot(100)].Value1;
  // The key is matched without regard to case and with spaces around the equals sign. Inside a
  // valid section FormatVersion is just another unknown key, so the 3 is ignored there and Value1
  // becomes 7. The lower-case header of the last case opens no section, so the key is read as the
  // file's version again and 3 is refused.
  const TCase cases[] = {
      {"FormatVersion=3\r\n[Effect_1_0]\r\nValue1=7\r\n", newer, before},
      {"formatversion = 3\n[Effect_1_0]\nValue1=7\n", newer, before},
      {"FormatVersion=2\r\n[Effect_1_0]\r\nFormatVersion=3\r\nValue1=7\r\n", nullptr, 7},
      // Version 1 (0, text, missing) needs a matching Name line: the value is dropped,
      // and with it everything the file held.
      {"FormatVersion=0\r\n[Effect_1_0]\r\nValue1=7\r\n", nothing, before},
      {"FormatVersion=abc\r\n[Effect_1_0]\r\nValue1=7\r\n", nothing, before},
      {"[Effect_1_0]\r\nValue1=7\r\n", nothing, before},
      // After an invalid header the key counts again.
      {"FormatVersion=2\r\n[effect_1_0]\r\nFormatVersion=3\r\n", newer, before},
  };
  for (const TCase& c : cases) {
    TParameterTable t = Defaults();
    if (c.Error) {
      try {
        ApplyParameterFileText(File(c.Body), t);
        ADD_FAILURE() << c.Body;
      } catch (const EParameterFile& e) {
        EXPECT_STREQ(e.what(), c.Error) << c.Body;
      }
      EXPECT_TRUE(Same(t, Defaults())) << c.Body;
    } else {
      ApplyParameterFileText(File(c.Body), t);
    }
    EXPECT_EQ(At(t, 100).Value1, c.Value) << c.Body;
  }
}

TEST(ParamFiles, FilesWithNothingToApplyAreRefused) {
  // The length is given because the bytes include zeros, at which a plain C string would end: 2
  // for the mark and 2 for each of 12 characters make 26. The digits are written as hex escapes,
  // since a \0 followed directly by a digit would be read as one octal escape.
  const std::string utf16le("\xFF\xFE[\0E\0f\0f\0e\0c\0t\0_\0\x31\0_\0\x30\0]\0", 26);
  const std::string utf16be("\xFE\xFF\0[\0E", 6);
  struct TCase {
    const char* What;
    std::string Bytes;
    const char* Error;
  };
  const char* nothing = "The file holds no parameters for this version's effects.";
  const TCase cases[] = {
      {"UTF-16 LE", utf16le, "The file is UTF-16 text; parameter files are UTF-8."},
      {"UTF-16 BE", utf16be, "The file is UTF-16 text; parameter files are UTF-8."},
      {"UTF-16 without a mark", utf16le.substr(2), nothing},
      {"empty", "", nothing},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), nothing},
      {"text", "Hello\r\nworld=1\r\n", nothing},
      {"header only", "\xEF\xBB\xBF# Marquevellin Parameters File\r\nFormatVersion=2\r\n", nothing},
      {"unknown effect", "FormatVersion=2\r\n[Effect_9_19]\r\nValue1=5\r\n", nothing},
  };
  for (const TCase& c : cases) {
    TParameterTable t = Defaults();
    // Set by hand, so that the comparison below is with the caller's own table and not with fresh
    // defaults.
    At(t, 100).Value1 = 3;
    const TParameterTable before = t;
    try {
      ApplyParameterFileText(c.Bytes, t);
      ADD_FAILURE() << c.What;
    } catch (const EParameterFile& e) {
      EXPECT_STREQ(e.what(), c.Error) << c.What;
    }
    EXPECT_TRUE(Same(t, before)) << c.What;
  }
  // One option alone is something applied.
  TParameterTable t = Defaults();
  ApplyParameterFileText(File("FormatVersion=2\r\n[Effect_3_0]\r\nAngularity=12\r\n"), t);
  EXPECT_EQ(At(t, 300).AngularLevel, 12);
}

TEST(ParamFiles, ValuesAreClampedAndMalformedLinesSkipped) {
  TParameterTable t = Defaults();
  const int code = CodeWithCaption(t, 3);
  ASSERT_TRUE(HasAngularity(300));
  const std::string sec =
      "[Effect_" + std::to_string(code / 100) + "_" + std::to_string(code % 100) + "]\r\n";
  // Three numbers are out of range and get clamped: 250 to 100, -5 to 0 and 130 to 100. Angular=7
  // turns the switch on although it is not 1. Lines without a key, without an equals sign or with
  // a value that is not decimal are passed over. [Other] closes the section, so the Value2=3 after
  // it belongs to no effect.
  const std::string body = "FormatVersion=2\r\n" + sec +
                           "Value3=250\r\n"
                           "[Effect_3_0]\r\n"
                           "Value1=-5\r\n"
                           "Angularity=130\r\n"
                           "Angular=7\r\n"
                           "=12\r\n"
                           "Value2 12\r\n"
                           "# Value2=13\r\n"
                           "\r\n"
                           "Value4=x\r\n"
                           "Value5=0x10\r\n"
                           "Unknown=1\r\n"
                           "[Other]\r\n"
                           "Value2=3\r\n";
  const TParameters before = At(t, 300);
  ApplyParameterFileText(File(body), t);
  EXPECT_EQ(At(t, code).Value3, 100);
  EXPECT_EQ(At(t, 300).Value1, 0);
  EXPECT_EQ(At(t, 300).AngularLevel, 100);
  EXPECT_TRUE(At(t, 300).Angular);
  // Value2 would be 12, 13 or 3 if one of the skipped lines had been taken.
  EXPECT_EQ(At(t, 300).Value2, before.Value2);
  EXPECT_EQ(At(t, 300).Value4, before.Value4);
  EXPECT_EQ(At(t, 300).Value5, before.Value5);
}

TEST(ParamFiles, InvalidHeadersIgnoreTheirKeys) {
  const char* headers[] = {"[effect_1_0]",
                           "[Effect_1_0_0]",
                           "[Effect_10_0]",
                           "[Effect_1_20]",
                           "[Effect_1_x]",
                           "[Effect_-1_0]",
                           "[]"};
  for (const char* h : headers) {
    TParameterTable t = Defaults();
    // The bad header stands between two good ones. It must end [Effect_1_1], or Value1=3 would
    // land in 101, and the good header after it must open a section again. Its Value2=4 also keeps
    // the file from being refused for applying nothing.
    const std::string body = std::string("FormatVersion=2\r\n[Effect_1_1]\r\n") + h +
                             "\r\nValue1=3\r\n[Effect_1_0]\r\nValue2=4\r\n";
    ApplyParameterFileText(File(body), t);
    EXPECT_EQ(At(t, 101).Value1, Defaults()[ParameterSlot(101)].Value1) << h;
    EXPECT_EQ(At(t, 100).Value2, 4) << h;
  }
}

TEST(ParamFiles, VersionOneMatchesCaptions) {
  TParameterTable t = Defaults();
  const int code = CodeWithCaption(t, 2);
  ASSERT_GE(code, 0);
  const std::string caption = At(t, code).Name2;
  std::string upper = caption;
  // std::toupper is undefined for negative values other than EOF, so the character goes through
  // unsigned char.
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  const std::string sec =
      "[Effect_" + std::to_string(code / 100) + "_" + std::to_string(code % 100) + "]\r\n";
  struct TCase {
    std::string Lines;
    bool Applied;
  };
  // Without a FormatVersion line the text counts as version 1, where a value is applied if a Name
  // line of the same section matches the caption. Case and surrounding spaces are ignored, and the
  // Name line may come after the value. An empty name does not match.
  const TCase cases[] = {{"Name2= " + upper + " \r\nValue2=40\r\n", true},
                         {"Value2=40\r\nName2=" + caption + "\r\n", true},
                         {"Name2=Something else\r\nValue2=40\r\n", false},
                         {"Value2=40\r\n", false},
                         {"Name2=\r\nValue2=40\r\n", false}};
  for (const TCase& c : cases) {
    TParameterTable r = Defaults();
    At(r, code).Value2 = 1;
    // A file whose only value is dropped applies nothing and is refused.
    if (c.Applied)
      ApplyParameterFileText(File(sec + c.Lines), r);
    else
      EXPECT_THROW(ApplyParameterFileText(File(sec + c.Lines), r), EParameterFile) << c.Lines;
    EXPECT_EQ(At(r, code).Value2, c.Applied ? 40 : 1) << c.Lines;
  }
}

TEST(ParamFiles, UnusedSlidersAndAbsentOptionsStay) {
  TParameterTable t = Defaults();
  At(t, 306).Angular = true;
  At(t, 306).AngularLevel = 33;
  const TParameters before = At(t, 306);
  ASSERT_TRUE(before.Name5.empty());
  // Value5 is dropped because the effect has no fifth caption, even in version 2, which matches no
  // names. Value1 gives the file something to apply. The angular options have no line here, so
  // they keep what was set above.
  ApplyParameterFileText(File("FormatVersion=2\r\n[Effect_3_6]\r\nValue5=99\r\nValue1=12\r\n"), t);
  EXPECT_EQ(At(t, 306).Value5, before.Value5);
  EXPECT_EQ(At(t, 306).Value1, 12);
  EXPECT_TRUE(At(t, 306).Angular);
  EXPECT_EQ(At(t, 306).AngularLevel, 33);
}

TEST(ParamFiles, LineEndsAndInvalidUtf8AreTolerated) {
  TParameterTable t = Defaults();
  // No byte-order mark, mixed line ends, stray non-UTF-8 bytes.
  ApplyParameterFileText("FormatVersion=2\r[Effect_1_0]\nName1=\xFF\xFE\r\nValue1=9", t);
  // The 9 arrives only if a lone CR ends the version line, the bad bytes in Name1 are tolerated
  // and the last line counts without a line end.
  EXPECT_EQ(At(t, 100).Value1, 9);
}
