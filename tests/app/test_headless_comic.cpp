// The headless render of the "Comic book": flat regions on a grained paper, neither a
// blank nor the unchanged picture.
#include <gtest/gtest.h>

#include <QImage>

#include "headless_test_support.h"

using headlesstest::RenderTestPhoto;
using headlesstest::TestPhoto;

TEST(HeadlessComicBook, FlatRegionsOnPaper) {
  QString line;
  const QImage img = RenderTestPhoto(510, line);
  ASSERT_FALSE(img.isNull()) << line.toStdString();
  EXPECT_TRUE(line.startsWith("ok effect=510 240x180 P=50,50,50,100,50")) << line.toStdString();
  const QImage photo = TestPhoto(true);
  ASSERT_EQ(img.size(), photo.size());
  int changed = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) {
      changed += img.pixel(x, y) != photo.pixel(x, y);
      ASSERT_EQ(qAlpha(img.pixel(x, y)), 255);
    }
  EXPECT_GT(changed, 240 * 180 / 2);
  // The dark ellipse stays darker than the ramp around it; the light rectangle turns to
  // the warm paper.
  EXPECT_LT(qGray(img.pixel(80, 85)) + 40, qGray(img.pixel(20, 85)));
  const QRgb paper = img.pixel(180, 90);
  EXPECT_GT(qRed(paper), 235);
  EXPECT_GE(qRed(paper), qBlue(paper));
}
