#include <gtest/gtest.h>

#include <QImage>
#include <thread>
#include <vector>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace gfx;

TEST(GfxImage, WrappedBufferIsSeenWithoutCopy) {
  std::vector<uint32_t> buf(4 * 3, 0xFF112233u);
  bool released = false;
  {
    Image img =
        Image::MakeWrap(ImageInfo::MakeBGRA(4, 3), buf.data(), 16, [&] { released = true; });
    ASSERT_TRUE(img);
    EXPECT_EQ(img.pixels(), buf.data());
    buf[5] = 0xFF00FF00u;
    EXPECT_EQ(img.getPMColor(1, 1), 0xFF00FF00u);
    Image copy = img;
    img = Image();
    EXPECT_FALSE(released);
    QImage q = copy.toQImage();
    EXPECT_EQ(q.constBits(), reinterpret_cast<const uchar*>(buf.data()));
    EXPECT_EQ(q.format(), QImage::Format_ARGB32_Premultiplied);
  }
  EXPECT_TRUE(released);
}

TEST(GfxImage, IdsAreUniqueAndSubsetsShare) {
  std::vector<uint32_t> px(6 * 5);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i);
  Image a = Image::MakeCopyBGRA(6, 5, px.data(), 24, AlphaType::Opaque);
  Image b = Image::MakeCopyBGRA(6, 5, px.data(), 24);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.uniqueID(), b.uniqueID());
  EXPECT_TRUE(a.isOpaque());
  EXPECT_FALSE(b.isOpaque());
  Image s = a.makeSubset(IRect::MakeXYWH(2, 1, 3, 2));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.width(), 3);
  EXPECT_NE(s.uniqueID(), a.uniqueID());
  EXPECT_EQ(s.getPMColor(0, 0), px[1 * 6 + 2]);
  EXPECT_EQ(s.getPMColor(2, 1), px[2 * 6 + 4]);
  EXPECT_FALSE(a.makeSubset(IRect::MakeXYWH(4, 0, 3, 1)));
  EXPECT_EQ(a.makeRasterImage(), a);
}

TEST(GfxImage, ReadPixelsUnpremultipliesByTheRule) {
  // premultiplied (a=128, r=64, g=1, b=128)
  uint32_t p = PackPM(128, 64, 1, 128);
  Image img = Image::MakeCopyBGRA(1, 1, &p, 4);
  uint32_t out = 0;
  ASSERT_TRUE(img.readPixels(ImageInfo::MakeBGRA(1, 1, AlphaType::Unpremul), &out, 4));
  EXPECT_EQ(out, PackPM(128, (64 * 255 + 64) / 128, (1 * 255 + 64) / 128, 255));
  uint8_t rgba[4];
  ASSERT_TRUE(img.readPixels(ImageInfo::MakeRGBA(1, 1, AlphaType::Premul), rgba, 4));
  EXPECT_EQ(rgba[0], 64);
  EXPECT_EQ(rgba[2], 128);
  EXPECT_EQ(rgba[3], 128);
}

TEST(GfxImage, LargeConversionsOnThePoolEqualThoseOnOneThread) {
  const int w = 700, h = 400;  // large enough to be shared out
  std::vector<uint32_t> src(size_t(w) * h);
  uint32_t s = 5;
  for (uint32_t& v : src) {
    s = s * 1664525u + 1013904223u;
    const unsigned a = s >> 24;
    v = PackPM(a, MulDiv255((s >> 16) & 255, a), MulDiv255((s >> 8) & 255, a),
               MulDiv255(s & 255, a));
  }
  const ImageInfo from = ImageInfo::MakeBGRA(w, h, AlphaType::Premul);
  const struct Case {
    const char* name;
    ImageInfo to;
    size_t rowBytes;
  } cases[] = {
      {"unpremultiplied", ImageInfo::MakeBGRA(w, h, AlphaType::Unpremul), size_t(w) * 4},
      {"copy into padded rows", ImageInfo::MakeBGRA(w, h, AlphaType::Premul), size_t(w) * 4 + 12},
      {"RGBA", ImageInfo::MakeRGBA(w, h, AlphaType::Premul), size_t(w) * 4},
      {"alpha only", ImageInfo::MakeA8(w, h), size_t(w)},
  };
  const int saved = plat::ParallelWorkers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pooled(c.rowBytes * h, 0xAB), single(c.rowBytes * h, 0xAB);
    plat::SetParallelWorkers(4);
    ASSERT_TRUE(ConvertPixels(c.to, pooled.data(), c.rowBytes, from, src.data(), size_t(w) * 4));
    plat::SetParallelWorkers(1);
    ASSERT_TRUE(ConvertPixels(c.to, single.data(), c.rowBytes, from, src.data(), size_t(w) * 4));
    EXPECT_EQ(pooled, single);
  }
  plat::SetParallelWorkers(saved);
}

TEST(GfxImage, FailedCreationIsEmpty) {
  EXPECT_FALSE(Surface::MakeRaster(0, 10));
  EXPECT_FALSE(Surface::MakeRaster(1 << 20, 1 << 20));
  EXPECT_FALSE(Image::MakeCopyBGRA(-1, 3, nullptr, 0));
}

TEST(GfxSurface, SnapshotDoesNotChangeWhenSurfaceIsDrawn) {
  auto s = Surface::MakeRaster(8, 8);
  ASSERT_TRUE(s);
  EXPECT_EQ(static_cast<const uint32_t*>(s->peekPixels())[0], 0u);
  s->canvas()->clear(0xFFFF0000);
  Image snap = s->makeImageSnapshot();
  s->canvas()->clear(0xFF0000FF);
  EXPECT_EQ(snap.getPMColor(3, 3), 0xFFFF0000u);
  EXPECT_EQ(s->row32(3)[3], 0xFF0000FFu);
  // Without live snapshots the surface writes in place.
  snap = Image();
  void* before = s->pixels();
  s->canvas()->clear(0xFF00FF00);
  EXPECT_EQ(s->pixels(), before);
}

TEST(GfxSurface, DirectSurfaceUsesCallerRows) {
  std::vector<uint32_t> mem(10 * 4, 0xDEADBEEFu);  // stride of 10 pixels, width 6
  auto s = Surface::MakeRasterDirect(ImageInfo::MakeBGRA(6, 4), mem.data(), 40);
  ASSERT_TRUE(s);
  Image snap = s->makeImageSnapshot();
  s->canvas()->clear(0xFFFFFFFF);
  EXPECT_EQ(mem[10 + 5], 0xFFFFFFFFu);
  EXPECT_EQ(mem[10 + 6], 0xDEADBEEFu);
  EXPECT_EQ(snap.getPMColor(5, 1), 0xDEADBEEFu);
}

TEST(GfxImage, ConvertedCopyIsMadeOnceAcrossThreads) {
  std::vector<uint32_t> px(64 * 64, 0x80FF8040u);
  Image img = Image::MakeCopyBGRA(64, 64, px.data(), 256, AlphaType::Unpremul);
  std::vector<uint64_t> ids(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { ids[size_t(i)] = img.asPremulBGRA().uniqueID(); });
  for (auto& t : threads) t.join();
  for (uint64_t id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_NE(ids[0], img.uniqueID());
  EXPECT_EQ(img.asPremulBGRA().getPMColor(3, 3), PremultiplyColor(0x80FF8040u));
}
