// A light picture with a feathered transparent hole: the effects that read colours
// from the premultiplied source read the colour a pixel stands for, so the feather
// does not turn into a dark ring (ink, hatching or dark paint).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brushes/Repository.h"
#include "effects/RegisterEffects.h"
#include "effects/RunnerTestSupport.h"
#include "platform/gfx/Color.h"

using namespace runnertest;

namespace {

constexpr int kSide = 120;

// Opaque light grey, transparent within 14 px of the centre, alpha rising to 255 at 40.
gfx::Image HolePicture() {
  std::vector<uint32_t> px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - kSide / 2 + 0.5, y - kSide / 2 + 0.5);
      const double a = std::clamp((d - 14) / 26, 0.0, 1.0);
      px[size_t(y) * kSide + x] =
          gfx::PremultiplyColor(gfx::ColorSetARGB(unsigned(std::lround(a * 255)), 215, 210, 205));
    }
  return gfx::Image::MakeCopyBGRA(kSide, kSide, px.data(), size_t(kSide) * 4);
}

double Grey(uint32_t pm) {
  const gfx::Color c = gfx::UnpremultiplyPM(pm);
  return (gfx::ColorGetR(c) + gfx::ColorGetG(c) + gfx::ColorGetB(c)) / 3.0;
}

class FeatheredHole : public TRunnerTest<RegisterAllEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();
    FixedSeed.store(5);
    FixedSeedActive.store(true);
  }
};

}  // namespace

TEST_F(FeatheredHole, TheFeatherIsNoDarkerThanThePictureAroundIt) {
  const gfx::Image src = HolePicture();
  host.SetSourceImage(src);
  host.SetDisplayedImage(src);
  // Contours off where an effect has them; quick sliders for the painting effects.
  const TEffectCase cases[] = {
      {103, {75, 0, 35, 25, 20}}, {104, {60, 0, 60, 40, 45}}, {200, {50, 50, 0, 0, 0}},
      {300, {5, 40, 40, 100, 0}}, {302, {10, 20, 1, 1, 100}}, {303, {10, 20, 50, 0, 80}},
      {306, {35, 0, 0, 0, 0}},
  };
  for (const TEffectCase& c : cases) {
    const std::vector<uint32_t> out = RunEffect(src, c);
    double ring = 0, plain = 0;
    int nRing = 0, nPlain = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const unsigned a = gfx::PMGetA(src.row32(y)[x]);
        const uint32_t p = out[size_t(y) * kSide + x];
        if (gfx::PMGetA(p) < 128) continue;
        if (a >= 40 && a <= 200) {
          ring += Grey(p);
          ++nRing;
        } else if (a == 255) {
          plain += Grey(p);
          ++nPlain;
        }
      }
    ASSERT_GT(nRing, 100) << c.Code;
    ASSERT_GT(nPlain, 100) << c.Code;
    EXPECT_GT(ring / nRing, plain / nPlain - 25) << c.Code;
  }
}
