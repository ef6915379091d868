// The headless render of "Watercolor 4": a painting on paper, neither a blank nor the
// unchanged picture, lighter than the photograph as a watercolour is.
#include <gtest/gtest.h>

#include <QImage>

#include "headless_test_support.h"

using headlesstest::RenderTestPhoto;
using headlesstest::TestPhoto;

TEST(HeadlessWatercolour4, PaintsOnPaper) {
  QString line;
  const QImage img = RenderTestPhoto(313, line);
  ASSERT_FALSE(img.isNull()) << line.toStdString();
  EXPECT_TRUE(line.startsWith("ok effect=313 240x180 P=50,50,50,50,50")) << line.toStdString();
  const QImage photo = TestPhoto(true);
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
