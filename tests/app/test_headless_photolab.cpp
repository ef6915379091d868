// The headless render of the photo-lab looks changes the picture and keeps its size.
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

TEST(HeadlessPhotoLab, LooksChangeThePicture) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(false);
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  // 404 is left out here because the LUT look has its own test with its own picture, in
  // test_headless_photolab2.cpp.
  for (int code : {400, 401, 402, 403, 405}) {
    const QString out = home.filePath(QString("out%1.png").arg(code));
    const int rc =
        RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", QString::number(code)});
    QFile status(home.filePath("silent_status.txt"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(status.readAll());
    ASSERT_EQ(rc, 0) << code << " " << line.toStdString();
    EXPECT_TRUE(line.startsWith(QString("ok effect=%1 240x180").arg(code))) << line.toStdString();
    // An output that is missing or cannot be read loads as a null image, and converting that gives
    // a null image again. The size check below then ends the test before any pixel is read.
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << code;
    int changed = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 240; ++x) changed += (img.pixel(x, y) | 0xFF000000u) != photo.pixel(x, y);
    // More than 21600 of the 43200 pixels must differ in colour, so a small local change is not
    // enough.
    EXPECT_GT(changed, 240 * 180 / 2) << code;
  }
}
