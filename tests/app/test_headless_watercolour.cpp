// The headless render of the two watercolours paints the picture: every pixel
// opaque, most of them changed, and the colours still those of the photograph.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "headless_test_support.h"

using headlesstest::RunSilent;
using headlesstest::TestPhoto;

TEST(HeadlessWatercolour, BothWatercoloursPaint) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  const QImage photo = TestPhoto(true);
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  // 300 with fewer iterations than its default, to stay quick; 301 at its defaults.
  const struct {
    int Code;
    // The five values that go between the output path and the effect code; -1 leaves a value at
    // its default.
    QStringList P;
  } runs[] = {{300, {"5", "-1", "-1", "-1", "-1"}}, {301, {"-1", "-1", "-1", "-1", "-1"}}};
  for (const auto& r : runs) {
    const QString out = home.filePath(QString("out%1.png").arg(r.Code));
    // The order of the arguments counts: switch, input, output, the five values, then the code.
    // For 300 the list ends in 5, -1, -1, -1, -1, 300, so P needs all five entries to keep the
    // code in its place.
    const int rc = RunSilent(
        home, QStringList{"--silent", in, out} + r.P + QStringList{QString::number(r.Code)});
    QFile status(home.filePath("silent_status.txt"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(status.readAll());
    ASSERT_EQ(rc, 0) << r.Code << " " << line.toStdString();
    // Only the start of the line is compared; the values reported after the size are not checked
    // here.
    EXPECT_TRUE(line.startsWith(QString("ok effect=%1 240x180").arg(r.Code))) << line.toStdString();
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << r.Code;
    int changed = 0, opaque = 0;
    double diff = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 240; ++x) {
        const QRgb c = img.pixel(x, y), s = photo.pixel(x, y);
        // The painted pixel's alpha is forced to 255 so that only colour decides, given an opaque
        // photograph; opacity is counted on its own below.
        changed += (c | 0xFF000000u) != s;
        opaque += qAlpha(c) == 255;
        diff += std::abs(qRed(c) - qRed(s)) + std::abs(qGreen(c) - qGreen(s)) +
                std::abs(qBlue(c) - qBlue(s));
      }
    // No transparent or half-transparent pixel is allowed, not even at the edges.
    EXPECT_EQ(opaque, 240 * 180) << r.Code;
    EXPECT_GT(changed, 240 * 180 / 2) << r.Code;
    // The mean error per channel: a picture 10 levels too bright in red, green and blue adds 30
    // per pixel and comes out as 10, well under the limit.
    EXPECT_LT(diff / (3.0 * 240 * 180), 40.0) << r.Code;
  }
}
