/*
 * Decodes picture files through ReducedImageDecode and checks the size, the pixel layout and the
 * failure result. Each test paints a QImage, writes it with Save into its own QTemporaryDir and
 * decodes it from there; the directory must outlive the decode, since its files are deleted with
 * it. The second argument caps width and height, and a failed decode gives an image that tests
 * false.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "core/ReducedImage.h"

namespace {

std::string Save(const QTemporaryDir& dir, const char* name, const QImage& img,
                 const char* format) {
  const QString path = dir.filePath(name);
  EXPECT_TRUE(img.save(path, format));
  return path.toStdString();
}

}  // namespace

TEST(ReducedImage, LargeJpegDecodesAtTheLimit) {
  QTemporaryDir dir;
  QImage big(6000, 4000, QImage::Format_RGB32);
  big.fill(QColor(200, 40, 10));
  {
    // The inner scope ends the painter before Save reads the picture.
    QPainter p(&big);
    p.fillRect(3000, 0, 3000, 4000, QColor(20, 90, 230));
  }
  const std::string path = Save(dir, "big.jpg", big, "JPG");
  const gfx::Image img = ReducedImageDecode(path, 1000);
  ASSERT_TRUE(img);
  EXPECT_EQ(img.width(), 1000);
  // 4000 * 1000 / 6000 = 666.7, rounded to 667.
  EXPECT_EQ(img.height(), 667);
  EXPECT_EQ(img.colorType(), gfx::ColorType::BGRA_8888);
  EXPECT_EQ(img.alphaType(), gfx::AlphaType::Premul);
  EXPECT_EQ(img.colorSpace(), gfx::ColorSpace::None);
  EXPECT_EQ(img.rowBytes(), 4000u);
  // Both samples lie far from the seam at column 500, so blending there does not reach them; the
  // tolerance of 8 leaves room for JPEG loss.
  const uint8_t* left = img.row(300) + 100 * 4;
  const uint8_t* right = img.row(300) + 900 * 4;
  EXPECT_NEAR(left[2], 200, 8);  // red
  EXPECT_NEAR(left[0], 10, 8);   // blue
  EXPECT_NEAR(right[0], 230, 8);
  EXPECT_EQ(left[3], 255);
}

TEST(ReducedImage, SizesAndFailures) {
  QTemporaryDir dir;
  QImage small(100, 50, QImage::Format_ARGB32);
  small.fill(QColor(255, 0, 0, 128));
  const std::string smallPath = Save(dir, "small.png", small, "PNG");
  // A limit above both sides does not enlarge the picture.
  const gfx::Image s = ReducedImageDecode(smallPath, 2000);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.width(), 100);
  EXPECT_EQ(s.height(), 50);
  EXPECT_NEAR(s.row(10)[2], 128, 1);  // premultiplied red
  EXPECT_EQ(s.row(10)[3], 128);

  QImage strip(10000, 1, QImage::Format_RGB32);
  strip.fill(Qt::gray);
  const gfx::Image st = ReducedImageDecode(Save(dir, "strip.png", strip, "PNG"), 100);
  ASSERT_TRUE(st);
  EXPECT_EQ(st.width(), 100);
  // 1 * 100 / 10000 would round to 0, but a side stays at least 1.
  EXPECT_EQ(st.height(), 1);

  EXPECT_FALSE(ReducedImageDecode(dir.filePath("missing.jpg").toStdString(), 100));
  QFile junk(dir.filePath("junk.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("this is not a picture at all");
  junk.close();
  EXPECT_FALSE(ReducedImageDecode(junk.fileName().toStdString(), 100));
}
