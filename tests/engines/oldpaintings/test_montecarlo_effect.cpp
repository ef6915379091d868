// The "Haverlund 2" effect routine: its sliders, the share of a preview, and runs
// through the runner's synchronous entry.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "engines/oldpaintings/MonteCarloEffect.h"
#include "engines/oldpaintings/MonteCarloRun.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace fs = std::filesystem;

namespace {

TEST(MonteCarloSliders, TableOfSettings) {
  struct TCase {
    int P[5];
    float Opacity;
    int Quality, MinGain;
    float Strictness, Size;
    int MaxObjects;
  };
  // The rows agree with these rules: opacity P / 100; quality P / 5, at least 1; gain 0.12 x P;
  // strictness P / 50; size 4 to the power (P - 50) / 50, so 75 gives 2; objects 300 + 24 x P. A
  // value outside 0 to 100 falls back to the slider's default and is not clamped: 101 objects
  // gives 1500, not 2700.
  const TCase cases[] = {
      {{0, 50, 50, 50, 50}, 0, 10, 6, 1, 1, 1500},
      {{120, 4, -1, 0, 100}, 0, 1, 6, 1, 0.25f, 2700},  // out of range: 0 and 50
      {{100, 100, 100, 100, 0}, 1, 20, 12, 2, 4, 300},
      {{37, 5, 25, 75, 101}, 0.37f, 1, 3, 0.5f, 2, 1500},
  };
  for (const TCase& c : cases) {
    const TMCSettings s = MonteCarloSettings(c.P[0], c.P[1], c.P[2], c.P[3], c.P[4]);
    EXPECT_FLOAT_EQ(s.Opacity, c.Opacity) << c.P[0];
    EXPECT_EQ(s.Quality, c.Quality) << c.P[1];
    EXPECT_EQ(s.MinGain, c.MinGain) << c.P[2];
    EXPECT_FLOAT_EQ(s.Strictness, c.Strictness) << c.P[2];
    EXPECT_FLOAT_EQ(s.Size, c.Size) << c.P[3];
    EXPECT_EQ(s.MaxObjects, c.MaxObjects) << c.P[4];
    EXPECT_FLOAT_EQ(s.Tint, 0.85f);
    EXPECT_EQ(s.Background, 0xFFFFFFFFu);
  }
}

TEST(MonteCarloSliders, PartOfAPictureGetsAShare) {
  TMCSettings s = MonteCarloSettings(0, 50, 50, 50, 100);
  ScaleToPart(s, 1200, 800, 6000, 4000);
  // The part has 1/25 of the picture's area, so 2700 objects become 108. RefLong takes the longer
  // side of the whole picture.
  EXPECT_EQ(s.MaxObjects, 108);
  EXPECT_EQ(s.RefLong, 6000);
  TMCSettings tiny = MonteCarloSettings(0, 50, 50, 50, 0);
  ScaleToPart(tiny, 10, 10, 6000, 4000);
  // The share by area would round to 0 here; 20 is the floor.
  EXPECT_EQ(tiny.MaxObjects, 20);
  TMCSettings whole = MonteCarloSettings(0, 50, 50, 50, 0);
  ScaleToPart(whole, 600, 400, 600, 400);
  EXPECT_EQ(whole.MaxObjects, 300);
  // When the part is the whole picture, the settings stay as they were and RefLong remains 0.
  EXPECT_EQ(whole.RefLong, 0);
}

class MonteCarloEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMonteCarloEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
    folder = fs::temp_directory_path() /
             ("mq_mceffect_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder);
    std::ofstream(folder / "pack.ini") << "[Pack]\nZoomMin=900\nZoomMax=1000\n";
    // The pack's only object: an opaque bar of 56 x 8 pixels inside a transparent margin.
    QImage mark(60, 16, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
      for (int x = 2; x < 58; ++x) mark.setPixel(x, y, qRgba(90, 60 + x, 200, 255));
    mark.save(QString::fromStdString((folder / "m.png").string()));
    SetMCPackName((folder / "pack.ini").string());
    // The seed is stored before the flag that switches it on, so whoever sees the flag set also
    // finds this seed.
    FixedSeed.store(5);
    FixedSeedActive.store(true);
  }
  void TearDown() override {
    // The host is a member of the fixture, so the global pointer must be cleared before it dies.
    // The seed flag and the packs are global as well and would carry over into later tests.
    SetEffectHost(nullptr);
    FixedSeedActive.store(false);
    ClearMCPacks();
    fs::remove_all(folder);
  }
  std::vector<uint32_t> Run(const int (&p)[5], bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, 615, p[0], p[1], p[2], p[3], p[4], preview);
    // Delivers what the run posted to this thread, so that the checks after Run do not look at the
    // host too early.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const gfx::Image out = dst->makeImageSnapshot();
    std::vector<uint32_t> words;
    // Copied row by row with the picture's width, so any padding between rows stays out of the
    // comparison.
    for (int y = 0; y < out.height(); ++y)
      words.insert(words.end(), out.row32(y), out.row32(y) + out.width());
    return words;
  }
  THeadlessEffectHost host;
  fs::path folder;
  gfx::Image src = [] {
    QImage img(80, 60, QImage::Format_RGB32);
    // The factors keep the channels within a byte: red ends at 237 and green at 23.
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) img.setPixel(x, y, qRgb(3 * x, 200 - 3 * y, 90));
    return gfx::Image::FromQImage(img);
  }();
};

TEST_F(MonteCarloEffect, PaintsWithTheChosenPackAndEndsTheBar) {
  // The lowest quality and the fewest objects, 300, keep the run short.
  const std::vector<uint32_t> out = Run({0, 0, 50, 50, 0});
  ASSERT_EQ(out.size(), size_t(80 * 60));
  // The background is white, so the test asks only that some pixel differs from it.
  EXPECT_NE(std::count(out.begin(), out.end(), 0xFFFFFFFFu), long(out.size()));
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 101);
  // 101 marks the end of the bar. Neither 0 nor 100 may appear, so progress stays within 1 to 99
  // until then.
  for (int v : bar) EXPECT_TRUE((v >= 1 && v <= 99) || v == 101) << v;
  EXPECT_EQ(Run({0, 0, 50, 50, 0}), out);  // the fixed seed
}

TEST_F(MonteCarloEffect, PaintsOverTheDisplayedPictureWhenItIsKept) {
  host.SetEraseBackground(false);
  std::vector<uint32_t> grey(80 * 60, 0xFF505050u);
  host.SetDisplayedImage(gfx::Image::MakeCopyBGRA(80, 60, grey.data(), 80 * 4));
  const std::vector<uint32_t> out = Run({0, 0, 50, 50, 0});
  // No white means that the grey picture served as the ground in place of the white background;
  // some grey must still show between the objects.
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xFFFFFFFFu), 0);
  EXPECT_GT(std::count(out.begin(), out.end(), 0xFF505050u), 0);
}

TEST_F(MonteCarloEffect, PreviewOfAPartDrawsWithoutMovingTheBar) {
  QImage whole(320, 240, QImage::Format_RGB32);
  whole.fill(qRgb(120, 80, 40));
  host.SetSourceImage(gfx::Image::FromQImage(whole));
  // The rectangle has the size of src, 80 x 60, and lies inside the 320 x 240 picture, so the run
  // sees a part and not the whole.
  ThreadPreviewRect = gfx::IRect::MakeXYWH(40, 30, 80, 60);
  const std::vector<uint32_t> out = Run({0, 50, 50, 50, 50}, true);
  // Reset here because TearDown does not do it, and a later run on this thread would otherwise
  // still see the rectangle.
  ThreadPreviewRect = {};
  EXPECT_NE(std::count(out.begin(), out.end(), 0xFFFFFFFFu), long(out.size()));
  for (int v : host.ProgressBarValues()) EXPECT_FALSE(v >= 1 && v <= 99) << v;
}

TEST_F(MonteCarloEffect, BrushPackWithoutBrushesFails) {
  // Replaces the pack chosen in SetUp by the brushes, of which none is loaded. The run must end
  // with this message instead of returning an empty picture.
  SetMCPackName("<brushes>");
  try {
    Run({0, 0, 50, 50, 0});
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "MonteCarlo: no brush loaded");
  }
}

TEST_F(MonteCarloEffect, CancelledRunAborts) {
  // Set before the run starts, so the run has to notice it by itself and leave through EAbort, not
  // return a half-painted surface.
  host.SetCancel(true);
  EXPECT_THROW(Run({0, 0, 50, 50, 0}), plat::EAbort);
}

}  // namespace
