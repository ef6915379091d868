#include <gtest/gtest.h>

#include "workspace/GalleryTooltip.h"

TEST(GalleryTooltip, HeightCountsLinesAndAWideFirstLine) {
  struct TCase {
    const char* Text;
    int Height;
  };
  const TCase cases[] = {
      {"a.png", int(1 * 12 * 1.45) + 16},
      {"a.png\r\n60 x 40 px\r\nRight-click: menu", int(3 * 12 * 1.45) + 16},
      // 30 characters estimate 198 px, wider than the 194 px label
      {"abcdefghijklmnopqrstuvwxyz1234\r\nsize", int(3 * 12 * 1.45) + 16},
      {"abcdefghijklmnopqrstuvwxyz123\r\nsize", int(2 * 12 * 1.45) + 16},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(GalleryTooltipHeight(QString::fromLatin1(c.Text)), c.Height);
}

TEST(GalleryTooltip, PlacedBesideThePointerInsideTheClient) {
  const QSize client(1000, 700), tip(210, 60);
  struct TCase {
    QPoint Pointer, At;
  };
  const TCase cases[] = {
      {{100, 300}, {134, 270}},  // right of the pointer, centred on it
      {{900, 300}, {656, 270}},  // flips left near the right edge
      {{100, 10}, {134, 0}},     // kept below the top
      {{100, 690}, {134, 640}},  // and above the bottom
      {{200, 300}, {234, 270}},
  };
  for (const TCase& c : cases) EXPECT_EQ(PlaceGalleryTooltip(c.Pointer, client, tip), c.At);
  // A client narrower than the tooltip keeps it at the left.
  EXPECT_EQ(PlaceGalleryTooltip({50, 50}, QSize(100, 100), tip).x(), 0);
}
