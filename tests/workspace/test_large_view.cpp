#include <gtest/gtest.h>

#include <QImage>

#include "platform/gfx/Image.h"
#include "workspace/CanvasCache.h"
#include "workspace/LargeView.h"

namespace {

gfx::Image Plain(int w, int h, uint32_t argb) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(QColor::fromRgba(argb));
  return gfx::Image::FromQImage(q);
}

TEST(LargeView, PreviewEdgeAndDownscale) {
  // The edge is a quarter more than the shown length, held between 1024 and 2048: 1200 gives 1500,
  // 600 would give 750 and 3000 would give 3750.
  EXPECT_EQ(ZoomPreviewLongEdge(QSizeF(600, 400)), 1024);
  EXPECT_EQ(ZoomPreviewLongEdge(QSizeF(1200, 800)), 1500);
  EXPECT_EQ(ZoomPreviewLongEdge(QSizeF(3000, 800)), 2048);
  const gfx::Image p = Plain(3000, 1000, 0xFF204080);
  EXPECT_EQ(DownscaleToLongEdge(p, 1500).dimensions(), (gfx::ISize{1500, 500}));
  // A limit above the picture's own size returns the picture itself; nothing is enlarged.
  EXPECT_TRUE(DownscaleToLongEdge(p, 4000) == p);
}

// A 40-megapixel picture: halved copies down to a short side under 256, the level just
// below twice the device size, and the visible window rendered pixel for pixel.
TEST(LargeView, HugePictureDrawsALevelThenItsWindow) {
  const gfx::Image huge = Plain(8000, 5000, 0xFF808040);
  const std::vector<gfx::Image> levels = BuildHalvings(huge);
  // The short side goes 2500, 1250, 625, 312, 156 and stops at the first value under 256. The full
  // picture is not in the list.
  ASSERT_EQ(levels.size(), 5u);
  EXPECT_EQ(levels.back().dimensions(), (gfx::ISize{250, 156}));
  EXPECT_EQ(LevelFor(huge, levels, 2000, 1250).dimensions(), (gfx::ISize{2000, 1250}));
  // 2000 x 1250 would have to be stretched to 3000 x 1875, so the next larger level is taken.
  EXPECT_EQ(LevelFor(huge, levels, 3000, 1875).dimensions(), (gfx::ISize{4000, 2500}));

  TCanvasCacheEnv env;
  env.Threaded = false;
  int workers = 0;
  env.BeginWorker = [&] { ++workers; };
  env.EndWorker = [&] { --workers; };
  TCanvasCache cache(env);
  const gfx::Rect screen = gfx::Rect::MakeXYWH(-100, -50, 2000, 1250);  // 25 %
  const gfx::Rect visible = gfx::Rect::MakeXYWH(0, 0, 1200, 800);
  TCanvasCache::TLargeDraw d;
  // During a gesture the levels are not started: the picture (no preview yet).
  ASSERT_TRUE(cache.LargeViewFor(huge, 0, screen, visible, 1, true, d));
  EXPECT_EQ(cache.LargeLevels(0), 0u);
  // The first settled call builds the levels and answers with one of them; the exact window it
  // also prepares is what the second call returns.
  ASSERT_TRUE(cache.LargeViewFor(huge, 0, screen, visible, 1, false, d));
  EXPECT_EQ(cache.LargeLevels(0), 5u);
  EXPECT_FALSE(d.PixelForPixel);
  EXPECT_EQ(d.Copy.dimensions(), (gfx::ISize{2000, 1250}));
  ASSERT_TRUE(cache.LargeViewFor(huge, 0, screen, visible, 1, false, d));
  EXPECT_TRUE(d.PixelForPixel);
  EXPECT_EQ(d.Copy.dimensions(), (gfx::ISize{1200, 800}));
  EXPECT_EQ(d.Copy.getPMColor(600, 400), 0xFF808040u);
  EXPECT_EQ(workers, 0);
  // Another picture never gets the old one's copies.
  const gfx::Image other = Plain(8000, 5000, 0xFF102030);
  // Same size and same place as before, so only the picture itself can tell the cache that its
  // copies no longer apply.
  ASSERT_TRUE(cache.LargeViewFor(other, 0, screen, visible, 1, false, d));
  EXPECT_FALSE(d.PixelForPixel);
  EXPECT_NE(d.Copy.getPMColor(5, 5), 0xFF808040u);
  // A picture at or under 30 MP is drawn as usual.
  EXPECT_FALSE(cache.LargeViewFor(Plain(6000, 5000, 0xFF000000), 0, screen, visible, 1, false, d));
}

TEST(LargeView, ZoomPreviewsBelongToTheirPictures) {
  TCanvasCacheEnv env;
  env.Threaded = false;
  TCanvasCache cache(env);
  const gfx::Image result = Plain(4000, 2000, 0xFF112233), source = Plain(3000, 3000, 0xFF445566);
  // Before a preview is scheduled, the picture stands in for it.
  EXPECT_TRUE(cache.ZoomPreviewFor(result) == result);
  cache.ScheduleZoomPreview(result, source, 1024);
  EXPECT_EQ(cache.ZoomPreviewFor(result).dimensions(), (gfx::ISize{1024, 512}));
  EXPECT_EQ(cache.ZoomPreviewFor(source).dimensions(), (gfx::ISize{1024, 1024}));
  // Same size and colour as result but a separate object: previews go by the picture's identity,
  // not by its look.
  const gfx::Image newer = Plain(4000, 2000, 0xFF112233);
  EXPECT_TRUE(cache.ZoomPreviewFor(newer) == newer);
}

}  // namespace
