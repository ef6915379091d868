// The headless render of the LUTs look grades with the built-in table: the picture
// keeps its size, changes and turns warmer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "headless_test_support.h"

using headlesstest::RunSilent;

namespace {

// Mean of red minus blue.
double Warmth(const QImage& img) {
  // The differences are signed, so blue pixels cancel red ones: red 200 with blue 50 adds 150, the
  // reverse takes 150 away. The image needs at least one pixel, as the sum is divided by their
  // number.
  double sum = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) sum += qRed(img.pixel(x, y)) - qBlue(img.pixel(x, y));
  return sum / (img.width() * img.height());
}

}  // namespace

TEST(HeadlessPhotoLab2, LutLookGradesWithTheBuiltInTable) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  // Red climbs from 0 to 255 across the width and blue does the same down the height, with green
  // fixed at 128. Both average about the same, so the source starts with a warmth near zero.
  QImage photo(200, 150, QImage::Format_RGB32);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) photo.setPixel(x, y, qRgb(x * 255 / 199, 128, y * 255 / 149));
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  const QString out = home.filePath("out404.png");
  const int rc = RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", "404"});
  QFile status(home.filePath("silent_status.txt"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  const QString line = QString::fromUtf8(status.readAll());
  ASSERT_EQ(rc, 0) << line.toStdString();
  // Five times -1 was passed, and the line reports the values that took their place: 100 for the
  // first and 50 for the others.
  EXPECT_TRUE(line.startsWith("ok effect=404 200x150 P=100,50,50,50,50")) << line.toStdString();
  const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), photo.size());
  int changed = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) changed += img.pixel(x, y) != photo.pixel(x, y);
  EXPECT_GT(changed, 200 * 150 / 2);
  // Compared with the source's own mean, so the grading has to move red against blue by more than
  // 3 levels on average.
  EXPECT_GT(Warmth(img), Warmth(photo) + 3);
}
