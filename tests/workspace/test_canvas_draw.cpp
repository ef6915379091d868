#include <gtest/gtest.h>

#include "platform/gfx/Surface.h"
#include "workspace/CanvasCache.h"
#include "workspace/CanvasDraw.h"
#include "workspace_test_host.h"

namespace {

using ws_test::Solid;

uint32_t Pixel(const gfx::Image& img, int x, int y) { return img.row32(y)[x]; }

gfx::Image Draw(const TCanvasFrame& f, TCanvasCache* cache = nullptr) {
  auto surface = gfx::Surface::MakeRaster(200, 100);
  DrawCanvasFrame(*surface->canvas(), f, cache);
  return surface->makeImageSnapshot();
}

TEST(CanvasDraw, PictureOverTheRoundedBackground) {
  TCanvasFrame f;
  f.Result = Solid(50, 20, 0xFFFF0000);
  f.Source = Solid(50, 20, 0xFF0000FF);
  f.Dest = gfx::Rect::MakeWH(200, 100);
  f.ImageRect = gfx::Rect::MakeXYWH(50, 40, 100, 40);
  f.Zoom = 2.0f;
  f.Background = 0xFF112233;
  gfx::Image out = Draw(f);
  EXPECT_EQ(Pixel(out, 100, 60), 0xFFFF0000u);  // the result, doubled
  EXPECT_EQ(Pixel(out, 20, 50), 0xFF112233u);   // the workspace colour
  EXPECT_EQ(Pixel(out, 0, 0) >> 24, 0u);        // outside the rounded corner
  // The right button shows the source in place of the result.
  f.RightPreview = true;
  out = Draw(f);
  EXPECT_EQ(Pixel(out, 100, 60), 0xFF0000FFu);
  // Nothing at all without a result.
  f.Result = {};
  out = Draw(f);
  EXPECT_EQ(Pixel(out, 20, 50), 0u);
}

TEST(CanvasDraw, SamplingByState) {
  using S = gfx::SamplingOptions;
  const struct {
    bool zooming;
    float zoom;
    int64_t pixels;
    S expected;
  } cases[] = {
      {true, 1.0f, 1000, S::Linear()},    {true, 0.5f, 1000, S::Low()},
      {false, 0.3f, 1000, S::High()},     {false, 0.3f, 40000000, S::Low()},
      {false, 0.5f, 40000000, S::High()}, {true, 2.0f, 40000000, S::Linear()},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(CanvasSampling(c.zooming, c.zoom, c.pixels) == c.expected)
        << c.zooming << " " << c.zoom << " " << c.pixels;
}

TEST(CanvasCache, IdleCopyOfDeviceSize) {
  int begun = 0, ended = 0, redraws = 0;
  TCanvasCacheEnv env;
  env.Threaded = false;
  env.BeginWorker = [&] { ++begun; };
  env.EndWorker = [&] { ++ended; };
  env.Redraw = [&] { ++redraws; };
  TCanvasCache cache(env);
  const gfx::Image big = Solid(800, 600, 0xFF406080);
  const gfx::Image copy = cache.HqDownscaleFor(big, 190, 140, 0);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy.width(), 190);
  EXPECT_EQ(copy.height(), 140);
  EXPECT_EQ(Pixel(copy, 95, 70), 0xFF406080u);
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);
  // Found again for the same picture and size; a picture shown at 1:1 is drawn itself.
  EXPECT_TRUE(cache.HqDownscaleFor(big, 190, 140, 0) == copy);
  EXPECT_TRUE(cache.HqDownscaleFor(big, 800, 600, 0) == big);
  EXPECT_EQ(begun, 1);
}

}  // namespace

namespace {

TEST(CanvasDraw, LiveRotationTurnsTheReducedBaseAboutThePicturesCentre) {
  TCanvasFrame f;
  f.Result = Solid(80, 20, 0xFFFF0000);
  f.Dest = gfx::Rect::MakeWH(200, 100);
  f.ImageRect = gfx::Rect::MakeXYWH(60, 40, 80, 20);  // centre 100, 50
  f.Background = 0xFF112233;
  f.LiveProxy = Solid(40, 10, 0xFF00FF00);  // half size, stretched to the base's
  f.LiveBaseSize = {80, 20};
  f.LiveAngle = 90;
  const gfx::Image out = Draw(f);
  EXPECT_EQ(Pixel(out, 100, 20), 0xFF00FF00u);  // upright now: 20 wide, 80 tall
  EXPECT_EQ(Pixel(out, 130, 50), 0xFF112233u);  // where the unturned picture was
}

}  // namespace

namespace {

TEST(CanvasDraw, RotationGridLinesFromTheCentre) {
  TCanvasFrame f;
  f.Result = Solid(200, 100, 0xFF808080);
  f.Dest = gfx::Rect::MakeWH(200, 100);
  f.ImageRect = gfx::Rect::MakeWH(200, 100);
  f.FineRotateGrid = true;
  f.LiveProxy = Solid(20, 10, 0xFF808080);  // the turned live view leaves the grid upright
  f.LiveBaseSize = {200, 100};
  f.LiveAngle = 30;
  const gfx::Image out = Draw(f);
  // Centre (100, 50): a dark line at x = 100 and a light one at 101; next ones 44 px on.
  const uint32_t grey = 0xFF808080u;
  EXPECT_LT(Pixel(out, 100, 20) & 0xFF, grey & 0xFF);
  EXPECT_GT(Pixel(out, 101, 20) & 0xFF, grey & 0xFF);
  EXPECT_LT(Pixel(out, 144, 20) & 0xFF, grey & 0xFF);
  EXPECT_LT(Pixel(out, 20, 50) & 0xFF, grey & 0xFF);
  EXPECT_EQ(Pixel(out, 120, 30), grey);
}

}  // namespace
