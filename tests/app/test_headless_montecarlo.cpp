// The headless render of "Haverlund 2" paints the photograph with the built-in pack.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "headless_test_support.h"

using headlesstest::RunSilent;
using headlesstest::TestPhoto;

TEST(HeadlessMonteCarlo, PaintsWithTheBuiltinPack) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(true);
  const QString in = home.filePath("photo.png"), out = home.filePath("out.png");
  ASSERT_TRUE(photo.save(in));
  // The fewest tries and objects, to stay quick.
  const int rc = RunSilent(home, {"--silent", in, out, "-1", "0", "-1", "-1", "0", "615"});
  QFile status(home.filePath("silent_status.txt"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  const QString line = QString::fromUtf8(status.readAll());
  ASSERT_EQ(rc, 0) << line.toStdString();
  // The status line gives the values used: the zeros passed for the second and fifth come back as
  // they are, while the -1 entries come back as 0, 50 and 50.
  EXPECT_TRUE(line.startsWith("ok effect=615 240x180 P=0,0,50,50,0")) << line.toStdString();
  const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), photo.size());
  int white = 0;
  double diff = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) {
      const QRgb c = img.pixel(x, y), s = photo.pixel(x, y);
      EXPECT_EQ(qAlpha(c), 255);
      // The mask drops the alpha byte, so a white pixel counts whatever its opacity.
      white += (c & 0xFFFFFF) == 0xFFFFFF;
      diff += std::abs(qRed(c) - qRed(s)) + std::abs(qGreen(c) - qGreen(s)) +
              std::abs(qBlue(c) - qBlue(s));
    }
  // At most 2159 of the 43200 pixels may be pure white, just under 5 percent.
  EXPECT_LT(white, 240 * 180 / 20);         // painted nearly everywhere
  // Dividing by three channels per pixel gives the mean error of one channel: a pixel off by 30,
  // 60 and 90 adds 180 and so counts as 60.
  EXPECT_LT(diff / (240 * 180 * 3), 60.0);  // and in the photograph's colours
}
