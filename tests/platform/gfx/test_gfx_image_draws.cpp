// Image draws and fills through the canvas: the paths on the worker pool against the
// same draws on one thread, and the reuse of mip levels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/Parallel.h"
#include "platform/gfx/Blenders.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Mipmap.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace gfx;

namespace {

// Makes a repeatable picture of ramps with noise. Without opaque, alpha runs from 60 to 60 + 63 *
// 3 = 249. Colours are multiplied by alpha, since the pixels must be premultiplied.
Image Noise(int w, int h, bool opaque) {
  std::vector<PMColor> px(size_t(w) * h);
  uint32_t s = 77;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const unsigned a = opaque ? 255 : 60 + (s >> 26) * 3;
      px[size_t(y) * w + x] = PackPM(a, MulDiv255((x * 3 + (s >> 28)) & 255, a),
                                     MulDiv255((y * 5) & 255, a), MulDiv255(s >> 24, a));
    }
  return Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// The 8-bit counterpart of Noise: one alpha byte per pixel, hence a row stride of w.
Image AlphaNoise(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h);
  uint32_t s = 3;
  for (uint8_t& p : px) {
    s = s * 1664525u + 1013904223u;
    p = uint8_t(s >> 24);
  }
  return Image::MakeCopy(ImageInfo::MakeA8(w, h), px.data(), size_t(w));
}

// One drawing to be rendered under both worker counts; name identifies it in a failure message.
struct DrawCase {
  const char* name;
  std::function<void(Canvas&)> draw;
};

// The images are static, so every call shares them and the lambdas use them without capturing. The
// paint soft is a local that is gone when the list is returned, so lambdas must capture it by
// value.
std::vector<DrawCase> Cases() {
  static const Image photo = Noise(600, 450, true);
  static const Image clear = Noise(600, 450, false);
  static const Image mask = AlphaNoise(300, 200);
  Paint soft;
  soft.setAntiAlias(true);
  soft.setAlphaf(0.5f);
  return {
      {"mitchell reduction",
       [](Canvas& c) {
         c.drawImageRect(photo, Rect::MakeLTRB(0, 0, 250, 190), SamplingOptions::High());
       }},
      {"translucent, anti-aliased, real edges",
       [soft](Canvas& c) {
         c.drawImageRect(clear, Rect::Make(clear.bounds()),
                         Rect::MakeLTRB(10.3f, 7.6f, 260.9f, 200.2f), SamplingOptions::High(),
                         &soft);
       }},
      {"rotated cubic",
       [soft](Canvas& c) {
         c.rotate(30, 200, 150);
         // The rectangle overhangs the surface after the rotation, so surface edges cut it as
         // well.
         c.drawImageRect(photo, Rect::MakeLTRB(-100, -80, 480, 370), SamplingOptions::High(),
                         &soft);
       }},
      {"linear enlargement of a strict sub-rectangle",
       [](Canvas& c) {
         // The source edges are fractional, and Strict forbids the filter to read beyond them. The
         // enlargement is about 2.7 in both directions.
         c.drawImageRect(clear, Rect::MakeLTRB(13.5f, 20.25f, 160, 130),
                         Rect::MakeLTRB(0, 0, 400, 300), SamplingOptions::Linear(), nullptr,
                         SrcRectConstraint::Strict);
       }},
      {"medium and trilinear reductions",
       [](Canvas& c) {
         c.drawImageRect(photo, Rect::MakeLTRB(0, 0, 180, 135), SamplingOptions::Medium());
         c.drawImageRect(clear, Rect::MakeLTRB(180, 0, 402, 166), SamplingOptions::Trilinear());
         // The scales differ by axis: 540 to 400 is 1.35, while 400 to 160 is 2.5.
         c.drawImageRect(photo, Rect::MakeLTRB(50, 40, 590, 440), Rect::MakeLTRB(0, 140, 400, 300),
                         SamplingOptions::Low(), nullptr, SrcRectConstraint::Strict);
       }},
      {"circle clip",
       [](Canvas& c) {
         c.clipCircle(200, 150, 140);
         c.drawImageRect(clear, Rect::MakeLTRB(0, 0, 400, 300), SamplingOptions::High());
       }},
      {"tinted alpha image",
       [](Canvas& c) {
         Paint p(0xC0208040);
         c.drawImageRect(mask, Rect::MakeLTRB(0, 0, 400, 300), SamplingOptions::Linear(), &p);
       }},
      {"fills of the whole surface: colour, blender, colour filter, soft clip",
       [](Canvas& c) {
         c.drawColor(0x80FF2040, BlendMode::Multiply);
         Paint lum(0xC0306090);
         lum.setBlender(MakeLumBlender(0.6f, true));
         c.drawPaint(lum);
         Paint tinted(0xA0FFFFFF);
         tinted.setColorFilter(MakeModeColorFilter(0x8000FF00, BlendMode::Screen));
         c.drawPaint(tinted);
         // The clip comes after the two paints because it would confine them to the circle too;
         // only the last fill is meant to have the soft edge.
         c.clipCircle(320, 240, 230);
         c.drawColor(0x6010A0F0);
       }},
      {"whole-pixel image draws: opaque copy, translucent through a colour filter",
       [](Canvas& c) {
         // Integer offsets and no scaling map each image pixel onto one surface pixel.
         c.drawImage(photo, 0, 0);
         Paint p;
         p.setAlphaf(0.7f);
         p.setColorFilter(MakeModeColorFilter(0x60FF0000, BlendMode::Overlay));
         c.drawImage(clear, 40, 30, SamplingOptions(), &p);
       }},
      {"nearest and a strong cubic reduction",
       [](Canvas& c) {
         c.drawImageRect(photo, Rect::MakeLTRB(0, 0, 400, 250), SamplingOptions::Nearest());
         // Reduces 600 to 100 and 450 to 50, so by 6 across and 9 down.
         c.drawImageRect(photo, Rect::MakeLTRB(0, 250, 100, 300), SamplingOptions::High());
       }},
  };
}

Image Render(const DrawCase& k) {
  // Large enough for whole-surface fills to go to the pool.
  auto s = Surface::MakeRaster(640, 480);
  s->canvas()->clear(0xFF406080);
  k.draw(*s->canvas());
  return s->makeImageSnapshot();
}

// Compares only the width * 4 visible bytes of each row, so padding between rows plays no part.
// Both images must be of equal size with 32-bit pixels, as the bounds come from a alone.
bool Same(const Image& a, const Image& b) {
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

// Sets the worker count for a scope. The count is global, so the destructor puts the old one back
// even when an ASSERT leaves the test early.
class ParallelWorkersGuard {
 public:
  // The old count is read in the initialiser, before the body overwrites it.
  explicit ParallelWorkersGuard(int n) : saved_(plat::ParallelWorkers()) {
    plat::SetParallelWorkers(n);
  }
  ~ParallelWorkersGuard() { plat::SetParallelWorkers(saved_); }

 private:
  int saved_;
};

}  // namespace

TEST(GfxImageDraws, DrawsOnThePoolEqualTheDrawsOnOneThread) {
  std::vector<Image> pooled;
  {
    // The inner block ends this guard before the next one starts, so that one saves the original
    // count and not 4.
    ParallelWorkersGuard four(4);
    for (const DrawCase& k : Cases()) pooled.push_back(Render(k));
  }
  ParallelWorkersGuard one(1);
  // If the count were not 1 here, pooled draws would be compared with pooled draws and prove
  // nothing.
  ASSERT_EQ(plat::ParallelWorkers(), 1);
  const auto cases = Cases();
  // Cases() lists the draws in a fixed order, so index i means the same draw in both rounds.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(Same(pooled[i], Render(cases[i]))) << cases[i].name;
}

TEST(GfxImageDraws, StrictSubRectangleRedrawsReuseTheirMipLevels) {
  const Image img = Noise(600, 450, false);
  const Rect src = Rect::MakeLTRB(50.5f, 40.25f, 590, 440);
  auto s = Surface::MakeRaster(400, 300);
  // The order matters: the first round, on one worker, builds the one chain for its three draws,
  // and the second finds it already there and builds none.
  for (int workers : {1, 4}) {
    ParallelWorkersGuard pool(workers);
    const uint64_t before = MipChainsBuilt();
    // The target width goes from 160 to 162, so the scale changes while the source part, and with
    // it the chain, stays the same.
    for (int i = 0; i < 3; ++i)
      s->canvas()->drawImageRect(img, src, Rect::MakeLTRB(0, 0, 160 + i, 120),
                                 SamplingOptions::Medium(), nullptr, SrcRectConstraint::Strict);
    EXPECT_EQ(MipChainsBuilt() - before, workers == 1 ? 1u : 0u);
  }
  // the levels are those of the part, not of the whole picture
  const IRect part = IRect::MakeLTRB(50, 40, 590, 440);
  // The copy holds only the pixels of the part, so its levels cannot include anything from around
  // it.
  const Image copy = img.makeSubset(part).makeCopy();
  // Output pixels map to the part by these factors. From x = 164 on, 164.5 * 3.3 = 542.9 passes
  // the part's width of 540, so clamping at the part's edge is compared too, though the whole
  // image goes on there.
  const Matrix toPart = Matrix::Scale(3.3, 3.1);
  for (SamplingOptions so : {SamplingOptions::Medium(), SamplingOptions::Trilinear()}) {
    auto a = MakeImageSampler(img, part, toPart, so, TileMode::Clamp, TileMode::Clamp);
    auto b = MakeImageSampler(copy, toPart, so, TileMode::Clamp, TileMode::Clamp);
    ASSERT_TRUE(a && b);
    std::vector<PMColor> ra(170), rb(170);
    for (int y = 0; y < 130; y += 7) {
      a->sampleSpan(0, y, 170, ra.data());
      b->sampleSpan(0, y, 170, rb.data());
      ASSERT_EQ(ra, rb) << y;
    }
  }
  // The right edge 601 lies outside the image of width 600, so no sampler is made.
  EXPECT_FALSE(MakeImageSampler(img, IRect::MakeLTRB(500, 0, 601, 10), toPart,
                                SamplingOptions::Medium(), TileMode::Clamp, TileMode::Clamp));
}
