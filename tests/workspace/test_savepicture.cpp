/*
 * Checks the functions that write a picture to a file: the format follows the extension, and a
 * missing folder is named in the error. Picture makes a gradient with known pixels, and each test
 * writes into its own temporary folder. The saved pictures are read back through Qt and not
 * through the project's own decoder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "workspace/SavePicture.h"

namespace {

// Red is x * 5 and green is y * 7, so neighbouring pixels differ. Both must stay below 256, which
// holds up to 52 x 37; a 48 x 32 picture peaks at 235 and 217.
gfx::Image Picture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 5) << 16 | uint32_t(y * 7) << 8 | 90;
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4, gfx::AlphaType::Opaque);
}

int CountExif(const QByteArray& b) {
  int n = 0;
  for (int i = 0; (i = b.indexOf(QByteArray("\xFF\xE1\x00\x4A"
                                            "Exif",
                                            8),
                                 i)) >= 0;
       ++i)
    ++n;
  return n;
}

}  // namespace

TEST(SavePicture, ByExtension) {
  QTemporaryDir dir;
  const gfx::Image img = Picture(48, 32);
  struct Case {
    const char* name;
    const char* format;  // what Qt reads back, nullptr when nothing is written
  };
  const Case cases[] = {{"a.JPG", "jpeg"},  {"b.jpeg", "jpeg"}, {"c.png", "png"},
                        {"d.WebP", "webp"}, {"e.bmp", nullptr}, {"noext", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath(c.name).toStdString();
    if (!c.format) {
      try {
        WriteImageFile(img, path, 90, 300, 2);
        FAIL();
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid extension");
        EXPECT_STREQ(e.ClassName(), "ECodecError");
      }
      EXPECT_FALSE(QFile::exists(dir.filePath(c.name)));
      continue;
    }
    // Written twice so that the second call replaces an existing file; a JPEG must still hold just
    // one Exif block.
    WriteImageFile(img, path, 90, 300, 2);
    WriteImageFile(img, path, 90, 300, 2);
    const QImage back(dir.filePath(c.name));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(48, 32));
    QFile f(dir.filePath(c.name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const bool jpeg = std::string(c.format) == "jpeg";
    EXPECT_EQ(CountExif(bytes), jpeg ? 1 : 0);
    if (std::string(c.format) == "png") {
      // Png is lossless, so the pixel must match exactly: 50, 140 and 90 at 10,20 give 0xFF328C5A.
      EXPECT_EQ(back.pixel(10, 20), img.getPMColor(10, 20));
    }
  }
  // Four of the six names are writable, so a leftover temporary file or a rejected name would
  // raise the count.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

// Both writers must throw EInOutError with the same text. The file path is quoted as given, while
// the folder uses native separators. For a/b/x.png the folder is the whole a/b, not just the first
// missing part.
TEST(SavePicture, AMissingFolderIsNamed) {
  QTemporaryDir dir;
  const QString root = QDir::toNativeSeparators(dir.path());
  const struct {
    const char* file;
    const char* folder;
    bool encoder;  // the plain encoder, else the user's writer
  } cases[] = {
      {"missing/x.jpg", "missing", true},   {"missing/x.png", "missing", false},
      {"missing/x.jpeg", "missing", false}, {"missing/x.webp", "missing", false},
      {"a/b/x.png", "a/b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.filePath(c.file).toStdString();
    try {
      if (c.encoder)
        EncodeImageFile(Picture(4, 4), path, 80);
      else
        WriteImageFile(Picture(4, 4), path, 80, 96, 2);
      ADD_FAILURE() << "saved";
    } catch (const plat::EInOutError& e) {
      const std::string folder = QDir::toNativeSeparators(root + "/" + c.folder).toStdString();
      EXPECT_EQ(e.Message(), "Cannot create file \"" + path + "\": the folder \"" + folder +
                                 "\" does not exist");
    }
  }
  // A folder that exists takes the file.
  const std::string inside = dir.filePath("x.png").toStdString();
  WriteImageFile(Picture(4, 4), inside, 80, 96, 2);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(inside)));
}
