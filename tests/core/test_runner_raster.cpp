/*
 * Checks the pixel helpers and the pending vector view on small pictures whose results can be
 * worked out by hand. The raster tests build a picture or brush sheet, convert it and compare
 * single pixels. The vector test installs a hook that records its arguments, then renders a
 * pending result through it. That pending result and the hook are global, so the test clears both
 * at its end.
 */
#include <gtest/gtest.h>

#include "core/SharedRaster.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

TEST(BlitRgbWithAlpha, PremultipliesByTheMaskAndReplacesTheSurface) {
  TOPImage img;
  img.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      img.Row(y)[x * 3 + 0] = 200;  // blue
      img.Row(y)[x * 3 + 1] = 100;  // green
      img.Row(y)[x * 3 + 2] = 50;   // red
    }
  const uint8_t mask[6] = {255, 128, 0, 1, 254, 255};
  auto dst = gfx::Surface::MakeRaster(3, 2);
  dst->clear(0xFF123456);
  BlitRgbWithAlpha(img, mask, 3, 2, *dst);
  gfx::Image out = dst->makeImageSnapshot();
  EXPECT_EQ(out.getPMColor(0, 0), gfx::PackPM(255, 50, 100, 200));
  // 200 * 128 div 255 = 100, 100 * 128 div 255 = 50, 50 * 128 div 255 = 25.
  EXPECT_EQ(out.getPMColor(1, 0), gfx::PackPM(128, 25, 50, 100));
  // A mask of 0 leaves 0 although the surface was cleared to an opaque colour, so the old pixels
  // are overwritten and not blended.
  EXPECT_EQ(out.getPMColor(2, 0), 0u);
  // Mask 1 rounds every channel down to nothing: 200 * 1 div 255 = 0, while alpha keeps the 1.
  EXPECT_EQ(out.getPMColor(0, 1), gfx::PackPM(1, 0, 0, 0));
  // Without a mask each pixel becomes opaque, even the one that mask 0 had just emptied.
  BlitRgbWithAlpha(img, nullptr, 3, 2, *dst);
  EXPECT_EQ(dst->makeImageSnapshot().getPMColor(2, 0), gfx::PackPM(255, 50, 100, 200));
}

gfx::Image Sheet(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each 256 pixel tile gets its own alpha, its number times 10, and column 5 gets one more. A
      // mix-up of tiles or columns therefore shows in the value: tile 9 holds 90, and 91 at column
      // 5.
      const unsigned tile = (y / 256) * 8 + x / 256;
      const unsigned a = (tile * 10 + (x % 256 == 5 ? 1 : 0)) & 255;
      px[size_t(y) * w + x] = gfx::PackPM(a, 0, 0, 0);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

TEST(BrushAtlas, TilesOfEightARowGiveAlphaPlanesAndInvertedGreyBrushes) {
  gfx::Image sheet = Sheet(2048, 512);
  auto planes = SplitBrushAtlas(sheet, 40);
  // The sheet holds 8 * 2 tiles, so the limit of 40 isn't reached; a limit of 5 cuts the list
  // short. A sheet narrower than one tile gives no planes.
  ASSERT_EQ(planes.size(), 16u);
  EXPECT_EQ(planes[9][0], 90);  // tile 9: row 1, column 1
  EXPECT_EQ(planes[9][5], 91);
  EXPECT_EQ(SplitBrushAtlas(sheet, 5).size(), 5u);
  EXPECT_TRUE(SplitBrushAtlas(Sheet(255, 512), 40).empty());
  EXPECT_TRUE(SplitBrushAtlas(gfx::Image(), 40).empty());

  auto brushes = BrushAtlasToBrushes(sheet, 40);
  ASSERT_EQ(brushes.size(), 16u);
  EXPECT_EQ(brushes[3].W, 256);
  EXPECT_EQ(brushes[3].H, 256);
  // Row 0, column 5 at four bytes a pixel. Tile 3 has alpha 31 there, which becomes the opaque
  // grey 224.
  const uint8_t* p = &brushes[3].Px[5 * 4];
  EXPECT_EQ(p[0], 255 - 31);
  EXPECT_EQ(p[1], 255 - 31);
  EXPECT_EQ(p[2], 255 - 31);
  EXPECT_EQ(p[3], 255);
}

}  // namespace

#include "core/PendingVectorView.h"

namespace {

TEST(PendingVectorView, BuildsTheRegionsOnceAndInstallsThem) {
  int built = 0, installed = 0;
  TVectorizeDrawMode seenMode;
  std::vector<int> seen;
  // The hook captures locals by reference, so it must be removed before the test returns.
  SetVectorResultHook([&](const std::vector<TVectorizeRegion>& regions, int w, int h, int backdrop,
                          float stroke, const TVectorizeDrawMode& mode, bool render) {
    ++installed;
    seenMode = mode;
    seen = {int(regions.size()), w, h, backdrop, int(stroke * 10), render ? 1 : 0};
    std::vector<uint32_t> px(size_t(w) * h, 0xFFFFFFFF);
    return render ? gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4) : gfx::Image();
  });
  EXPECT_TRUE(RenderPendingVectorView(true).isNull());  // nothing pending
  TPendingVectorResult pending;
  pending.PendingVectorSource = [&] {
    ++built;
    return std::vector<TVectorizeRegion>(3);
  };
  pending.PendingVectorScale = 2.5f;
  std::vector<uint32_t> px(6 * 4, 0xFF000000);
  pending.PendingVectorBackdrop = gfx::Image::MakeCopyBGRA(6, 4, px.data(), 24);
  SetPendingVectorResult(pending);
  gfx::Image img = RenderPendingVectorView(true);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.width(), 6);
  // Three regions, the 6 x 4 size of the backdrop, backdrop colour -1, the scale 2.5 as stroke
  // times ten, and render on.
  EXPECT_EQ(seen, (std::vector<int>{3, 6, 4, -1, 25, 1}));
  EXPECT_FLOAT_EQ(seenMode.PathWidth, 1.0f);
  EXPECT_FLOAT_EQ(seenMode.OverlayOpacity, 1.0f);
  EXPECT_EQ(seenMode.OverlayPasses, 1);
  EXPECT_FALSE(seenMode.PathsOnly);
  EXPECT_TRUE(RenderPendingVectorView(false).isNull());
  // Both renders reached the hook, but the source ran once: the second call reused the regions.
  // With render off the hook still runs and its empty image is passed on.
  EXPECT_EQ(built, 1);
  EXPECT_EQ(installed, 2);
  // Without a backdrop nothing is installed.
  ClearPendingVectorResult();
  pending.PendingVectorBackdrop = {};
  pending.PendingVectorRegions.resize(2);
  SetPendingVectorResult(pending);
  EXPECT_TRUE(RenderPendingVectorView(true).isNull());
  EXPECT_EQ(installed, 2);
  ClearPendingVectorResult();
  SetVectorResultHook({});
}

}  // namespace
