// Pen effect planes: stroke scale, seed, noise, line map, thinning with its width
// estimate, level dilation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/sketch/BallpointMaps.h"
#include "platform/gfx/Blur.h"

using namespace sketch;

TEST(PenMaps, ScaleFollowsTheLongerSideOfTheWholePicture) {
  const struct {
    int W, H;
    float S;
  } cases[] = {{1500, 1000, 1.0f}, {1000, 1500, 1.0f}, {750, 400, 0.5f},   {300, 200, 0.5f},
               {3000, 2000, 2.0f}, {6000, 10, 4.0f},   {9000, 8000, 4.0f}, {4000, 3000, 2.6667f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(PenScale(c.W, c.H), c.S) << c.W << "x" << c.H;
}

TEST(PenMaps, SeedMixesTheWholeSizeAndNeverIsZero) {
  EXPECT_EQ(PenSeed(100, 50, 0), ((100u << 16) ^ 50u ^ 0x9E3779B9u));
  EXPECT_NE(PenSeed(100, 50, 0), PenSeed(100, 50, 7));
  // A resolved seed that cancels every other term.
  const int32_t cancel = static_cast<int32_t>((3u << 16) ^ 2u ^ 0x9E3779B9u);
  EXPECT_EQ(PenSeed(3, 2, cancel), 1u);
}

TEST(PenMaps, ValueNoiseIsTheCellValueOnTheGridAndStaysInRange) {
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      const float at = ValueNoise(float(i) * 8.0f, float(j) * 8.0f, 8.0f, 13);
      EXPECT_FLOAT_EQ(at, float(CellHash(i, j, 13) & 0xFFFFFFu) / 16777216.0f);
    }
  for (float x = -40; x < 40; x += 3.7f) {
    const float v = ValueNoise(x, x * 0.3f, 5.0f, 23);
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
}

TEST(PenMaps, LineMapOfFlatPictures) {
  // A black picture at the strongest edge setting: b = tanh(0.4) everywhere -> 87.
  // A uniform grey g has D = 0.02 g, above eps = -0.05 at the weakest setting.
  const int w = 6, h = 4;
  const std::vector<float> black(w * h, 0.0f), grey(w * h, 0.5f);
  std::vector<uint8_t> map(w * h, 1);
  PenLineMap(black.data(), black.data(), w, h, 0.01f, 40.0f, map.data());
  for (uint8_t v : map) EXPECT_EQ(v, 87);
  PenLineMap(grey.data(), grey.data(), w, h, -0.05f, 5.0f, map.data());
  for (uint8_t v : map) EXPECT_EQ(v, 0);
  // A strength below 0.35 is no line.
  PenLineMap(black.data(), black.data(), w, h, 0.01f, 30.0f, map.data());
  for (uint8_t v : map) EXPECT_EQ(v, 0);
}

TEST(PenMaps, ThinningKeepsTheCentreLineAndEstimatesTheWidth) {
  const int w = 40, h = 21;
  std::vector<uint8_t> line(w * h, 0), width(w * h, 9);
  for (int y = 8; y <= 12; ++y)
    for (int x = 5; x < 35; ++x) line[y * w + x] = 200;
  PenThin(line.data(), width.data(), w, h, 24);
  PenWidthMap(line.data(), width.data(), w, h);
  // Every column inside the bar keeps exactly one pixel, on the centre row.
  for (int x = 8; x < 32; ++x) {
    int kept = 0;
    for (int y = 0; y < h; ++y)
      if (line[y * w + x]) {
        ++kept;
        EXPECT_EQ(y, 10) << x;
        EXPECT_EQ(line[y * w + x], 200);
        EXPECT_EQ(width[y * w + x], 5) << x;
      }
    EXPECT_EQ(kept, 1) << x;
  }
}

TEST(PenMaps, TinyPicturesAreNotThinned) {
  std::vector<uint8_t> line(4, 255), width(4, 7);
  PenThin(line.data(), width.data(), 2, 2, 24);
  EXPECT_EQ(line, std::vector<uint8_t>(4, 255));
  EXPECT_EQ(width, std::vector<uint8_t>(4, 0));
}

TEST(PenMaps, ThinningStopsAtTheIterationLimit) {
  const int w = 30, h = 30;
  std::vector<uint8_t> line(w * h, 0), width(w * h, 0);
  for (int y = 2; y < 28; ++y)
    for (int x = 2; x < 28; ++x) line[y * w + x] = 100;
  PenThin(line.data(), width.data(), w, h, 2);
  int maxIter = 0, left = 0;
  for (int i = 0; i < w * h; ++i) {
    maxIter = std::max(maxIter, int(width[i]));
    left += line[i] != 0;
  }
  EXPECT_EQ(maxIter, 2);
  EXPECT_GT(left, 100);
}

TEST(PenMaps, DilationTakesTheLargestLevelWithinTheRadius) {
  const int w = 9, h = 7;
  std::vector<uint8_t> map(w * h, 0);
  map[3 * w + 4] = 5;
  map[0] = 2;
  DilateLevels(map.data(), w, h, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t want = 0;
      if (x <= 2 && y <= 2) want = 2;
      if (std::abs(x - 4) <= 2 && std::abs(y - 3) <= 2) want = 5;
      EXPECT_EQ(map[y * w + x], want) << x << "," << y;
    }
  std::vector<uint8_t> same = map;
  DilateLevels(same.data(), w, h, 0);
  EXPECT_EQ(same, map);
}

TEST(PenMaps, GreyBlurIsTheRedOfTheBlurredGreyPicture) {
  // The planes are blurred one byte a pixel; they must match the blur of the opaque
  // grey picture, for the exact kernel and for the box approximation.
  const int w = 97, h = 61;
  std::vector<uint8_t> grey(w * h);
  std::vector<uint32_t> bgra(w * h), blurred(w * h);
  for (int i = 0; i < w * h; ++i) {
    grey[i] = static_cast<uint8_t>((i * 37 + (i / w) * 11) % 256);
    bgra[i] = 0xFF000000u | grey[i] * 0x010101u;
  }
  for (float sigma : {0.9f, 1.7f, 2.0f, 6.5f, 30.0f}) {
    const TPlane<float> plane = BlurGrey(grey.data(), w, h, sigma, "failed");
    gfx::px::GaussianBlur(
        gfx::px::ConstView(reinterpret_cast<const uint8_t*>(bgra.data()), w, h, w * 4),
        gfx::px::View{reinterpret_cast<uint8_t*>(blurred.data()), w, h, w * 4, 4}, sigma, sigma,
        gfx::px::BlurEdge::Clamp);
    for (int i = 0; i < w * h; ++i)
      ASSERT_EQ(plane[i], float((blurred[i] >> 16) & 0xFF) / 255.0f) << sigma << " at " << i;
  }
}
