// The headless render of the "Illustration": flat regions of few colours, neither a
// blank nor the unchanged picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "headless_test_support.h"

using headlesstest::RenderTestPhoto;
using headlesstest::TestPhoto;

TEST(HeadlessIllustration, FlatRegionsOfFewColours) {
  QString line;
  const QImage img = RenderTestPhoto(509, line);
  ASSERT_FALSE(img.isNull()) << line.toStdString();
  EXPECT_TRUE(line.startsWith("ok effect=509 240x180")) << line.toStdString();
  const QImage photo = TestPhoto(true);
  ASSERT_EQ(img.size(), photo.size());
  QSet<QRgb> before, after;
  int changed = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) {
      before.insert(photo.pixel(x, y));
      after.insert(img.pixel(x, y));
      changed += img.pixel(x, y) != photo.pixel(x, y);
      ASSERT_EQ(qAlpha(img.pixel(x, y)), 255);
    }
  EXPECT_GT(changed, 240 * 180 / 2);
  EXPECT_GT(after.size(), 3);
  EXPECT_LT(after.size() * 4, before.size());
  // The dark ellipse stays dark, the light rectangle light.
  EXPECT_LT(qGray(img.pixel(80, 85)), 70);
  EXPECT_GT(qGray(img.pixel(180, 90)), 190);
}
