/*
 * Checks the angle that BrushPrincipalAngle finds for the long axis of a brush's alpha. Brush
 * paints a 64 x 64 test image from an alpha function, and the tests compare the angle for shapes
 * with a known axis, for images with nothing visible and for overlapping bars of unequal alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "effects/painting/BrushAngle.h"
#include "platform/gfx/Image.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A 64 x 64 brush whose alpha is alpha(x, y); the colour bytes hold noise.
gfx::Image Brush(const std::function<uint8_t(int, int)>& alpha) {
  std::vector<uint32_t> px(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t a = alpha(x, y);
      // Scaling the noise by a / 255 keeps the colour at or below alpha, as premultiplied pixels
      // require.
      px[size_t(y) * 64 + size_t(x)] = (a << 24) | ((uint32_t(x * 37 + y * 11) & 0xFF) * a / 255);
    }
  return gfx::Image::MakeCopyBGRA(64, 64, px.data(), 64 * 4);
}

}  // namespace

// Rows run downwards, so the diagonal from the top left is +pi/4. The disc and the square have no
// long axis and must give 0.
TEST(BrushPrincipalAngle, FollowsTheElongation) {
  struct Case {
    const char* name;
    std::function<uint8_t(int, int)> alpha;
    float angle;
  } cases[] = {
      {"disc",
       [](int x, int y) {
         return uint8_t((x - 32) * (x - 32) + (y - 32) * (y - 32) < 400 ? 255 : 0);
       },
       0},
      {"square",
       [](int x, int y) { return uint8_t(x >= 10 && x < 50 && y >= 10 && y < 50 ? 200 : 0); }, 0},
      {"horizontal bar", [](int, int y) { return uint8_t(y >= 28 && y < 36 ? 255 : 0); }, 0},
      {"vertical bar", [](int x, int) { return uint8_t(x >= 28 && x < 36 ? 255 : 0); }, kPi / 2},
      {"top-left to bottom-right",
       [](int x, int y) { return uint8_t(std::abs(x - y) < 4 ? 255 : 0); }, kPi / 4},
      {"bottom-left to top-right",
       [](int x, int y) { return uint8_t(std::abs(x + y - 63) < 4 ? 255 : 0); }, -kPi / 4},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(BrushPrincipalAngle(Brush(c.alpha)), c.angle, 1e-5) << c.name;
}

TEST(BrushPrincipalAngle, NothingVisibleGivesZero) {
  // An exact compare also fails on NaN, which a division by a zero total weight would give.
  EXPECT_EQ(BrushPrincipalAngle(gfx::Image()), 0.0f);
  EXPECT_EQ(BrushPrincipalAngle(Brush([](int, int) { return uint8_t(0); })), 0.0f);
}

TEST(BrushPrincipalAngle, WeightsByAlpha) {
  // A faint vertical bar (alpha 1) crossing a strong horizontal one (alpha 255): the
  // strong one wins; alpha 0 pixels never count, whatever their colour.
  auto cross = [](uint8_t vertical, uint8_t horizontal) {
    return Brush([=](int x, int y) {
      if (y >= 30 && y < 34 && x >= 16 && x < 48) return horizontal;
      if (x >= 30 && x < 34) return vertical;
      return uint8_t(0);
    });
  };
  // The vertical bar spans 64 rows, the horizontal one 32 columns, so without weighting the
  // vertical bar would win here too.
  EXPECT_NEAR(BrushPrincipalAngle(cross(1, 255)), 0, 1e-5);
  EXPECT_NEAR(BrushPrincipalAngle(cross(255, 1)), kPi / 2, 1e-5);
  std::vector<uint32_t> px(64 * 64, 0x00FFFFFFu);  // colour without alpha: unpremultiplied
  for (int x = 0; x < 64; ++x) px[size_t(40) * 64 + size_t(x)] = 0xFF000000u;
  const gfx::Image bar = gfx::Image::MakeCopyBGRA(64, 64, px.data(), 256, gfx::AlphaType::Unpremul);
  EXPECT_NEAR(BrushPrincipalAngle(bar), 0, 1e-5);
}
