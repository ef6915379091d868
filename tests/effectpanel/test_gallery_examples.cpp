#include <gtest/gtest.h>

#include <QImage>

#include "effectpanel/GalleryExamples.h"

TEST(GalleryExamples, EveryBuiltEffectOfTheListsHasA600PixelExample) {
  for (int code : {100, 105, 200, 204, 300, 313, 400, 406, 500, 509, 600, 610, 615}) {
    QImage q;
    ASSERT_TRUE(LoadExample(code, q)) << code;
    EXPECT_EQ(q.size(), QSize(600, 600)) << code;
  }
  QImage none;
  EXPECT_FALSE(LoadExample(611, none));  // not built: no picture
  EXPECT_FALSE(LoadExample(106, none));
}
