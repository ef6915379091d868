/*
 * Exercises the settings store on real files in a temporary folder, through GetSetting and
 * SetSetting and by reading the written bytes. The store keeps its folder and its content in
 * memory for the whole process, so ResetSettingsStore stands for a program restart: it makes the
 * next call look for the folder and read the file again. The tests follow a value from memory to
 * file and back, then take the cases where the file or folder cannot be read or written and the
 * value has to survive in memory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "found_test_support.h"
#include "platform/Text.h"

namespace {

using found_test::ReadBytes;
using found_test::WriteBytes;
namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  // Has to come after Folders has set the overrides, as the store keeps the folder it first
  // settles on; the member is built before SetUp runs.
  void SetUp() override { ResetSettingsStore(); }
  void TearDown() override { ResetSettingsStore(); }
  fs::path SettingsFile() const { return Folders.Documents / "Marquevellin" / "settings.txt"; }
  // Starts over as a new process would, with the given file content.
  void Restart(const std::string& bytes) {
    WriteBytes(SettingsFile(), bytes);
    ResetSettingsStore();
  }
  found_test::TempFolders Folders;
};

TEST_F(SettingsTest, NoFileGivesDefaultsAndFirstSetCreatesFolderAndFile) {
  EXPECT_EQ(GetSetting("jpegquality", ""), "");
  EXPECT_EQ(plat::StrToIntDef(GetSetting("jpegquality", ""), 90), 90);
  EXPECT_FALSE(fs::exists(SettingsFile().parent_path()));
  EXPECT_EQ(GetSettingsFolder(), (Folders.Documents / "Marquevellin").string());
  EXPECT_EQ(GetSettingsFileName(), SettingsFile().string());

  SetSetting("jpegquality", "80");
  EXPECT_EQ(ReadBytes(SettingsFile()), "jpegquality=80\r\n");
  EXPECT_EQ(GetSetting("jpegquality", "90"), "80");
}

TEST_F(SettingsTest, ReadingFileLines) {
  struct Case {
    const char* file;
    const char* name;
    const char* expected;
  } cases[] = {
      {"Theme=dark\r\n", "theme", "dark"},
      {"suffix=a=b\r\n", "suffix", "a=b"},
      {" theme=dark\r\n", "theme", "<default>"},  // a leading blank is part of the name
      {"theme =dark\r\n", "theme", "<default>"},
      {"dpi=\r\n", "dpi", ""},                             // present but empty: not the default
      {"theme=dark\r\nTHEME=light\r\n", "Theme", "dark"},  // first wins
      {"theme\r\ndpi=72", "theme", "<default>"},           // a line without "=" never matches
      {"a=1\nb=2\rc=3", "c", "3"},
      {"x=  padded  \r\n", "x", "  padded  "},
  };
  for (const auto& c : cases) {
    Restart(c.file);
    EXPECT_EQ(GetSetting(c.name, "<default>"), c.expected) << c.file;
  }
}

// A changed line keeps its place but takes the spelling of the name passed in, an empty value
// removes the line and a new name goes to the end. Of two lines with one name the first is
// changed, the one GetSetting reads. A last line without a line end gets one.
TEST_F(SettingsTest, ChangesKeepLinesInPlace) {
  struct Case {
    const char* file;
    const char* name;
    const char* value;
    const char* written;
  } cases[] = {
      {"x=1\r\nTheme=dark\r\ny=2\r\n", "theme", "light", "x=1\r\ntheme=light\r\ny=2\r\n"},
      {"a=1\r\nseed=5\r\nb=2\r\n", "seed", "", "a=1\r\nb=2\r\n"},
      {"a=1\r\n", "seed", "", "a=1\r\n"},
      {"a=1\r\nnote\r\n", "b", "2", "a=1\r\nnote\r\nb=2\r\n"},
      {"k=1\r\nK=2\r\n", "K", "3", "K=3\r\nK=2\r\n"},
      {"a=1", "a", "x=y", "a=x=y\r\n"},
  };
  for (const auto& c : cases) {
    Restart(c.file);
    SetSetting(c.name, c.value);
    EXPECT_EQ(ReadBytes(SettingsFile()), c.written) << c.file;
  }
  Restart("a=1\r\nseed=5\r\n");
  SetSetting("seed", "");
  EXPECT_EQ(GetSetting("seed", "auto"), "auto");
}

TEST_F(SettingsTest, AccentedValueIsOneLegacyByteAndReadsBack) {
  SetSetting("suffix", "_caf\u00E9");
  const std::string bytes = ReadBytes(SettingsFile());
  EXPECT_EQ(bytes, "suffix=_caf\xE9\r\n");
  ResetSettingsStore();
  EXPECT_EQ(GetSetting("suffix", ""), "_caf\u00E9");
}

TEST_F(SettingsTest, ValuesOutsideTheLegacyCodePageSurvive) {
  const std::string path = "/home/u/\u041A\u0430\u0440\u0442\u0438\u043D\u0430.png";
  SetSetting("suffix", "_caf\u00E9");
  SetSetting("PaintLikePainting", path);
  const std::string bytes = ReadBytes(SettingsFile());
  // The path has no form in the legacy code page, so the whole file changes to UTF-8, the older
  // suffix line included: its lone E9 byte would make the text invalid.
  EXPECT_TRUE(plat::IsValidUtf8(bytes));
  EXPECT_EQ(plat::DetectBom(bytes), plat::TextBom::None);
  ResetSettingsStore();
  EXPECT_EQ(GetSetting("PaintLikePainting", ""), path);
  EXPECT_EQ(GetSetting("suffix", ""), "_caf\u00E9");
}

TEST_F(SettingsTest, LegacyTextThatWouldPassForUtf8IsWrittenAsUtf8) {
  // "Ã©" in Windows-1252 is C3 A9, which the reader would take for UTF-8 "é".
  SetSetting("suffix", "\u00C3\u00A9");
  // The reset forces a read from the file; memory could return the right text whatever was
  // written.
  ResetSettingsStore();
  EXPECT_EQ(GetSetting("suffix", ""), "\u00C3\u00A9");
}

TEST_F(SettingsTest, EncodedFilesAreDetected) {
  struct Case {
    // A std::string with an explicit length is needed since the UTF-16 texts contain zero bytes,
    // at which a C string would end: two bytes of mark and three characters of two bytes make 8.
    std::string bytes;
    const char* name;
  } cases[] = {
      {"\xEF\xBB\xBFsuffix=\xC3\xA9\r\n", "suffix"},
      {std::string("\xFF\xFEs\0=\0\xE9\0", 8), "s"},
      {std::string("\xFE\xFF\0s\0=\0\xE9", 8), "s"},
  };
  for (const auto& c : cases) {
    Restart(c.bytes);
    EXPECT_EQ(GetSetting(c.name, ""), "\u00E9");
  }
}

TEST_F(SettingsTest, PortableModeNeedsMarkerAndWritableProgramFolder) {
  WriteBytes(Folders.Program / "portable.txt", "ignored content");
  EXPECT_EQ(GetSettingsFolder(), Folders.Program.string());
  EXPECT_FALSE(fs::exists(Folders.Program / ".marquevellin_write_test"));
  SetSetting("dpi", "300");
  EXPECT_EQ(ReadBytes(Folders.Program / "settings.txt"), "dpi=300\r\n");

  // The folder is kept for the process even when the marker goes away.
  fs::remove(Folders.Program / "portable.txt");
  EXPECT_EQ(GetSettingsFolder(), Folders.Program.string());
}

TEST_F(SettingsTest, PortableFolderFailingTheWriteTestFallsBackToDocuments) {
  WriteBytes(Folders.Program / "portable.txt", "");
  // The probe file cannot be created where a folder of its name stands.
  fs::create_directories(Folders.Program / ".marquevellin_write_test" / "x");
  EXPECT_EQ(GetSettingsFolder(), (Folders.Documents / "Marquevellin").string());
}

TEST_F(SettingsTest, ReadOnlyPortableFolderFallsBackToDocuments) {
  WriteBytes(Folders.Program / "portable.txt", "");
  // Read and execute permission remain, so portable.txt can still be found and only the write test
  // fails.
  fs::permissions(Folders.Program, fs::perms::owner_read | fs::perms::owner_exec);
  if (!found_test::PermissionsApply(Folders.Program))
    GTEST_SKIP() << "permission bits do not bind this user";
  EXPECT_EQ(GetSettingsFolder(), (Folders.Documents / "Marquevellin").string());
  SetSetting("dpi", "72");
  EXPECT_EQ(ReadBytes(SettingsFile()), "dpi=72\r\n");
}

TEST_F(SettingsTest, ReadOnlyFileIsNotReplaced) {
  Restart("dpi=300\r\n");
  fs::permissions(SettingsFile(), fs::perms::owner_read);
  if (!found_test::WriteDenied(SettingsFile()))
    GTEST_SKIP() << "permission bits do not bind this user";
  // The folder stays writable; only the file is protected.
  SetSetting("dpi", "72");
  // A save that wrote a new file and renamed it over the old one would succeed here, as renaming
  // needs only a writable folder; the protected file has to stay all the same.
  EXPECT_EQ(ReadBytes(SettingsFile()), "dpi=300\r\n");
  EXPECT_EQ(GetSetting("dpi", ""), "72");
}

TEST_F(SettingsTest, UnwritableFolderKeepsValueInMemory) {
  // A plain file where the documents folder should be stops any attempt to create a folder below
  // it, for a privileged user too.
  WriteBytes(Folders.Root / "plainfile", "x");
  plat::SetDocumentsFolderOverride((Folders.Root / "plainfile").string());
  ResetSettingsStore();
  SetSetting("theme", "dark");
  EXPECT_EQ(GetSetting("theme", ""), "dark");
}

TEST_F(SettingsTest, UnreadableFileIsKeptAndLaterMerged) {
  // Reading through this link fails: the process has nothing mapped at address 0.
  const fs::path file = SettingsFile();
  fs::create_directories(file.parent_path());
  fs::create_symlink("/proc/self/mem", file);
  {
    const int fd = ::open(file.c_str(), O_RDONLY);
    char c;
    const bool fails = fd < 0 || ::read(fd, &c, 1) < 0;
    if (fd >= 0) ::close(fd);
    if (!fails) GTEST_SKIP() << "no unreadable file available";
  }
  EXPECT_EQ(GetSetting("theme", "light"), "light");
  // Both changes, the removal of seed too, are held in memory: writing them out now would replace
  // content that could not be read.
  SetSetting("dpi", "72");
  SetSetting("seed", "");
  EXPECT_EQ(GetSetting("dpi", ""), "72");
  EXPECT_TRUE(fs::is_symlink(file));  // not replaced by the two changes alone

  // The file becomes readable again: the next save merges the changes into it.
  fs::remove(file);
  WriteBytes(file, "theme=dark\r\nseed=7\r\ndpi=300\r\n");
  // Saving suffix also applies the two held changes to the fresh content: dpi goes from 300 to 72,
  // seed=7 disappears and theme, never set here, stays.
  SetSetting("suffix", "_x");
  EXPECT_EQ(ReadBytes(file), "theme=dark\r\ndpi=72\r\nsuffix=_x\r\n");
  EXPECT_EQ(GetSetting("theme", ""), "dark");
}

TEST_F(SettingsTest, SeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        // The thread number is part of the key, so the read back below cannot meet another
        // thread's value.
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        SetSetting(key, std::to_string(i));
        EXPECT_EQ(GetSetting(key, ""), std::to_string(i));
      }
    });
  for (auto& th : threads) th.join();
  // After the reset the 80 entries have to come from the file, so a save that lost another
  // thread's line would show.
  ResetSettingsStore();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(GetSetting("k" + std::to_string(t) + "_" + std::to_string(i), ""),
                std::to_string(i));
}

}  // namespace
