// The headless render of the four old paintings paints the picture: every pixel opaque,
// most of them changed, and the colours still those of the photograph.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>

#include "headless_test_support.h"

using headlesstest::RunSilent;
using headlesstest::TestPhoto;

TEST(HeadlessOldPaintings, AllFourPaint) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(true);
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  for (int code = 309; code <= 312; ++code) {
    // Each code writes to its own file, so a render that saves nothing cannot pass with the
    // picture of the code before it.
    const QString out = home.filePath(QString("out%1.png").arg(code));
    const int rc = RunSilent(home, QStringList{"--silent", in, out, "-1", "-1", "-1", "-1", "-1",
                                               QString::number(code)});
    QFile status(home.filePath("silent_status.txt"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(status.readAll());
    ASSERT_EQ(rc, 0) << code << " " << line.toStdString();
    EXPECT_TRUE(line.startsWith(QString("ok effect=%1 240x180").arg(code))) << line.toStdString();
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << code;
    int changed = 0, opaque = 0;
    double diff = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 240; ++x) {
        const QRgb c = img.pixel(x, y), s = photo.pixel(x, y);
        // Alpha is forced on the painted side only, which makes this a pure colour comparison as
        // long as the photograph's own pixels are opaque. Lost opacity is left to the next count.
        changed += (c | 0xFF000000u) != s;
        opaque += qAlpha(c) == 255;
        diff += std::abs(qRed(c) - qRed(s)) + std::abs(qGreen(c) - qGreen(s)) +
                std::abs(qBlue(c) - qBlue(s));
      }
    // An exact count: a single pixel of the 43200 that is not fully opaque fails the code.
    EXPECT_EQ(opaque, 240 * 180) << code;
    EXPECT_GT(changed, 240 * 180 / 2) << code;
    // The sum covers 129600 channel values, so the limit of 45 is a mean error per channel; strong
    // local changes pass if the rest stays close.
    EXPECT_LT(diff / (3.0 * 240 * 180), 45.0) << code;
  }
}
