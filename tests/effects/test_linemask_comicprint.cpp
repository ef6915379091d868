// Comic print: ink separation, the pitch, black ink alone, dot sizes,
// transparency, contours, reports, cancellation and worker counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/LineTestSupport.h"
#include "effects/sketch/ComicPrint.h"
#include "platform/CpuFeatures.h"

using namespace linetest;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;

namespace {

// Tests the comic print renderer from its parts up to whole pictures. The pitch and the ink
// separation are checked as plain functions against tables, then RenderComicPrint draws small
// generated pictures. Parameter sets are arrays of five ints in the order the renderer takes them.
// Tests that need just the pixels go through Print, while those about reports, snapshots or
// cancellation hand Render their own TTestLineRun and read back what it recorded.
constexpr int kDefaults[5] = {10, 0, 100, 50, 60};

std::vector<uint32_t> Print(const gfx::Image& src, const int (&p)[5]) {
  return Render(sketch::RenderComicPrint, src, p);
}

// Black ink alone leaves the three channels equal, while a coloured dot splits them. Alpha is not
// looked at.
bool Neutral(uint32_t c) { return ChR(c) == ChG(c) && ChG(c) == ChB(c); }

}  // namespace

TEST(ComicPrint, PitchFollowsDotSpacing) {
  // The expected values lie on 4 + 0.36 * P1, rounded to nearest: 12 gives 8.32, so 8, and 13
  // gives 8.68, so 9. Truncation would fail at 10 already, where 7.6 has to become 8.
  struct {
    int P1, Pitch;
  } const cases[] = {{0, 4}, {10, 8}, {12, 8}, {13, 9}, {50, 22}, {100, 40}};
  for (const auto& c : cases) EXPECT_EQ(sketch::ComicPitch(c.P1), c.Pitch) << c.P1;
}

TEST(ComicPrint, SeparationOfTypicalColours) {
  // K is the ink strength passed in, Black the black ink expected back. Strength scales the
  // coloured inks but not black: red at 0.5 gives 127.5, stored as 128, at 2 it stops at 255, and
  // black at strength 0 still prints 255.
  struct {
    float R, G, B, K;
    int C, M, Y, Black;
  } const cases[] = {
      {255, 255, 255, 1, 0, 0, 0, 0},    {0, 0, 0, 1, 0, 0, 0, 255},
      {0, 0, 0, 0, 0, 0, 0, 255},        {255, 0, 0, 1, 0, 255, 255, 0},
      {255, 0, 0, 0.5f, 0, 128, 128, 0}, {255, 0, 0, 2, 0, 255, 255, 0},
      {0, 0, 255, 1, 255, 255, 0, 0},
  };
  for (const auto& c : cases) {
    const sketch::TInks inks = sketch::SeparateInks(c.R, c.G, c.B, c.K);
    EXPECT_EQ(inks.C, c.C) << c.R << "," << c.G << "," << c.B << " k " << c.K;
    EXPECT_EQ(inks.M, c.M) << c.R << "," << c.G << "," << c.B << " k " << c.K;
    EXPECT_EQ(inks.Y, c.Y) << c.R << "," << c.G << "," << c.B << " k " << c.K;
    EXPECT_EQ(inks.K, c.Black) << c.R << "," << c.G << "," << c.B << " k " << c.K;
  }
  // Stronger ink covers more, capped at full coverage.
  const sketch::TInks one = sketch::SeparateInks(200, 150, 120, 1),
                      two = sketch::SeparateInks(200, 150, 120, 2);
  // Red is the largest channel here, so cyan is the weakest ink. If the whole grey part moved to
  // black, cyan would be 0 at both strengths and this would fail.
  EXPECT_GT(two.C, one.C);
  EXPECT_GT(two.M, one.M);
  EXPECT_EQ(two.K, one.K);
}

// The eight-pixel separation against the pixel by pixel one: every alpha (none,
// partial, full), near-black, grey and saturated colours, every ink strength branch
// and a width that leaves a tail.
TEST(ComicPrint, InkRowsInLanesMatchThePlainLoop) {
  std::vector<uint32_t> px;
  uint32_t seed = 7;
  // 4099 is 512 groups of eight plus three, so the last three pixels fall to the tail.
  for (int i = 0; i < 4099; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The | 1 keeps a partial alpha from becoming 0, which would turn it into the fully clear
    // case.
    const uint32_t a = i % 11 == 0 ? 0 : (i % 5 == 0 ? (seed >> 24) | 1 : 255);
    // Channels are capped at alpha because the pixels are premultiplied.
    auto ch = [&](int s) { return std::min(a, (seed >> s) & 255); };
    uint32_t r = ch(0), g = ch(8), b = ch(16);
    if (i % 13 == 0) r = g = b = std::min<uint32_t>(a, i % 3);  // near black
    if (i % 17 == 0) r = g = b = a;                             // white
    px.push_back(a << 24 | r << 16 | g << 8 | b);
  }
  for (float k : {0.0f, 0.06f, 0.5f, 1.0f, 1.4f, 2.0f}) {
    std::vector<uint8_t> want[4], got[4];
    // The two sides start from different fill bytes, so a position that neither path writes shows
    // up as 1 against 2 instead of passing as equal.
    for (int c = 0; c < 4; ++c) want[c].assign(px.size(), 1), got[c].assign(px.size(), 2);
    uint8_t* const w[4] = {want[0].data(), want[1].data(), want[2].data(), want[3].data()};
    uint8_t* const g[4] = {got[0].data(), got[1].data(), got[2].data(), got[3].data()};
    plat::EnableAvx2(false);
    sketch::SeparateInkRow(px.data(), int(px.size()), k, w);
    // This also leaves the lanes switched on when the loop ends, so later tests do not inherit the
    // plain path.
    plat::EnableAvx2(true);
    sketch::SeparateInkRow(px.data(), int(px.size()), k, g);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], want[c]) << "ink " << c << " k " << k;
  }
}

TEST(ComicPrint, BelowTheInkThresholdOnlyBlackPrints) {
  const gfx::Image src = Photo(120, 90);
  // The fourth parameter prints black alone up to 4. The run with 5 further down pins the other
  // side of the threshold.
  for (int p4 : {0, 4}) {
    const int p[5] = {10, 0, 100, p4, 60};
    TTestLineRun run;
    const std::vector<uint32_t> out = Render(sketch::RenderComicPrint, src, p, run);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), Neutral)) << p4;
    // The search compares green but the mask reads the low byte, which is blue. The two agree
    // because the pixels have just been checked to be neutral.
    EXPECT_LT(*std::min_element(out.begin(), out.end(),
                                [](uint32_t a, uint32_t b) { return ChG(a) < ChG(b); }) &
                  0xFF,
              100u);
    // One snapshot for a run with black alone, against four for a full colour run in
    // ReportsAndContours.
    EXPECT_EQ(run.Snapshots.size(), 1u) << p4;
  }
  const int colour[5] = {10, 0, 100, 5, 60};
  const std::vector<uint32_t> out = Print(src, colour);
  EXPECT_FALSE(std::all_of(out.begin(), out.end(), Neutral));
}

TEST(ComicPrint, MinimumDotSizeTintsWhiteAreas) {
  const gfx::Image white = Uniform(80, 60, Grey(255));
  // The fifth value is 0 in both sets to keep contours out, so a pixel that is not white can come
  // only from a dot.
  const int none[5] = {10, 0, 100, 50, 0}, some[5] = {10, 60, 100, 50, 0};
  const std::vector<uint32_t> a = Print(white, none), b = Print(white, some);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint32_t c) { return c == 0xFFFFFFFFu; }));
  EXPECT_GT(std::count_if(b.begin(), b.end(), [](uint32_t c) { return c != 0xFFFFFFFFu; }), 500);
}

TEST(ComicPrint, MinimumAboveMaximumActsAsTheMaximum) {
  const gfx::Image src = Photo(90, 70);
  const int above[5] = {20, 80, 50, 50, 60}, same[5] = {20, 50, 50, 50, 60};
  EXPECT_EQ(Print(src, above), Print(src, same));
}

TEST(ComicPrint, TransparencyIsKept) {
  sketch::TPixelBuffer p = sketchtest::MakePhoto(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      // Cuts the photo into three bands of 20 columns: clear, alpha 128 and opaque. The middle
      // band is scaled with its alpha to stay premultiplied, so a channel of 200 becomes 100.
      const uint32_t c = p.View.Row(y)[x];
      if (x < 20)
        p.View.Row(y)[x] = 0;
      else if (x < 40)
        p.View.Row(y)[x] =
            sketch::PackBGRA(ChB(c) * 128 / 255, ChG(c) * 128 / 255, ChR(c) * 128 / 255, 128);
    }
  const std::vector<uint32_t> out = Print(ImageOf(p), kDefaults);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint32_t c = out[y * 60 + x];
      const uint32_t a = x < 20 ? 0 : (x < 40 ? 128 : 255);
      ASSERT_EQ(ChA(c), a) << x << "," << y;
      ASSERT_LE(std::max({ChR(c), ChG(c), ChB(c)}), a) << x << "," << y;
    }
}

TEST(ComicPrint, ReportsAndContours) {
  const gfx::Image src = Photo(200, 150);
  for (bool preview : {false, true}) {
    for (int p5 : {0, 60}) {
      const int p[5] = {10, 0, 100, 50, p5};
      TTestLineRun run(preview);
      Render(sketch::RenderComicPrint, src, p, run);
      const std::vector<int> reports = run.Percents(TEvent::Report);
      ASSERT_FALSE(reports.empty());
      // 95 belongs to the contour step, so it must be missing when the fifth parameter is 0. The
      // steps before it end at 88 at the latest.
      const bool has95 = std::find(reports.begin(), reports.end(), 95) != reports.end();
      EXPECT_EQ(has95, p5 > 0) << preview << " " << p5;
      EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
      for (int r : reports) EXPECT_TRUE(r <= 88 || r == 95) << r;
      EXPECT_EQ(run.Events.back().What, TEvent::Close);
      EXPECT_EQ(run.Snapshots.size(), preview ? 0u : 4u);
    }
  }
  // The contours darken only.
  const int without[5] = {10, 0, 100, 50, 0};
  // The two sets differ in the fifth value alone, so the dots match and the pictures can be
  // compared pixel by pixel.
  const std::vector<uint32_t> a = Print(src, without), b = Print(src, kDefaults);
  int darker = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_LE(ChG(b[i]), ChG(a[i]));
    darker += ChG(b[i]) < ChG(a[i]);
  }
  EXPECT_GT(darker, 100);
}

TEST(ComicPrint, CancelledRunLeavesTheDestinationUntouched) {
  // One worker: the checks between the bands all come from the calling thread.
  sketchtest::WithWorkers(1, [] {
    const gfx::Image src = Photo(90, 70);
    // An uncancelled run counts the checks first. Checks - 1 is then the last one, which proves
    // that the destination is not written before the final check has passed.
    TTestLineRun probe;
    Render(sketch::RenderComicPrint, src, kDefaults, probe);
    for (int at : {0, 4, probe.Checks / 2, probe.Checks - 1}) {
      TTestLineRun run;
      run.CancelAtCheck = at;
      auto dst = gfx::Surface::MakeRaster(90, 70);
      EXPECT_THROW(sketch::RenderComicPrint(src, *dst, 10, 0, 100, 50, 60, run), plat::EAbort)
          << at;
      const std::vector<uint32_t> px = Pixels(*dst);
      EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint32_t c) { return c == 0; })) << at;
    }
  });
}

TEST(ComicPrint, SameResultWithOneAndEightWorkers) {
  const gfx::Image src = Photo(640, 480);
  // Besides the defaults, the sets take both ends of the first parameter: 0 gives a pitch of 4 and
  // 100 a pitch of 40, so dots cross the borders between bands to very different extents.
  const int sets[3][5] = {{10, 0, 100, 50, 60}, {0, 30, 100, 100, 100}, {100, 0, 100, 50, 100}};
  for (const auto& p : sets) {
    const auto [one, eight] = sketchtest::OnOneAndEightWorkers([&] { return Print(src, p); });
    EXPECT_EQ(one, eight);
  }
}

TEST(ComicPrint, NarrowPicturesAreLeftAlone) {
  for (auto [w, h] : {std::pair{1, 30}, std::pair{30, 1}}) {
    TTestLineRun run;
    const std::vector<uint32_t> out =
        Render(sketch::RenderComicPrint, Uniform(w, h, Grey(0)), kDefaults, run);
    // The source is opaque black, so zeros mean that nothing was written, not even a copy of the
    // source.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t c) { return c == 0; }));
    EXPECT_TRUE(run.Events.empty());
  }
}
