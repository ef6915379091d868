// The headless render hands the opened picture to the effects as the source, as the
// window does: the painting effects that start on a transparent canvas when the
// source has transparency leave its transparent part unpainted instead of white.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "headless_test_support.h"

using headlesstest::RunSilent;

TEST(HeadlessPainting, TransparentSourceStartsOnTransparentCanvas) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  // 200 x 150, opaque blue-grey with a fully transparent left band of 60 columns.
  QImage photo(200, 150, QImage::Format_ARGB32);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      photo.setPixel(x, y, x < 60 ? qRgba(0, 0, 0, 0) : qRgb(70 + x / 4, 90 + y / 3, 150));
  const QString in = home.filePath("hole.png");
  ASSERT_TRUE(photo.save(in));
  // Small brushes and few passes keep the runs quick.
  const struct {
    int Code;
    QStringList P;
  } runs[] = {{304, {"2", "6", "20", "0", "-1"}}, {307, {"-1", "-1", "-1", "-1", "-1"}}};
  for (const auto& r : runs) {
    const QString out = home.filePath(QString("out%1.png").arg(r.Code));
    const int rc = RunSilent(
        home, QStringList{"--silent", in, out} + r.P + QStringList{QString::number(r.Code)});
    ASSERT_EQ(rc, 0) << r.Code;
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << r.Code;
    int white = 0, clear = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 30; ++x) {
        white += img.pixel(x, y) == 0xFFFFFFFFu;
        clear += qAlpha(img.pixel(x, y)) == 0;
      }
    EXPECT_EQ(white, 0) << r.Code;
    EXPECT_GT(clear, 30 * 150 * 9 / 10) << r.Code;
  }
}
