/*
 * Tests the pencil sketch effect at two levels: whole pictures through RenderPencilSketch, and the
 * inner PencilScan pixel by pixel. Most tests call Render with a TTestRun, which carries the seed,
 * the cancel settings and the recorded reports, and then compare the pixel words of two runs.
 * ReferenceScan recomputes the scan in plain code from the shared generator plat::Random. Since
 * that generator has one state, the number and order of draws are part of the expected result, and
 * both scans must start from the same seed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "effects/SketchTestSupport.h"
#include "effects/sketch/PencilSketch.h"
#include "platform/Random.h"
#include "platform/Rounding.h"

using namespace sketch;
using namespace sketchtest;

namespace {

// Passed on in this order to the effect. A test changes one field and keeps the other defaults.
struct TSliders {
  int P1 = 20, P2 = 50, P3 = 65, P4 = 5, P5 = 80;
};

// Draws into a new buffer of the source's size. The run is handed the target view before rendering
// starts. When rendering aborts, the exception passes through and no buffer is returned.
TPixelBuffer Render(const TPixelBuffer& src, TTestRun& run, TSliders s = {},
                    const TGreyTable* tex = &EmbeddedPencilTexture()) {
  TPixelBuffer dst(src.View.Width, src.View.Height);
  run.Dst = dst.View;
  RenderPencilSketch(src.View, s.P1, s.P2, s.P3, s.P4, s.P5, tex, run);
  return dst;
}

// With one value everywhere it makes no difference which row or column is picked, so comparing
// with it shows whether a picture depends on the texture at all.
TGreyTable FlatTexture() {
  TGreyTable t;
  t.Width = t.Height = 100;
  t.Values.assign(100 * 100, 128);
  return t;
}

// The scan written the plain way, one draw at a time from the generator.
struct TRgb {
  int R, G, B;
};
// Pixels with alpha below 10 count as white paper. A dark pixel beside a transparent area
// therefore sees a strong edge, up to 765 for black.
TRgb Neighbour(uint32_t c) {
  if (ChA(c) < 10) return {255, 255, 255};
  return {(int)ChR(c), (int)ChG(c), (int)ChB(c)};
}
int Diff(const TRgb& a, const TRgb& b) {
  return std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B);
}
// Slides a 3 x 3 window over the picture and writes the result for centre (x, y) to (x - 1, y -
// 1), so the last two rows and columns of o stay untouched. halfGrey carries over from pixel to
// pixel and row to row, while texRow starts afresh on each row. The texture must have more than
// three rows for the arithmetic to hold.
void ReferenceScan(const TPixels& a, const TPixels& o, const TGreyTable& tex,
                   const TPencilSketchSettings& s, TSketchRun& run) {
  const int w = a.Width, h = a.Height;
  const int T = s.EdgeThreshold, D = s.Darkening, B = s.Brightness, K = s.Contrast;
  const int M = s.ColorMix, M1 = 100 - s.ColorMix;
  const int th = tex.Height, tw = tex.Width;

  int texRow = 0;
  bool halfGrey = false;
  for (int y = 1; y <= h - 2; ++y) {
    // Checked before a row begins, so a row under way is finished and the rows already written
    // stay.
    if (run.GetCancel()) break;
    // Keeps the row within 1 to th - 2: with 166 rows, y = 163 gives 164 and y = 164 starts again
    // at 1.
    texRow = y % (th - 2) + 1;
    // With h = 450, row 200 reports 200 * 90 / 450 + 5 = 45.
    if (y % 200 == 0) run.Report(plat::RoundI(y * 90.0 / h + 5));
    const uint32_t* up = a.Row(y - 1);
    const uint32_t* mid = a.Row(y);
    const uint32_t* down = a.Row(y + 1);
    uint32_t* out = o.Row(y - 1);
    for (int x = 1; x <= w - 2; ++x) {
      const uint32_t c = mid[x];
      // This skip must come before any draw: a transparent pixel uses no random numbers, and
      // drawing here would shift all later pixels.
      if (ChA(c) < 10) {
        out[x - 1] = 0;
        continue;
      }
      const TRgb C{static_cast<int>(ChR(c)), static_cast<int>(ChG(c)), static_cast<int>(ChB(c))};
      // Not const, because the texture branch rounds it down later. The edge measure needs the
      // unrounded values.
      TRgb W = Neighbour(mid[x - 1]);
      const TRgb NW = Neighbour(up[x - 1]), N = Neighbour(up[x]), SW = Neighbour(down[x - 1]);
      const int g = (3 * C.R + 6 * C.G + C.B) / 10;
      // The row is drawn before the flag here, while the edge branch below draws the flag first.
      // Swapping either pair would change the picture and the final seed.
      if (plat::Random(100) >= 92) {
        texRow = plat::Random(th - 3) + 1;
        halfGrey = plat::Random(100) > 50;
      }
      const int e1 = (Diff(C, W) + Diff(C, NW)) / 4;
      const int e2 = (Diff(C, N) + Diff(C, SW)) / 4;
      int r, gg, b;
      if (e1 >= T || e2 >= T) {
        halfGrey = plat::Random(100) > 50;
        texRow = plat::Random(th - 3) + 1;
        // The line is darker the more k exceeds the left neighbour's value. For a channel of 200,
        // k = 40 gives 415, clamped to white, and k = 300 gives 155.
        const int k = D + e1 + e2;
        const int r1 = Clamp255(W.R - k + 255), g1 = Clamp255(W.G - k + 255),
                  b1 = Clamp255(W.B - k + 255);
        const int grey = (r1 + g1 + b1) / 3;
        r = Clamp255((M * r1 + M1 * grey) / 100);
        gg = Clamp255((M * g1 + M1 * grey) / 100);
        b = Clamp255((M * b1 + M1 * grey) / 100);
      } else {
        // Two texture columns belong to each grey level: grey 100 reads column 200 or 201. The
        // limit below is for strips narrower than 512.
        int u = plat::Random(2) + 2 * g;
        if (u >= tw) u = tw - 1;
        const int t = tex.Row(texRow)[u];
        // Rounds down to tens, 137 to 130, so small colour changes vanish under the hatching.
        W.R = (W.R / 10) * 10;
        W.G = (W.G / 10) * 10;
        W.B = (W.B / 10) * 10;
        // Brightness is neutral at B = 127: grey 200 over a texture value of 180 then adds 20.
        int v = g - t + 2 * B - 254;
        if (halfGrey) v += g / 2;
        // Contrast turns around grey 64, where the term is 0. Grey 0 gets -K and grey 128 gets +K.
        v += (g * K) / 64 - K;
        const int greyW = (W.R + W.G + W.B) / 3;
        const int r2 = Clamp255(W.R + v), g2 = Clamp255(W.G + v), b2 = Clamp255(W.B + v),
                  k2 = Clamp255(greyW + v);
        r = Clamp255((r2 * M + k2 * M1) / 100);
        gg = Clamp255((g2 * M + k2 * M1) / 100);
        b = Clamp255((b2 * M + k2 * M1) / 100);
      }
      out[x - 1] = PackBGRA(b, gg, r, ChA(c));
    }
  }
}

}  // namespace

TEST(PencilSketch, EmbeddedTextureIsTheHatchingStrip) {
  const TGreyTable& t = EmbeddedPencilTexture();
  ASSERT_EQ(t.Width, 512);
  ASSERT_EQ(t.Height, 166);
  // Darkest at the left, lightest at the right.
  long left = 0, right = 0;
  for (int y = 0; y < t.Height; ++y) {
    // Columns 2 and 509 are near the ends of the strip. Dark greys index its left side, so a
    // mirrored strip would invert the tones.
    left += t.Row(y)[2];
    right += t.Row(y)[509];
  }
  EXPECT_LT(left / t.Height, 20);
  EXPECT_GT(right / t.Height, 235);
}

TEST(PencilSketch, DrawsASketchNotTheSourceAndRepeatsForAnyWorkerCount) {
  const TPixelBuffer src = MakePhoto(180, 130);
  TPixelBuffer one, many, again;
  WithWorkers(1, [&] {
    TTestRun run;
    one = Render(src, run);
  });
  WithWorkers(8, [&] {
    TTestRun run;
    many = Render(src, run);
    TTestRun run2;
    again = Render(src, run2);
  });
  EXPECT_EQ(one.Words, many.Words);
  EXPECT_EQ(many.Words, again.Words);
  // Not blank, not the picture: the inside is opaque, varied and differs from the source.
  long differing = 0, dark = 0, light = 0;
  for (int y = 10; y < 120; ++y)
    for (int x = 10; x < 170; ++x) {
      const uint32_t c = one.View.Row(y)[x];
      EXPECT_EQ(ChA(c), 255u);
      differing += c != src.View.Row(y)[x];
      dark += ChG(c) < 100;
      light += ChG(c) > 200;
    }
  // At least nine tenths of the 17600 inner pixels must differ from the source.
  EXPECT_GT(differing, 110 * 160 * 9 / 10);
  EXPECT_GT(dark, 100);
  EXPECT_GT(light, 100);
}

TEST(PencilSketch, UserSeedGivesAnotherRepeatablePicture) {
  const TPixelBuffer src = MakePhoto(120, 90);
  TTestRun a, b, c;
  // The third run keeps the default seed, so its picture has to differ from the two with 42.
  a.FixedSeed = b.FixedSeed = 42;
  const TPixelBuffer x = Render(src, a), y = Render(src, b), z = Render(src, c);
  EXPECT_EQ(x.Words, y.Words);
  EXPECT_NE(x.Words, z.Words);
  // The seed is set whatever state the generator was left in.
  plat::SetRandSeed(12345);
  TTestRun d;
  EXPECT_EQ(Render(src, d).Words, z.Words);
}

TEST(PencilSketch, NoColourMixGivesGreys) {
  const TPixelBuffer src = MakePhoto(100, 80);
  TTestRun run;
  TSliders s;
  s.P5 = 0;
  const TPixelBuffer out = Render(src, run, s);
  for (uint32_t c : out.Words) {
    ASSERT_EQ(ChR(c), ChG(c));
    ASSERT_EQ(ChG(c), ChB(c));
  }
}

TEST(PencilSketch, ZeroThresholdMakesEveryPixelAnEdgeWithoutTexture) {
  const TPixelBuffer src = MakePhoto(100, 80);
  TSliders s;
  // Edge strengths are never negative, so a threshold of 0 sends every pixel to the edge branch.
  // Its formula uses neither the drawn row nor the flag, so the texture cannot show.
  s.P1 = 0;
  const TGreyTable flat = FlatTexture();
  TTestRun a, b;
  EXPECT_EQ(Render(src, a, s).Words, Render(src, b, s, &flat).Words);
  TTestRun c, d;
  EXPECT_NE(Render(src, c).Words, Render(src, d, {}, &flat).Words);
  // Too short a texture for the row arithmetic counts as none.
  TGreyTable shortStrip;
  shortStrip.Width = 512;
  // Two rows would make the row arithmetic take a remainder by th - 2 = 0.
  shortStrip.Height = 2;
  shortStrip.Values.assign(1024, 0);
  TTestRun e, f;
  EXPECT_EQ(Render(src, e, {}, &shortStrip).Words, Render(src, f, {}, &flat).Words);
}

TEST(PencilSketch, TransparentBorderStaysTransparent) {
  TPixelBuffer src = MakePhoto(140, 100);
  ClearBorder(src, 16);
  TTestRun run;
  const TPixelBuffer out = Render(src, run);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 140; ++x)
      if (x < 8 || y < 8 || x >= 132 || y >= 92) {
        ASSERT_EQ(out.View.Row(y)[x], 0u) << x << "," << y;
      }
  EXPECT_EQ(ChA(out.View.Row(50)[70]), 255u);
}

TEST(PencilSketch, ReportsFiveInAFullRunAndClosesOnce) {
  const TPixelBuffer src = MakePhoto(60, 420);
  TTestRun full;
  Render(src, full);
  ASSERT_FALSE(full.Reports.empty());
  EXPECT_EQ(full.Reports.front(), 5);
  EXPECT_EQ(full.Closed, 1);
  TTestRun preview(true);
  Render(src, preview);
  ASSERT_FALSE(preview.Reports.empty());
  EXPECT_NE(preview.Reports.front(), 5);  // rows only
  EXPECT_EQ(preview.Closed, 1);
}

TEST(PencilSketch, CancellationStopsTheRun) {
  const TPixelBuffer src = MakePhoto(60, 420);
  // Superseded or cancelled at the first row report: the abort passes through.
  for (bool preview : {false, true}) {
    TTestRun run(preview);
    // A full run reports 5 before any row, so one report has to pass first. A preview has no
    // opening report and can be stopped at once.
    run.CancelAfterReports = preview ? 0 : 1;
    EXPECT_THROW(Render(src, run), plat::EAbort) << preview;
  }
  // The main window's flag stops the scan quietly; the closing report then aborts.
  TTestRun flagged;
  flagged.CancelFlag = true;
  EXPECT_THROW(Render(src, flagged), plat::EAbort);
  // No row report follows the opening one, because the scan sees the flag before its first row.
  EXPECT_EQ(flagged.Reports, std::vector<int>{5});
}

TEST(PencilSketch, TinyAndEmptyPictures) {
  TTestRun run;
  // One pixel, one row or one column is sketched, not left transparent.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}}) {
    TPixelBuffer small = MakeUniform(w, h, 0xFF808080u);
    TTestRun r;
    for (uint32_t c : Render(small, r).Words) EXPECT_EQ(c >> 24, 255u) << w << "x" << h;
  }
  TPixelBuffer one = MakeUniform(1, 1, 0xFF808080u);
  Render(one, run);
  EXPECT_EQ(run.Closed, 1);
  TTestRun none;
  TPixelBuffer empty(0, 0);
  Render(empty, none);
  EXPECT_TRUE(none.Reports.empty());
  EXPECT_EQ(none.Closed, 0);
}

TEST(PencilSketch, ScanMatchesThePlainFormulas) {
  // A turned-looking plane: a photo with transparent corners and faint pixels.
  TPixelBuffer a = MakePhoto(211, 450, 3);
  for (int y = 0; y < 450; ++y)
    for (int x = 0; x < 211; ++x) {
      uint32_t& c = a.View.Row(y)[x];
      // Alpha runs from 0 to 9, all under the limit of 10, so faint pixels are tested as well as
      // empty ones.
      if (x + y < 40 || (x * 7 + y * 3) % 29 == 0) c = (c & 0x00FFFFFFu) | (((x + y) % 10) << 24);
    }
  const TGreyTable& tex = EmbeddedPencilTexture();
  struct Case {
    TSliders s;
    bool cancel;
  };
  const Case cases[] = {{{}, false},
                        {{0, 50, 65, 5, 80}, false},
                        {{35, 10, 100, 100, 0}, false},
                        {{20, 50, 65, 5, 100}, true}};
  for (const Case& c : cases) {
    const TPencilSketchSettings st =
        TPencilSketchSettings::FromSliders(c.s.P1, c.s.P2, c.s.P3, c.s.P4, c.s.P5);
    TPixelBuffer fast(211, 450), plain(211, 450);
    TTestRun r1, r2;
    // Cancelled by the main window right after the first row report.
    if (c.cancel) r1.CancelAfterReports = r2.CancelAfterReports = 1;
    plat::SetRandSeed(99);
    PencilScan(a.View, fast.View, tex, st, r1);
    // Read before the generator is seeded again. Comparing it at the end proves that both scans
    // used the same draws, even where a surplus draw would leave the pixels alike.
    const uint32_t after = plat::RandSeed();
    plat::SetRandSeed(99);
    ReferenceScan(a.View, plain.View, tex, st, r2);
    EXPECT_EQ(fast.Words, plain.Words) << c.s.P1 << " " << c.cancel;
    if (c.cancel) {
      // The cancel falls in row 200, which is still completed. Row 100 is therefore drawn and row
      // 300 keeps the zeros of the new buffer.
      EXPECT_NE(fast.View.Row(100)[100], 0u);
      EXPECT_EQ(fast.View.Row(300)[100], 0u);
    }
    EXPECT_EQ(after, plat::RandSeed());
  }
}

TEST(PencilSketch, BordersOfAnOpaquePictureStayOpaqueAndUndarkened) {
  // Flat light grey: no edges inside, so no dark lines along the border either.
  const TPixelBuffer src = MakeUniform(120, 90, 0xFFC8C8C8u);
  TTestRun run;
  const TPixelBuffer out = Render(src, run);
  auto grey = [](uint32_t c) { return int(ChR(c) + ChG(c) + ChB(c)) / 3; };
  int inner = 0;
  // Averages 100 pixels of the middle row, since the hatching makes single pixels vary.
  for (int x = 10; x < 110; ++x) inner += grey(out.View.Row(45)[x]);
  inner /= 100;
  for (int i = 0; i < 120; ++i)
    for (int y : {0, 89}) {
      const uint32_t c = out.View.Row(y)[i];
      ASSERT_EQ(ChA(c), 255u) << i << "," << y;
      EXPECT_GT(grey(c), inner - 40) << i << "," << y;
    }
  for (int i = 0; i < 90; ++i)
    for (int x : {0, 119}) {
      const uint32_t c = out.View.Row(i)[x];
      ASSERT_EQ(ChA(c), 255u) << x << "," << i;
      EXPECT_GT(grey(c), inner - 40) << x << "," << i;
    }
}
