// The engine entry (work size, cache, colour, contours) and effect 313 through the
// runner's synchronous entry, on small pictures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <vector>

#include "WC4TestTeam.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "engines/watercolour4/WC4Paint.h"
#include "engines/watercolour4/Watercolour4Effect.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace U_Watercolor4;

namespace {

// Red, green and blue planes between 0 and 1, a disc over gradients. At 1 x 1 the disc's radius is
// 0, so the single pixel takes the gradients' start values.
TPlanes Scene(int w, int h) {
  TPlanes p(3, TSingleArray(size_t(w) * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const int dx = x - w / 2, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
      p[0][i] = disc ? 0.8f : 0.2f + 0.6f * x / w;
      p[1][i] = disc ? 0.35f : 0.3f + 0.5f * y / h;
      p[2][i] = disc ? 0.2f : 0.85f - 0.5f * x / w;
    }
  return p;
}

struct TPaintRun {
  TPlanes Out;
  std::vector<int> Progress;
  int Frames = 0;
};

// Settings come by value because the frame callback captures the local r; the caller's copy never
// holds that reference. Negative progress reports are dropped.
TPaintRun Paint(const TPlanes& in, int w, int h, TWC4Settings s) {
  TPaintRun r;
  s.Frame = [&](int, const TPlanes&, int, int) { ++r.Frames; };
  s.FrameMs = 0;
  WC4Paint(r.Out, in, w, h, s, [&](int p) {
    if (p >= 0) r.Progress.push_back(p);
  });
  return r;
}

}  // namespace

TEST(WC4Entry, WorkSizes) {
  struct Case {
    int w, h;
    double scale;
    // In the second case 1300 * sqrt(2) = 1838.5 gives a long side of 1838, and 3000 * 1838 / 4000
    // = 1378.5 gives 1378.
    int cap;
    // With the cap fixed, the ratio is 500 / 4000 for the 800-wide and the 60-wide picture alike:
    // 800 becomes 100, while 60 * 0.125 = 7.5 is raised to 16.
    bool fixed;
    double s, ratio;
    int ww, wh;
  } cases[] = {
      {1000, 800, 0.5, 1300, false, 0.5, 1, 1000, 800},
      {4000, 3000, 2, 1300, false, std::sqrt(2.0), 1838 / 4000.0, 1838, 1378},
      {800, 600, 2, 500, true, std::sqrt(2.0), 500 / 4000.0, 100, 75},
      {60, 40, 2, 500, true, std::sqrt(2.0), 500 / 4000.0, 16, 16},  // never below 16
      {10, 5000, 0, 1300, false, std::sqrt(2.5), 2000 / 5000.0, 10,
       2000},  // never above the picture
      {5000, 10, 0, 1300, false, std::sqrt(2.5), 2000 / 5000.0, 2000, 10},
      {4000, 3000, 2, 0, false, std::sqrt(2.0), 1, 4000, 3000},  // cap 0: no reduction
  };
  for (const Case& c : cases) {
    TWC4Settings s;
    s.Scale = c.scale;
    s.Cap = c.cap;
    s.CapFixed = c.fixed;
    const TWC4WorkSize ws = WC4WorkSize(c.w, c.h, s);
    EXPECT_NEAR(ws.S, c.s, 1e-12) << c.w << "x" << c.h;
    EXPECT_NEAR(ws.Ratio, c.ratio, 1e-12) << c.w << "x" << c.h;
    EXPECT_EQ(ws.WW, c.ww) << c.w << "x" << c.h;
    EXPECT_EQ(ws.WH, c.wh) << c.w << "x" << c.h;
  }
  // The two values differ only in the sign bit, which must reach the hash.
  EXPECT_NE(HashPlanes({{1.0f}}), HashPlanes({{-1.0f}}));
  EXPECT_EQ(HashPlanes({}), 0x243F6A8885A308D3ull);
}

TEST(WC4Entry, CacheColourAndDeterminism) {
  // The cache outlives a test, so without this the first run could be a hit left by another one.
  ClearWC4Cache();
  const int w = 72, h = 54;
  const TPlanes in = Scene(w, h);
  TWC4Settings s;
  s.Contours = 0;
  TPaintRun first;
  {
    WC4TeamOf team(8);
    first = Paint(in, w, h, s);
  }
  ASSERT_EQ(first.Out.size(), 3u);
  EXPECT_EQ(first.Progress.front(), 1);
  EXPECT_EQ(first.Progress.back(), 100);
  EXPECT_GT(first.Frames, 0);
  // A second run is a hit: 95 and 100 only, no frame, the same painting.
  TPaintRun hit = Paint(in, w, h, s);
  EXPECT_EQ(hit.Progress, (std::vector<int>{95, 100}));
  EXPECT_EQ(hit.Frames, 0);
  EXPECT_EQ(hit.Out, first.Out);
  // Colour 0 keeps 0.4 of every channel's distance from the luma and still hits.
  s.Colour = 0;
  TPaintRun grey = Paint(in, w, h, s);
  EXPECT_EQ(grey.Progress, (std::vector<int>{95, 100}));
  for (size_t i = 0; i < grey.Out[0].size(); ++i) {
    // With luma 0.5, a channel at 0.9 comes out as 0.5 + 0.4 * 0.4 = 0.66.
    const double L = 0.299 * first.Out[0][i] + 0.587 * first.Out[1][i] + 0.114 * first.Out[2][i];
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(grey.Out[c][i], std::clamp(L + 0.4 * (first.Out[c][i] - L), 0.0, 1.0), 1e-5);
  }
  // Contours change only the lines: another hit, with 98.
  s.Colour = 50;
  s.Contours = 50;
  EXPECT_EQ(Paint(in, w, h, s).Progress, (std::vector<int>{95, 98, 100}));
  // Another detail level repaints; the same settings on one worker give the same bytes.
  s.Colour = 50;
  s.Contours = 0;
  s.Detail = 70;
  TPaintRun detail = Paint(in, w, h, s);
  EXPECT_EQ(detail.Progress.front(), 1);
  // Empties the cache so that the one-worker run really paints; a stored first painting would only
  // be compared with itself.
  ClearWC4Cache();
  // The first run left Detail at its default, so the match below needs that default to be 50.
  s.Detail = 50;
  WC4TeamOf one(1);
  EXPECT_EQ(Paint(in, w, h, s).Out, first.Out);
}

TEST(WC4Entry, CancellationLeavesTheCacheAlone) {
  ClearWC4Cache();
  WC4TeamOf team(4);
  const int w = 64, h = 48;
  const TPlanes in = Scene(w, h);
  TWC4Settings s;
  int calls = 0;
  TPlanes out;
  EXPECT_THROW(WC4Paint(out, in, w, h, s,
                        [&](int p) {
                          ++calls;
                          // The exception must pass from the progress callback out through
                          // WC4Paint, here at the first report of 20 or more.
                          if (p >= 20) throw plat::EAbort();
                        }),
               plat::EAbort);
  EXPECT_GT(calls, 3);
  // Nothing was stored: the next run paints.
  EXPECT_EQ(Paint(in, w, h, s).Progress.front(), 1);
}

TEST(WC4Entry, ThinPicturesPaint) {
  WC4TeamOf team(8);
  ClearWC4Cache();
  // With a cap of 300 the 8-pixel side would be enlarged to 16 by the reduction.
  for (auto [w, h] : {std::pair{8, 600}, std::pair{600, 8}, std::pair{1, 1}}) {
    TWC4Settings s;
    s.Cap = 300;
    s.CapFixed = true;
    const TPaintRun r = Paint(Scene(w, h), w, h, s);
    // The result must have the picture's own size, even when the work size is smaller.
    ASSERT_EQ(r.Out[0].size(), size_t(w) * h) << w;
    for (float v : r.Out[1]) ASSERT_TRUE(std::isfinite(v)) << w;
  }
}

namespace {

gfx::Image Photo(int w, int h, bool transparentBorder) {
  const TPlanes p = Scene(w, h);
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) {
    const int x = int(i % w), y = int(i / w);
    const bool clear = transparentBorder && (x < 4 || y < 4 || x >= w - 4 || y >= h - 4);
    const uint32_t a = clear ? 0 : 255;
    // Rounds to a byte, then premultiplies: alpha 0 turns the whole word into 0 and alpha 255
    // leaves the colour as it is.
    auto b = [&](float v) { return uint32_t(v * 255 + 0.5f) * a / 255; };
    px[i] = (a << 24) | (b(p[0][i]) << 16) | (b(p[1][i]) << 8) | b(p[2][i]);
  }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

std::vector<uint32_t> Words(const gfx::Image& img) {
  std::vector<uint32_t> words;
  for (int y = 0; y < img.height(); ++y)
    words.insert(words.end(), img.row32(y), img.row32(y) + img.width());
  return words;
}

class Watercolour4Effect : public ::testing::Test {
 protected:
  // The tint and the cache live outside the fixture, so both are dropped before the test; TearDown
  // does not empty the cache.
  void SetUp() override {
    RegisterWatercolour4Effects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
    ForgetWatercolor4Tint();
    ClearWC4Cache();
  }
  // Drops the host pointer before the host member is destroyed, and any tint the test left behind.
  void TearDown() override {
    SetEffectHost(nullptr);
    ForgetWatercolor4Tint();
  }
  // The second slider comes before the first here: Run313(photo, 101, -1) sends p1 = -1 and p2 =
  // 101. Sliders 3 to 5 stay at 50.
  std::vector<uint32_t> Run313(const gfx::Image& src, int p2 = 0, int p1 = 50) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, 313, p1, p2, 50, 50, 50, false);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return Words(dst->makeImageSnapshot());
  }
  THeadlessEffectHost host;
};

}  // namespace

TEST_F(Watercolour4Effect, OpaqueAndTransparentPictures) {
  const std::vector<uint32_t> out = Run313(Photo(64, 48, false));
  bool varied = false;
  for (uint32_t c : out) {
    ASSERT_EQ(c >> 24, 0xFFu);
    varied |= c != out[0];
  }
  EXPECT_TRUE(varied);
  EXPECT_EQ(host.ProgressBarValues().back(), 101);
  // Sliders -1 and 101 count as 50.
  EXPECT_EQ(Run313(Photo(64, 48, false), 101, -1), Run313(Photo(64, 48, false), 50, 50));
  const std::vector<uint32_t> t = Run313(Photo(64, 48, true));
  EXPECT_EQ(t[0] >> 24, 0u);
  // A fully clear pixel must hold no colour, as premultiplied alpha requires.
  EXPECT_EQ(t[0] & 0xFFFFFFu, 0u);
  // Row 20, column 20 lies inside the four-pixel clear border, so it must stay opaque.
  EXPECT_EQ(t[20 * 64 + 20] >> 24, 0xFFu);
}

TEST_F(Watercolour4Effect, FlatDisplayedPictureTints) {
  uint32_t colour = 0;
  const uint32_t red = 0xFFFF0000u;
  const std::vector<uint32_t> flat(32 * 32, red);
  const gfx::Image redImg = gfx::Image::MakeCopyBGRA(32, 32, flat.data(), 32 * 4);
  EXPECT_TRUE(UniformImageColor(redImg, colour));
  EXPECT_EQ(colour, red);
  // A single even colour, but with alpha 0x80, so evenness alone is not enough to count as
  // uniform.
  const std::vector<uint32_t> half(32 * 32, 0x80800000u);
  EXPECT_FALSE(UniformImageColor(gfx::Image::MakeCopyBGRA(32, 32, half.data(), 32 * 4), colour));
  const gfx::Image photo = Photo(64, 48, false);
  EXPECT_FALSE(UniformImageColor(photo, colour));
  // A displayed red picture that is not the source tints the result red.
  host.SetSourceImage(photo);
  host.SetDisplayedImage(redImg);
  const std::vector<uint32_t> tinted = Run313(photo);
  // The low 16 bits hold green and blue, so a pixel may keep red only.
  for (uint32_t c : tinted) ASSERT_EQ(c & 0xFFFFu, 0u);
  // The tint stays for the same source once the display shows a painting, and is
  // forgotten for another source.
  host.SetDisplayedImage(photo);
  EXPECT_EQ(Run313(photo), tinted);
  host.SetSourceImage(Photo(64, 48, true));
  // The effect still receives the same photo; only the host's source changed, so the tint is tied
  // to that source and not to the picture passed in.
  EXPECT_NE(Run313(photo), tinted);
}

TEST_F(Watercolour4Effect, MissingPictureIsAnError) {
  auto dst = gfx::Surface::MakeRaster(8, 8);
  // Calls the effect directly with an empty picture. The 8 x 8 target is valid, which leaves the
  // picture as the reason for the exception.
  EXPECT_THROW(Watercolor4(gfx::Image(), *dst, 50, 50, 50, 50, 50, false), plat::Exception);
}
