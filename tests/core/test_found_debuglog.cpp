/*
 * Drives the debug log through its public calls against a temporary documents folder and compares
 * the bytes that reach the file. Each fixture test starts with the log switched on, because SetUp
 * passes the switch to InitDebugLog; a test that needs another state calls StartWith again with
 * other arguments. LogLines reads the file back and cuts it into lines, which the tests split into
 * time stamp and message. The log is state of the whole process, so TearDown starts it once more
 * without the switch.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/DebugLog.h"
#include "found_test_support.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

using found_test::ReadBytes;
namespace fs = std::filesystem;

void StartWith(std::vector<const char*> args) {
  InitDebugLog(static_cast<int>(args.size()), args.data());
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override { StartWith({"marquevellin", "--debug-log"}); }
  void TearDown() override { StartWith({"marquevellin"}); }
  fs::path LogFile() const { return Folders.Documents / "Marquevellin_debug.log"; }
  // Entries have to end in CR LF; the check matters because the loop would silently drop an
  // unfinished rest. A file that does not exist reads as an empty string and gives no lines.
  std::vector<std::string> LogLines() const {
    const std::string bytes = ReadBytes(LogFile());
    EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    return lines;
  }
  // Built before SetUp runs and destroyed after TearDown, so a folder override is in place during
  // both InitDebugLog calls.
  found_test::TempFolders Folders;
};

// "hh:nn:ss.zzz", the locale's separator between the first three.
const std::regex kStamp(R"(^\d\d[^\d]\d\d[^\d]\d\d\.\d{3}  )");

TEST_F(DebugLogTest, SwitchDecidesWhetherTheLogIsOn) {
  struct Case {
    std::vector<const char*> args;
    bool on;
  } cases[] = {
      {{"marquevellin"}, false},
      {{"marquevellin", "photo.jpg"}, false},
      {{"marquevellin", "--debug-logs"}, false},
      {{"--debug-log"}, false},  // the program's own name does not count
      {{"marquevellin", "--debug-log"}, true},
      {{"marquevellin", "photo.jpg", "--DEBUG-LOG"}, true},
      {{"marquevellin", "--Debug-Log", "photo.jpg"}, true},
  };
  for (const auto& c : cases) {
    StartWith(c.args);
    EXPECT_EQ(DebugLogEnabled(), c.on) << c.args.back();
  }
}

TEST_F(DebugLogTest, OffWritesNothing) {
  StartWith({"marquevellin", "--silent"});
  DebugLog("one");
  DebugLogFmt("two %d", 2);
  DebugLogException("Place", plat::EConvertError("bad"));
  EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(DebugLogTest, LinesAreAppendedWithTimeStamp) {
  EXPECT_EQ(DebugLogFileName(), LogFile().string());
  DebugLog("Renderer: raster");
  DebugLogFmt("%d items in %s", 3, std::string("list"));
  DebugLogException("FormCreate", plat::EConvertError("bad value"));
  DebugLog("caf\u00E9 \u0416");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, kStamp)) << l;
  // The message starts at index 14: twelve characters of time, such as 10:20:30.123, and two
  // blanks.
  EXPECT_EQ(lines[0].substr(14), "Renderer: raster");
  EXPECT_EQ(lines[1].substr(14), "3 items in list");
  EXPECT_EQ(lines[2].substr(14), "!! EXCEPTION in FormCreate: EConvertError: bad value");
  EXPECT_EQ(lines[3].substr(14), "caf\xE9 ?");  // legacy code page

  // A later run appends.
  StartWith({"marquevellin", "--debug-log"});
  DebugLog("again");
  EXPECT_EQ(LogLines().size(), 5u);
}

// Covers a wrong argument type both ways and one argument for two specifiers; not even a file is
// created, so no half-formatted text gets out.
TEST_F(DebugLogTest, FormatMismatchWritesNothing) {
  DebugLogFmt("%d", std::string("text"));
  DebugLogFmt("%d and %d", 1);
  DebugLogFmt("%s", 5);
  EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(DebugLogTest, UnopenableLogFileIsIgnored) {
  fs::create_directories(LogFile() / "x");  // a folder where the file should be
  DebugLog("lost");
  DebugLogFmt("lost %d", 1);
  EXPECT_TRUE(fs::is_directory(LogFile()));
}

TEST_F(DebugLogTest, ReadOnlyLogFileIsLeftAlone) {
  DebugLog("first");
  fs::permissions(LogFile(), fs::perms::owner_read);
  // Execute permission stays so that the file can still be reached and read back; without write
  // permission no new file can take its place.
  fs::permissions(Folders.Documents, fs::perms::owner_read | fs::perms::owner_exec);
  if (!found_test::PermissionsApply(Folders.Documents))
    GTEST_SKIP() << "permission bits do not bind this user";
  DebugLog("second");
  EXPECT_EQ(LogLines().size(), 1u);
}

// A fresh account: the documents folder is made as the settings store makes its own.
TEST_F(DebugLogTest, MissingDocumentsFolderIsCreated) {
  const fs::path folder = Folders.Root / "none" / "deeper";
  plat::SetDocumentsFolderOverride(folder.string());
  StartWith({"marquevellin", "--debug-log"});
  DebugLog("kept");
  const std::string bytes = ReadBytes(folder / "Marquevellin_debug.log");
  EXPECT_TRUE(bytes.ends_with("  kept\r\n")) << bytes;
}

TEST_F(DebugLogTest, ThreadsWriteWholeLines) {
  // Each thread repeats one letter, so a line mixed from both threads equals neither a nor b and
  // lowers the counts.
  const std::string a(300, 'a'), b(300, 'b');
  constexpr int kLines = 200;
  std::thread ta([&] {
    for (int i = 0; i < kLines; ++i) DebugLog(a);
  });
  std::thread tb([&] {
    for (int i = 0; i < kLines; ++i) DebugLog(b);
  });
  ta.join();
  tb.join();
  int na = 0, nb = 0;
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u * kLines);
  for (const auto& l : lines) {
    ASSERT_TRUE(std::regex_search(l, kStamp)) << l;
    const std::string message = l.substr(14);
    na += message == a;
    nb += message == b;
  }
  EXPECT_EQ(na, kLines);
  EXPECT_EQ(nb, kLines);
}

}  // namespace
