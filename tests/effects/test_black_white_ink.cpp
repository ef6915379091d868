/*
 * Checks RenderBlackWhiteInk against a slow second version of the same arithmetic. Render gives
 * the run a destination and returns the picture; Reference redoes the work in stages that feed
 * each other: a blurred grey map, a black and white map from a local threshold, an edge test that
 * adds black, then optional smoothing rounds. The two are compared word for word, so a changed
 * rounding, division or scan order in the renderer has to be matched in Reference. The remaining
 * tests cover worker counts, clear pixels, progress reports and cancelling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/SketchTestSupport.h"
#include "effects/sketch/BlackWhiteInk.h"

using namespace sketch;
using namespace sketchtest;

namespace {

TPixelBuffer Render(const TPixelBuffer& src, TTestRun& run, int p1 = 50, int p2 = 50, int p3 = 0,
                    int p4 = 0) {
  TPixelBuffer dst(src.View.Width, src.View.Height);
  // The renderer takes no destination argument, so the run must hold the view of dst before the
  // call.
  run.Dst = dst.View;
  RenderBlackWhiteInk(src.View, p1, p2, p3, p4, run);
  return dst;
}

// The routine written the plain way: every window summed pixel by pixel.
std::vector<uint32_t> Reference(const TPixelBuffer& src, int p1, int p2, int p3, int p4,
                                bool preview) {
  const int w = src.View.Width, h = src.View.Height;
  auto cl = [](int v, int n) { return std::clamp(v, 0, n - 1); };
  // A setting of 100 gives 255; 50 * 2.55 falls just under 127.5 in doubles and gives 127, not
  // 128.
  const int ld = (int)std::nearbyint(p1 * 2.55), dk = (int)std::nearbyint(p2 * 2.55),
            sm = (int)std::nearbyint(p3 * 2.55);
  const int bias = 192 - ld, limit = 5 * (dk - 15), low = 160 * sm, high = 160 * (255 - sm);
  auto px = [&](int x, int y) { return src.View.Row(y)[x]; };
  std::vector<int> M(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const uint32_t c = px(cl(x + dx, w), cl(y + dy, h));
          // Alpha below 10 counts as white paper, so clear pixels do not darken their neighbours.
          s += ChA(c) >= 10 ? (int)((299 * ChR(c) + 587 * ChG(c) + 114 * ChB(c)) / 1000) : 255;
        }
      M[y * w + x] = s / 9;
    }
  auto m = [&](int x, int y) { return M[cl(y, h) * w + cl(x, w)]; };
  // Samples at most 50 rows: a height of 150 gives step 3 and rows 0 to 147, a height of 83 gives
  // step 1 and only rows 0 to 49.
  const int step = std::max(1, h / 50);
  long long sum = 0, cnt = 0;
  for (int k = 0; k <= std::min(h - 1, 49); ++k)
    for (int x = 0; x < w; ++x, ++cnt) sum += m(x, std::min(h - 1, k * step));
  const long long gm = sum / cnt + 2 * (p4 - 50);
  std::vector<int> B(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      long long s = 0;
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) s += m(x + dx, y + dy);
      // The 80 neighbours over 20 make four times their mean. This division and the one by 6 both
      // truncate, so merging them would change results.
      long long t = (s - m(x, y)) / 20;
      t = (t + gm + bias) / 6;
      B[y * w + x] = m(x, y) > t ? 255 : 0;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) s += m(x + dx, y + dy);
      // The weights add up to 31 - 25 - 4 = 2, so a flat area gives twice its grey.
      const int e = 31 * m(x, y) - s - 4 * m(x, std::min(y + 2, h - 1));
      if (3 * e < limit) B[y * w + x] = 0;
    }
  if (p3 > 0) {
    const int iters = preview ? 3 : 15;
    std::vector<int> T = B;
    for (int k = 1; k <= iters; ++k) {
      int changes = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The weights total 175. With p3 = 30, sm is 76: a white pixel turns black at a white
          // weight of 47 or less (12160 / 255), a black one turns white from 113 (28640 / 255).
          int ws = 0;
          for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
              ws += (7 - std::abs(dx) - std::abs(dy)) * T[cl(y + dy, h) * w + cl(x + dx, w)];
          const int t = T[y * w + x];
          if (t > 128 && ws <= low) {
            B[y * w + x] = 0;
            ++changes;
          } else if (t <= 128 && ws >= high) {
            B[y * w + x] = 255;
            ++changes;
          }
        }
      // The last flips are already in B, so leaving before T is refreshed loses nothing.
      if (changes <= 10) break;
      T = B;
    }
    if (!preview)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // This vote reads and writes B in place: pixels above and to the left already hold their
          // new values, which makes the scan order part of the result.
          int n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) n += B[cl(y + dy, h) * w + cl(x + dx, w)] < 128;
          B[y * w + x] = n > 4 ? 0 : 255;
        }
  }
  std::vector<uint32_t> out(w * h);
  for (int i = 0; i < w * h; ++i)
    out[i] = ChA(src.Words[i]) < 10 ? 0u : (B[i] ? kOpaqueWhite : kOpaqueBlack);
  return out;
}

}  // namespace

// On flat grey g the edge test compares 6 * g with 5 * (127 - 15) = 560: 93 gives 558 and turns
// black, 94 gives 564 and stays white.
TEST(BlackWhiteInk, UniformGreyTurnsBlackUpTo93) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, kOpaqueBlack}, {93, kOpaqueBlack}, {94, kOpaqueWhite}, {200, kOpaqueWhite}};
  for (auto [grey, expected] : cases) {
    const TPixelBuffer src = MakeUniform(40, 30, PackBGRA(grey, grey, grey, 255));
    TTestRun run;
    const TPixelBuffer out = Render(src, run);
    for (uint32_t c : out.Words) ASSERT_EQ(c, expected) << grey;
  }
}

TEST(BlackWhiteInk, MatchesThePlainFormulas) {
  struct Case {
    int p1, p2, p3, p4;
    bool preview;
  };
  const Case cases[] = {{50, 50, 0, 0, false},   {80, 30, 0, 50, false},  {50, 50, 30, 0, false},
                        {50, 50, 30, 0, true},   {20, 70, 100, 0, false}, {50, 50, 100, 0, true},
                        {100, 0, 60, 100, false}};
  TPixelBuffer src = MakePhoto(97, 83);
  // Gives 485 pixels, seven apart in the first 35 rows, an alpha of 5, under the limit of 10.
  for (int i = 0; i < 97 * 5; ++i) src.Words[i * 7 % src.Words.size()] = 0x05FFFFFFu;
  for (const Case& c : cases) {
    TTestRun run(c.preview);
    EXPECT_EQ(Render(src, run, c.p1, c.p2, c.p3, c.p4).Words,
              Reference(src, c.p1, c.p2, c.p3, c.p4, c.preview))
        << c.p1 << " " << c.p2 << " " << c.p3 << " " << c.p4 << " " << c.preview;
  }
  // Degenerate strips: one row, one column.
  for (auto [w, h] : {std::pair{1, 40}, std::pair{40, 1}, std::pair{1, 1}}) {
    const TPixelBuffer strip = MakePhoto(w, h);
    TTestRun run;
    EXPECT_EQ(Render(strip, run, 50, 50, 40).Words, Reference(strip, 50, 50, 40, 0, false));
  }
}

TEST(BlackWhiteInk, RepeatsForAnyWorkerCount) {
  const TPixelBuffer src = MakePhoto(200, 150);
  TPixelBuffer one, many;
  WithWorkers(1, [&] {
    TTestRun run;
    one = Render(src, run, 50, 50, 40);
  });
  WithWorkers(8, [&] {
    TTestRun run;
    many = Render(src, run, 50, 50, 40);
  });
  EXPECT_EQ(one.Words, many.Words);
}

TEST(BlackWhiteInk, TransparentBorderStaysTransparent) {
  TPixelBuffer src = MakePhoto(80, 60);
  ClearBorder(src, 5);
  TTestRun run;
  const TPixelBuffer out = Render(src, run, 50, 50, 50);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool border = x < 5 || y < 5 || x >= 75 || y >= 55;
      const uint32_t c = out.View.Row(y)[x];
      if (border) {
        ASSERT_EQ(c, 0u);
      } else {
        ASSERT_TRUE(c == kOpaqueBlack || c == kOpaqueWhite);
      }
    }
}

TEST(BlackWhiteInk, ReportsAndEndings) {
  const TPixelBuffer src = MakePhoto(50, 60);
  TTestRun full;
  Render(src, full, 50, 50, 50);
  // An ASSERT, because Reports[20] is read below.
  ASSERT_GE(full.Reports.size(), 40u);
  EXPECT_EQ(full.Reports[0], 0);
  EXPECT_EQ(full.Reports[20], 30);
  EXPECT_TRUE(std::is_sorted(full.Reports.begin(), full.Reports.end()));
  EXPECT_EQ(full.Finished, 1);
  EXPECT_EQ(full.Closed, 0);
  TTestRun preview(true);
  Render(src, preview);
  EXPECT_EQ(preview.Finished, 0);
  EXPECT_EQ(preview.Closed, 1);
}

TEST(BlackWhiteInk, CancellationMidRunRaisesAbort) {
  const TPixelBuffer src = MakePhoto(50, 60);
  for (int after : {0, 5, 25, 41}) {
    TTestRun run;
    run.CancelAfterReports = after;
    EXPECT_THROW(Render(src, run, 50, 50, 50), plat::EAbort) << after;
  }
}
