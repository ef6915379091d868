// The headless render of "Watercolor 4": a painting on paper, neither a blank nor the
// unchanged picture, lighter than the photograph as a watercolour is.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "headless_test_support.h"

using headlesstest::RunSilent;
using headlesstest::TestPhoto;

TEST(HeadlessWatercolour4, PaintsOnPaper) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(true);
  const QString in = home.filePath("photo.png"), out = home.filePath("out.png");
  ASSERT_TRUE(photo.save(in));
  const int rc = RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", "313"});
  QFile status(home.filePath("silent_status.txt"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  const QString line = QString::fromUtf8(status.readAll());
  ASSERT_EQ(rc, 0) << line.toStdString();
  EXPECT_TRUE(line.startsWith("ok effect=313 240x180 P=50,50,50,50,50")) << line.toStdString();
  const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), photo.size());
  int changed = 0;
  double before = 0, after = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) {
      const QRgb c = img.pixel(x, y);
      ASSERT_EQ(qAlpha(c), 255);
      changed += (c | 0xFF000000u) != (photo.pixel(x, y) | 0xFF000000u);
      before += qGray(photo.pixel(x, y));
      after += qGray(c);
    }
  EXPECT_GT(changed, 240 * 180 * 3 / 4);
  EXPECT_GT(after, before);
}
