#include <gtest/gtest.h>

#include "core/EffectOptions.h"
#include "effects/photolab/FastTexture.h"
#include "platform/Random.h"

namespace {

gfx::Image Picture(int w, int h, uint32_t bgra) {
  std::vector<uint32_t> px(size_t(w) * h, bgra);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

std::vector<uint32_t> Pixels(const gfx::Image& img) {
  std::vector<uint32_t> out;
  for (int y = 0; y < img.height(); ++y)
    out.insert(out.end(), img.row32(y), img.row32(y) + img.width());
  return out;
}

THeightTable Table(int rows, int cols, std::vector<int> heights) {
  THeightTable t;
  t.Rows = rows;
  t.Cols = cols;
  t.Heights = std::move(heights);
  return t;
}

// On black with mean 255 and strength 100 every blue byte reads 255 - tile value.
std::vector<int> TileSeen(const THeightTable& t, float scale, int w, int h, int offset = 0) {
  gfx::Image img = Picture(w, h, 0xFF000000u);
  ApplyTextureGray(img, t, 255, 100, scale, offset);
  std::vector<int> out;
  for (uint32_t c : Pixels(img)) out.push_back(255 - int(c & 0xFF));
  return out;
}

}  // namespace

TEST(TextureOverlay, HeightTable) {
  const uint32_t px[3] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF000000u};
  int mean = 0;
  const THeightTable t = TextureToHeightTable(gfx::Image::MakeCopyBGRA(3, 1, px, 12), mean);
  EXPECT_EQ(t.Rows, 1);
  EXPECT_EQ(t.Cols, 3);
  EXPECT_EQ(t.Heights, (std::vector<int>{255, 76, 0}));
  EXPECT_EQ(mean, 110);  // 331 div 3
  mean = 0;
  EXPECT_TRUE(TextureToHeightTable({}, mean).Empty());
  EXPECT_EQ(mean, 128);
}

TEST(TextureOverlay, ShiftFollowsMeanMinusTile) {
  const gfx::Image grey = Picture(4, 1, 0xFF646464u);  // 100
  struct Case {
    int tileValue, mean, strength, expected;
  } cases[] = {
      {0, 128, 100, 228},    // darker than the mean lightens
      {255, 128, 100, 0},    // 100 - 127 clamps at 0
      {128, 128, 100, 100},  // the mean leaves it
      {0, 128, 50, 164},     // 100 + 64
      {200, 128, 0, 100},    // strength 0: identity
  };
  for (const Case& c : cases) {
    gfx::Image img = grey;
    ApplyTextureGray(img, Table(1, 1, {c.tileValue}), c.mean, c.strength, 1.0f, 0);
    EXPECT_FALSE(img == grey);  // always a new picture
    for (uint32_t p : Pixels(img)) {
      EXPECT_EQ(p >> 24, 255u);
      EXPECT_EQ(int(p & 0xFF), c.expected) << c.tileValue << " " << c.strength;
      EXPECT_EQ(int((p >> 16) & 0xFF), c.expected);
    }
  }
  // Strength 100, tile 0 on white: 255 + 128 clamps at 255.
  gfx::Image white = Picture(2, 2, 0xFFFFFFFFu);
  ApplyTextureGray(white, Table(1, 1, {0}), 128, 100, 1.0f, 0);
  EXPECT_EQ(Pixels(white)[0], 0xFFFFFFFFu);
}

TEST(TextureOverlay, TileScaleWrapAndOffset) {
  const THeightTable t = Table(2, 2, {0, 100, 200, 40});
  // Scale 1: the table itself, repeated.
  EXPECT_EQ(TileSeen(t, 1.0f, 4, 2), (std::vector<int>{0, 100, 0, 100, 200, 40, 200, 40}));
  // Scale 2: 4 x 4 tile, blending toward the right and lower neighbours, wrapping.
  // Row 0: 0, 50, 100, 50; row 1: 100, 85, 70, 85.
  const std::vector<int> s2 = TileSeen(t, 2.0f, 4, 2);
  EXPECT_EQ(s2, (std::vector<int>{0, 50, 100, 50, 100, 85, 70, 85}));
  // A tiny scale gives a 1 x 1 tile: the whole picture shifts alike.
  const std::vector<int> tiny = TileSeen(t, 0.01f, 3, 3);
  EXPECT_EQ(tiny, std::vector<int>(9, 0));
  // The offset moves the tile in both axes.
  EXPECT_EQ(TileSeen(t, 1.0f, 2, 2, 1), (std::vector<int>{40, 200, 100, 0}));
}

TEST(TextureOverlay, TransparentPixelsStayAndConstantTextureIsNeutral) {
  std::vector<uint32_t> px = {0u, 0x80404040u, 0xFF102030u, 0u};
  const gfx::Image src = gfx::Image::MakeCopyBGRA(2, 2, px.data(), 8);
  gfx::Image img = src;
  ApplyTextureGray(img, Table(1, 1, {0}), 128, 100, 1.0f, 0);
  const std::vector<uint32_t> out = Pixels(img);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[3], 0u);
  EXPECT_EQ(out[1], 0x80C0C0C0u);  // stored bytes shifted, alpha kept
  // A texture of one grey is its own mean: nothing moves at any strength.
  int mean = 0;
  const THeightTable flat = TextureToHeightTable(Picture(8, 8, 0xFF777777u), mean);
  img = src;
  ApplyTextureGray(img, flat, mean, 100, 1.5f, 3);
  EXPECT_EQ(Pixels(img), px);
}

TEST(TextureOverlay, EntriesAndSeededOffset) {
  // Missing image, empty table, missing bitmap: unchanged.
  gfx::Image none;
  ApplyTexture(none, Picture(4, 4, 0xFF000000u), 50, 1.0f);
  EXPECT_TRUE(none.isNull());
  const gfx::Image src = Picture(16, 16, 0xFF808080u);
  gfx::Image img = src;
  ApplyTextureHeights(img, THeightTable{}, 128, 100, 1.0f);
  ApplyTexture(img, {}, 100, 1.0f);
  EXPECT_TRUE(img == src);

  // A 5 x 3 texture with a gradient: the same seed places it at the same offset.
  std::vector<uint32_t> tex(15);
  for (int i = 0; i < 15; ++i) tex[size_t(i)] = 0xFF000000u | uint32_t(i * 17) * 0x010101u;
  const gfx::Image texture = gfx::Image::MakeCopyBGRA(5, 3, tex.data(), 20);
  auto run = [&](uint32_t seed) {
    plat::SetRandSeed(seed);
    gfx::Image out = src;
    ApplyTexture(out, texture, 80, 1.0f);
    return Pixels(out);
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), Pixels(src));
  // The offset is Random(min(rows, cols)) of the global generator.
  plat::SetRandSeed(7);
  const int offset = plat::Random(3);
  int mean = 0;
  const THeightTable table = TextureToHeightTable(texture, mean);
  gfx::Image direct = src;
  ApplyTextureGray(direct, table, mean, 80, 1.0f, offset);
  EXPECT_EQ(run(7), Pixels(direct));
}

TEST(TextureOverlay, RunnerStepUsesTheOverlay) {
  InstallTextureOverlay();
  TTextureStep step;
  int mean = 0;
  step.Table = TextureToHeightTable(Picture(4, 4, 0xFF000000u), mean);
  step.Mean = 128;  // the table's own mean is 0; a stored table may differ
  step.Strength = 50;
  gfx::Image result = Picture(8, 8, 0xFF646464u);
  ApplyTextureStep(result, step);
  EXPECT_EQ(Pixels(result)[0], 0xFFA4A4A4u);  // 100 + 64
  SetTextureHooks({});
}
