/*
 * Checks script text on its way to and from disk, and out of zip archives. In memory the text is
 * UTF-8; the file tests write with one side of the pair and compare either the raw bytes or what
 * ReadScriptFile decodes from them. The archive tests append members to a list of entries, and the
 * embedded examples then go through SplitScriptLines and ParseScript, so they fail when the parser
 * stops accepting an example.
 */
#include <gtest/gtest.h>

#include "ScriptFileSupport.h"
#include "core/found_test_support.h"
#include "platform/Exceptions.h"
#include "platform/Zip.h"
#include "scripting/ScriptFiles.h"
#include "scripting/ScriptParser.h"

namespace {

using scripttest::ReadAll;
using scripttest::WriteAll;

// GoogleTest builds a new fixture object for each TEST_F, so no test sees the files another one
// left through Folders.
class ScriptFiles : public ::testing::Test {
 protected:
  found_test::TempFolders Folders{"mq_scriptfiles_"};
  std::string Path(const char* name) const { return (Folders.Root / name).string(); }
};

TEST_F(ScriptFiles, WrittenInTheCodePageWithCrLfAfterEveryLine) {
  const std::string file = Path("a.mqs");
  // "é" fits the 8-bit page and is written as one byte.
  WriteScriptFile(file, {"RESET", "TEXT 10 10 'caf\xC3\xA9'", ""});
  // The empty third line gets its own CR LF too, so the file ends in two breaks.
  EXPECT_EQ(ReadAll(file), std::string("RESET\r\nTEXT 10 10 'caf\xE9'\r\n\r\n"));
  // E9 followed by a quote is not valid UTF-8, which is what sends the reader to the code page and
  // brings C3 A9 back.
  EXPECT_EQ(ReadScriptFile(file), "RESET\r\nTEXT 10 10 'caf\xC3\xA9'\r\n\r\n");
}

TEST_F(ScriptFiles, TextOutsideTheCodePageIsKeptAsUtf8) {
  const std::string file = Path("b.mqs");
  const std::string text = "TEXT 10 10 '\xD0\x9C\xD0\xB8\xD1\x80'";  // Cyrillic
  WriteScriptFile(file, {text});
  // One text the page can't hold switches the encoding, and no mark is put in front: the bytes are
  // exactly the text and CR LF.
  EXPECT_EQ(ReadAll(file), text + "\r\n");
  EXPECT_EQ(ReadScriptFile(file), text + "\r\n");
}

TEST_F(ScriptFiles, ReadByMarkThenUtf8ThenCodePage) {
  // The UTF-16 cases pass a length of 6 because their zero bytes would otherwise end the string
  // early. The last case ends in a lone E9, an incomplete UTF-8 sequence, so it is read by code
  // page. Line ends come back as they were.
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"utf8 mark", "\xEF\xBB\xBFRESET\r\n\xC3\xA9", "RESET\r\n\xC3\xA9"},
      {"utf16 le", std::string("\xFF\xFEO\0K\0", 6), "OK"},
      {"utf16 be", std::string("\xFE\xFF\0O\0K", 6), "OK"},
      {"utf8 without mark", "SAVE x\n\xC3\xA9", "SAVE x\n\xC3\xA9"},
      {"code page", "SAVE x\r\xE9", "SAVE x\r\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const std::string file = Path("in.mqs");
    WriteAll(file, c.Bytes);
    EXPECT_EQ(ReadScriptFile(file), c.Text) << c.Name;
  }
}

TEST_F(ScriptFiles, AllLineEndsSplitTheSame) {
  WriteAll(Path("ends.mqs"), "RESET\r\nSWAP\nCLEAR\rNOCLEAR");
  EXPECT_EQ(SplitScriptLines(ReadScriptFile(Path("ends.mqs"))),
            (std::vector<std::string>{"RESET", "SWAP", "CLEAR", "NOCLEAR"}));
}

TEST_F(ScriptFiles, MissingFileRaises) {
  EXPECT_THROW(ReadScriptFile(Path("none.mqs")), plat::EInOutError);
  // The writer does not create the folders of the path; it raises like the reader.
  EXPECT_THROW(WriteScriptFile(Path("no/such/folder/x.mqs"), {"RESET"}), plat::EInOutError);
}

TEST(ScriptEntryNames, FileNameWithoutFoldersExtensionAndUnderscores) {
  EXPECT_EQ(ScriptEntryName("/home/u/My_Best_Script.mqs"), "My Best Script");
  EXPECT_EQ(ScriptEntryName("folder\\Triple_Watercolor.mqs"), "Triple Watercolor");
  EXPECT_EQ(ScriptEntryName("notes.txt"), "notes");
  EXPECT_EQ(ScriptEntryName("plain"), "plain");
  EXPECT_TRUE(IsScriptFileName("a/B.MQS"));
  // The extension counts on the last path part, so a folder ending in .mqs does not qualify.
  EXPECT_FALSE(IsScriptFileName("a.mqs/readme"));
  EXPECT_FALSE(IsScriptFileName("a.txt"));
}

TEST_F(ScriptFiles, ArchiveMembersInOrderWithoutJunk) {
  scripttest::WriteZip(Folders.Root / "s.zip", {{"x.mqs", "RESET"},
                                                {"__MACOSX/x.mqs", "junk"},
                                                {"sub/._y.mqs", "junk"},
                                                {"readme.txt", "no"},
                                                {"sub/Second_One.MQS", "\xEF\xBB\xBFSWAP"}});
  const std::string bytes = ReadAll(Folders.Root / "s.zip");
  std::vector<TScriptEntry> clean;
  // The second argument drops the __MACOSX and "._" members, the third becomes BuiltIn. Five
  // members leave two here; readme.txt falls out by its extension in both calls, hence four below.
  AppendArchiveScripts(bytes, true, false, clean);
  ASSERT_EQ(clean.size(), 2u);
  EXPECT_EQ(clean[0].Name, "x");
  EXPECT_EQ(clean[0].Text, "RESET");
  EXPECT_EQ(clean[1].Name, "Second One");
  EXPECT_EQ(clean[1].Text, "SWAP");
  EXPECT_FALSE(clean[1].BuiltIn);
  std::vector<TScriptEntry> all;
  AppendArchiveScripts(bytes, false, true, all);
  EXPECT_EQ(all.size(), 4u);
}

TEST(ScriptArchive, DamagedArchiveRaises) {
  std::vector<TScriptEntry> e;
  EXPECT_THROW(AppendArchiveScripts("PK\x03\x04 not a zip", true, false, e), plat::EZipError);
  EXPECT_TRUE(e.empty());
}

TEST(ScriptArchive, EmbeddedExamplesAreTheListInOrderAndAllParse) {
  std::vector<TScriptEntry> e;
  AppendArchiveScripts(EmbeddedScriptArchive(), false, true, e);
  // Count and positions are pinned, so adding or moving an embedded example means changing these
  // numbers too.
  ASSERT_EQ(e.size(), 45u);
  EXPECT_EQ(e.front().Name, "Abstract Line Poster");
  EXPECT_EQ(e[34].Name, "Triple Watercolor");
  EXPECT_EQ(e.back().Name, "Watercolor and Gouache");
  for (const TScriptEntry& s : e) {
    EXPECT_TRUE(s.BuiltIn);
    EXPECT_NE(s.Text.find("\r\n"), std::string::npos) << s.Name;
    std::vector<TScriptCommand> commands;
    std::vector<std::string> errors;
    EXPECT_TRUE(ParseScript(SplitScriptLines(s.Text), commands, errors))
        << s.Name << ": " << (errors.empty() ? "" : errors.front());
    EXPECT_FALSE(commands.empty()) << s.Name;
  }
}

}  // namespace
