// The "Truchet tiles" effect: settings, inks, the chosen tile, preview anchoring,
// translucent sources, strength, reproducibility and cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/IEffectRunHost.h"
#include "effects/SketchTestSupport.h"
#include "effects/stylize/TruchetChoice.h"
#include "effects/stylize/TruchetEffect.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using K = TTruchetKind;

class TChoice : public ITruchetChoiceHost {
 public:
  bool Valid = false;
  TTruchetTileSet Tile;
  bool StoredTruchetValid() const override { return Valid; }
  TTruchetTileSet StoredTruchetTile() const override { return Tile; }
};

// Only the previewed part's origin matters here.
class TRunHost : public IEffectRunHost {
 public:
  gfx::IPoint Start{0, 0};
  int CurrentEffectNumber() const override { return -1; }
  void SetCurrentEffectNumber(int) override {}
  int SelectedEffectCode() const override { return 504; }
  bool IsBackgroundWorkRunning() const override { return false; }
  void ShowMessage(const std::string&) override {}
  void SetPreviewTimerEnabled(bool) override {}
  bool PreviewTimerEnabled() const override { return false; }
  double PreviewZoomFactor() const override { return 1; }
  double PreviewBoxWidth() const override { return 100; }
  double PreviewBoxHeight() const override { return 100; }
  gfx::IPoint PreviewStart() const override { return Start; }
  void SetPreviewStart(gfx::IPoint s) override { Start = s; }
  void ShowPreviewResult(const gfx::Image&, int, int) override {}
  bool HasVectorResult() const override { return false; }
  void SetVectorOutputImage(const gfx::Image&) override {}
  void NotePaletteKnifeResult(int, int, int, int, int, int) override {}
  bool CloseRequested() const override { return false; }
  void SetCloseRequested(bool) override {}
  void CloseMainWindow() override {}
};

class TCancelHost : public THeadlessEffectHost {
 public:
  int CancelAfterPolls = -1;
  mutable std::atomic<int> Polls{0};
  bool GetCancel() const override {
    const int n = Polls.fetch_add(1);
    return (CancelAfterPolls >= 0 && n >= CancelAfterPolls) || THeadlessEffectHost::GetCancel();
  }
};

gfx::Image Photo(int w, int h) {
  const auto p = sketchtest::MakePhoto(w, h);
  return gfx::Image::MakeCopyBGRA(w, h, p.Words.data(), size_t(w) * 4);
}

gfx::Image Solid(int w, int h, uint32_t pm) {
  std::vector<uint32_t> px(size_t(w) * h, pm);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

std::vector<uint32_t> Pixels(gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row32(y), s.row32(y) + s.width());
  return v;
}

class TruchetEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEffectHost(&host);
    ThreadIsPreview = false;
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    SetEffectHost(nullptr);
    SetEffectRunHost(nullptr);
    SetTruchetChoiceHost(nullptr);
    FixedSeedActive.store(false);
    ThreadIsPreview = false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  std::vector<uint32_t> Render(const gfx::Image& src, int p1 = 10, int p2 = 50, int p3 = 70,
                               int p4 = 50, int p5 = 100, bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    TruchetTiles(src, *dst, p1, p2, p3, p4, p5, preview);
    return Pixels(*dst);
  }
  TCancelHost host;
};

TEST(TruchetSettings, FromSliders) {
  const struct {
    int P1, Cell;
  } cells[] = {{10, 20}, {0, 6}, {100, 150}, {-20, 6}, {400, 150}, {50, 78}};
  for (const auto& c : cells)
    EXPECT_EQ(TruchetSettingsFromSliders(c.P1, 50, 70, 50, 100).Cell, c.Cell);
  const TTruchetSettings d = TruchetSettingsFromSliders(10, 50, 70, 50, 100);
  EXPECT_FLOAT_EQ(d.StrokeScale, 1);
  EXPECT_FLOAT_EQ(d.ColorAmount, 0.7f);
  EXPECT_FLOAT_EQ(d.InkDarkening, 0.425f);
  EXPECT_FLOAT_EQ(d.DensityContrast, 1.25f);
  EXPECT_FLOAT_EQ(d.LumCap, 140.25f);
  EXPECT_FLOAT_EQ(d.Strength, 1);
  const TTruchetSettings x = TruchetSettingsFromSliders(0, 150, 200, 100, -5);
  EXPECT_FLOAT_EQ(x.StrokeScale, 3);  // not clamped
  EXPECT_FLOAT_EQ(x.ColorAmount, 1);
  EXPECT_FLOAT_EQ(x.InkDarkening, 0.75f);
  EXPECT_FLOAT_EQ(x.DensityContrast, 2);
  EXPECT_FLOAT_EQ(x.LumCap, 76.5f);
  EXPECT_FLOAT_EQ(x.Strength, 0);
}

TEST(TruchetSettings, CellInk) {
  const TTruchetSettings d = TruchetSettingsFromSliders(10, 50, 70, 50, 100);
  // White: density 0, luminance capped to 140.25.
  EXPECT_EQ(TruchetCellInk(255, 255, 255, 1, 0.1f, d), 0xFF8C8C8Cu);
  EXPECT_EQ(TruchetCellInk(0, 0, 0, 0, 0.6f, d), 0xFF000000u);
  // No colour from the picture: a grey of the cell's luminance.
  const TTruchetSettings grey = TruchetSettingsFromSliders(10, 50, 0, 50, 100);
  const float l = (0.299f * 200 + 0.587f * 60 + 0.114f * 30) / 255;
  const gfx::Color g = TruchetCellInk(200, 60, 30, l, 0.3f, grey);
  EXPECT_EQ(gfx::ColorGetR(g), gfx::ColorGetG(g));
  EXPECT_EQ(gfx::ColorGetG(g), gfx::ColorGetB(g));
  // With colour, every channel is at most x' (1 - k).
  const gfx::Color c = TruchetCellInk(200, 60, 30, l, 0.3f, d);
  EXPECT_GT(gfx::ColorGetR(c), gfx::ColorGetB(c));
  // The cover is at least what each channel needs, so no channel falls below x' (1 - k).
  const double xr = l * 255 + (200 - l * 255) * 0.7 * 1.4;
  EXPECT_GE(gfx::ColorGetR(c), xr * (1 - 0.425) - 1);
  EXPECT_LE(gfx::ColorGetR(c), xr + 1);
  EXPECT_EQ(gfx::ColorGetA(c), 255u);
}

TEST_F(TruchetEffect, UnusableInputsDrawNothing) {
  auto dst = gfx::Surface::MakeRaster(1, 5);
  TruchetTiles(Solid(1, 5, 0xFF808080), *dst, 10, 50, 70, 50, 100, false);
  for (uint32_t p : Pixels(*dst)) EXPECT_EQ(p, 0u);
  // A missing picture fails the run instead of leaving an untouched result.
  EXPECT_THROW(TruchetTiles(gfx::Image(), *dst, 10, 50, 70, 50, 100, false), plat::EInOutError);
  EXPECT_TRUE(host.ProgressBarValues().empty());
}

TEST_F(TruchetEffect, ReportsAndDrawsOverTheWholePicture) {
  const gfx::Image src = Photo(150, 110);
  const auto out = Render(src);
  ASSERT_FALSE(host.ProgressBarValues().empty());
  EXPECT_EQ(host.ProgressBarValues().front(), 0);
  EXPECT_EQ(host.ProgressBarValues().back(), 101);
  EXPECT_NE(out, Pixels(*[&] {
              auto s = gfx::Surface::MakeRaster(150, 110);
              s->writePixels(src.pixelMap(), 0, 0);
              return s;
            }()));
  for (uint32_t p : out) EXPECT_EQ(p >> 24, 255u);
}

TEST_F(TruchetEffect, StrengthZeroKeepsThePicture) {
  const gfx::Image src = Photo(90, 70);
  const auto out = Render(src, 10, 50, 70, 50, 0);
  const uint32_t* s = src.row32(0);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(out[y * 90 + x], src.row32(y)[x]) << x << "," << y;
  (void)s;
}

TEST_F(TruchetEffect, FullStrengthHidesThePicture) {
  // A pure red picture under grey-inked tiles (no colour from the picture): only greys
  // between the ink and the white paper remain.
  const auto out = Render(Solid(80, 60, 0xFFFF0000), 10, 50, 0, 50, 100);
  for (uint32_t p : out) {
    const unsigned r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    ASSERT_LE(std::max({r, g, b}) - std::min({r, g, b}), 1u) << std::hex << p;
  }
}

TEST_F(TruchetEffect, TransparentPartsGetNoTilesAndNoGround) {
  // Left half transparent, right half opaque grey.
  std::vector<uint32_t> px(100 * 60, 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 50; x < 100; ++x) px[y * 100 + x] = 0xFF606060;
  const gfx::Image src = gfx::Image::MakeCopyBGRA(100, 60, px.data(), 400);
  const auto out = Render(src);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 39; ++x) ASSERT_EQ(out[y * 100 + x] >> 24, 0u) << x << "," << y;
  for (int y = 0; y < 60; ++y)
    for (int x = 61; x < 100; ++x) ASSERT_EQ(out[y * 100 + x] >> 24, 255u);
}

TEST_F(TruchetEffect, ChosenTileAndJitter) {
  const gfx::Image grey = Solid(120, 120, 0xFF707070);
  const auto builtin = Render(grey);
  TChoice choice;
  choice.Tile = MakeTruchetTile("", K::tkHatch, 3, 0.1f, 0, 0);
  SetTruchetChoiceHost(&choice);
  EXPECT_EQ(Render(grey), builtin);  // not valid yet: still the built-in triangles
  choice.Valid = true;
  const auto hatch = Render(grey);
  EXPECT_NE(hatch, builtin);
  // Jitter 0: every cell unturned, so on a flat picture every 20-pixel cell is alike.
  choice.Tile = MakeTruchetTile("", K::tkTriangle, 1, 0, 0.5f, 1);
  choice.Tile.Jitter = 0;
  // (Cells of the outer ring lack a neighbour that overdraws their half-pixel margin.)
  auto same = [](const std::vector<uint32_t>& v) {
    for (int y = 20; y < 100; ++y)
      for (int x = 20; x < 100; ++x)
        if (v[y * 120 + x] != v[(20 + y % 20) * 120 + 20 + x % 20]) return false;
    return true;
  };
  EXPECT_TRUE(same(Render(grey)));
  // Jitter 1 on a flat picture: random turns.
  choice.Tile.Jitter = 1;
  EXPECT_FALSE(same(Render(grey)));
}

TEST_F(TruchetEffect, PreviewLinesUpWithTheFullRender) {
  const gfx::Image full = Photo(200, 100);
  const auto whole = Render(full);
  TRunHost rh;
  rh.Start = {45, 20};
  SetEffectRunHost(&rh);
  const gfx::Image part = full.makeSubset(gfx::IRect::MakeXYWH(45, 20, 120, 60));
  ThreadIsPreview = true;
  ThreadPreviewGeneration = host.PreviewGeneration();
  const auto prev = Render(part, 10, 50, 70, 50, 100, true);
  ThreadIsPreview = false;
  ThreadPreviewGeneration = 0;
  // Cells lying wholly inside the part (columns 3..7, rows 1..3 of the full grid) look
  // as in the full render
  // (to the rasteriser's last bit: at most one step of a channel).
  int differ = 0;
  for (int y = 20 + 1; y < 80 - 1; ++y)
    for (int x = 60 + 1; x < 160 - 1; ++x) {
      const uint32_t a = prev[(y - 20) * 120 + (x - 45)], b = whole[y * 200 + x];
      for (int sh = 0; sh < 32; sh += 8)
        differ += std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)) > 1;
    }
  EXPECT_EQ(differ, 0);
}

TEST_F(TruchetEffect, ReproducibleForAnySeedAndWorkerCount) {
  // Tall enough for several bands of rows at both cell sizes.
  const gfx::Image src = Photo(160, 700);
  for (int p1 : {0, 10}) {
    std::vector<uint32_t> one, eight, again;
    sketchtest::WithWorkers(1, [&] { one = Render(src, p1); });
    sketchtest::WithWorkers(8, [&] { eight = Render(src, p1); });
    sketchtest::WithWorkers(3, [&] { again = Render(src, p1); });
    EXPECT_EQ(one, eight) << p1;
    EXPECT_EQ(one, again) << p1;
    FixedSeed.store(12345);
    FixedSeedActive.store(true);
    std::vector<uint32_t> s1, s8;
    sketchtest::WithWorkers(1, [&] { s1 = Render(src, p1); });
    sketchtest::WithWorkers(8, [&] { s8 = Render(src, p1); });
    FixedSeedActive.store(false);
    EXPECT_EQ(s1, s8) << p1;
    EXPECT_NE(s1, one) << p1;  // the run's seed changes the random turns
  }
}

TEST_F(TruchetEffect, CancellationRaisesTheAbort) {
  const gfx::Image src = Photo(120, 90);
  auto dst = gfx::Surface::MakeRaster(120, 90);
  host.SetCancel(true);
  EXPECT_THROW(TruchetTiles(src, *dst, 10, 50, 70, 50, 100, false), plat::EAbort);
  host.SetCancel(false);
  // Cancelled in the middle of the rows.
  host.Polls.store(0);
  host.CancelAfterPolls = 4;
  EXPECT_THROW(TruchetTiles(src, *dst, 10, 50, 70, 50, 100, false), plat::EAbort);
  EXPECT_GT(host.Polls.load(), 4);
}

TEST_F(TruchetEffect, RegisteredUnderItsCode) {
  RegisterTruchetEffects();
  EXPECT_TRUE(HasEffectRoutine(504));
}

}  // namespace
