// The "Comic book" effect through the runner's synchronous entry: sliders, alpha,
// paper, the work cache, and the whole picture's line layer computed in the
// background for previews.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/IEffectRunHost.h"
#include "engines/labstyle/ComicBookEffect.h"
#include "engines/labstyle/ComicBookWork.h"
#include "engines/labstyle/SanguineEffect.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Effect number that Run passes on and that the fake window reports as selected; 509 stands for a
// different effect further down.
constexpr int kCode = 510;

// Red left of column split, blue right of it, a darker band below; alpha from `alpha`.
gfx::Image Scene(int w, int h, int split, uint32_t (*alpha)(int, int) = nullptr) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Green climbs by 1 every 4 rows, from 60 to 77 in a picture of 72 rows, so neither side is
      // wholly flat.
      uint32_t r = x < split ? 210 : 40, g = 60 + y / 4, b = x < split ? 50 : 200;
      // With h = 72 the darker band is rows 49 to 71, since row 48 itself is not above 2 * 72 / 3.
      if (y > 2 * h / 3) r /= 2, g /= 2, b /= 2;
      const uint32_t a = alpha ? alpha(x, y) : 255;
      // Colours go in as they are, not multiplied by alpha, to agree with the Unpremul type below.
      // A pixel of alpha 0 therefore still carries its colour.
      px[size_t(y * w + x)] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return gfx::Image::MakeCopy(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                              size_t(w) * 4);
}

// Right and bottom are exclusive, and r must lie inside img because the row pointers are not
// checked.
gfx::Image Crop(const gfx::Image& img, const gfx::IRect& r) {
  std::vector<uint32_t> px;
  for (int y = r.top; y < r.bottom; ++y)
    px.insert(px.end(), img.row32(y) + r.left, img.row32(y) + r.right);
  return gfx::Image::MakeCopyBGRA(r.width(), r.height(), px.data(), size_t(r.width()) * 4);
}

// Has to be built exactly as the effect builds the key of its line layer, for example "7|160|120"
// for picture 7. The id is what keeps two scenes of the same size apart.
std::string LineKeyOf(const gfx::Image& img) {
  return std::to_string(img.uniqueID()) + "|" + std::to_string(img.width()) + "|" +
         std::to_string(img.height());
}

// Plain mean of the three channels, alpha ignored; used to tell dark ink from the scene's colours.
int Grey(uint32_t c) { return int(((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255)) / 3; }

// The main window as far as the background task sees it.
class TRunWindow : public IEffectRunHost {
 public:
  // Atomic because a lines source running in the background task may write Selected while the
  // effect reads it.
  std::atomic<int> Selected{kCode}, Requests{0};
  int CurrentEffectNumber() const override { return -1; }
  void SetCurrentEffectNumber(int) override {}
  int SelectedEffectCode() const override { return Selected.load(); }
  bool IsBackgroundWorkRunning() const override { return false; }
  void ShowMessage(const std::string&) override {}
  void SetPreviewTimerEnabled(bool) override {}
  bool PreviewTimerEnabled() const override { return false; }
  // Only counts the request. No preview is started, so each test decides itself when the next run
  // happens.
  void RequestEffectPreview() override { Requests.fetch_add(1); }
  double PreviewZoomFactor() const override { return 1; }
  double PreviewBoxWidth() const override { return 0; }
  double PreviewBoxHeight() const override { return 0; }
  gfx::IPoint PreviewStart() const override { return {}; }
  void SetPreviewStart(gfx::IPoint) override {}
  void ShowPreviewResult(const gfx::Image&, int, int) override {}
  bool HasVectorResult() const override { return false; }
  void SetVectorOutputImage(const gfx::Image&) override {}
  void NotePaletteKnifeResult(int, int, int, int, int, int) override {}
  bool CloseRequested() const override { return false; }
  void SetCloseRequested(bool) override {}
  void CloseMainWindow() override {}
};

class ComicBookEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLabStyleEffects();
    SetEffectHost(&host);
    SetEffectRunHost(&window);
    // Preview generation, preview rectangle and caches outlive a fixture object, so a value left
    // by an earlier test would change which path the effect takes.
    ThreadPreviewGeneration = 0;
    ThreadPreviewRect = {};
    ClearComicCaches();
  }
  void TearDown() override {
    // The order matters: the task may still use the hosts, so it is waited for first, then its
    // posted calls are delivered, and only then are source and hosts removed. Locals that a lines
    // source captures by reference are already gone here, so a test that starts a task must wait
    // for it in its own body.
    WaitComicLinesTask();
    Pump();
    SetComicLinesSource({});
    ClearComicCaches();
    SetEffectRunHost(nullptr);
    SetEffectHost(nullptr);
    ThreadPreviewRect = {};
    FixedSeedActive.store(false);
    ResetProgressThrottle(0);
  }
  // Runs what other threads have queued for the main thread, then Qt's own events. Tests call it
  // after WaitComicLinesTask, before they look at keys and requests.
  static void Pump() {
    plat::PumpMainThread(0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // p must hold five values in slider order; the third is contours and the fourth opacity. The
  // result is packed without row padding, so pixel (x, y) is word y * width + x.
  std::vector<uint32_t> Run(const gfx::Image& src, const std::vector<int>& p,
                            bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, kCode, p[0], p[1], p[2], p[3], p[4], preview);
    Pump();
    const gfx::Image out = dst->makeImageSnapshot();
    std::vector<uint32_t> words;
    for (int y = 0; y < out.height(); ++y)
      words.insert(words.end(), out.row32(y), out.row32(y) + out.width());
    return words;
  }
  // A layer of the whole picture's work size with a line down its colour edge.
  static U_ComicBook::TSingleArray EdgeLayer(int w, int h, int split, int& lw, int& lh) {
    double t;
    U_ComicBook::ComicWorkSize(w, h, 0, 0, lw, lh, t);
    U_ComicBook::TSingleArray l(size_t(lw) * lh, 0.0f);
    // The split is scaled to the work size: at t = 2 a split of 70 gives x0 = 140 and a line over
    // columns 139 to 141. There is no bounds check, so x0 must stay at least one column away from
    // both sides.
    const int x0 = int(split * t);
    for (int y = 0; y < lh; ++y)
      for (int x = x0 - 1; x <= x0 + 1; ++x) l[size_t(y * lw + x)] = 1;
    return l;
  }
  // GoogleTest builds a new fixture for each test, so the progress list and the request counter
  // start empty and no reset is needed.
  THeadlessEffectHost host;
  TRunWindow window;
  const gfx::Image src = Scene(96, 72, 48);
};

TEST_F(ComicBookEffect, OpaqueResultAndFullRunProgress) {
  const std::vector<uint32_t> out = Run(src, {50, 50, 50, 100, 50});
  ASSERT_EQ(out.size(), size_t(96 * 72));
  for (uint32_t c : out) ASSERT_EQ(c >> 24, 0xFFu);
  // Samples at x = 10 and x = 90 in row 10, well away from the split at 48 where ink is expected.
  EXPECT_GT((out[10 * 96 + 10] >> 16) & 255, (out[10 * 96 + 10] & 255));  // red stays red
  EXPECT_GT((out[10 * 96 + 90] & 255), (out[10 * 96 + 90] >> 16) & 255);  // blue stays blue
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  // 101 marks the end of a full run and comes last; the reports before it stay within 1 to 99.
  EXPECT_EQ(bar.back(), 101);
  for (size_t i = 0; i + 1 < bar.size(); ++i) EXPECT_TRUE(bar[i] >= 1 && bar[i] <= 99) << bar[i];
}

TEST_F(ComicBookEffect, SlidersOutOfRange) {
  // Opacity outside 0..100 is 100, the other sliders 50.
  const std::vector<uint32_t> plain = Run(src, {50, 50, 50, 100, 50});
  // Here -1, 101 and -50 fall back to 50 and the opacity of 500 to 100, which gives the plain
  // settings again.
  EXPECT_EQ(Run(src, {-1, 101, 50, 500, -50}), plain);
  EXPECT_EQ(Run(src, {50, 50, 50, -1, 50}), plain);
  // An opacity inside the range has to show, or the two equalities above would prove nothing.
  EXPECT_NE(Run(src, {50, 50, 50, 50, 50}), plain);
}

TEST_F(ComicBookEffect, OpacityZeroIsGrainedPaper) {
  const std::vector<uint32_t> out = Run(src, {50, 50, 0, 0, 50});
  // The paper colour times 255, rounded: 0.98 gives 249.9 and so 250, 0.97 gives 247, 0.94 gives
  // 240. The tolerance of 9 leaves room for the grain.
  const int paper[3] = {250, 247, 240};  // (0.98, 0.97, 0.94)
  for (uint32_t c : out) {
    const int ch[3] = {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(ch[k], paper[k], 9);
  }
}

TEST_F(ComicBookEffect, AlphaIsKeptAndColoursPremultiplied) {
  // Columns 0 to 19 are clear in every row; right of them rows 0 to 9 have alpha 90 and the rest
  // are opaque.
  const auto alpha = [](int x, int y) -> uint32_t { return x < 20 ? 0 : y < 10 ? 90 : 255; };
  const std::vector<uint32_t> out = Run(Scene(96, 72, 48, alpha), {50, 50, 50, 100, 50});
  const std::vector<uint32_t> opaque = Run(src, {50, 50, 50, 100, 50});
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 96; ++x) {
      const size_t i = size_t(y * 96 + x);
      const uint32_t a = alpha(x, y);
      ASSERT_EQ(out[i] >> 24, a);
      for (int sh : {0, 8, 16})
        ASSERT_EQ((out[i] >> sh) & 255, ((opaque[i] >> sh) & 255) * a / 255);
    }
}

TEST_F(ComicBookEffect, RepeatedFullRunReusesItsWork) {
  host.SetSourceImage(src);
  const std::vector<uint32_t> first = Run(src, {40, 60, 50, 100, 50});
  EXPECT_FALSE(ComicCacheKey(2).empty());
  // Remembers how many reports the first run made, so that only those of the second are compared.
  // A lone 101 means that none of the work stages ran again.
  const size_t reports = host.ProgressBarValues().size();
  const std::vector<uint32_t> second = Run(src, {40, 60, 50, 100, 50});
  EXPECT_EQ(second, first);
  const std::vector<int> bar = host.ProgressBarValues();
  EXPECT_EQ(std::vector<int>(bar.begin() + long(reports), bar.end()), std::vector<int>{101});
  // Another slider value computes anew.
  EXPECT_NE(Run(src, {40, 60, 50, 100, 80}), first);
}

// With the source picture installed, a full run takes the whole picture's line layer
// (its planes dropped while the network runs and read again after): the same result
// as a run that computes its lines inside its own work.
TEST_F(ComicBookEffect, FullRunOfTheSourceMatchesARunWithoutIt) {
  const std::vector<uint32_t> without = Run(src, {50, 50, 50, 100, 50});
  // Guards the comparison: no whole-picture layer may exist yet, so the first run must have found
  // its lines inside its own work.
  ASSERT_TRUE(ComicCacheKey(0).empty());
  host.SetSourceImage(src);
  EXPECT_EQ(Run(src, {50, 50, 50, 100, 50}), without);
  EXPECT_FALSE(ComicCacheKey(0).empty());
}

TEST_F(ComicBookEffect, PreviewLinesComeFromTheBackgroundLayer) {
  const gfx::Image whole = Scene(160, 120, 70);
  host.SetSourceImage(whole);
  std::atomic<int> calls{0};
  // Takes the place of the network for the whole picture's layer only. It counts its calls and
  // draws a line at a known column, which makes the layer recognisable in the result.
  SetComicLinesSource([&](const U_ComicBook::TPlanes&, int w, int h, int& lw, int& lh,
                          const U_ComicBook::TComicCancelled&) {
    calls.fetch_add(1);
    return EdgeLayer(w, h, 70, lw, lh);
  });
  const gfx::IRect part = gfx::IRect::MakeLTRB(40, 20, 100, 80);
  const gfx::Image crop = Crop(whole, part);
  // Tells the effect where the 60 x 60 crop lies in the whole picture. Without it the crop could
  // not be matched to its part of the layer.
  ThreadPreviewRect = part;
  const std::vector<uint32_t> before = Run(crop, {50, 50, 50, 100, 50}, true);
  // Key 1 names the picture a layer has been asked for, key 0 the one whose layer is stored. Key 1
  // is therefore set before the task has delivered.
  EXPECT_EQ(ComicCacheKey(1), LineKeyOf(whole));
  WaitComicLinesTask();
  Pump();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(ComicCacheKey(0), LineKeyOf(whole));
  EXPECT_EQ(window.Requests.load(), 1);
  // The next preview draws the whole picture's line at the edge (x = 70 - 40); the first
  // one drew the network's lines of its own crop.
  const std::vector<uint32_t> after = Run(crop, {50, 50, 50, 100, 50}, true);
  EXPECT_EQ(before.size(), after.size());
  // Crop pixel (30, 30) is (70, 50) in the whole picture. The scene's greys there are about 110
  // and 104 on the two sides, so a value under 60 can only be ink.
  EXPECT_LT(Grey(after[size_t(30 * 60 + 30)]), 60);
  EXPECT_EQ(calls.load(), 1);  // no second task for the same picture

  // The full run uses the same layer, and its pixels there match the preview's.
  ThreadPreviewRect = {};
  const std::vector<uint32_t> full = Run(whole, {50, 50, 50, 100, 50});
  EXPECT_EQ(calls.load(), 1);
  EXPECT_LT(Grey(full[size_t(50 * 160 + 70)]), 60);
}

TEST_F(ComicBookEffect, LayerOfAnotherEffectsTimeIsStoredWithoutAPreview) {
  const gfx::Image whole = Scene(160, 120, 70);
  host.SetSourceImage(whole);
  SetComicLinesSource([&](const U_ComicBook::TPlanes&, int w, int h, int& lw, int& lh,
                          const U_ComicBook::TComicCancelled&) {
    // The selection changes while the layer is being computed. The layer is still worth storing,
    // but a preview now would be for the wrong effect.
    window.Selected.store(509);  // the user picks another effect meanwhile
    return EdgeLayer(w, h, 70, lw, lh);
  });
  ThreadPreviewRect = gfx::IRect::MakeLTRB(0, 0, 160, 120);
  Run(whole, {50, 50, 50, 100, 50}, true);
  WaitComicLinesTask();
  Pump();
  EXPECT_EQ(ComicCacheKey(0), LineKeyOf(whole));
  EXPECT_EQ(window.Requests.load(), 0);
}

TEST_F(ComicBookEffect, FailedBackgroundTaskMayStartAgain) {
  const gfx::Image whole = Scene(160, 120, 70);
  host.SetSourceImage(whole);
  std::atomic<int> calls{0};
  SetComicLinesSource([&](const U_ComicBook::TPlanes&, int w, int h, int& lw, int& lh,
                          const U_ComicBook::TComicCancelled&) {
    // Only the first call throws, and it does so inside the background task, so the exception must
    // not reach the test.
    if (calls.fetch_add(1) == 0) throw plat::EOutOfMemory("no room");
    return EdgeLayer(w, h, 70, lw, lh);
  });
  ThreadPreviewRect = gfx::IRect::MakeLTRB(0, 0, 160, 120);
  Run(whole, {50, 50, 50, 100, 50}, true);
  WaitComicLinesTask();
  Pump();
  EXPECT_TRUE(ComicCacheKey(0).empty());
  // The request key has to be cleared as well. If it stayed, the next preview would take the layer
  // as already on its way and start no second task.
  EXPECT_TRUE(ComicCacheKey(1).empty());
  EXPECT_EQ(window.Requests.load(), 0);
  Run(whole, {50, 50, 50, 100, 50}, true);
  WaitComicLinesTask();
  Pump();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(ComicCacheKey(0), LineKeyOf(whole));
  EXPECT_EQ(window.Requests.load(), 1);
}

TEST_F(ComicBookEffect, StaleBackgroundLayerIsDropped) {
  const gfx::Image first = Scene(160, 120, 70), second = Scene(160, 120, 90);
  std::atomic<bool> firstEnded{false};
  SetComicLinesSource([&](const U_ComicBook::TPlanes& rgb, int w, int h, int& lw, int& lh,
                          const U_ComicBook::TComicCancelled& cancelled) {
    // Column 80 lies between the two splits: it is blue in the first picture (red 40 / 255 = 0.16)
    // and red in the second (210 / 255 = 0.82), so 0.5 tells them apart.
    if (rgb[0][size_t(10 * w + 80)] > 0.5f) return EdgeLayer(w, h, 90, lw, lh);  // the second
    // The first picture's task runs until a newer picture is asked for (the bound is only
    // a stop for a broken run; under the sanitizers the second run took over 10 s).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(cancelled());
    U_ComicBook::TSingleArray l = EdgeLayer(w, h, 70, lw, lh);
    firstEnded.store(true);
    // Returns a complete layer in spite of the cancellation, so it is up to the receiving side to
    // drop it.
    return l;
  });
  ThreadPreviewRect = gfx::IRect::MakeLTRB(0, 0, 160, 120);
  host.SetSourceImage(first);
  Run(first, {50, 50, 50, 100, 50}, true);
  host.SetSourceImage(second);
  Run(second, {50, 50, 50, 100, 50}, true);
  WaitComicLinesTask();
  while (!firstEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // firstEnded is set before the lambda returns, so the flag alone does not mean the task is over.
  // Waiting again and then pumping gives a late layer every chance to overwrite the newer one.
  WaitComicLinesTask();
  Pump();
  EXPECT_EQ(ComicCacheKey(0), LineKeyOf(second));
  EXPECT_EQ(ComicCacheKey(1), LineKeyOf(second));
}

TEST_F(ComicBookEffect, NoCachesWithoutContoursOrOnAMaskedTile) {
  host.SetSourceImage(src);
  std::atomic<int> calls{0};
  SetComicLinesSource([&](const U_ComicBook::TPlanes&, int w, int h, int& lw, int& lh,
                          const U_ComicBook::TComicCancelled&) {
    calls.fetch_add(1);
    return EdgeLayer(w, h, 48, lw, lh);
  });
  ThreadPreviewRect = gfx::IRect::MakeLTRB(0, 0, 96, 72);
  // Contours 0 needs no lines, so not even a request may be noted.
  Run(src, {50, 50, 0, 100, 50}, true);
  EXPECT_TRUE(ComicCacheKey(1).empty());
  ThreadPreviewRect = {};
  SetKeptPictureOverride(src);
  Run(src, {50, 50, 50, 100, 50});
  // Removed before the last run, which must count as a run of the whole picture again. TearDown
  // does not reset this override.
  SetKeptPictureOverride(gfx::Image());
  EXPECT_TRUE(ComicCacheKey(2).empty());
  EXPECT_EQ(calls.load(), 0);
  // A full run of the whole picture computes and keeps the layer itself.
  Run(src, {50, 50, 50, 100, 50});
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(ComicCacheKey(0), LineKeyOf(src));
}

TEST_F(ComicBookEffect, SmoothEdgesRunsWhenSwitchedOn) {
  // Static so that the lambda below can count without a capture.
  static std::atomic<int> smoothed{0};
  SetComicEdgeSmoothing([](gfx::Surface&) { smoothed.fetch_add(1); });
  Run(src, {50, 50, 50, 100, 50});
  EXPECT_EQ(smoothed.load(), 0);
  SetThreadOptionOverride(true, 0, true);
  Run(src, {50, 50, 50, 100, 50});
  // The option override and the smoothing hook are not reset by TearDown, so both are undone here
  // before the check.
  SetThreadOptionOverride(false, 0, false);
  SetComicEdgeSmoothing(nullptr);
  EXPECT_EQ(smoothed.load(), 1);
}

TEST_F(ComicBookEffect, MissingPictureFailsAndCancelAborts) {
  auto dst = gfx::Surface::MakeRaster(8, 8);
  // Calls the effect directly because Run takes the surface size from the picture, and here the
  // picture is empty.
  EXPECT_THROW(ComicBook(gfx::Image(), *dst, 50, 50, 50, 50, 50, false), plat::EInOutError);
  host.SetCancel(true);
  EXPECT_THROW(Run(src, {50, 50, 50, 100, 50}), plat::EAbort);
}

}  // namespace
