// "Watercolor 2" (301): the paper plane, region growth, the fill of what stayed
// unpainted, brightness, edges and saturation, transparency, the seed and
// cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "brushes/Repository.h"
#include "core/EffectServices.h"
#include "effects/LineTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/painting/WatercolourEffects.h"
#include "effects/painting/WatercolourPaper.h"
#include "effects/painting/WatercolourRegions.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "platform/gfx/Canvas.h"

using namespace sketchtest;
using runnertest::ExpectPinnedBytes;
using runnertest::RunEffect;
using runnertest::TEffectCase;

namespace {

// The tests pass five numbers after id 301: the first sets how much gets painted, and the last
// three are brightness, edges and saturation.
class Watercolour2 : public runnertest::TRunnerTest<RegisterWatercolourEffects> {
 protected:
  std::vector<uint32_t> Seeded(const gfx::Image& src, const TEffectCase& c, int seed,
                               bool preview = false) {
    // Storing the seed first and lowering the flag last confines the fixed seed to this one run,
    // so calls of RunEffect outside this helper stay unseeded.
    FixedSeed.store(seed);
    FixedSeedActive.store(true);
    std::vector<uint32_t> v = RunEffect(src, c, preview);
    FixedSeedActive.store(false);
    return v;
  }
};

// The channels come back as signed ints so that tests can subtract them and get negative
// differences; unsigned words would wrap round. For 0xFFC03020 the three helpers give 192, 48 and
// 32.
int R(uint32_t p) { return int((p >> 16) & 255); }
int G(uint32_t p) { return int((p >> 8) & 255); }
int B(uint32_t p) { return int(p & 255); }

// Red left half, blue right half.
TPixelBuffer Halves(int w, int h) {
  // Blue starts at column w / 2, so a width of 64 puts the boundary between columns 31 and 32. The
  // edge test relies on that position.
  TPixelBuffer p = MakeUniform(w, h, 0xFFC03020);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) p.View.Row(y)[x] = 0xFF2040B0;
  return p;
}

// Neutral finishing: no brightness shift, no edges, no saturation change.
constexpr int kFlat[3] = {50, 0, 50};

}  // namespace

TEST(WatercolourPaper, PlaneOfTheRedBytesAndItsMean) {
  TPixelBuffer p = MakeUniform(4, 3, 0xFF0A0000);
  p.View.Row(2)[3] = 0xFF460000;  // red 70
  const TWatercolourPaper paper = LoadWatercolorPaperTexture(ImageOf(p));
  ASSERT_TRUE(paper.Loaded);
  // Eleven cells of 10 and one of 70 add up to 180, and 180 / 12 gives a mean of 15. Cells outside
  // the picture hold 128 but do not count towards it.
  EXPECT_EQ(paper.Mean, (11 * 10 + 70) / 12);
  EXPECT_EQ(paper.Plane[2 * TWatercolourPaper::kWidth + 3], 70);
  EXPECT_EQ(paper.Plane[2 * TWatercolourPaper::kWidth + 4], 128);  // beyond the picture
  // Paper darker than the mean gives a positive offset and lighter paper a negative one. Here 5 *
  // 75 / 255 is 1, and the next line gives -55 * 75 / 255 = -16, as integer division drops the
  // fraction.
  EXPECT_EQ(paper.Offset(0, 0), ((15 - 10) * 75) / 255);
  EXPECT_EQ(paper.Offset(3, 2), ((15 - 70) * 75) / 255);
  // Positions wrap at 1023 and 767.
  EXPECT_EQ(paper.Offset(1023 + 3, 767 * 2 + 2), paper.Offset(3, 2));
  // One column: mean 128; nothing to read: no offsets.
  EXPECT_EQ(LoadWatercolorPaperTexture(ImageOf(MakeUniform(1, 5, 0xFF000000))).Mean, 128);
  const TWatercolourPaper none = LoadWatercolorPaperTexture(gfx::Image());
  EXPECT_FALSE(none.Loaded);
  EXPECT_EQ(none.Offset(5, 5), 0);
  // The repository's paper fills the whole plane.
  const TWatercolourPaper built = LoadWatercolorPaperTexture(Repository().VCLwatercolortexture);
  ASSERT_TRUE(built.Loaded);
  // The count looks for cells that differ from the filler value 128. It demands a large number
  // rather than all of them, because a paper pixel may itself have a red byte of 128.
  EXPECT_GT(
      std::count_if(built.Plane.begin(), built.Plane.end(), [](uint8_t v) { return v != 128; }),
      700000);
}

TEST(WatercolourRegions, RegionsKeepToTheirColour) {
  const int w = 64, h = 48;
  const TPixelBuffer src = Halves(w, h);
  std::vector<uint8_t> alpha(size_t(w) * h, 255);
  std::vector<uint32_t> px(size_t(w) * h, 0);
  TRegionCanvas c;
  c.W = w;
  c.H = h;
  // The canvas only points into src, alpha and px, so these must outlive it and must not be
  // resized while it is in use. Painted is its own and needs one entry per pixel.
  c.Smooth = src.Words.data();
  c.Alpha = alpha.data();
  c.Pixels = px.data();
  c.Stride = size_t(w);
  c.Painted.assign(px.size(), 0);
  // GrowRegions is called without the runner here, so the random stream is seeded directly instead
  // of through FixedSeed.
  plat::SetRandSeed(9);
  int reports = 0;
  const int64_t passes =
      GrowRegions(c, TWatercolourPaper{}, 90, 20, false, {nullptr, [&](int) { ++reports; }});
  EXPECT_GE(reports, 1);
  // For 64x48 the limit is 112 * 100 + 1 = 11201 passes, so growth ends even when it cannot reach
  // the wanted share.
  EXPECT_LE(passes, int64_t(w + h) * 100 + 1);
  int64_t painted = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (!c.Painted[i]) {
        // A pixel not marked as painted must still hold its initial zero, which ties the Painted
        // marks to the words actually written.
        EXPECT_EQ(px[i], 0u);
        continue;
      }
      ++painted;
      // The mean colour of the region plus a jitter of -8..15.
      const uint32_t own = src.Words[i];
      // A region that crossed into the other half would fail here: an equal mix of red 192 and red
      // 32 averages 112, which is 80 away from either side.
      EXPECT_GE(R(px[i]) - R(own), -8) << x << "," << y;
      EXPECT_LE(R(px[i]) - R(own), 15) << x << "," << y;
      // One jitter value shifts the channels together. The halves' red and blue bytes lie between
      // 32 and 192, so a shift of -8 to 15 never reaches 0 or 255 and clamping cannot upset the
      // equality.
      EXPECT_EQ(R(px[i]) - R(own), B(px[i]) - B(own)) << x << "," << y;
      EXPECT_EQ(px[i] >> 24, 255u);
    }
  // Count must match the marks exactly, neither counting a pixel twice nor missing one.
  EXPECT_EQ(painted, c.Count);
  EXPECT_GT(painted, int64_t(w) * h / 2);
}

TEST_F(Watercolour2, DensityDecidesThePaintedShare) {
  // Over a black kept picture, the painted part is what is no longer black.
  const gfx::Image src = ImageOf(MakePhoto(96, 72));
  const gfx::Image black = ImageOf(MakeUniform(96, 72, 0xFF000000));
  // Keeping the picture also keeps the gaps visible; on erased paper the unpainted rest would be
  // filled and the share could not be measured.
  host.SetEraseBackground(false);
  auto share = [&](int p1) {
    host.SetDisplayedImage(black);
    const std::vector<uint32_t> out = Seeded(src, {301, {p1, 20, kFlat[0], kFlat[1], kFlat[2]}}, 4);
    // A pixel painted in pure black counts as unpainted, so the share can only come out too low,
    // never too high.
    const auto n =
        std::count_if(out.begin(), out.end(), [](uint32_t p) { return p != 0xFF000000u; });
    return double(n) / double(out.size());
  };
  EXPECT_LT(share(0), 0.2);
  EXPECT_GT(share(90), 0.6);
}

TEST_F(Watercolour2, WhiteSourcesAreOnlyFilledOnThePaper) {
  const gfx::Image white = ImageOf(MakeUniform(64, 48, 0xFFFFFFFF));
  const std::vector<uint32_t> out = RunEffect(white, {301, {90, 20, kFlat[0], kFlat[1], kFlat[2]}});
  bool varies = false;
  for (uint32_t p : out) {
    // Even a pure white source ends below 255 in red, and the pixels must not all be alike, so the
    // fill has to carry some variation rather than one flat tone.
    ASSERT_LE(R(p), 254);
    ASSERT_EQ(p >> 24, 255u);
    varies |= p != out[0];
  }
  EXPECT_TRUE(varies);
  // Over a kept picture nothing is painted at all.
  const gfx::Image kept = ImageOf(MakePhoto(64, 48));
  host.SetEraseBackground(false);
  host.SetDisplayedImage(kept);
  // The kept picture is drawn onto a surface to get its words. The run needs no fixed seed, since
  // an exact match is expected when nothing is painted.
  auto s = gfx::Surface::MakeRaster(64, 48);
  s->canvas()->drawImage(kept, 0, 0);
  EXPECT_EQ(RunEffect(white, {301, {90, 20, kFlat[0], kFlat[1], kFlat[2]}}), Words(*s));
}

TEST_F(Watercolour2, BrightnessAndSaturation) {
  const gfx::Image src = ImageOf(MakePhoto(64, 48));
  const std::vector<uint32_t> flat = Seeded(src, {301, {90, 20, 50, 0, 50}}, 2);
  const std::vector<uint32_t> bright = Seeded(src, {301, {90, 20, 100, 0, 50}}, 2);
  // Both runs share seed 2, so the painting underneath is the same and only the brightness
  // differs. A red of 100 becomes 228, while 200 would become 328 and stops at 255.
  for (size_t i = 0; i < flat.size(); ++i) ASSERT_EQ(R(bright[i]), std::min(255, R(flat[i]) + 128));
  // Saturation 0 must leave pure greys, with all three channels equal in every pixel.
  for (uint32_t p : Seeded(src, {301, {90, 20, 50, 0, 0}}, 2)) {
    ASSERT_EQ(R(p), G(p));
    ASSERT_EQ(G(p), B(p));
  }
  // P3 60 shifts by Round(153) - 127 = 26.
  const std::vector<uint32_t> shifted = Seeded(src, {301, {90, 20, 60, 0, 50}}, 2);
  for (size_t i = 0; i < flat.size(); ++i) ASSERT_EQ(G(shifted[i]), std::min(255, G(flat[i]) + 26));
}

TEST_F(Watercolour2, EdgesDarkenOnlyAlongStrongEdges) {
  const gfx::Image src = ImageOf(Halves(64, 48));
  const std::vector<uint32_t> flat = Seeded(src, {301, {90, 20, 50, 0, 50}}, 3);
  const std::vector<uint32_t> edged = Seeded(src, {301, {90, 20, 50, 100, 50}}, 3);
  // The top and bottom rows are left out. Columns 31 and 32 touch the colour boundary and must get
  // darker, columns 29, 30, 33 and 34 may do either, and everything further away must stay
  // identical, even where neighbouring regions differ slightly in tone.
  for (int y = 1; y < 47; ++y)
    for (int x = 0; x < 64; ++x) {
      const size_t i = size_t(y) * 64 + x;
      if (x < 29 || x > 34) {
        EXPECT_EQ(edged[i], flat[i]) << x << "," << y;
      } else if (x == 31 || x == 32) {
        EXPECT_LT(R(edged[i]) + G(edged[i]) + B(edged[i]), R(flat[i]) + G(flat[i]) + B(flat[i]))
            << x << "," << y;
      }
    }
}

TEST_F(Watercolour2, TransparentPartsStayEmpty) {
  TPixelBuffer t = MakePhoto(64, 48);
  ClearBorder(t, 8);
  // Brightness, edges and saturation are all off neutral here, so the finishing steps are also
  // shown to leave empty pixels at zero.
  const std::vector<uint32_t> out = Seeded(ImageOf(t), {301, {90, 20, 60, 20, 55}}, 5);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // The 8-pixel frame leaves columns 8 to 55 and rows 8 to 39. Every pixel inside must be
      // fully opaque, because the fill closes whatever gaps the regions leave.
      const bool border = x < 8 || y < 8 || x >= 56 || y >= 40;
      if (border)
        ASSERT_EQ(out[size_t(y) * 64 + x], 0u) << x << "," << y;
      else
        ASSERT_EQ(out[size_t(y) * 64 + x] >> 24, 255u) << x << "," << y;
    }
}

TEST_F(Watercolour2, AFixedSeedRepeatsOnAnyWorkerCount) {
  const gfx::Image src = ImageOf(MakePhoto(64, 48));
  const TEffectCase c{301, {90, 20, 60, 20, 55}};
  std::vector<uint32_t> one, eight;
  // The same seed must give identical words with one worker and with eight, so the result may not
  // depend on how the work is divided.
  WithWorkers(1, [&] { one = Seeded(src, c, 7); });
  WithWorkers(8, [&] { eight = Seeded(src, c, 7); });
  EXPECT_EQ(one, eight);
  EXPECT_NE(Seeded(src, c, 8), one);
  EXPECT_NE(Seeded(src, c, 7, true), one);  // previews loosen faster
}

TEST_F(Watercolour2, RunsEndTheProgressDisplay) {
  const gfx::Image src = ImageOf(MakePhoto(48, 36));
  RunEffect(src, {301, {90, 20, 60, 20, 55}});
  runnertest::ExpectTheBarHidden(host, 301);
  RunEffect(src, {301, {90, 20, 60, 20, 55}}, true);
  const std::vector<int> box = host.PreviewBoxPercents();
  ASSERT_FALSE(box.empty());
  // The last value has to be 101; a preview whose reports stop at 100 fails.
  EXPECT_EQ(box.back(), 101);
}

TEST_F(Watercolour2, NothingToPaint) {
  auto dst = gfx::Surface::MakeRaster(8, 8);
  ProcessEffectOnSurface(gfx::Image(), *dst, 301, 90, 20, 60, 20, 55, false);
  // An empty source must neither throw nor leave anything on the surface. The same surface is then
  // used for the picture that is too narrow.
  for (uint32_t p : Words(*dst)) EXPECT_EQ(p, 0u);
  // Three pixels wide: refused rather than left blank.
  EXPECT_THROW(ProcessEffectOnSurface(ImageOf(MakeUniform(3, 8, 0xFF336699)), *dst, 301, 90, 20, 60,
                                      20, 55, false),
               plat::Exception);
}

TEST_F(Watercolour2, CancelledAndSupersededRunsAbort) {
  // Both checks use the same picture and settings, so they differ only in how the run is stopped
  // and at which points.
  const gfx::Image src = ImageOf(MakePhoto(48, 36));
  runnertest::ExpectCancelledRunsAbort(src, {301, {90, 20, 60, 20, 55}}, {0, 1, 5, 60, 300});
  runnertest::ExpectSupersededPreviewsAbort(src, {301, {90, 20, 60, 20, 55}}, {0, 1, 5, 60});
}

TEST(WatercolourRegions, LonePixelsPaintNothingUntilTheToleranceLoosens) {
  // Black and white squares of one pixel: every seed's rings end at once, until the
  // tolerance has grown past the black-white distance, which only a preview reaches
  // within its passes.
  const int w = 32, h = 32;
  TPixelBuffer board(w, h);
  // Pixels with an even x + y are black and the others white, so each pixel's direct neighbours
  // all have the opposite colour.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) board.View.Row(y)[x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  std::vector<uint8_t> alpha(size_t(w) * h, 255);
  // Each call starts with empty buffers and the same seed, so the two results differ only through
  // the preview flag. The board and the alpha plane are shared between the calls.
  auto grow = [&](bool preview) {
    std::vector<uint32_t> px(size_t(w) * h, 0);
    TRegionCanvas c;
    c.W = w;
    c.H = h;
    c.Smooth = board.Words.data();
    c.Alpha = alpha.data();
    c.Pixels = px.data();
    c.Stride = size_t(w);
    c.Painted.assign(px.size(), 0);
    plat::SetRandSeed(3);
    GrowRegions(c, TWatercolourPaper{}, 100, 20, preview, {});
    return c.Count;
  };
  EXPECT_EQ(grow(false), 0);
  EXPECT_GT(grow(true), 0);
}

TEST_F(Watercolour2, SeededRunsKeepTheirBytes) {
  // The seed is set by hand because ExpectPinnedBytes takes the picture and the case itself,
  // without going through Seeded. The flag is lowered at the end so that later tests run unseeded.
  FixedSeed.store(3);
  FixedSeedActive.store(true);
  // The pinned number belongs to this exact photo, these settings and seed 3. Changing any of
  // them, or the order in which the effect draws its random numbers, can change the bytes and so
  // calls for a new number.
  ExpectPinnedBytes(linetest::Photo(200, 150, 5), {301, {90, 20, 60, 20, 55}},
                    8181319253365657011ull);
  FixedSeedActive.store(false);
}
