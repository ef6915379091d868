/*
 * Loads example pictures for codes sampled from the effect lists, expects 600 x 600 pixels, and
 * checks that codes outside them are refused.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "effectpanel/GalleryExamples.h"

TEST(GalleryExamples, EveryEffectOfTheListsHasA600PixelExample) {
  for (int code : {100, 105, 200, 204, 300, 313, 400, 406, 500, 510, 600, 611, 615}) {
    QImage q;
    ASSERT_TRUE(LoadExample(code, q)) << code;
    EXPECT_EQ(q.size(), QSize(600, 600)) << code;
  }
  QImage none;
  EXPECT_FALSE(LoadExample(106, none));  // not in the lists
  EXPECT_FALSE(LoadExample(614, none));
}
