/*
 * Checks that TContentRectCache holds one rectangle per picture id, 64 at most, and makes room for
 * a new picture by dropping the one longest without a lookup.
 */
#include <gtest/gtest.h>

#include "core/ContentRectCache.h"

namespace {

TEST(ContentRectCache, KeepsSixtyFourPicturesAndDropsTheLeastRecent) {
  TContentRectCache cache;
  for (uint64_t id = 1; id <= 64; ++id) cache.Keep(id, {0, 0, int(id), int(id)});
  EXPECT_EQ(cache.Count(), 64u);
  // A lookup moves picture 1 to the back; storing again keeps the place of 2.
  ASSERT_TRUE(cache.Lookup(1).has_value());
  cache.Keep(2, {1, 1, 5, 5});
  // The order is now 2, 3 ... 64, 1, so the new picture pushes out 2.
  cache.Keep(65, {0, 0, 65, 65});
  EXPECT_EQ(cache.Count(), 64u);
  EXPECT_TRUE(cache.Contains(1));
  EXPECT_FALSE(cache.Contains(2));
  EXPECT_TRUE(cache.Contains(3));
  // Contains(3) above did not refresh 3, so it is the next to go.
  cache.Keep(66, {});
  EXPECT_FALSE(cache.Contains(3));
  EXPECT_TRUE(cache.Contains(1));
  EXPECT_EQ(*cache.Lookup(65), (gfx::IRect{0, 0, 65, 65}));
}

TEST(ContentRectCache, StoringAKnownPictureReplacesItsRectangle) {
  TContentRectCache cache;
  cache.Keep(7, {1, 2, 3, 4});
  cache.Keep(7, {5, 6, 7, 8});
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(*cache.Lookup(7), (gfx::IRect{5, 6, 7, 8}));
  EXPECT_FALSE(cache.Lookup(8).has_value());
}

}  // namespace
