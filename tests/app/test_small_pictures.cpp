// Every effect on pictures one pixel wide or tall: a painted picture, or a refusal
// that names the size; never a blank reported as success.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/EveryEffect.h"
#include "brushes/Repository.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effectpanel/ParameterTable.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Surface.h"

namespace {

// Runs each effect code that has a routine on tiny pictures and accepts two outcomes: visible
// pixels, or an exception that says the picture is too small. Ramp makes the opaque source,
// ProcessEffectOnSurface paints into a raster surface, and AnyInk looks at the result. The
// parameterised suite registers the effects once, then gives each test its own host and default
// parameters. The last test borrows a code without a routine to check the exact message and the
// preview exception.
gfx::Image Ramp(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  // Red stays within 60 to 239, green within 90 to 209 and blue within 51 to 200, so no channel
  // spills into its neighbour. Pixel (0, 0) is 0xFF3C5AC8.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | uint32_t(60 + (x * 3 + y * 5) % 180) << 16 |
                              uint32_t(90 + y * 7 % 120) << 8 | uint32_t(200 - (x + y) % 150);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// The top byte is alpha, so one pixel that is not fully transparent is enough, and opaque black
// counts as ink.
bool AnyInk(const gfx::Image& im) {
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (im.getPMColor(x, y) >> 24) return true;
  return false;
}

class SmallPictures : public ::testing::TestWithParam<int> {
 protected:
  // Runs once before the first test of the suite. The list of codes is taken earlier, when the
  // tests are registered, so whether a code has a routine is asked inside the test body.
  static void SetUpTestSuite() {
    StartEffectServices();
    RegisterEveryEffect();
  }
};

TEST_P(SmallPictures, PaintedOrRefused) {
  const int code = GetParam();
  // PaintLike (701) needs a painting picked first and says so.
  if (!HasEffectRoutine(code) || code == 701) GTEST_SKIP() << "no routine for " << code;
  auto params = std::make_unique<TParameterTable>();
  InitializeParameters(*params);
  THeadlessEffectHost host;
  for (int slot = 0; slot < kParameterSlots; ++slot) host.SetParameters(slot, (*params)[slot]);
  SetEffectHost(&host);
  Repository();
  const TParameters& p = (*params)[ParameterSlot(code)];
  const int side = EffectMinimumSide(code);
  // One column, one row, one pixel, and the smallest square the effect takes.
  std::vector<std::pair<int, int>> sizes = {{1, 40}, {40, 1}, {1, 1}};
  // A minimum of 1 is already covered by the 1x1 entry.
  if (side > 1) sizes.push_back({side, side});
  // With a minimum of 3, for example, the first three sizes must be refused and 3x3 must paint.
  for (const auto& [w, h] : sizes) {
    const gfx::Image src = Ramp(w, h);
    host.SetSourceImage(src);
    host.SetDisplayedImage(src);
    auto dst = gfx::Surface::MakeRaster(w, h);
    ASSERT_TRUE(dst);
    const std::string what = std::to_string(w) + "x" + std::to_string(h);
    try {
      ProcessEffectOnSurface(src, *dst, code, p.Value(1), p.Value(2), p.Value(3), p.Value(4),
                             p.Value(5), false);
      EXPECT_TRUE(w >= side && h >= side) << what << " ran below the minimum " << side;
      EXPECT_TRUE(AnyInk(dst->makeImageSnapshot())) << what << " is blank";
    } catch (const plat::Exception& e) {
      // An exception is accepted only when a side really is below the minimum; an effect that
      // throws on a size it claims to take fails here.
      EXPECT_TRUE(w < side || h < side) << what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("is too small for this effect"), std::string::npos)
          << what << ": " << e.what();
    }
  }
  // The host is a local object, so its pointer is withdrawn before it goes out of scope.
  SetEffectHost(nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryEffect, SmallPictures, ::testing::ValuesIn(EffectCodes()),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::to_string(i.param);
                         });

TEST(SmallPictureRefusal, NamesBothSizes) {
  // A code without a routine stands for an effect that needs 5 x 5 pixels.
  int code = -1;
  for (int c : EffectCodes())
    if (!HasEffectRoutine(c)) code = c;
  ASSERT_GE(code, 0);
  RegisterEffectRoutine(
      code,
      [](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
        dst.clear(0xFF00FF00u);
      },
      5);
  // Only the width is below 5; one short side is enough for a refusal.
  auto dst = gfx::Surface::MakeRaster(4, 9);
  try {
    ProcessEffectOnSurface(Ramp(4, 9), *dst, code, 0, 0, 0, 0, 0, false);
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "The picture (4x9) is too small for this effect: it needs at least 5x5 pixels.");
  }
  // A preview of a small part is not refused.
  ProcessEffectOnSurface(Ramp(4, 9), *dst, code, 0, 0, 0, 0, 0, true);
  EXPECT_EQ(dst->makeImageSnapshot().getPMColor(0, 0), 0xFF00FF00u);
  // Registering an empty routine undoes the one above, and the minimum falls back to 1.
  RegisterEffectRoutine(code, {});
  EXPECT_EQ(EffectMinimumSide(code), 1);
}

}  // namespace
