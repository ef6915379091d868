// The "Illustration" effect through the runner's synchronous entry, and its
// pipeline's progress, working size and timing log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "engines/labstyle/Illustration.h"
#include "engines/labstyle/IllustrationEffect.h"
#include "engines/labstyle/SanguineEffect.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Checks the effect at two depths. The fixture tests build a picture with Scene and Photo, and Run
// sends it through the runner and hands back the finished pixels; the pipeline tests turn the
// picture into float planes with Planes and call IlluPaint directly, without a host. Worker limit,
// fixed seed, timing path and host are process-wide settings, so whatever a test changes has to be
// put back before the next one. Most checks compare two runs with each other rather than with
// stored pixels.
constexpr int kCode = 509;

// A disc, gradients, a speckled corner and a few dark lines; alpha from `alpha`.
std::vector<uint32_t> Scene(int w, int h, uint32_t (*alpha)(int, int) = nullptr) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      // The radius is a third of the height in whole pixels: for 96x72 the disc has radius 24
      // around (48, 36).
      const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
      uint32_t r = disc ? 200 : uint32_t(20 + 200 * x / w);
      uint32_t g = disc ? 90 : uint32_t(30 + 180 * y / h);
      uint32_t b = disc ? 60 : uint32_t(220 - 150 * x / w);
      // Later assignments win: speckle overwrites disc and gradient, and the dark lines on the
      // next row overwrite both. In the corner x = 0 and x = 3 of row 0 are dark (0 and 21 % 5 =
      // 1), x = 1 is not (7 % 5 = 2).
      if (x < w / 4 && y < h / 4 && ((x * 7 + y * 13) % 5) < 2) r = g = b = 30;
      // For 96x72 this is row 14 and column 76.
      if (y == h / 5 || x == 4 * w / 5) r = g = b = 15;
      const uint32_t a = alpha ? alpha(x, y) : 255;
      px[size_t(y * w + x)] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return px;
}

gfx::Image Photo(int w, int h, uint32_t (*alpha)(int, int) = nullptr) {
  const std::vector<uint32_t> px = Scene(w, h, alpha);
  return gfx::Image::MakeCopy(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                              size_t(w) * 4);
}

TIlluPlanes Planes(const gfx::Image& img) {
  TIlluPlanes p;
  const int n = img.width() * img.height();
  for (auto& c : p) c.resize(size_t(n));
  std::vector<uint32_t> px(static_cast<size_t>(n));
  // Reading back unpremultiplied keeps the colours of translucent pixels as Scene wrote them; the
  // alpha byte is then dropped.
  img.readPixels(gfx::ImageInfo::MakeBGRA(img.width(), img.height(), gfx::AlphaType::Unpremul),
                 px.data(), size_t(img.width()) * 4);
  for (int i = 0; i < n; ++i) {
    // Planes are ordered red, green, blue and scaled to 0..1.
    p[0][size_t(i)] = float(((px[size_t(i)] >> 16) & 255) / 255.0);
    p[1][size_t(i)] = float(((px[size_t(i)] >> 8) & 255) / 255.0);
    p[2][size_t(i)] = float((px[size_t(i)] & 255) / 255.0);
  }
  return p;
}

// Googletest builds a new fixture for each test, so a cancel flag or source image set on the host
// ends with that test, while the process-wide settings need TearDown.
class IllustrationEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLabStyleEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    // The host is a member of the fixture and dies right after TearDown, so the global pointer to
    // it has to go first.
    SetEffectHost(nullptr);
    // Only the flag is reset; the number in FixedSeed stays, so a test that wants a seed must
    // store its own before raising the flag.
    FixedSeedActive.store(false);
    SetEffectWorkerLimit(0);
    SetIlluTimingPath("");
    ResetProgressThrottle(0);  // the next test's first report passes
  }
  // Needs at least five slider values in p, passed on in order. An exception from the effect
  // leaves before the event pump and reaches the test.
  std::vector<uint32_t> Run(const gfx::Image& src, const std::vector<int>& p,
                            bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, kCode, p[0], p[1], p[2], p[3], p[4], preview);
    // Delivers events still queued on this thread, so that reports posted during the run have
    // reached the host before a test reads its progress values.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const gfx::Image out = dst->makeImageSnapshot();
    std::vector<uint32_t> words;
    for (int y = 0; y < out.height(); ++y)
      words.insert(words.end(), out.row32(y), out.row32(y) + out.width());
    return words;
  }
  THeadlessEffectHost host;
  const gfx::Image src = Photo(96, 72);
};

TEST_F(IllustrationEffect, OpaqueResultWithFewColoursAndFullRunProgress) {
  const std::vector<uint32_t> out = Run(src, {50, 50, 50, 50, 50});
  ASSERT_EQ(out.size(), size_t(96 * 72));
  std::vector<uint32_t> colours;
  for (uint32_t c : out) {
    ASSERT_EQ(c >> 24, 0xFFu);
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  EXPECT_GT(colours.size(), 3u);
  // The bar must close with 101, and 100 may not show up before it, although IlluPaint itself
  // reports 100 at its end.
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 101);
  for (size_t i = 0; i + 1 < bar.size(); ++i) EXPECT_TRUE(bar[i] >= 1 && bar[i] <= 99) << bar[i];
}

TEST_F(IllustrationEffect, AlphaIsKeptExactly) {
  const gfx::Image holed = Photo(80, 60, [](int x, int y) -> uint32_t {
    return x < 20 ? 0 : y < 10 ? uint32_t(40 + x) : 255;
  });
  const std::vector<uint32_t> out = Run(holed, {50, 50, 50, 50, 50});
  // The same scene without holes is the reference: alpha must not influence the painting, only
  // scale its result.
  const std::vector<uint32_t> opaque = Run(Photo(80, 60), {50, 50, 50, 50, 50});
  const std::vector<uint32_t> want = Scene(80, 60, [](int x, int y) -> uint32_t {
    return x < 20 ? 0 : y < 10 ? uint32_t(40 + x) : 255;
  });
  // At x = 30, y = 0 alpha is 70, so an opaque channel of 200 must come out as 200 * 70 / 255 =
  // 54; rounding would give 55. Where alpha is 0 the whole word is 0.
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = want[i] >> 24;
    ASSERT_EQ(out[i] >> 24, a) << i;
    // Colours as if opaque, premultiplied with integer division.
    for (int sh : {0, 8, 16}) ASSERT_EQ((out[i] >> sh) & 255, ((opaque[i] >> sh) & 255) * a / 255);
  }
}

TEST_F(IllustrationEffect, SlidersOutOfRangeActAsFifty) {
  const std::vector<uint32_t> plain = Run(src, {50, 50, 50, 50, 50});
  // Replaced, not clamped: clamping would give 0, 100, 50, 100, 0. The next check shows that 0 is
  // a valid setting and not taken for 50.
  EXPECT_EQ(Run(src, {-1, 101, 50, 500, -50}), plain);
  EXPECT_NE(Run(src, {50, 50, 0, 50, 50}), plain);
}

TEST_F(IllustrationEffect, SameOnOneAndEightWorkersAndSeedMatters) {
  SetEffectWorkerLimit(1);
  const std::vector<uint32_t> one = Run(src, {40, 70, 60, 80, 70});
  // This limit stays for the seeded runs below, so they differ from the run before them in the
  // seed alone.
  SetEffectWorkerLimit(9);
  const std::vector<uint32_t> eight = Run(src, {40, 70, 60, 80, 70});
  EXPECT_EQ(one, eight);
  FixedSeed.store(4242);
  FixedSeedActive.store(true);
  const std::vector<uint32_t> seeded = Run(src, {40, 70, 60, 80, 70});
  EXPECT_NE(seeded, eight);
  EXPECT_EQ(Run(src, {40, 70, 60, 80, 70}), seeded);
}

TEST_F(IllustrationEffect, PreviewSizesItselfOnTheWholePicture) {
  // Fine stripes survive a full run at their own size; a preview of a part of a
  // picture of 2800 pixels works at half size, where they vanish.
  std::vector<uint32_t> px(100 * 100);
  // Stripes two pixels wide: columns 0 and 1 light, 2 and 3 dark, and so on.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) px[size_t(y * 100 + x)] = (x / 2) % 2 ? 0xFF202020u : 0xFFE0E0E0u;
  const gfx::Image stripes = gfx::Image::MakeCopyBGRA(100, 100, px.data(), 400);
  // Counts the colours in 20 pixels in the middle of row 50, five full stripe periods away from
  // the borders; the index assumes a width of 100.
  const auto distinctIn = [](const std::vector<uint32_t>& v) {
    std::vector<uint32_t> d;
    for (int x = 40; x < 60; ++x)
      if (std::find(d.begin(), d.end(), v[size_t(50 * 100 + x)]) == d.end())
        d.push_back(v[size_t(50 * 100 + x)]);
    return d.size();
  };
  const std::vector<uint32_t> full = Run(stripes, {50, 50, 0, 0, 0});
  host.SetSourceImage(gfx::Image::MakeCopyBGRA(1, 1, px.data(), 4));  // small: no effect
  // Equality here shows that the preview flag by itself changes nothing, so the difference further
  // down comes from the size of the host's picture.
  EXPECT_EQ(Run(stripes, {50, 50, 0, 0, 0}, true), full);
  std::vector<uint32_t> big(size_t(2800) * 100, 0xFF808080u);
  host.SetSourceImage(gfx::Image::MakeCopyBGRA(2800, 100, big.data(), 2800 * 4));
  const std::vector<uint32_t> preview = Run(stripes, {50, 50, 0, 0, 0}, true);
  EXPECT_GE(distinctIn(full), 2u);
  EXPECT_LT(distinctIn(preview), distinctIn(full));
  // Only the final report, through the preview routine.
  EXPECT_TRUE(host.ProgressBarValues().empty() || host.ProgressBarValues().back() == 101);
}

TEST_F(IllustrationEffect, MissingPictureFailsAndCancelAborts) {
  auto dst = gfx::Surface::MakeRaster(8, 8);
  // Called directly, past the runner, and before cancel is set, so the two exceptions cannot be
  // mistaken for each other.
  EXPECT_THROW(Illustration(gfx::Image(), *dst, 50, 50, 50, 50, 50, false), plat::EInOutError);
  host.SetCancel(true);
  EXPECT_THROW(Run(src, {50, 50, 50, 50, 50}), plat::EAbort);
}

TEST(IllustrationPipeline, ProgressSequenceFollowsTextureAndContours) {
  const gfx::Image img = Photo(64, 48);
  const TIlluPlanes rgb = Planes(img);
  struct Case {
    int texture, contours;
    std::vector<int> tail;  // after 64
  };
  // Texture adds 68, 73 and 78, contours add 90; 84, 92 and 100 are reported in all four cases.
  const Case cases[] = {
      {50, 50, {68, 73, 78, 84, 90, 92, 100}},
      {0, 50, {84, 90, 92, 100}},
      {50, 0, {68, 73, 78, 84, 92, 100}},
      {0, 0, {84, 92, 100}},
  };
  for (const Case& c : cases) {
    TIlluSettings s = IlluDefaults();
    s.Texture = c.texture;
    s.Contours = c.contours;
    std::vector<int> seen;
    const TIlluPlanes res = IlluPaint(rgb, 64, 48, s, [&](int p) { seen.push_back(p); });
    std::vector<int> want = {1, 4, 7, 10, 13, 16, 20, 26, 32, 44, 54, 60, 64};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(seen, want) << c.texture << " " << c.contours;
    EXPECT_EQ(res[0].size(), size_t(64 * 48));
  }
}

TEST(IllustrationPipeline, TinyPicturesAndShadingOff) {
  // Below 16 pixels on a side: processed at its own size.
  const TIlluPlanes tiny = Planes(Photo(10, 12));
  const TIlluPlanes res = IlluPaint(tiny, 10, 12, IlluDefaults(), nullptr);
  for (const auto& p : res) {
    ASSERT_EQ(p.size(), 120u);
    for (float v : p) EXPECT_TRUE(std::isfinite(v));
  }
  // Shading, texture and contours off: flat regions, so few distinct colours.
  TIlluSettings flat = IlluDefaults();
  flat.Shading = flat.Texture = flat.Contours = 0;
  flat.Simplify = 100;
  const TIlluPlanes plain = IlluPaint(Planes(Photo(64, 48)), 64, 48, flat, nullptr);
  std::vector<float> reds;
  for (float v : plain[0])
    if (std::find(reds.begin(), reds.end(), v) == reds.end()) reds.push_back(v);
  // The limit is loose, but far below the 3072 pixels of the picture.
  EXPECT_LT(reds.size(), 400u);
}

TEST(IllustrationPipeline, TimingLogNamesEveryStage) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("timing.txt").toStdString();
  SetIlluTimingPath(path);
  IlluPaint(Planes(Photo(40, 30)), 40, 30, IlluDefaults(), nullptr);
  // Reset here because this test has no fixture whose TearDown would do it, and ahead of the
  // asserts, which may return early.
  SetIlluTimingPath("");
  // Binary mode keeps the carriage returns on platforms that translate line ends; getline removes
  // only the line feed.
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  std::vector<std::string> names;
  std::string line;
  std::istringstream lines(text.str());
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    // 12 for the padded name, a space, 6 for the number and the CR make 20; a longer name or a
    // seven-digit number would fail here.
    EXPECT_EQ(line.size(), 20u);  // "%-12s %6d" and CR
    names.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"lab", "busy", "squint", "merge", "round", "tones",
                                             "details", "colours", "streaks", "lines", "enlarge"}));
}

}  // namespace
