// The shared image operations: sharpening, difference, alpha test, vibrance, quarter
// and free rotation, scaled copies, bitmap copies and auto-enhance.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "core/HeadlessHost.h"
#include "effects/PhotoLab2TestSupport.h"
#include "effects/photolab/AutoEnhance.h"
#include "effects/photolab/Rotate.h"
#include "effects/photolab/Sharpen.h"
#include "effects/photolab/Vibrance.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageInfo.h"

using namespace pl2test;

namespace {

// The surface already holds the source, and the null image passed as first argument makes
// SharpenSurface work on that content in place.
std::vector<uint32_t> Sharpened(const gfx::Image& src, int amount) {
  auto s = gfx::Surface::MakeRaster(src.width(), src.height());
  s->canvas()->drawImage(src, 0, 0);
  SharpenSurface(gfx::Image(), s.get(), amount);
  return Words(*s);
}

}  // namespace

// Flat colours have no edges, so they must come back bit for bit even at full strength. The three
// words cover opaque, half transparent (alpha 0x80 with no colour above it) and fully clear
// pixels.
TEST(SharpenSurface, FlatStaysFlatAmountsClampAndAlphaIsKept) {
  for (uint32_t word : {0xFF336699u, 0x80402010u, 0u}) {
    const gfx::Image flat = Uniform(23, 17, word);
    for (int amount : {-10, 0, 40, 100, 250})
      for (uint32_t c : Sharpened(flat, amount)) ASSERT_EQ(c, word) << amount;
  }
  const gfx::Image photo = Photo(60, 40, true);
  const std::vector<uint32_t> in = Words(photo);
  EXPECT_EQ(Sharpened(photo, -5), in);
  EXPECT_EQ(Sharpened(photo, 0), in);
  // Amounts above 100 act as 100, and those below 0 act as 0, which changes nothing.
  EXPECT_EQ(Sharpened(photo, 300), Sharpened(photo, 100));
  const std::vector<uint32_t> sharp = Sharpened(photo, 100);
  EXPECT_NE(sharp, in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(sharp[i] >> 24, in[i] >> 24) << i;

  // A given source is drawn instead of the surface's content.
  auto s = gfx::Surface::MakeRaster(60, 40);
  // Amount 0 adds no sharpening, so the words equal the photo only if the given source was drawn
  // onto the fresh surface.
  SharpenSurface(photo, s.get(), 0);
  EXPECT_EQ(Words(*s), in);
  SharpenSurface(photo, nullptr, 50);  // nothing to do, nothing raised
}

// A result of 0 does not prove equality: differing sizes and a null image also give 0, so callers
// must compare sizes themselves.
TEST(ImageDifference, SamplesEveryTenthPixel) {
  const gfx::Image a = Photo(37, 29);
  EXPECT_EQ(ImageDifference(a, a), 0);
  EXPECT_EQ(ImageDifference(a, Photo(36, 29)), 0);
  EXPECT_EQ(ImageDifference(a, gfx::Image()), 0);

  // Sampling starts at 0 and steps by ten on both axes. Size 9 reaches only (0, 0), while size 11
  // reaches coordinates 0 and 10 and so four pixels.
  struct TCase {
    int Size;
    std::vector<std::pair<int, int>> Sampled;
  } cases[] = {{9, {{0, 0}}}, {11, {{0, 0}, {10, 0}, {0, 10}, {10, 10}}}};
  for (const TCase& c : cases) {
    std::vector<uint32_t> zero(size_t(c.Size) * c.Size, 0xFF000000u);
    const gfx::Image black = ImageOf(c.Size, c.Size, zero);
    // Every pixel differs by (1, 2, 3) in colour and by alpha, which is ignored.
    std::vector<uint32_t> other(zero.size(), Pack(1, 2, 3, 7));
    // The result is a sum of squared channel differences, not a mean: 1 + 4 + 9 = 14 for each
    // sampled pixel, so 14 for size 9 and 56 for size 11.
    EXPECT_DOUBLE_EQ(ImageDifference(black, ImageOf(c.Size, c.Size, other)),
                     14.0 * c.Sampled.size())
        << c.Size;
    // A change outside the sampled grid is not seen; one on it is.
    std::vector<uint32_t> off = zero;
    // Pixel (1, 1) lies between grid points, so even a jump from black to white there gives 0.
    off[size_t(1) * c.Size + 1] = 0xFFFFFFFFu;
    EXPECT_EQ(ImageDifference(black, ImageOf(c.Size, c.Size, off)), 0);
    std::vector<uint32_t> on = zero;
    const auto [x, y] = c.Sampled.back();
    // One channel off by 10 at a single sampled pixel gives 10 * 10 = 100.
    on[size_t(y) * c.Size + x] = Pack(10, 0, 0, 255);
    EXPECT_DOUBLE_EQ(ImageDifference(black, ImageOf(c.Size, c.Size, on)), 100);
  }
}

// Alpha 10 is still treated as clear and 11 is the first value that counts. The pixel map points
// at the vector's own storage, so later writes to px are seen without rebuilding it, but px must
// not be resized.
TEST(PixmapHasAlpha, AboveTenCounts) {
  EXPECT_FALSE(PixmapHasAlpha(nullptr));
  std::vector<uint32_t> px(16 * 8, 0);
  gfx::PixelMap pm{gfx::ImageInfo::MakeBGRA(16, 8), px.data(), 16 * 4};
  EXPECT_FALSE(PixmapHasAlpha(&pm));
  px[77] = Pack(10, 10, 10, 10);
  EXPECT_FALSE(PixmapHasAlpha(&pm));
  px[100] = Pack(0, 0, 0, 11);
  EXPECT_TRUE(PixmapHasAlpha(&pm));
}

namespace {

// The effect host is registered by address and is a member of the fixture, so TearDown has to
// unregister it before the member is destroyed.
class Vibrance : public ::testing::Test {
 protected:
  void SetUp() override { SetEffectHost(&host); }
  void TearDown() override {
    SetEffectHost(nullptr);
    Pump();
  }
  // The sliders go in the order vibrance, saturation, contrast, protection, amount. Each call
  // draws to a new surface, so results of different settings never build on each other.
  std::vector<uint32_t> Pop(const gfx::Image& src, int vib, int sat, int con, int prot, int amt) {
    auto d = gfx::Surface::MakeRaster(src.width(), src.height());
    VibrancePop(src, *d, vib, sat, con, prot, amt, false);
    return Words(*d);
  }
  THeadlessEffectHost host;
};

// Unpremultiplied float channels as the adjustment sees them.
void Unpremul(uint32_t c, float out[3]) {
  const uint32_t a = c >> 24;
  const uint32_t b[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
  // Colour of a translucent pixel is divided by its alpha, so 0x40 under alpha 0x80 becomes 0.5.
  // Alpha 0 takes the 255 branch, which avoids dividing by zero.
  for (int i = 0; i < 3; ++i) out[i] = a > 0 && a < 255 ? b[i] / float(a) : b[i] / 255.0f;
}

}  // namespace

TEST_F(Vibrance, AmountZeroGreyAndTransparentPixels) {
  const gfx::Image photo = Photo(50, 40, true);
  const std::vector<uint32_t> in = Words(photo);
  // The other sliders are set well away from zero, so an unchanged result can come only from the
  // zero amount.
  const std::vector<uint32_t> same = Pop(photo, 80, 50, 40, 30, 0);
  for (size_t i = 0; i < in.size(); ++i) {
    const uint32_t a = in[i] >> 24;
    // Colour is compared only for opaque and clear pixels. For translucent ones the test pins
    // nothing but the alpha.
    if (a == 255 || a == 0) {
      ASSERT_EQ(same[i], in[i]) << i;
    }
    ASSERT_EQ(same[i] >> 24, a) << i;
  }
  // Saturation -100 without protection: every colour becomes its (contrast) grey.
  const std::vector<uint32_t> grey = Pop(photo, 0, -100, 0, 0, 100);
  for (size_t i = 0; i < in.size(); ++i) {
    const uint32_t c = grey[i];
    ASSERT_EQ(c & 0xFF, (c >> 8) & 0xFF) << i;
    ASSERT_EQ(c & 0xFF, (c >> 16) & 0xFF) << i;
  }
  // Grey pixels are not touched by the hue protection; contrast 0 leaves them alone.
  const gfx::Image g = Uniform(8, 8, 0xFF7A7A7Au);
  // In a grey pixel each channel equals the luminance, so scaling the distance from it, which is
  // 0, has no effect at any saturation or vibrance.
  EXPECT_EQ(Pop(g, 100, 50, 0, 100, 100), Words(g));
}

TEST_F(Vibrance, OrangeKeepsThirtyPercentOfItsBoostUnderFullProtection) {
  // Hue 35: r = 1, g = 35/60 (approximately), b = 0.
  const uint32_t orange = Pack(0, 149, 255, 255);
  const gfx::Image src = Uniform(4, 4, orange);
  float c[3];
  Unpremul(orange, c);
  // With c = (1, 0.584, 0) this is about 0.642. A gain of 1.6 would push red to about 1.21 and
  // blue below 0, where clipping hides the gain; green only moves to about 0.55, so the gain can
  // be read back from it.
  const float lum = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  const uint32_t plain = Pop(src, 0, 60, 0, 0, 100)[0];
  const uint32_t kept = Pop(src, 0, 60, 0, 100, 100)[0];
  // Green channel (inside 0..1 in both): g' = lum + k (g - lum).
  const float k0 = (float((plain >> 8) & 0xFF) / 255 - lum) / (c[1] - lum);
  // Full protection leaves 30 % of the 0.6 boost, a gain of 1.18. Green is only 0.058 from the
  // luminance, so one 8-bit level shifts the recovered gain by about 0.07, and rounding by up to
  // half of that. The tolerance of 0.05 allows for it.
  const float k1 = (float((kept >> 8) & 0xFF) / 255 - lum) / (c[1] - lum);
  EXPECT_NEAR(k0, 1.6f, 0.05f);
  EXPECT_NEAR(k1 - 1, (k0 - 1) * 0.3f, 0.05f);
}

TEST_F(Vibrance, SameResultWithOneAndEightWorkers) {
  const gfx::Image photo = Photo(90, 130, true);
  std::vector<uint32_t> one, eight;
  WithWorkers(1, [&] { one = Pop(photo, 12, 0, 20, 40, 70); });
  WithWorkers(8, [&] { eight = Pop(photo, 12, 0, 20, 40, 70); });
  EXPECT_EQ(one, eight);
  // Without this check, equal results could also mean that both runs left the picture alone.
  EXPECT_NE(one, Words(photo));
}

TEST(Rotation, QuarterTurnsAreExact) {
  EXPECT_TRUE(RotateImage90(gfx::Image(), true).isNull());
  const gfx::Image one = Uniform(1, 1, 0x80402010u);
  EXPECT_EQ(Words(RotateImage90(one, true)), Words(one));

  // 3 x 2: a b c / d e f; clockwise: d a / e b / f c.
  const std::vector<uint32_t> px = {1, 2, 3, 4, 5, 6};
  // These words have alpha 0 but nonzero colour, so they survive only if the turn moves whole
  // words without blending or converting them.
  const gfx::Image small = ImageOf(3, 2, px);
  const gfx::Image cw = RotateImage90(small, true);
  ASSERT_EQ(cw.width(), 2);
  ASSERT_EQ(cw.height(), 3);
  EXPECT_EQ(Words(cw), (std::vector<uint32_t>{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(Words(RotateImage90(small, false)), (std::vector<uint32_t>{3, 6, 2, 5, 1, 4}));

  const gfx::Image photo = Photo(131, 70, true);  // wider than a tile, odd sizes
  const std::vector<uint32_t> in = Words(photo);
  EXPECT_EQ(Words(RotateImage90(RotateImage90(photo, true), false)), in);
  // Width and height swap on each turn, 131 x 70 to 70 x 131 and back, so four turns must restore
  // both the size and every word.
  gfx::Image turned = photo;
  for (int i = 0; i < 4; ++i) turned = RotateImage90(turned, true);
  EXPECT_EQ(Words(turned), in);
  std::vector<uint32_t> one8, eight;
  WithWorkers(1, [&] { one8 = Words(RotateImage90(photo, false)); });
  WithWorkers(8, [&] { eight = Words(RotateImage90(photo, false)); });
  EXPECT_EQ(one8, eight);
}

// The uncropped box rounds up: 400 x 300 at 10 degrees needs 446.02 x 364.9, giving 447 x 365. The
// crop rounds down so that it stays inside the picture: 100 x 100 at 45 degrees allows 70.7,
// giving 70. A side never drops below 1, as the 1 x 1 case shows, and quarter turns must not gain
// a pixel from float error in the sine or cosine.
TEST(Rotation, RotatedSizes) {
  struct TCase {
    int W, H;
    float Angle;
    bool Crop;
    int NewW, NewH;
  } cases[] = {
      {400, 300, 90, false, 300, 400}, {400, 300, -90, false, 300, 400},
      {400, 300, 10, false, 447, 365}, {100, 100, 45, true, 70, 70},
      {400, 300, 0, true, 400, 300},   {400, 300, 180, false, 400, 300},
      {10, 1000, 89.5f, true, 572, 5}, {1, 1, 30, true, 1, 1},
      {400, 300, 90, true, 300, 400},  {400, 300, 10, true, 363, 240},
  };
  for (const TCase& c : cases) {
    int w = 0, h = 0;
    RotatedSize(c.W, c.H, c.Angle, c.Crop, w, h);
    EXPECT_EQ(w, c.NewW) << c.W << "x" << c.H << " at " << c.Angle << " crop " << c.Crop;
    EXPECT_EQ(h, c.NewH) << c.W << "x" << c.H << " at " << c.Angle << " crop " << c.Crop;
  }
}

TEST(Rotation, FreeRotationCornersAndCrop) {
  const gfx::Image photo = Uniform(200, 120, 0xFF3366CCu);
  // An angle this close to zero counts as no rotation, and the result must equal the input.
  EXPECT_EQ(RotateImage(photo, 0.0009f, false, false), photo);
  EXPECT_TRUE(RotateImage(gfx::Image(), 20, false, false).isNull());
  const gfx::Image box = RotateImage(photo, 20, false, false);
  int w = 0, h = 0;
  // The image must have exactly the size that RotatedSize predicts, here 229 x 182.
  RotatedSize(200, 120, 20, false, w, h);
  ASSERT_EQ(box.width(), w);
  ASSERT_EQ(box.height(), h);
  const std::vector<uint32_t> bp = Words(box);
  EXPECT_EQ(bp[0] >> 24, 0u);                             // corner outside
  EXPECT_EQ(bp[size_t(h / 2) * w + w / 2], 0xFF3366CCu);  // centre
  const gfx::Image crop = RotateImage(photo, 20, false, true);
  const std::vector<uint32_t> cp = Words(crop);
  int transparent = 0;
  // Pixels under half alpha would be the empty corners showing through, and the crop has to
  // exclude them all.
  for (uint32_t c : cp) transparent += (c >> 24) < 128;
  EXPECT_EQ(transparent, 0);
  // Clockwise on screen: a mark at the top-right moves down the right edge.
  std::vector<uint32_t> mark(size_t(100) * 100, 0xFF000000u);
  for (int y = 0; y < 10; ++y)
    for (int x = 80; x < 100; ++x) mark[size_t(y) * 100 + x] = 0xFFFFFFFFu;
  // A clockwise quarter turn takes (x, y) to (99 - y, x), so the mark lands on x 90 to 99 and y 80
  // to 99. The probe at (95, 90) is inside it; a turn the other way would put the mark at the top
  // left.
  const std::vector<uint32_t> q = Words(RotateImage(ImageOf(100, 100, mark), 90, true, false));
  EXPECT_EQ(q[size_t(90) * 100 + 95], 0xFFFFFFFFu);
}

TEST(Rotation, ScaledCopiesAndBitmapCopies) {
  const gfx::Image photo = Photo(64, 48);
  const gfx::Image half = ScaledImageCopy(photo, 32, 24);
  ASSERT_EQ(half.width(), 32);
  ASSERT_EQ(half.height(), 24);
  // Index 17 is column 3 of row 2 in the 7-wide copy. Resampling one flat colour must not shift it
  // by even a level.
  EXPECT_EQ(Words(ScaledImageCopy(Uniform(30, 20, 0xFF204060u), 7, 5))[17], 0xFF204060u);

  QImage bmp(16, 8, QImage::Format_ARGB32_Premultiplied);
  bmp.fill(0x12345678u);
  // The two numbers are the image position that maps to the bitmap's top-left corner. 64 is the
  // first column past the image and 48 the first row, so nothing overlaps and the fill stays.
  CopySkImageToBitmap(photo, &bmp, 64, 0);  // beyond the width
  CopySkImageToBitmap(photo, &bmp, 0, 48);  // beyond the height
  CopySkImageToBitmap(photo, nullptr, 0, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(bmp.pixel(x, y), 0x12345678u);
  const std::vector<uint32_t> in = Words(photo);
  // Only 64 - 56 = 8 columns and 48 - 44 = 4 rows overlap. The rest of the bitmap must keep its
  // old words rather than be cleared.
  CopySkImageToBitmap(photo, &bmp, 56, 44);  // 8 x 4 reach the image
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t got = reinterpret_cast<const uint32_t*>(bmp.constScanLine(y))[x];
      const uint32_t want = x < 8 && y < 4 ? in[size_t(44 + y) * 64 + 56 + x] : 0x12345678u;
      ASSERT_EQ(got, want) << x << "," << y;
    }
  // This format has one byte per pixel, so writing 32-bit words would run past the end of its
  // rows.
  QImage grey(8, 8, QImage::Format_Grayscale8);
  grey.fill(7);
  CopySkImageToBitmap(photo, &grey, 0, 0);  // not 32-bit: left alone
  EXPECT_EQ(grey.constScanLine(3)[3], 7);
}

TEST(AutoEnhance, EmptyGreyBrightAndBlackPixels) {
  const gfx::Image empty;
  EXPECT_EQ(AutoEnhanceImage(empty), empty);
  struct TCase {
    uint32_t In, Out;
  } cases[] = {
      {0xFF3C3C3Cu, 0xFF383838u},  // grey 60 through the full-range curve: 56
      {0xFFDCDCDCu, 0xFFDCDCDCu},  // grey 220: the curve would brighten, the mean is kept
      {0xFF000001u, 0xFF000000u},  // rounded luminance 0: pure black
  };
  for (const TCase& c : cases) {
    // Each picture is one flat colour, so its mean is the colour itself and all output pixels must
    // be the same word.
    const gfx::Image out = AutoEnhanceImage(Uniform(40, 30, c.In));
    ASSERT_EQ(out.width(), 40);
    for (uint32_t p : Words(out)) ASSERT_EQ(p, c.Out) << std::hex << c.In;
  }
}

TEST(AutoEnhance, PhotoChangesAlphaStaysAndWorkersAgree) {
  const gfx::Image photo = Photo(150, 110, true);
  const std::vector<uint32_t> in = Words(photo);
  std::vector<uint32_t> one, eight;
  WithWorkers(1, [&] { one = Words(AutoEnhanceImage(photo)); });
  WithWorkers(8, [&] { eight = Words(AutoEnhanceImage(photo)); });
  EXPECT_EQ(one, eight);
  // This makes sure the enhancement did something, since two untouched copies would agree as well.
  EXPECT_NE(one, in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(one[i] >> 24, in[i] >> 24) << i;
}
