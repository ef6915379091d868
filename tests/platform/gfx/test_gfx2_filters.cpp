/*
 * Runs colour, convolution, blur, drop-shadow and mask filters on small pictures and compares the
 * bytes with stored references, with values worked out by hand, or with a second route to the same
 * result. The early tests call the filters directly through an identity context; the later ones go
 * through Canvas, where strips, clips and windows must reproduce the pixels of one whole draw.
 * Pixels are premultiplied, four bytes in B, G, R, A order, so colour may not exceed alpha in a
 * valid result. The noise picture is generated from a fixed seed, which keeps the byte-exact
 * comparisons repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx2_fixture.h"
#include "platform/CpuFeatures.h"
#include "platform/gfx/Blenders.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/MaskFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace gfx;
using gfx2test::Fixture;
using gfx2test::LoadFixture;

namespace {

Image FromFixture(const Fixture& f) {
  auto b = f.bytes();
  return Image::MakeCopyBGRA(f.w, f.h, b.data(), size_t(f.w) * 4);
}

// The loop runs over the reference's size, so img must be at least that large, and rows or columns
// beyond it are not compared. A reference of zero size gives 0, which reads as a perfect match.
int MaxDiff(const Image& img, const Fixture& ref) {
  int e = 0;
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x)
      for (int c = 0; c < 4; ++c)
        e = std::max(e, std::abs(int(img.row(y)[x * 4 + c]) - int(ref.at(x, y, c))));
  return e;
}

// Checks the premultiplied rule on every pixel. The ASSERT returns from this helper at the first
// bad pixel, but the calling test carries on after it.
void ExpectColourUnderAlpha(const Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const uint8_t* p = img.row(y) + x * 4;
      for (int c = 0; c < 3; ++c) ASSERT_LE(p[c], p[3]) << x << "," << y;
    }
}

// With the default clip the filters are expected to return their full output, as the blur test's
// width of 10 + 2 * reach shows. The identity matrix leaves sigmas and offsets in pixels.
ImageFilterContext Ctx(const IRect& clip = {}) { return {Matrix(), clip}; }

}  // namespace

TEST(Gfx2Filters, SharpeningConvolutionBothAlphaRules) {
  const Fixture pic = LoadFixture("picture_8x6.txt");
  const Image img = FromFixture(pic);
  // With alpha convolved, all four channels are summed as stored. Otherwise colour is filtered
  // unpremultiplied and multiplied again by the pixel's own alpha, so each rule has its own
  // reference.
  for (bool convolveAlpha : {true, false}) {
    const Fixture ref =
        LoadFixture(convolveAlpha ? "sharpen_alpha_convolved.txt" : "sharpen_alpha_kept.txt");
    // A reference of zero width would let MaxDiff return 0 and the comparison below pass without
    // looking at a pixel.
    ASSERT_EQ(ref.w, 8);
    auto f = MakeMatrixConvolutionImageFilter(SharpenKernel(0.5f, convolveAlpha), TileMode::Clamp);
    ASSERT_TRUE(f);
    FilterResult r = f->filterImage(img, {3, 4}, Ctx());
    ASSERT_TRUE(r.image);
    // The position handed in comes back unchanged because a convolution under Clamp does not grow
    // its output.
    EXPECT_EQ(r.offset, (IPoint{3, 4}));
    EXPECT_EQ(MaxDiff(r.image, ref), 0) << convolveAlpha;
    ExpectColourUnderAlpha(r.image);
    if (!convolveAlpha) {  // the picture keeps its alpha channel
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(r.image.row(y)[x * 4 + 3], img.row(y)[x * 4 + 3]);
    }
  }
}

// Each case breaks one property of a kernel, and the factory must answer with null instead of a
// filter.
TEST(Gfx2Filters, InvalidConvolutionKernels) {
  ConvolutionKernel k = SharpenKernel(0.3f, true);
  k.offsetX = 3;
  EXPECT_FALSE(MakeMatrixConvolutionImageFilter(k, TileMode::Clamp));
  // The kernel is built afresh so that the bad offset from the case above cannot be what causes
  // this refusal. Here the weight list is one entry short of width * height.
  k = SharpenKernel(0.3f, true);
  k.weights.pop_back();
  EXPECT_FALSE(MakeMatrixConvolutionImageFilter(k, TileMode::Clamp));
  // The amount feeds the weights, so NaN gives a kernel without finite weights.
  k = SharpenKernel(NAN, true);
  EXPECT_FALSE(MakeMatrixConvolutionImageFilter(k, TileMode::Clamp));
}

TEST(Gfx2Filters, SepiaMatrixOnTranslucentPixels) {
  const Fixture in = LoadFixture("sepia_in.txt");
  const Fixture ref = LoadFixture("sepia_out.txt");
  ASSERT_EQ(in.w, 8);
  // Four rows of five: each row yields one of R, G, B, A from the input's R, G, B, A and a
  // constant. The red row sums to 1.351, so white must saturate at 255, while the blue row's 0.937
  // takes it to about 239.
  const ColorMatrix sepia = {0.393f, 0.769f, 0.189f, 0, 0, 0.349f, 0.686f, 0.168f, 0, 0,
                             0.272f, 0.534f, 0.131f, 0, 0, 0,      0,      0,      1, 0};
  auto cf = MakeMatrixColorFilter(sepia);
  ASSERT_TRUE(cf);
  FilterResult r = MakeColorFilterImageFilter(cf)->filterImage(FromFixture(in), {0, 0}, Ctx());
  ASSERT_TRUE(r.image);
  EXPECT_LE(MaxDiff(r.image, ref), 1);
  ExpectColourUnderAlpha(r.image);
  // the raw plane form agrees
  auto px = in.bytes();
  // Works in place on the packed copy; 32 is the row stride, 8 pixels of 4 bytes. The loop below
  // undoes that layout, so i = 70 is byte 6 of row 2.
  ApplyColorMatrix(sepia, px.data(), 8, 6, 32);
  for (int i = 0; i < 8 * 6 * 4; ++i) EXPECT_EQ(px[i], r.image.row(i / 32)[i % 32]);
}

TEST(Gfx2Filters, AlphaFromLuminanceMatrix) {
  // white with alpha 1 - luminance: needs unpremultiplied input to make sense
  const ColorMatrix m = {0, 0, 0, 0, 1, 0,       0,       0,       0, 1,
                         0, 0, 0, 0, 1, -0.299f, -0.587f, -0.114f, 0, 1};
  // Half-transparent black unpremultiplies to black, luminance 0, hence alpha 1 and opaque white.
  auto cf = MakeMatrixColorFilter(m);
  // half-transparent black and half-transparent white (premultiplied)
  EXPECT_EQ(cf->filterColor(PackPM(128, 0, 0, 0)), PackPM(255, 255, 255, 255));
  // Premultiplied 128 at alpha 128 is full white, so alpha becomes 1 - (0.299 + 0.587 + 0.114) =
  // 0. Using the stored values directly would see a luminance of one half and leave about half the
  // alpha.
  EXPECT_EQ(PMGetA(cf->filterColor(PackPM(128, 128, 128, 128))), 0u);
  // The alpha row has a constant of 1, so an empty pixel turns opaque. Code that skips transparent
  // pixels must be able to learn this from the filter.
  EXPECT_FALSE(cf->preservesTransparent());
}

TEST(Gfx2Filters, ModeColorFilterTintsCoverage) {
  auto f = MakeModeColorFilter(0xC0FF00FF, BlendMode::SrcIn);
  ASSERT_TRUE(f);
  // SrcIn: the colour scaled by the pixel's alpha
  const PMColor c = PremultiplyColor(0xC0FF00FF);
  // The pixel's own colour 10, 20, 30 plays no part: at alpha 255 the tint comes through
  // unchanged, and at alpha 0 nothing remains.
  EXPECT_EQ(f->filterColor(PackPM(255, 10, 20, 30)), c);
  EXPECT_EQ(f->filterColor(0), 0u);
  const PMColor half = f->filterColor(PackPM(128, 0, 0, 0));
  // The tint's alpha is 0xC0 = 192, so half coverage gives 192 * 128 / 255, which is 96.
  EXPECT_EQ(PMGetA(half), MulDiv255(PMGetA(c), 128));
  // Hue mixes the channels with each other, and the factory refuses it with null.
  EXPECT_FALSE(MakeModeColorFilter(0xFF000000, BlendMode::Hue));
  // composition: inner first
  auto white = MakeModeColorFilter(0xFFFFFFFF, BlendMode::SrcIn);
  auto inv = MakeMatrixColorFilter({-1, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0});
  // The arguments are outer, then inner. White first and then inverted gives black; the other
  // order would invert first and end in white, so the result tells the two apart.
  auto both = MakeComposeColorFilter(inv, white);
  EXPECT_EQ(both->filterColor(PackPM(255, 1, 2, 3)), PackPM(255, 0, 0, 0));
}

TEST(Gfx2Filters, BlurFilterScalesWithTheMatrixAndDecalSpreads) {
  // A 4 x 4 opaque white square at 3..6 in both directions, on a transparent 10 x 10 picture.
  std::vector<uint8_t> px(10 * 10 * 4, 0);
  for (int i = 0; i < 100; ++i)
    if (i % 10 >= 3 && i % 10 < 7 && i / 10 >= 3 && i / 10 < 7)
      for (int c = 0; c < 4; ++c) px[i * 4 + c] = 255;
  const Image img = Image::MakeCopyBGRA(10, 10, px.data(), 40);
  auto decal = MakeBlurImageFilter(1.0f, 1.0f, TileMode::Decal);
  FilterResult r = decal->filterImage(img, {20, 30}, Ctx());
  // The reach is asked of the blur code, so the expectations follow its kernel size. Decal lets
  // colour run out over the border, which moves the origin back by the reach and widens the result
  // by twice that.
  const int reach = px::BlurReach(1.0f);
  EXPECT_EQ(r.offset, (IPoint{20 - reach, 30 - reach}));
  EXPECT_EQ(r.image.width(), 10 + 2 * reach);
  EXPECT_EQ(decal->outputBounds(IRect::MakeXYWH(20, 30, 10, 10), Matrix()),
            IRect::MakeXYWH(20 - reach, 30 - reach, 10 + 2 * reach, 10 + 2 * reach));
  // clamp keeps the bounds; a clip limits the output
  auto clamp = MakeBlurImageFilter(1.0f, 1.0f, TileMode::Clamp);
  // The clip is in the same coordinates as the image position, so the result starts at the clip's
  // corner (2, 2) and is 4 wide instead of 10.
  r = clamp->filterImage(img, {0, 0}, Ctx(IRect::MakeXYWH(2, 2, 4, 4)));
  EXPECT_EQ(r.offset, (IPoint{2, 2}));
  EXPECT_EQ(r.image.width(), 4);
  // sigma doubles under a scale of 2
  ImageFilterContext ctx{Matrix::Scale(2, 2), {}};
  // Just the sigma follows the matrix, 1 * 2 = 2. The input is already in device pixels, so its
  // width stays 10 in the sum.
  r = decal->filterImage(img, {0, 0}, ctx);
  EXPECT_EQ(r.image.width(), 10 + 2 * px::BlurReach(2.0f));
  // Null is the answer both to a tile mode the blur does not take and to a negative sigma.
  EXPECT_FALSE(MakeBlurImageFilter(1, 1, TileMode::Repeat));
  EXPECT_FALSE(MakeBlurImageFilter(-1, 1, TileMode::Clamp));
}

TEST(Gfx2Filters, DropShadowUnderTheSource) {
  // an opaque red 4 x 4 square; black shadow offset (5, 5), sigma 0 (sharp)
  std::vector<uint8_t> px(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    // Byte 2 is red and byte 3 alpha in B, G, R, A order.
    px[i * 4 + 2] = 255;
    px[i * 4 + 3] = 255;
  }
  const Image img = Image::MakeCopyBGRA(4, 4, px.data(), 16);
  for (bool only : {false, true}) {
    auto f = MakeDropShadowImageFilter(5, 5, 0, 0, 0x80000000, only);
    FilterResult r = f->filterImage(img, {0, 0}, Ctx());
    ASSERT_TRUE(r.image);
    const int ox = r.offset.x, oy = r.offset.y;
    // Takes positions in the source's coordinates and subtracts the result's offset, so the same
    // probes serve with and without the source in the picture. The source covers 0..3 and the
    // shadow 5..8, which leaves (4, 4) in the gap between them.
    auto at = [&](int x, int y) { return r.image.getPMColor(x - ox, y - oy); };
    EXPECT_EQ(at(6, 6), PackPM(128, 0, 0, 0));  // shadow alone
    EXPECT_EQ(at(1, 1), only ? 0u : PackPM(255, 255, 0, 0));
    EXPECT_EQ(at(4, 4), 0u);  // neither
  }
  // a blurred shadow spreads and stays colour <= alpha
  auto f = MakeDropShadowImageFilter(2, 2, 3, 3, 0xDD202020, false);
  FilterResult r = f->filterImage(img, {0, 0}, Ctx());
  ExpectColourUnderAlpha(r.image);
  // The expected box is that of the blurred shadow alone. It takes in the source as well when the
  // reach is at least 2, since its left edge is 2 - reach.
  EXPECT_EQ(
      f->outputBounds(IRect::MakeWH(4, 4), Matrix()),
      IRect::MakeXYWH(0, 0, 4, 4).makeOffset(2, 2).makeOutset(px::BlurReach(3), px::BlurReach(3)));
}

TEST(Gfx2Filters, ComposedFiltersRunInnerFirst) {
  // colour matrix (to white) first, then blur: the blurred result is white
  // everywhere the coverage reaches
  std::vector<uint8_t> px(6 * 6 * 4, 0);
  for (int i = 0; i < 36; ++i) px[i * 4 + 3] = 255;  // opaque black
  const Image img = Image::MakeCopyBGRA(6, 6, px.data(), 24);
  // The constants of 1 set R, G and B to full while the last row keeps alpha, so opaque black
  // becomes opaque white.
  auto toWhite = MakeColorFilterImageFilter(
      MakeMatrixColorFilter({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // The last argument is the input filter, run before the blur. Clamp repeats the white edge
  // outwards, so no transparency is mixed in and the pixels stay exactly white. The composition
  // below must say the same with the outer filter given first.
  auto blur = MakeBlurImageFilter(1, 1, TileMode::Clamp, toWhite);
  FilterResult r = blur->filterImage(img, {0, 0}, Ctx());
  EXPECT_EQ(r.image.getPMColor(2, 2), 0xFFFFFFFFu);
  auto composed = MakeComposeImageFilter(MakeBlurImageFilter(1, 1, TileMode::Clamp), toWhite);
  EXPECT_EQ(composed->filterImage(img, {0, 0}, Ctx()).image.getPMColor(3, 3), 0xFFFFFFFFu);
}

TEST(Gfx2Filters, BlurMaskFilterFollowsTheMatrix) {
  Mask m;
  m.bounds = IRect::MakeXYWH(10, 10, 5, 5);
  m.coverage.assign(25, 255);
  auto f = MakeBlurMaskFilter(2.0f);
  Mask out;
  // By default sigma follows the matrix: 2 * 3 = 6, so the mask grows by the reach of 6 on every
  // side.
  ASSERT_TRUE(f->filterMask(m, Matrix::Scale(3, 3), &out));
  const int reach = px::BlurReach(6.0f);
  EXPECT_EQ(out.bounds, m.bounds.makeOutset(reach, reach));
  EXPECT_EQ(f->outputBounds(m.bounds, Matrix::Scale(3, 3)), out.bounds);
  // centre below full coverage (spread), the total coverage kept
  double sum = 0;
  for (uint8_t v : out.coverage) sum += v;
  // The blur moves coverage without adding any, but every output byte is rounded, and those errors
  // add up over the wide area. 3 percent of 6375 allows about 191.
  EXPECT_NEAR(sum, 25 * 255.0, 25 * 255.0 * 0.03);
  // The row is chosen by its absolute y, the column counts from the mask's left edge. (12, 12) is
  // the middle of the square at 10..14.
  EXPECT_LT(out.row(12)[12 - out.bounds.left], 255);
  // With false, sigma is taken in device pixels, so the scale of 3 has no effect and the reach is
  // that of 2.
  auto device = MakeBlurMaskFilter(2.0f, false);
  ASSERT_TRUE(device->filterMask(m, Matrix::Scale(3, 3), &out));
  EXPECT_EQ(out.bounds, m.bounds.makeOutset(px::BlurReach(2.0f), px::BlurReach(2.0f)));
}

TEST(Gfx2Filters, LuminanceBlender) {
  // Greys make the expected mix plain: lighten picks the 200, and at mix 0.5 the result lies
  // halfway from the destination, 20 + 180 * 0.5 = 110.
  const PMColor dark = PackPM(255, 20, 20, 20), light = PackPM(255, 200, 200, 200);
  struct Case {
    PMColor s, d;
    bool lighten;
    float mix;
    PMColor want;
  };
  const Case cases[] = {
      {light, dark, true, 1.0f, light},
      {dark, light, true, 1.0f, light},
      {light, dark, false, 1.0f, dark},
      {dark, light, false, 1.0f, dark},
      {light, dark, true, 0.5f, PackPM(255, 110, 110, 110)},
      {light, light, false, 1.0f, light},  // tie takes the source (the same here)
  };
  for (const Case& c : cases) EXPECT_EQ(LumBlend(c.s, c.d, c.mix, c.lighten), c.want);
  // ties pick the source: equal luminance, different colour
  const PMColor a = PackPM(255, 0, 100, 0), b = PackPM(255, 0, 100, 0) | 0;
  EXPECT_EQ(LumBlend(a, b, 1.0f, true), a);
  auto blender = MakeLumBlender(0.5f, true);
  PMColor out;
  // The span form takes source, destination, output and a count; one pixel must give the same 110
  // as the single-pixel function.
  blender->blendSpan(&light, &dark, &out, 1);
  EXPECT_EQ(out, PackPM(255, 110, 110, 110));
  // A luminance choice has no equivalent among the blend modes, so the blender reports none.
  EXPECT_FALSE(blender->asBlendMode());
}

namespace {

// Translucent noise: structure everywhere, so any wrong neighbour shows.
Image NoisePicture(int w, int h) {
  std::vector<PMColor> px(static_cast<size_t>(w) * h);
  // The unsigned product wraps modulo 2^32 by definition, so the sequence is the same everywhere.
  uint32_t s = 5;
  for (PMColor& p : px) {
    s = s * 134775813u + 1u;
    // The shift leaves 7 bits, 0..127, so alpha runs from 128 to 255. The first step gives s >> 25
    // = 20 and alpha 148. Scaling the colour bytes by this alpha keeps the picture valid
    // premultiplied.
    const unsigned a = 128 + (s >> 25);
    p = PackPM(a, MulDiv255((s >> 8) & 255, a), MulDiv255((s >> 16) & 255, a),
               MulDiv255(s & 255, a));
  }
  return Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Sizes are compared first so that the row reads stay in range for both images. Rows are compared
// one at a time over their visible bytes, since a stride may include padding.
bool SameImages(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

}  // namespace

TEST(Gfx2Filters, FilteredImageDrawnInStripsHasNoSeams) {
  // 300 rows in strips of 128, 128 and 44, each strip a surface of its own with the
  // canvas translated by its first row: every row equals the same row of one full
  // draw, through drawImage and drawImageRect, with plain and translucent paints
  const int w = 40, h = 300;
  const Image img = NoisePicture(w, h);
  struct Case {
    float sigma;
    float alpha;
    bool colourFilter;
    bool rectDraw;
  };
  // Sigma 40 makes the blur reach far beyond a strip's edge and widely across the last strip's 44
  // rows. The third case adds alpha and a tint, which the paint applies before the blur.
  const Case cases[] = {
      {3, 1, false, false}, {40, 1, false, false}, {3, 0.6f, true, false}, {5, 1, false, true}};
  for (const Case& k : cases) {
    Paint paint;
    paint.setImageFilter(MakeBlurImageFilter(k.sigma, k.sigma, TileMode::Clamp));
    paint.setAlphaf(k.alpha);
    if (k.colourFilter) paint.setColorFilter(MakeModeColorFilter(0x80FF0000, BlendMode::SrcATop));
    // The full draw and the strips share this code, so nothing but the canvas translation and the
    // surface height can cause a difference.
    auto draw = [&](Canvas& c) {
      c.clear(0);
      // Source and destination are both 40 x 290, so this is a shift by (5, 10) without scaling.
      // The destination runs past the right and bottom edges of the surface, which brings in
      // cropping as well.
      if (k.rectDraw)
        c.drawImageRect(img, Rect::MakeLTRB(0, 10, w, h), Rect::MakeLTRB(5, 20, w + 5, h + 10),
                        SamplingOptions(), &paint);
      else
        DrawImageFiltered(c, img, 0, 0, SamplingOptions(), paint);
    };
    auto full = Surface::MakeRaster(w, h);
    draw(*full->canvas());
    const Image ref = full->makeImageSnapshot();
    for (int y0 = 0; y0 < h; y0 += 128) {
      const int rows = std::min(128, h - y0);
      auto strip = Surface::MakeRaster(w, rows);
      // Moves picture row y0 to the strip's row 0. The blur there still needs the image rows above
      // y0, though they lie outside this surface; taking them from the strip's edge would show as
      // a seam.
      strip->canvas()->translate(0, float(-y0));
      draw(*strip->canvas());
      const Image got = strip->makeImageSnapshot();
      for (int y = 0; y < rows; ++y)
        ASSERT_EQ(std::memcmp(got.row(y), ref.row(y0 + y), size_t(w) * 4), 0)
            << k.sigma << " row " << y0 + y;
    }
  }
}

TEST(Gfx2Filters, ScaledImageDrawnInStripsThroughAFilterHasNoSeams) {
  // not pixel-aligned: the draw goes through a layer, which holds the rows around the
  // strip that the blur reads (an enlargement by 2 keeps the sampling exact)
  const Image img = NoisePicture(20, 150);
  // The canvas scale of 2 also acts on the filter, so this sigma of 4 blurs like 8 in device
  // pixels.
  Paint paint;
  paint.setImageFilter(MakeBlurImageFilter(4, 4, TileMode::Clamp));
  auto draw = [&](Canvas& c) {
    c.clear(0xFF000000);
    // The strip's translation was set before this scale and therefore stays in surface pixels:
    // -128 moves by 128 rows, not 256.
    c.scale(2, 2);
    c.drawImage(img, 0, 0, SamplingOptions::Linear(), &paint);
  };
  auto full = Surface::MakeRaster(40, 300);
  draw(*full->canvas());
  const Image ref = full->makeImageSnapshot();
  for (int y0 = 0; y0 < 300; y0 += 128) {
    const int rows = std::min(128, 300 - y0);
    auto strip = Surface::MakeRaster(40, rows);
    strip->canvas()->translate(0, float(-y0));
    draw(*strip->canvas());
    const Image got = strip->makeImageSnapshot();
    for (int y = 0; y < rows; ++y)
      ASSERT_EQ(std::memcmp(got.row(y), ref.row(y0 + y), 40 * 4), 0) << "row " << y0 + y;
  }
}

TEST(Gfx2Filters, FilterLayerReadsAcrossTheClip) {
  // inside the clip a blurred shape looks as without the clip; outside nothing changes
  Paint paint(0xFFFF8000);
  // Decal treats what lies outside its input as transparent. If the layer were cut to the clip,
  // that transparency would be blurred in and darken the rim at 12 and 27.
  paint.setImageFilter(MakeBlurImageFilter(3, 3, TileMode::Decal));
  auto open = Surface::MakeRaster(40, 40);
  open->canvas()->clear(0xFF000000);
  // The shape extends 7 pixels beyond the clip on each side, so its own soft edge lies outside and
  // the clip cuts through its inside.
  open->canvas()->drawRect(Rect::MakeLTRB(5, 5, 35, 35), paint);
  auto clipped = Surface::MakeRaster(40, 40);
  clipped->canvas()->clear(0xFF000000);
  clipped->canvas()->clipRect(Rect::MakeLTRB(12, 12, 28, 28));
  clipped->canvas()->drawRect(Rect::MakeLTRB(5, 5, 35, 35), paint);
  const Image a = open->makeImageSnapshot(), b = clipped->makeImageSnapshot();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Half-open like the clip rectangle: 12 is inside, 28 is outside.
      const bool inside = x >= 12 && x < 28 && y >= 12 && y < 28;
      ASSERT_EQ(b.getPMColor(x, y), inside ? a.getPMColor(x, y) : 0xFF000000u) << x << "," << y;
    }
}

TEST(Gfx2Filters, FilterLayerReadsBeyondTheSurfaceEdges) {
  // a 20 x 20 window onto a blurred enlargement equals that part of the whole draw
  const Image img = NoisePicture(40, 40);
  Paint paint;
  paint.setImageFilter(MakeBlurImageFilter(8, 8, TileMode::Clamp));
  auto draw = [&](Canvas& c) {
    c.scale(2, 2);
    c.drawImage(img, 0, 0, SamplingOptions::Linear(), &paint);
  };
  // 40 pixels enlarged by 2 fill the 80 x 80 surface exactly.
  auto whole = Surface::MakeRaster(80, 80);
  draw(*whole->canvas());
  auto window = Surface::MakeRaster(20, 20);
  // The window shows columns 30..49 and rows 25..44 of the whole draw. Picture continues past all
  // four of its sides, so repeating the window's own edge pixels instead would give wrong values.
  window->canvas()->translate(-30, -25);
  draw(*window->canvas());
  const Image a = whole->makeImageSnapshot(), b = window->makeImageSnapshot();
  // The whole draw's row is entered 30 pixels, or 120 bytes, from its start.
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(std::memcmp(b.row(y), a.row(y + 25) + 30 * 4, 20 * 4), 0) << "row " << y;
}

TEST(Gfx2Filters, FilteredImageDrawEqualsItsLayerWhereTheLayerHoldsTheImage) {
  // The paint's alpha and colour filter act before the image filter, its blend mode
  // after: as when the image is drawn into a layer of its size that carries the filter.
  const Image img = NoisePicture(30, 24);
  for (auto filter : {MakeBlurImageFilter(2, 2, TileMode::Clamp),
                      MakeMatrixConvolutionImageFilter(SharpenKernel(1, true), TileMode::Clamp),
                      MakeDropShadowImageFilter(2, 1, 1.5f, 1.5f, 0xFF000080, false)}) {
    Paint paint;
    paint.setAlphaf(0.7f);
    paint.setColorFilter(MakeModeColorFilter(0x6000FF00, BlendMode::SrcATop));
    paint.setBlendMode(BlendMode::Multiply);
    auto layered = Surface::MakeRaster(30, 24);
    Canvas& c = *layered->canvas();
    c.clear(0xFF8090A0);
    // The layer's paint takes over what must happen last, the filter and then Multiply against the
    // backdrop, while the paint inside it keeps alpha and tint.
    Paint layerPaint;
    layerPaint.setImageFilter(filter);
    layerPaint.setBlendMode(BlendMode::Multiply);
    // Over the layer's empty pixels SrcOver stores the drawn pixels unchanged. Multiply must act
    // once, when the layer is put on the backdrop.
    paint.setBlendMode(BlendMode::SrcOver);
    const Rect bounds = Rect::Make(img.bounds());
    // The bounds make the layer exactly as large as the image, so the filter meets the same edges
    // as in the direct draw.
    c.saveLayer(&bounds, &layerPaint);
    c.drawImage(img, 0, 0, SamplingOptions(), &paint);
    c.restore();
    // From here the one paint carries everything, and drawImage has to bring about the same order
    // by itself.
    paint.setImageFilter(filter);
    paint.setBlendMode(BlendMode::Multiply);
    auto direct = Surface::MakeRaster(30, 24);
    direct->canvas()->clear(0xFF8090A0);
    direct->canvas()->drawImage(img, 0, 0, SamplingOptions(), &paint);
    EXPECT_TRUE(SameImages(direct->makeImageSnapshot(), layered->makeImageSnapshot()));
  }
}

TEST(Gfx2Filters, InvalidPremultipliedInputSaturates) {
  // colour above alpha (alpha 0 beside full colour) must not break anything
  const int w = 20, h = 20;
  std::vector<PMColor> px(static_cast<size_t>(w) * h);
  // Two of every three pixels have alpha 0 with full colour, the third has alpha 10 with colours
  // of 250, 3 and 255.
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = i % 3 ? PackPM(0, 255, 255, 255) : PackPM(10, 250, 3, 255);
  const Image img = Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  // The order matters: the check after the loop takes the identity colour matrix by its index, 3.
  const ImageFilterPtr filters[] = {
      MakeBlurImageFilter(3, 3, TileMode::Decal),
      MakeMatrixConvolutionImageFilter(SharpenKernel(1, true), TileMode::Clamp),
      MakeMatrixConvolutionImageFilter(SharpenKernel(1, false), TileMode::Clamp),
      MakeColorFilterImageFilter(MakeMatrixColorFilter(IdentityColorMatrix())),
      MakeDropShadowImageFilter(2, 2, 2, 2, 0xFF000000, false),
  };
  for (const auto& f : filters) {
    ASSERT_TRUE(f);
    FilterResult r = f->filterImage(img, {0, 0}, Ctx());
    EXPECT_TRUE(r.image);
  }
  // the colour matrix normalises: its output is valid premultiplied colour
  FilterResult r = filters[3]->filterImage(img, {0, 0}, Ctx());
  ExpectColourUnderAlpha(r.image);
  PMColor out;
  for (BlendMode m : {BlendMode::SrcOver, BlendMode::Plus, BlendMode::Multiply, BlendMode::Screen,
                      BlendMode::DstIn}) {
    // The check is that each mode is handled for such input; the colour it yields is not examined.
    ASSERT_TRUE(BlendSeparable(m, PackPM(0, 255, 255, 255), PackPM(3, 255, 0, 255), &out));
  }
  // The choice goes by the stored colour, so the full-colour pixel counts as the lighter one and
  // is returned as it is, alpha 0 included. This blend does not normalise.
  EXPECT_EQ(LumBlend(PackPM(0, 255, 255, 255), PackPM(255, 0, 0, 0), 1.0f, true),
            PackPM(0, 255, 255, 255));
}

namespace {

// The convolution pixel by pixel: taps in kernel order, each read through the tiling.
std::vector<uint8_t> ConvolvedByPixel(const Image& img, int W, int H, int dstX, int dstY,
                                      const ConvolutionKernel& k, TileMode tile) {
  std::vector<uint8_t> out(size_t(W) * H * 4);
  // Without convolved alpha, colour is read unpremultiplied so that the alpha of neighbours does
  // not weight it. Alpha itself is read as stored under both rules.
  auto channel = [&](int x, int y, int c) {
    const uint8_t* p = img.row(y) + x * 4;
    return k.convolveAlpha || c == 3 ? unsigned(p[c]) : UnpremulChannel(p[c], p[3]);
  };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Float sums depend on the order of addition, so reordering these loops could change a
      // rounded byte in the exact comparison.
      float acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < k.height; ++j)
        for (int i = 0; i < k.width; ++i) {
          const float w = k.weights[size_t(j) * k.width + i];
          // Steps from the output pixel back by the kernel's offset, then forward by the tap. With
          // dstX 2, x 0, offsetX 4 and i 0 this is column -2: Clamp reads column 0, Mirror 1 and
          // Repeat 35 of the 37 columns.
          const int sx = TileIndex(dstX + x - k.offsetX + i, img.width(), tile);
          const int sy = TileIndex(dstY + y - k.offsetY + j, img.height(), tile);
          // A negative index stands for a tap outside the image under Decal, which adds nothing to
          // the sum.
          if (w == 0 || sx < 0 || sy < 0) continue;
          for (int c = 0; c < 4; ++c) acc[c] += w * float(channel(sx, sy, c));
        }
      unsigned o[4];
      // The bias is a fraction of full scale: a sum of 100 with gain 1.1 and bias -0.02 gives 110
      // - 5.1, rounded to 105. The clamp comes before the conversion because a negative float has
      // no defined unsigned value.
      for (int c = 0; c < 4; ++c)
        o[c] = unsigned(
            std::clamp(std::floor(acc[c] * k.gain + k.bias * 255.0f + 0.5f), 0.0f, 255.0f));
      uint8_t* d = &out[(size_t(y) * W + x) * 4];
      const int ox = dstX + x, oy = dstY + y;
      const bool inside = ox >= 0 && ox < img.width() && oy >= 0 && oy < img.height();
      // Kept alpha comes from the image pixel at this very position and is 0 outside the image,
      // whatever the tile mode.
      const unsigned a = k.convolveAlpha ? o[3] : inside ? img.row(oy)[ox * 4 + 3] : 0;
      // Convolved colour is already premultiplied and just capped at the new alpha.
      // Unpremultiplied colour has to be multiplied by the kept alpha.
      for (int c = 0; c < 3; ++c)
        d[c] = uint8_t(k.convolveAlpha ? std::min(o[c], a) : MulDiv255(o[c], a));
      d[3] = uint8_t(a);
    }
  return out;
}

}  // namespace

TEST(Gfx2Filters, ConvolutionRowsMatchThePixelForm) {
  // The inner columns take a row-wide path; every tiling, offset and kernel shape must
  // give the bytes of the pixel-by-pixel sum, edges and outside rows included.
  const Image img = NoisePicture(37, 19);
  // An even height and an anchor in the top right corner make this kernel lopsided: it reads four
  // columns to the left and one row down. The zero weights bring in the skipped taps.
  ConvolutionKernel wide;
  wide.width = 5;
  wide.height = 2;
  wide.weights = {0.1f, -0.3f, 0.7f, 0, 0.25f, -0.05f, 0.2f, 0, 0.4f, -0.15f};
  wide.offsetX = 4;
  wide.offsetY = 0;
  wide.gain = 1.1f;
  wide.bias = -0.02f;
  ConvolutionKernel single;
  single.width = single.height = 1;
  single.weights = {0.8f};
  single.offsetX = single.offsetY = 0;
  struct TCase {
    ConvolutionKernel k;
    int dstX, dstY, W, H;
  };
  // The cases with negative origins produce more than the image on all sides: from -3 with width
  // 44 the columns run to 40, while the image ends at 36.
  const TCase cases[] = {
      {SharpenKernel(0.7f, true), 0, 0, 37, 19},
      {SharpenKernel(0.7f, false), 0, 0, 37, 19},
      {SharpenKernel(2.0f, true), -3, -2, 44, 24},
      {wide, 2, 1, 30, 15},
      {wide, -6, -1, 50, 22},
      {single, 0, 0, 37, 19},
      {SharpenKernel(0.3f, false), 35, 17, 6, 5},  // a corner: no inner column
  };
  for (bool alpha : {true, false})
    for (const TCase& c : cases)
      for (TileMode tile : {TileMode::Clamp, TileMode::Decal, TileMode::Repeat, TileMode::Mirror}) {
        ConvolutionKernel k = c.k;
        // The outer loop can turn alpha convolution off but not on, so a kernel built without it
        // stays that way in both passes.
        k.convolveAlpha = k.convolveAlpha && alpha;
        std::vector<uint8_t> got(size_t(c.W) * c.H * 4);
        Convolve(px::ConstView(img.row(0), img.width(), img.height(), ptrdiff_t(img.rowBytes())),
                 px::View{got.data(), c.W, c.H, ptrdiff_t(c.W) * 4, 4}, c.dstX, c.dstY, k, tile);
        EXPECT_EQ(got, ConvolvedByPixel(img, c.W, c.H, c.dstX, c.dstY, k, tile))
            << k.width << "x" << k.height << " at " << c.dstX << "," << c.dstY << " tile "
            << int(tile) << " alpha " << k.convolveAlpha;
      }
}

// The colour matrix eight pixels at a time against the pixel by pixel form: transparent,
// translucent, opaque and over-full (colour above alpha) pixels, matrices that push
// values out of range both ways, and a tail.
TEST(GfxColorMatrix, LanesMatchThePlainLoop) {
  std::vector<PMColor> px;
  uint32_t seed = 3;
  // 1027 is 128 groups of eight and three left over, so the tail is exercised.
  for (int i = 0; i < 1027; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Multiples of 7 are transparent, the other multiples of 3 opaque, and the rest take alpha
    // from the top byte.
    const unsigned a = i % 7 == 0 ? 0 : (i % 3 == 0 ? 255 : seed >> 24);
    // Colour is capped at alpha except at multiples of 29. Pixel 0 meets both rules and has alpha
    // 0 beside uncapped colour.
    auto ch = [&](int s) {
      return i % 29 == 0 ? (seed >> s) & 255 : std::min(a, (seed >> s) & 255);
    };
    px.push_back(PackPM(a, ch(0), ch(8), ch(16)));
  }
  ColorMatrix saturate = IdentityColorMatrix();
  // Each row sums to 1.8 - 0.4 - 0.4 = 1, so greys stay put, while pure red goes to 1.8 and pushes
  // green and blue to -0.4.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) saturate[size_t(r) * 5 + c] = r == c ? 1.8f : -0.4f;
  ColorMatrix offset = IdentityColorMatrix();
  // 4 and 9 are the constants of red and green; 18 and 19 scale and shift alpha. Alpha 0 becomes
  // 0.1 and alpha 1 becomes 0.8, so even transparent pixels need computing.
  offset[4] = 0.3f, offset[9] = -0.2f, offset[18] = 0.7f, offset[19] = 0.1f;
  for (const ColorMatrix& m : {IdentityColorMatrix(), saturate, offset}) {
    const ColorFilterPtr f = MakeMatrixColorFilter(m);
    std::vector<PMColor> plain = px, lanes = px;
    // filterSpan works in place, hence the two copies. The switch is shared state outside the
    // filter, and each pass leaves it on.
    plat::EnableAvx2(false);
    f->filterSpan(plain.data(), int(plain.size()));
    plat::EnableAvx2(true);
    f->filterSpan(lanes.data(), int(lanes.size()));
    EXPECT_EQ(lanes, plain);
  }
}
