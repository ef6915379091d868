// The headless render of the classic painters gives a painting of the photograph:
// changed everywhere, but still close to its colours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "headless_test_support.h"

using headlesstest::RunSilent;
using headlesstest::TestPhoto;

TEST(HeadlessClassicPainters, PaintersPaint) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(true);
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  for (int code : {600, 603, 608, 611, 508}) {
    const QString out = home.filePath(QString("out%1.png").arg(code));
    const int rc =
        RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", QString::number(code)});
    // Read before the return code is checked, so that a failed render shows its status line in the
    // message.
    QFile status(home.filePath("silent_status.txt"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(status.readAll());
    ASSERT_EQ(rc, 0) << code << " " << line.toStdString();
    // All codes share one home folder, so the code in the line also proves that the status belongs
    // to this run and not to the one before.
    EXPECT_TRUE(line.startsWith(QString("ok effect=%1 240x180").arg(code))) << line.toStdString();
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << code;
    int changed = 0;
    double diff = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 240; ++x) {
        const QRgb c = img.pixel(x, y), p = photo.pixel(x, y);
        // Setting the alpha bits on both sides leaves only red, green and blue to compare: a pixel
        // that merely lost opacity does not count as changed.
        changed += (c | 0xFF000000u) != (p | 0xFF000000u);
        diff += std::abs(qGray(c) - qGray(p));
      }
    EXPECT_GT(changed, 240 * 180 / 2) << code;
    if (code != 508) {  // 508 paints a poster
      // The mean difference in grey level per pixel, out of 255; it follows brightness, not hue.
      EXPECT_LT(diff / (240 * 180), 40) << code;
    }
  }
}
