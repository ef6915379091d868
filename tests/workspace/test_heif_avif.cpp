// HEIF through the run-time loaded libheif and AVIF through libavif: size, content and
// the turn the file asks for.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/gfx/Codec.h"
#include "workspace/Heif.h"

namespace {

// MQ_TEST_DATA has to be a string literal, because it is joined to the folder name by literal
// concatenation.
std::string Fixture(const char* name) { return std::string(MQ_TEST_DATA "/pictures/").append(name); }

uint32_t At(const gfx::Image& img, int x, int y) { return img.asPremulBGRA().row32(y)[x]; }

// Limits instead of exact values leave room for the colour shifts of a lossy codec.
bool Reddish(uint32_t px) { return ((px >> 16) & 0xFF) > 200 && (px & 0xFF) < 60; }
bool Bluish(uint32_t px) { return (px & 0xFF) > 200 && ((px >> 16) & 0xFF) < 60; }

TEST(Avif, DecodesAndTurnsAsTheFileSays) {
  const gfx::Image plain = gfx::DecodeImageFile(QString::fromStdString(Fixture("red60x30.avif")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.width(), 60);
  EXPECT_EQ(plain.height(), 30);
  EXPECT_TRUE(Bluish(At(plain, 2, 2)));
  EXPECT_TRUE(Reddish(At(plain, 50, 20)));
  const gfx::ISize size = gfx::ReadImageFileSize(QString::fromStdString(Fixture("red60x30.avif")));
  EXPECT_EQ(size.width, 60);

  // irot 1: a quarter turn anticlockwise, so the top-left square ends bottom left.
  const gfx::Image turned =
      gfx::DecodeImageFile(QString::fromStdString(Fixture("red60x30_irot1.avif")));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned.width(), 30);
  EXPECT_EQ(turned.height(), 60);
  // The turn moves x, y to y, 59 - x, so the blue seen at 2, 2 in the plain picture is now at 2,
  // 57.
  EXPECT_TRUE(Bluish(At(turned, 2, 57)));

  // The length is passed because the data starts with zero bytes: 4 + 8 + 7 = 19. The literal is
  // split after \x18 since the f of ftyp is a hex digit and would be read as part of the escape.
  EXPECT_THROW(gfx::DecodeImageData(QByteArray("\0\0\0\x18"
                                               "ftypavif"
                                               "garbage",
                                               19)),
               gfx::ECodecError);
}

TEST(Heif, LoadsTheLibraryAtRunTimeAndDecodes) {
  if (HeifLibraryLocation() == 0) GTEST_SKIP() << "no libheif on this machine";
  const gfx::Image img = DecodeHeifFile(Fixture("red60x30.heic"));
  ASSERT_TRUE(img);
  EXPECT_EQ(img.width(), 60);
  EXPECT_EQ(img.height(), 30);
  EXPECT_TRUE(Bluish(At(img, 2, 2)));
  EXPECT_TRUE(Reddish(At(img, 50, 20)));
  // A file that is not there gives an empty image, not an exception.
  EXPECT_FALSE(DecodeHeifFile(Fixture("missing.heic")));
  EXPECT_FALSE(HeifAddOnNeeded("photo.HEIC"));
}

TEST(Heif, LocationsAndAMissingLibrary) {
  QTemporaryDir program, addon, none;
  // Three empty folders replace the places searched, so a libheif installed on the machine is not
  // found.
  SetHeifSearchFoldersForTests(program.path().toStdString(), addon.path().toStdString(),
                               none.path().toStdString());
  EXPECT_EQ(HeifLibraryLocation(), 0);
  EXPECT_TRUE(HeifAddOnNeeded("a/photo.HEIC"));
  EXPECT_FALSE(HeifAddOnNeeded("a/photo.jpg"));
  EXPECT_FALSE(DecodeHeifFile(Fixture("red60x30.heic")));

  // A file of that name that is no library (or lacks the functions) fails to load.
  QFile fake(QDir(addon.path()).filePath("libheif.so.1"));
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  fake.write("not a library");
  fake.close();
  // The location goes by the file being there, so the add-on folder is reported although loading
  // fails.
  EXPECT_EQ(HeifLibraryLocation(), 2);
  EXPECT_FALSE(LoadHeifLibrary());
  EXPECT_TRUE(RemoveHeifAddOn());
  EXPECT_FALSE(QDir(addon.path()).exists());
  EXPECT_EQ(HeifLibraryLocation(), 0);

  QFile beside(QDir(program.path()).filePath("libheif.so.1"));
  // An empty file is enough, again because the location does not depend on the content.
  ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
  beside.close();
  EXPECT_EQ(HeifLibraryLocation(), 1);
  EXPECT_TRUE(RemoveHeifAddOn());
  EXPECT_TRUE(QFile::exists(beside.fileName())) << "a library beside the program stays";
  // The search folders outlast this test, so they are put back for later ones.
  ResetHeifSearchFoldersForTests();
}

}  // namespace
