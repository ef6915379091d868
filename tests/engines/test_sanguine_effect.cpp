// The "Sanguine" effect through the runner's synchronous entry, and the drawing
// pipeline's media on small pictures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "engines/labstyle/Sanguine.h"
#include "engines/labstyle/SanguineEffect.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kCode = 105;

// Opaque picture of a warm disc over gradients. At 72 x 48 the disc has radius 16 around (36, 24);
// at 1 x 1 the radius is 0 and the strict comparison leaves no disc.
gfx::Image Photo(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
      // The gradients stay inside a byte, so the shifts below cannot spill into the next channel:
      // at w = 72 red runs from 20 to 217 and blue from 220 down to 73.
      const uint32_t r = disc ? 200 : uint32_t(20 + 200 * x / w);
      const uint32_t g = disc ? 90 : uint32_t(30 + 180 * y / h);
      const uint32_t b = disc ? 60 : uint32_t(220 - 150 * x / w);
      px[size_t(y * w + x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// The array reference fixes the slider count at five and still takes a braced list. Pixels come
// back packed in one vector, so whole pictures compare with ==.
std::vector<uint32_t> RunSanguine(const gfx::Image& src, const int (&p)[5], bool preview = false) {
  auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
  ProcessEffectOnSurface(src, *dst, kCode, p[0], p[1], p[2], p[3], p[4], preview);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  const gfx::Image out = dst->makeImageSnapshot();
  std::vector<uint32_t> words;
  for (int y = 0; y < out.height(); ++y)
    words.insert(words.end(), out.row32(y), out.row32(y) + out.width());
  return words;
}

class SanguineEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLabStyleEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  // Clears the host pointer while the host member still exists, and undoes the process-wide seed
  // and worker settings, also after a failed ASSERT, so they do not leak into the next test.
  void TearDown() override {
    SetEffectHost(nullptr);
    FixedSeedActive.store(false);
    SetEffectWorkerLimit(0);
  }
  THeadlessEffectHost host;
  const gfx::Image src = Photo(72, 48);
};

TEST_F(SanguineEffect, DrawsOpaqueChalkOnPaper) {
  const std::vector<uint32_t> out = RunSanguine(src, {50, 50, 50, 100, 0});
  ASSERT_EQ(out.size(), size_t(72 * 48));
  bool varied = false;
  for (uint32_t c : out) {
    EXPECT_EQ(c >> 24, 0xFFu);
    varied |= c != out[0];
  }
  EXPECT_TRUE(varied);
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.front(), 2);
  EXPECT_EQ(bar.back(), 101);
  for (int v : bar) EXPECT_TRUE((v >= 1 && v <= 99) || v == 101) << v;
}

TEST_F(SanguineEffect, SlidersOutOfRangeAndTheFifthSlider) {
  const std::vector<uint32_t> plain = RunSanguine(src, {50, 50, 50, 100, 0});
  // Slider 1 at -1 and slider 2 at 101 both count as 50, which shows here because the plain run
  // uses 50 for them.
  EXPECT_EQ(RunSanguine(src, {-1, 50, 50, 100, 0}), plain);
  EXPECT_EQ(RunSanguine(src, {50, 101, 50, -1, 0}), plain);  // P4 out of range keeps 100
  EXPECT_EQ(RunSanguine(src, {50, 50, 50, 100, 77}), plain);
  // Shows that slider 4 does change the drawing, so the match at -1 above means something.
  EXPECT_NE(RunSanguine(src, {50, 50, 50, 50, 0}), plain);
  // A negative third slider is not clamped to 0: if it were, the two runs would be equal.
  EXPECT_NE(RunSanguine(src, {50, 50, -7, 100, 0}), RunSanguine(src, {50, 50, 0, 100, 0}));
}

TEST_F(SanguineEffect, SameOnAnyWorkerCountAndSeedMatters) {
  SetEffectWorkerLimit(1);
  const std::vector<uint32_t> one = RunSanguine(src, {30, 70, 60, 80, 0});
  SetEffectWorkerLimit(0);
  const std::vector<uint32_t> many = RunSanguine(src, {30, 70, 60, 80, 0});
  // Compared bit for bit, so no pixel may depend on how the work is split among workers.
  EXPECT_EQ(one, many);
  // The seed goes in before the flag, so the flag never switches on an earlier seed. The seeded
  // run must differ from the unseeded one and repeat itself.
  FixedSeed.store(12345);
  FixedSeedActive.store(true);
  const std::vector<uint32_t> seeded = RunSanguine(src, {30, 70, 60, 80, 0});
  EXPECT_NE(seeded, many);
  EXPECT_EQ(RunSanguine(src, {30, 70, 60, 80, 0}), seeded);
}

TEST_F(SanguineEffect, CancelledRunAborts) {
  host.SetCancel(true);
  EXPECT_THROW(RunSanguine(src, {50, 50, 50, 100, 0}), plat::EAbort);
}

TEST_F(SanguineEffect, OnePixelIsRefused) {
  const gfx::Image tiny = Photo(1, 1);
  EXPECT_THROW(RunSanguine(tiny, {50, 50, 50, 100, 0}), plat::Exception);
  // The empty check comes first because back() on an empty vector is undefined. A refused run must
  // not leave the bar at 100.
  EXPECT_TRUE(host.ProgressBarValues().empty() || host.ProgressBarValues().back() != 100);
}

TEST_F(SanguineEffect, PaperBaseIsThePaperColourOrTheKeptPicture) {
  // Without chalk and charcoal only the paper remains, at 0.95 on a flat texture.
  const uint32_t paper = 0xFF000000u | (175u << 16) | (154u << 8) | 124u;
  EXPECT_EQ(RunSanguine(src, {50, 0, 0, 100, 0}), std::vector<uint32_t>(72 * 48, paper));

  host.SetEraseBackground(false);
  const std::vector<uint32_t> white(72 * 48, 0xFFFFFFFFu);
  host.SetDisplayedImage(gfx::Image::MakeCopyBGRA(72, 48, white.data(), 72 * 4));
  // 255 * 0.95 = 242.25 gives 242, which is F2 in each colour channel.
  EXPECT_EQ(RunSanguine(src, {50, 0, 0, 100, 0}), std::vector<uint32_t>(72 * 48, 0xFFF2F2F2u));
  // A displayed picture of another size is fitted, not drawn into a corner.
  host.SetDisplayedImage(gfx::Image::MakeCopyBGRA(36, 24, white.data(), 36 * 4));
  EXPECT_EQ(RunSanguine(src, {50, 0, 0, 100, 0}), std::vector<uint32_t>(72 * 48, 0xFFF2F2F2u));
}

TEST_F(SanguineEffect, PreviewDrawsWithoutMovingTheBar) {
  host.SetSourceImage(Photo(144, 96));
  // The rectangle has the size of src but starts five columns left of the source picture. It is
  // thread state that TearDown does not touch, hence the reset after the run.
  ThreadPreviewRect = gfx::IRect::MakeXYWH(-5, 20, 72, 48);
  const std::vector<uint32_t> out = RunSanguine(src, {50, 50, 50, 100, 0}, true);
  ThreadPreviewRect = {};
  EXPECT_NE(out, std::vector<uint32_t>(72 * 48, 0u));
  for (int v : host.ProgressBarValues()) EXPECT_FALSE(v >= 1 && v <= 99) << v;
}

TEST(SanguinePaint, WithoutCharcoalAndChalkOnlyPaperRemains) {
  const int w = 24, h = 16;
  TSanguinePlanes rgb, base;
  for (int j = 0; j < 3; ++j) {
    rgb[size_t(j)].resize(size_t(w) * h);
    // Three different levels, 0.5, 0.6 and 0.7, so swapped planes would show: the expected results
    // are 0.475, 0.57 and 0.665.
    base[size_t(j)].assign(size_t(w) * h, 0.5f + 0.1f * j);
  }
  for (int i = 0; i < w * h; ++i)
    rgb[0][size_t(i)] = rgb[1][size_t(i)] = rgb[2][size_t(i)] = float((i * 7) % 23) / 22.0f;
  const U_WC4Base::TSingleArray flat(256, 128.0f);
  TSanguineSettings s = SanguineDefaults();
  s.Chalk = 0;
  s.Charcoal = 0;
  std::vector<int> reports;
  const TSanguinePlanes res =
      SanguinePaint(rgb, base, w, h, flat, 16, 16, s, [&](int p) { reports.push_back(p); });
  EXPECT_EQ(reports, (std::vector<int>{2, 8, 35, 45, 75, 85, 100}));
  for (int j = 0; j < 3; ++j)
    for (float v : res[size_t(j)]) EXPECT_NEAR(v, (0.5f + 0.1f * j) * 0.95f, 1e-6) << j;

  // Chalk is still 0 from above, so charcoal is the only medium switched on.
  s.Charcoal = 100;
  s.Sanguine = 0;
  const TSanguinePlanes dark = SanguinePaint(rgb, base, w, h, flat, 16, 16, s, {});
  bool anyRed = false, anyDark = false;
  for (size_t i = 0; i < dark[0].size(); ++i) {
    anyDark |= dark[0][i] < 0.5f * 0.95f - 0.01f;
    // Bare paper has R - B = 0.475 - 0.665 = -0.19, so passing +0.1 takes a clearly red stroke.
    anyRed |= dark[0][i] - dark[2][i] > 0.1f;  // red chalk lifts R over B
  }
  EXPECT_TRUE(anyDark);
  EXPECT_FALSE(anyRed);

  // A picture one pixel wide yields empty planes here, where the effect's entry throws for its
  // one-pixel picture.
  EXPECT_TRUE(SanguinePaint(rgb, base, 1, 5, flat, 16, 16, s, {})[0].empty());
}

TEST(SanguinePaint, LargeDarkAreasGetCharcoalAndLargeLightOnesChalk) {
  // Neutral: dark grey on the left half, light grey on the right; the middles of both
  // halves are far from the edge, so their tone is their level, not local contrast.
  const int w = 160, h = 80;
  TSanguinePlanes rgb, base;
  for (int j = 0; j < 3; ++j) {
    rgb[size_t(j)].resize(size_t(w) * h);
    base[size_t(j)].assign(size_t(w) * h, 0.6f);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (auto& p : rgb) p[size_t(y) * w + x] = x < w / 2 ? 0.12f : 0.9f;
  const U_WC4Base::TSingleArray flat(256, 128.0f);
  const TSanguinePlanes res = SanguinePaint(rgb, base, w, h, flat, 16, 16, SanguineDefaults(), {});
  // Averages green over rows 20 to 59 and columns x0 to x1 - 1. Both bands used below keep 35
  // columns from the tone edge at 80 and 15 from the picture's side.
  auto mean = [&](int x0, int x1) {
    double sum = 0;
    int n = 0;
    for (int y = 20; y < 60; ++y)
      for (int x = x0; x < x1; ++x, ++n) sum += res[1][size_t(y) * w + x];
    return sum / n;
  };
  // Bare paper is 0.57, so the left band must average below 0.51 and the right one above 0.67.
  const double paper = 0.6 * 0.95;
  EXPECT_LT(mean(15, 45), paper - 0.06);   // charcoal and red chalk over the paper
  EXPECT_GT(mean(115, 145), paper + 0.1);  // white chalk over the paper
}

}  // namespace
