/*
 * Checks which images a batch takes and what its output files are called. The fixture writes small
 * files below a temporary folder and passes files, folders and bad paths to Add, then compares the
 * kept names in list order. The naming tests use made-up paths: BatchOutputPath builds the wanted
 * path, and Unique numbers it when it clashes with a source or an earlier output.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/found_test_support.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/BatchNames.h"
#include "effectpanel/BatchSources.h"

namespace {

namespace fs = std::filesystem;

class BatchSources : public ::testing::Test {
 protected:
  // The content "x" is no picture, so whatever Add takes was chosen without decoding it.
  std::string File(const std::string& rel) {
    const fs::path p = Folders.Root / rel;
    found_test::WriteBytes(p, "x");
    return p.string();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const std::string& f : List.Files()) out.push_back(fs::path(f).filename().string());
    return out;
  }
  found_test::TempFolders Folders{"mq_batchsrc_"};
  TBatchSources List;
};

TEST(BatchImageFile, AcceptsOnlyTheListedExtensions) {
  for (const char* f : {"a.jpg", "a.JPEG", "b.png", "c.bmp", "d.webp", "e.avif", "f.HEIC", "g.heif",
                        "h.tif", "i.tiff", "j.svg", "/x/y.z/k.Png"})
    EXPECT_TRUE(IsBatchImageFile(f)) << f;
  // Only the last extension of the file name itself counts: a.jpg.txt fails, and so does a dot
  // that belongs to a folder.
  for (const char* f : {"a.gif", "a.jpg.txt", "noext", "a.", "jpg", "/x.png/readme"})
    EXPECT_FALSE(IsBatchImageFile(f)) << f;
}

TEST(BatchImageFile, CountTexts) {
  EXPECT_EQ(BatchSourceCountText(0), "No images selected yet");
  EXPECT_EQ(BatchSourceCountText(1), "1 image selected");
  EXPECT_EQ(BatchSourceCountText(7), "7 images selected");
}

TEST_F(BatchSources, FilesOnceWhateverTheCaseAndOthersSkipped) {
  const std::string a = File("A.jpg");
  const std::string gif = File("anim.gif");
  const std::string b = File("b.png");
  // An unsupported type, an empty path and a missing file are skipped silently, so the error text
  // stays empty.
  EXPECT_EQ(List.Add({a, gif, "", (Folders.Root / "missing.png").string(), b}, false, "_MQ"), "");
  const std::string upper = File("a.JPG");
  // The first entry repeats, the second differs only in case, and the third reaches b.png through
  // a "." step. None of them adds a row.
  List.Add({a, upper, (Folders.Root / "." / "b.png").string()}, false, "_MQ");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.jpg", "b.png"}));
  List.RemoveAt(0);
  // Only one row is left, so index 5 is out of range and must change nothing.
  List.RemoveAt(5);
  EXPECT_EQ(Names(), std::vector<std::string>{"b.png"});
}

TEST_F(BatchSources, FoldersLeaveEarlierResultsOutButNotChosenFiles) {
  File("pics/cat.jpg");
  const std::string result = File("pics/cat_Pencil 40.jpg");
  File("pics/notes.txt");
  File("pics/sub/dog.png");
  // The suffix is compared without regard to case, so "_pencil 40" leaves out "cat_Pencil 40.jpg".
  List.Add({(Folders.Root / "pics").string()}, false, "_pencil 40");
  EXPECT_EQ(Names(), std::vector<std::string>{"cat.jpg"});
  // Another suffix (a slider changed) takes both; subfolders when asked.
  List.Clear();
  List.Add({(Folders.Root / "pics").string()}, true, "_Pencil 41");
  EXPECT_EQ(Names(), (std::vector<std::string>{"cat.jpg", "cat_Pencil 40.jpg", "dog.png"}));
  // An earlier result chosen as a file is taken.
  List.Clear();
  List.Add({result}, false, "_Pencil 40");
  EXPECT_EQ(Names(), std::vector<std::string>{"cat_Pencil 40.jpg"});
  // An empty suffix leaves nothing out of a folder.
  List.Clear();
  // Every name ends with the empty text, so without a special case the whole folder would be left
  // out.
  List.Add({(Folders.Root / "pics").string()}, false, "");
  EXPECT_EQ(List.Count(), 2);
}

TEST_F(BatchSources, UnreadableFolderIsReportedAndTheRestAdded) {
  File("locked/x.png");
  const fs::path locked = Folders.Root / "locked";
  fs::permissions(locked, fs::perms::none);
  // Some users, such as root, can read the folder in spite of its mode, and then there is no
  // failure to test. Access is restored before skipping.
  if (!found_test::PermissionsApply(locked)) {
    fs::permissions(locked, fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not apply to this user";
  }
  const std::string ok = File("ok.png");
  const std::string errors = List.Add({locked.string(), ok}, false, "_MQ");
  fs::permissions(locked, fs::perms::owner_all);
  // Only the frame around the reason is compared, because the system's wording can vary.
  EXPECT_EQ(errors.rfind("\n" + locked.string() + " (", 0), 0u) << errors;
  EXPECT_EQ(errors.back(), ')');
  EXPECT_EQ(Names(), std::vector<std::string>{"ok.png"});
}

// With no format given, jpg, jpeg and webp keep their extension in lower case and the other
// sources here become png. The vector flag wins over the format, so ".png" still gives ".svg".
TEST(BatchNames, FolderNameSuffixAndExtension) {
  struct Case {
    const char* Source;
    const char* Dest;
    const char* Format;
    bool Vector;
    const char* Expected;
  } cases[] = {
      {"/p/a.JPG", "", "", false, "/p/a_S.jpg"},
      {"/p/a.jpeg", "", "", false, "/p/a_S.jpeg"},
      {"/p/a.webp", "", "", false, "/p/a_S.webp"},
      {"/p/a.bmp", "", "", false, "/p/a_S.png"},
      {"/p/a.svg", "", "", false, "/p/a_S.png"},
      {"/p/a.b.tif", "/out/", "", false, "/out/a.b_S.png"},
      {"/p/a.jpg", "/out/", ".webp", false, "/out/a_S.webp"},
      {"/p/a.jpg", "", ".png", true, "/p/a_S.svg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BatchOutputPath(c.Source, c.Dest, "_S", c.Format, c.Vector), c.Expected) << c.Source;
}

TEST(BatchNames, UniqueWithinTheRunAndNeverASource) {
  TBatchNames names;
  names.Reset({"/in/one/a.png", "/in/b.jpg"});
  EXPECT_EQ(names.Unique("/out/a_S.png"), "/out/a_S.png");
  EXPECT_EQ(names.Unique("/out/A_s.PNG"), "/out/A_s (2).PNG");
  // Names clash without regard to case: "A_s (2).PNG" already takes number 2, so this one gets 3.
  EXPECT_EQ(names.Unique("/out/a_S.png"), "/out/a_S (3).png");
  // An empty suffix beside the source would name the source itself.
  EXPECT_EQ(names.Unique("/in/b.jpg"), "/in/b (2).jpg");
  // Reset also forgets the outputs handed out so far.
  names.Reset({});
  EXPECT_EQ(names.Unique("/out/a_S.png"), "/out/a_S.png");
}

}  // namespace
