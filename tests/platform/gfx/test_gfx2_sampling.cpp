/*
 * Samples and resizes small pictures and checks the result against stored references or against
 * values that follow from geometry, such as block means, turned pixels and linear ramps. Two
 * routes are covered: the resampler called directly on pixel views, and the image sampler, which
 * the Draw helper runs row by row through a device-to-image matrix. Both place pixel centres at
 * half coordinates, and most of the expected numbers rest on that. The mipmap tests add the choice
 * of level and the chain kept for an image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx2_fixture.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Mipmap.h"
#include "platform/gfx/Resample.h"
#include "platform/gfx/Sampling.h"

using gfx::Image;
using gfx::Matrix;
using gfx::SamplingOptions;
using gfx::TileMode;
using gfx2test::Fixture;
using gfx2test::LoadFixture;

namespace {

// Compares as many bytes as the reference holds, so a must be at least that long.
int MaxDiff(const std::vector<uint8_t>& a, const Fixture& ref) {
  int e = 0;
  for (size_t i = 0; i < ref.v.size(); ++i) e = std::max(e, std::abs(int(a[i]) - int(ref.v[i])));
  return e;
}

// Every device pixel of a w x h destination sampled through deviceToImage.
std::vector<uint8_t> Draw(const Image& img, const Matrix& deviceToImage, SamplingOptions s, int w,
                          int h, TileMode tile = TileMode::Clamp) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  auto sampler = gfx::MakeImageSampler(img, deviceToImage, s, tile, tile);
  // An empty vector marks a missing sampler, which a caller can tell from a drawn black picture by
  // its size.
  if (!sampler) return {};
  // Each row is one span starting at device column 0, written as four-byte pixels straight into
  // the output.
  for (int y = 0; y < h; ++y)
    sampler->sampleSpan(0, y, w, reinterpret_cast<gfx::PMColor*>(out.data() + size_t(y) * w * 4));
  return out;
}

Image FromFixture(const Fixture& f) {
  auto b = f.bytes();
  return Image::MakeCopyBGRA(f.w, f.h, b.data(), size_t(f.w) * 4);
}

}  // namespace

TEST(Gfx2Sampling, MitchellDownAndUpscaleMatchTheReference) {
  const Fixture pic = LoadFixture("picture_8x6.txt");
  ASSERT_EQ(pic.w, 8);
  const auto src = pic.bytes();
  const Image img = FromFixture(pic);
  for (const char* name : {"mitchell_down_5x3.txt", "mitchell_up_13x9.txt"}) {
    const Fixture ref = LoadFixture(name);
    ASSERT_GT(ref.w, 0) << name;
    std::vector<uint8_t> out(size_t(ref.w) * ref.h * 4);
    gfx::px::Resample(gfx::px::ConstView(src.data(), 8, 6, 32),
                      gfx::px::View{out.data(), ref.w, ref.h, ref.w * 4, 4},
                      gfx::px::ResampleFilter::Mitchell);
    EXPECT_LE(MaxDiff(out, ref), 1) << name;
    // the same through the image sampler of draws
    const auto drawn =
        Draw(img, Matrix::Scale(8.0 / ref.w, 6.0 / ref.h), SamplingOptions::High(), ref.w, ref.h);
    // The matrix leads from device to image, so its scale is source over destination: 8 / 5 = 1.6
    // and 6 / 3 = 2 for the reduction.
    EXPECT_LE(MaxDiff(drawn, ref), 1) << name;
  }
}

TEST(Gfx2Sampling, MitchellKernelAgreesWithImageMagickInside) {
  // ImageMagick renormalises its weights at the border (compare the interior)
  // and clamps between its two passes (a few levels where the kernel overshoots
  // near 255)
  const Fixture pic = LoadFixture("picture_opaque_8x6.txt");
  const Fixture ref = LoadFixture("magick_mitchell_up_16x12.txt");
  ASSERT_EQ(ref.w, 16);
  const auto src = pic.bytes();
  std::vector<uint8_t> out(16 * 12 * 4);
  gfx::px::Resample(gfx::px::ConstView(src.data(), 8, 6, 32),
                    gfx::px::View{out.data(), 16, 12, 64, 4}, gfx::px::ResampleFilter::Mitchell);
  int off = 0, total = 0;
  // These ranges are exactly the pixels whose kernel stays inside the picture. Column 3 has its
  // centre at source 1.75 and, with a radius of 2, uses centres 0.5 to 3.5; column 2 would already
  // need one at -0.5.
  for (int y = 3; y < 9; ++y)
    for (int x = 3; x < 13; ++x)
      for (int c = 0; c < 4; ++c, ++total) {
        const double d = std::fabs(out[(y * 16 + x) * 4 + c] - ref.at(x, y, c));
        EXPECT_LE(d, 3) << x << "," << y;
        off += d > 1;
      }
  // 6 rows, 10 columns and 4 channels make 240 values, and 240 / 50 in whole numbers lets 4 of
  // them differ by more than one level.
  EXPECT_LE(off, total / 50);
}

TEST(Gfx2Sampling, SubPixelSourceRectangle) {
  // (0.5, 0.5, 4, 3) onto 4 x 3 with linear: each destination centre lands on a
  // source pixel corner, so every value is the mean of a 2 x 2 block
  const Fixture pic = LoadFixture("picture_8x6.txt");
  const auto src = pic.bytes();
  std::vector<uint8_t> out(4 * 3 * 4);
  gfx::px::ResampleRect(gfx::px::ConstView(src.data(), 8, 6, 32), 0.5, 0.5, 4, 3,
                        gfx::px::View{out.data(), 4, 3, 16, 4}, gfx::px::ResampleFilter::Linear);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) {
        const double m = (pic.at(x, y, c) + pic.at(x + 1, y, c) + pic.at(x, y + 1, c) +
                          pic.at(x + 1, y + 1, c)) /
                         4;
        // Rounding to a byte costs up to half a level, which the 0.51 admits.
        EXPECT_NEAR(out[(y * 4 + x) * 4 + c], m, 0.51);
      }
}

TEST(Gfx2Sampling, QuarterTurnWithNearestIsExact) {
  const Fixture pic = LoadFixture("picture_8x6.txt");
  const Image img = FromFixture(pic);
  // device (x, y) shows image (y, 5 - x): the image turned by 90 degrees
  const Matrix deviceToImage(0, 1, 0, -1, 0, 6);
  // The output is 6 x 8 because the turn swaps width and height.
  const auto out = Draw(img, deviceToImage, SamplingOptions::Nearest(), 6, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(out[(y * 6 + x) * 4 + c], pic.at(y, 5 - x, c)) << x << "," << y;
}

TEST(Gfx2Sampling, HalfSizeWithMipmapsAveragesBlocks) {
  // Low and Medium at scale 1/2 give the 2 x 2 box means, not a decimation
  const int w = 16, h = 10;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    const uint8_t v = ((i % w) + (i / w)) % 2 ? 255 : 0;  // a one-pixel checker
    for (int c = 0; c < 4; ++c) px[i * 4 + c] = v;
  }
  const Image img = Image::MakeCopyBGRA(w, h, px.data(), w * 4);
  for (SamplingOptions s : {SamplingOptions::Low(), SamplingOptions::Medium()}) {
    const auto out = Draw(img, Matrix::Scale(2, 2), s, w / 2, h / 2);
    // Every 2 x 2 block holds two pixels of 0 and two of 255 in all channels, alpha included, so
    // the mean 127.5 rounds to 128.
    for (uint8_t v : out) ASSERT_EQ(v, 128);
  }
  // without mipmaps the same draw decimates
  const auto nearest = Draw(img, Matrix::Scale(2, 2), SamplingOptions::Nearest(), w / 2, h / 2);
  EXPECT_TRUE(nearest[0] == 0 || nearest[0] == 255);
}

TEST(Gfx2Sampling, ScaleBelowOnePercent) {
  const int n = 512;
  std::vector<uint8_t> px(size_t(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Cells of 4 x 4 pixels. Two halvings shrink a cell to one pixel and the third averages two
      // of 40 with two of 200 to 120, so deeper levels are flat.
      const uint8_t v = (x / 4 + y / 4) % 2 ? 200 : 40;
      uint8_t* p = &px[(size_t(y) * n + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  const Image img = Image::MakeCopyBGRA(n, n, px.data(), n * 4);
  // 512 -> 2 pixels (scale 0.0039): the deep levels average the checker
  for (SamplingOptions s :
       {SamplingOptions::Low(), SamplingOptions::Medium(), SamplingOptions::Trilinear()}) {
    const auto out = Draw(img, Matrix::Scale(256, 256), s, 2, 2);
    // Also stops here when no sampler was made, before the loop reads the output.
    ASSERT_EQ(out.size(), 16u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(out[i * 4], 120, 2);
      EXPECT_EQ(out[i * 4 + 3], 255);
    }
  }
  auto chain = gfx::MipChainOf(img);
  ASSERT_TRUE(chain);
  // The image itself is not counted: the first stored level is 256, and nine halvings take 512
  // down to 1.
  EXPECT_EQ(chain->levels.size(), 9u);     // 256 ... 1
  EXPECT_EQ(chain, gfx::MipChainOf(img));  // cached with the image
}

TEST(Gfx2Sampling, MipLevelChoice) {
  struct Case {
    double scale;
    int level;
  };
  // The level is the nearest whole number of halvings: 0.75 is 0.42 halvings and stays at 0, 0.7
  // is 0.51 and goes to 1. Enlargements stay at 0, and 0.001, near 10 halvings, stops at 5, the
  // last of the 6 levels.
  const Case cases[] = {{2.0, 0}, {1.0, 0}, {0.75, 0}, {0.7, 1}, {0.5, 1}, {0.3, 2}, {0.001, 5}};
  for (const Case& c : cases) EXPECT_EQ(gfx::MipLevelFor(c.scale, 6), c.level) << c.scale;
}

TEST(Gfx2Sampling, TileModes) {
  // a 2 x 1 image (left black, right white) sampled with nearest at x = -1.5 .. 3.5
  const uint8_t px[8] = {0, 0, 0, 255, 255, 255, 255, 255};
  const Image img = Image::MakeCopyBGRA(2, 1, px, 8);
  struct Case {
    TileMode mode;
    uint8_t alpha[6];
    uint8_t blue[6];
  };
  // The six samples fall in columns -2 to 3. Mirror repeats the edge pixel when it turns back, so
  // they read 1, 0, 0, 1, 1, 0. Alpha is listed too because under Decal a black pixel and an empty
  // one share the blue value 0.
  const Case cases[] = {
      {TileMode::Clamp, {255, 255, 255, 255, 255, 255}, {0, 0, 0, 255, 255, 255}},
      {TileMode::Repeat, {255, 255, 255, 255, 255, 255}, {0, 255, 0, 255, 0, 255}},
      {TileMode::Mirror, {255, 255, 255, 255, 255, 255}, {255, 0, 0, 255, 255, 0}},
      {TileMode::Decal, {0, 0, 255, 255, 0, 0}, {0, 0, 0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto out = Draw(img, Matrix::Translate(-2, 0), SamplingOptions::Nearest(), 6, 1, c.mode);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(out[i * 4 + 3], c.alpha[i]) << int(c.mode) << " " << i;
      EXPECT_EQ(out[i * 4], c.blue[i]) << int(c.mode) << " " << i;
    }
  }
}

TEST(Gfx2Sampling, CubicKeepsColourUnderAlpha) {
  // a hard edge between opaque white and transparent overshoots with cubics
  std::vector<uint8_t> px(8 * 1 * 4, 0);
  for (int x = 0; x < 4; ++x) px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = px[x * 4 + 3] = 255;
  // The colour edge now lies one pixel before the alpha edge, so their overshoots fall in
  // different places, and colour could exceed alpha if it were not capped.
  px[4 * 4 + 3] = 255;  // opaque black beside the white
  for (auto f : {gfx::px::ResampleFilter::Mitchell, gfx::px::ResampleFilter::Keys}) {
    std::vector<uint8_t> out(29 * 4);
    gfx::px::Resample(gfx::px::ConstView(px.data(), 8, 1, 32),
                      gfx::px::View{out.data(), 29, 1, 116, 4}, f);
    for (int i = 0; i < 29; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_LE(out[i * 4 + c], out[i * 4 + 3]);
  }
  // Keys passes through the source pixels, with weight 1 at its centre. Mitchell does not: at a
  // pixel centre it takes 16/18 of the pixel and 1/18 from each neighbour, which together make 1.
  EXPECT_FLOAT_EQ(gfx::px::CubicWeight(gfx::px::ResampleFilter::Keys, 0), 1.0f);
  EXPECT_NEAR(gfx::px::CubicWeight(gfx::px::ResampleFilter::Mitchell, 0), 16.0 / 18, 1e-6);
  EXPECT_NEAR(gfx::px::CubicWeight(gfx::px::ResampleFilter::Mitchell, 1), 1.0 / 18, 1e-6);
}

TEST(Gfx2Sampling, RotatedLinearRampIsExactInside) {
  // linear interpolation reproduces a linear ramp exactly, so a rotated draw
  // must give the ramp's value at the mapped pixel centre (half-pixel geometry)
  const int n = 64;
  std::vector<uint8_t> px(size_t(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &px[(size_t(y) * n + x) * 4];
      // At column 63 this is 166 and the green below reaches 189, so neither ramp wraps or clips.
      p[0] = uint8_t(2 * x + 40);  // blue = 2 (u - 0.5) + 40
      p[1] = uint8_t(3 * y);       // green = 3 (v - 0.5)
      p[2] = 0;
      p[3] = 255;
    }
  const Image img = Image::MakeCopyBGRA(n, n, px.data(), n * 4);
  // The picture is scaled first and then turned about (32, 32). Both steps can be undone, so the
  // inverse taken below exists.
  const Matrix imageToDevice =
      Matrix::Concat(Matrix::RotateDeg(30, {32, 32}), Matrix::Scale(0.9, 0.9));
  const Matrix inv = *imageToDevice.invert();
  const auto out = Draw(img, inv, SamplingOptions::Linear(), n, n);
  int checked = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u, v;
      inv.mapXY(x + 0.5, y + 0.5, &u, &v);
      // Leaves out pixels near the border, where clamping flattens the ramp.
      if (u < 1 || v < 1 || u > n - 1 || v > n - 1) continue;
      EXPECT_NEAR(out[(size_t(y) * n + x) * 4], 2 * (u - 0.5) + 40, 0.6) << x << "," << y;
      EXPECT_NEAR(out[(size_t(y) * n + x) * 4 + 1], 3 * (v - 0.5), 0.6) << x << "," << y;
      ++checked;
    }
  // Makes sure the skip above has not emptied the test: over 1000 of the 4096 device pixels must
  // have been compared.
  EXPECT_GT(checked, 1000);
}
