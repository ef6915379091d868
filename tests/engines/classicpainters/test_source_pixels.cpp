// The engine drivers' source read: the colour bytes and the alpha plane of every pixel
// layout, with padded rows, on one worker and on several.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/SourcePixels.h"
#include "platform/Parallel.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Image.h"

namespace {

using gfx::AlphaType;
using gfx::ColorType;

// The read done plainly: the picture converted to unpremultiplied BGRA, then split.
void PlainRead(const gfx::Image& src, TOPImage& img, std::vector<uint8_t>& alpha) {
  const int w = src.width(), h = src.height();
  std::vector<uint8_t> buf(size_t(w) * size_t(h) * 4);
  // ASSERT_TRUE needs a function that returns void, so the results leave through the references.
  ASSERT_TRUE(src.readPixels(gfx::ImageInfo::MakeBGRA(w, h, AlphaType::Unpremul), buf.data(),
                             size_t(w) * 4));
  img.SetSize(w, h);
  alpha.clear();
  bool translucent = false;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    // The buffer is BGRA, so its first three bytes go over in order and the fourth is split off as
    // alpha.
    for (int c = 0; c < 3; ++c) img.Px[i * 3 + size_t(c)] = buf[i * 4 + size_t(c)];
    alpha.push_back(buf[i * 4 + 3]);
    translucent |= buf[i * 4 + 3] < 255;
  }
  // An empty alpha plane stands for a fully opaque picture; a single value below 255 keeps the
  // whole plane.
  if (!translucent) alpha.clear();
}

TEST(SourcePixels, EveryLayoutReadsAsThePlainConversion) {
  const struct {
    ColorType Type;
    AlphaType Alpha;
    int W, H, Pad;
    // -1: every pixel opaque; else the one translucent pixel.
    int Clear;
  } cases[] = {
      {ColorType::BGRA_8888, AlphaType::Unpremul, 1, 1, 0, -1},
      {ColorType::BGRA_8888, AlphaType::Unpremul, 1, 1, 0, 0},
      {ColorType::BGRA_8888, AlphaType::Unpremul, 37, 29, 12, -1},
      // The only translucent pixel is the last: the band that finds it must tell.
      {ColorType::BGRA_8888, AlphaType::Unpremul, 37, 29, 12, 37 * 29 - 1},
      {ColorType::BGRA_8888, AlphaType::Unpremul, 64, 3, 0, 70},
      {ColorType::BGRA_8888, AlphaType::Opaque, 41, 23, 4, -1},
      {ColorType::BGRA_8888, AlphaType::Premul, 41, 23, 4, 5},
      {ColorType::BGRA_8888, AlphaType::Premul, 41, 23, 0, -1},
      {ColorType::RGBA_8888, AlphaType::Unpremul, 19, 31, 8, 100},
      {ColorType::RGBA_8888, AlphaType::Premul, 19, 31, 8, -1},
  };
  for (const auto& c : cases) {
    const size_t stride = size_t(c.W) * 4 + size_t(c.Pad);
    // The padding keeps the value 0xEE, so a read that ignores the stride picks up wrong bytes. At
    // width 37 with 12 bytes of padding a row takes 160 bytes.
    std::vector<uint8_t> px(stride * size_t(c.H), 0xEE);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        uint8_t* p = px.data() + size_t(y) * stride + size_t(x) * 4;
        const int i = y * c.W + x;
        // A Clear of -1 matches no index, so the picture stays opaque.
        const uint8_t a = i == c.Clear ? 100 : 255;
        for (int k = 0; k < 3; ++k) {
          // The three channels step by 17, 46 and 75 per pixel, so swapped channels or shifted
          // pixels give different bytes.
          const uint8_t v = uint8_t((i * (17 + 29 * k) + y * 3) & 255);
          // Premultiplied colours stay within their alpha.
          p[k] = c.Alpha == AlphaType::Premul ? uint8_t(v * a / 255) : v;
        }
        p[3] = a;
      }
    // The image is made over px, which is declared before it in the same pass and so outlives it.
    const gfx::Image src =
        gfx::Image::MakeWrap({c.W, c.H, c.Type, c.Alpha, gfx::ColorSpace::None}, px.data(), stride);
    ASSERT_FALSE(src.isNull());
    TOPImage want;
    std::vector<uint8_t> wantAlpha;
    PlainRead(src, want, wantAlpha);
    for (int workers : {1, 4}) {
      plat::ThreadPool pool(workers);
      // The scope is declared after the pool and is therefore destroyed before it, at the end of
      // the pass.
      plat::PoolScope scope(pool);
      TOPImage got;
      // Starts with three stale bytes, so an opaque picture passes only if the read empties the
      // plane itself.
      std::vector<uint8_t> gotAlpha(3, 7);
      ASSERT_TRUE(ReadSourceRgb(src, got, gotAlpha));
      const auto where = ::testing::Message()
                         << c.W << "x" << c.H << " type " << int(c.Type) << " alpha "
                         << int(c.Alpha) << " workers " << workers;
      EXPECT_EQ(got.W, c.W) << where;
      EXPECT_EQ(got.H, c.H) << where;
      // The bytes must match exactly, with one worker as with four, including the colours
      // converted back from premultiplied.
      EXPECT_EQ(got.Px, want.Px) << where;
      EXPECT_EQ(gotAlpha, wantAlpha) << where;
    }
  }
}

TEST(SourcePixels, AnEmptyPictureIsNotRead) {
  TOPImage img;
  std::vector<uint8_t> alpha;
  EXPECT_FALSE(ReadSourceRgb(gfx::Image(), img, alpha));
}

}  // namespace
