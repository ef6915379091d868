/*
 * Checks how program and documents folders are found and overridden, how a folder is probed for
 * writing and how paths are joined. The fixture gives each of its tests a new temporary folder and
 * removes it afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a modifiable string.
    std::string pattern = (fs::temp_directory_path() / "mq_paths_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Root = pattern;
  }
  void TearDown() override {
    // Overrides are global and would otherwise reach the next test.
    plat::SetDocumentsFolderOverride("");
    plat::SetProgramFolderOverride("");
    fs::remove_all(Root);
  }
  fs::path Root;
};

TEST_F(PathsTest, ProgramFolderIsTheExecutablesFolder) {
  EXPECT_EQ(plat::ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path().string());
  // The trailing slash must not appear in the result.
  plat::SetProgramFolderOverride(Root.string() + "/");
  EXPECT_EQ(plat::ProgramFolder(), Root.string());
  plat::SetDocumentsFolderOverride((Root / "docs").string());
  EXPECT_EQ(plat::DocumentsFolder(), (Root / "docs").string());
}

TEST_F(PathsTest, WriteTest) {
  EXPECT_TRUE(plat::IsFolderWritable(Root.string(), ".probe"));
  EXPECT_FALSE(fs::exists(Root / ".probe"));
  EXPECT_FALSE(plat::IsFolderWritable((Root / "missing").string(), ".probe"));
  std::ofstream(Root / "file") << "x";
  EXPECT_FALSE(plat::IsFolderWritable((Root / "file").string(), ".probe"));
  // A non-empty directory now occupies the probe's name, so the probe file cannot be created and
  // the answer is false.
  fs::create_directories(Root / ".probe" / "x");
  EXPECT_FALSE(plat::IsFolderWritable(Root.string(), ".probe"));
}

TEST(Paths, JoinPath) {
  EXPECT_EQ(plat::JoinPath("/a", "b.txt"), "/a/b.txt");
  EXPECT_EQ(plat::JoinPath("/a/", "b.txt"), "/a/b.txt");
  EXPECT_EQ(plat::JoinPath("", "b.txt"), "b.txt");
}

}  // namespace
