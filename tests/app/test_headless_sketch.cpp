// The headless render of the pencil, ink, stippling and felt-tip drawings gives a drawing: neither
// a blank nor the unchanged picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "headless_test_support.h"

using headlesstest::RunSilent;
using headlesstest::TestPhoto;

TEST(HeadlessSketch, PencilInkAndStipplingDraw) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(true);
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  for (int code : {100, 101, 102, 200, 201, 202}) {
    const QString out = home.filePath(QString("out%1.png").arg(code));
    const int rc =
        RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", QString::number(code)});
    QFile status(home.filePath("silent_status.txt"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(status.readAll());
    ASSERT_EQ(rc, 0) << code << " " << line.toStdString();
    EXPECT_TRUE(line.startsWith(QString("ok effect=%1 240x180").arg(code))) << line.toStdString();
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << code;
    int changed = 0, dark = 0, light = 0;
    // A border of two pixels is left out on each side, which leaves 236 x 176 pixels to judge.
    for (int y = 2; y < 178; ++y)
      for (int x = 2; x < 238; ++x) {
        const QRgb c = img.pixel(x, y);
        changed += (c | 0xFF000000u) != photo.pixel(x, y);
        // The alpha test matters because a transparent pixel can hold black in its colour bits and
        // would otherwise pass for a dark stroke.
        dark += qGray(c) < (code == 101 ? 140 : 80) && qAlpha(c) == 255;  // 101 fills in slowly
        // Greys from the dark limit up to 180 count as neither dark nor light.
        light += qGray(c) > 180 && qAlpha(c) == 255;
      }
    // Three quarters of the 41536 judged pixels is 31152.
    EXPECT_GT(changed, 176 * 236 * 3 / 4) << code;
    EXPECT_GT(dark, 500) << code;
    // The two floors work together: a blank sheet has no dark pixels and a solid black one no
    // light pixels, so each fails one of them.
    EXPECT_GT(light, 2000) << code;
  }
}
