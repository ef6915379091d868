// "Palette transfer" (406) through the runner: the reference hook, pass-through cases,
// intensity, swatches, the table and sample caches, previews analysed on the whole
// picture, workers and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/EffectOptions.h"
#include "effects/PhotoLab2TestSupport.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "effects/photolab/PhotoLabEffects.h"

using namespace pl2test;
using runnertest::TEffectCase;

namespace {

// A warm, colourful reference.
gfx::Image Reference(int w = 64, int h = 48, uint32_t salt = 0) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red runs from 120 to 252 at the default size and blue stays within 20 to 79, so red leads
      // blue in every pixel. Salt moves green alone, and the % 200 keeps green below 240, inside a
      // byte.
      const uint32_t r = 120 + (x * 135 / w), g = 40 + (y * 120 / h + salt) % 200,
                     b = 20 + (x * y) % 60;
      px[size_t(y) * w + x] = Pack(b, g, r, 255);
    }
  return ImageOf(w, h, px);
}

// Predicts a pixel that is unpremultiplied and premultiplied again with truncation, which can lose
// a level: 50 at alpha 100 becomes 127 and comes back as 49. Clear and opaque pixels return
// unchanged, which also avoids dividing by zero.
uint32_t RoundTrip(uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 0 || a == 255) return c;
  uint32_t out = a << 24;
  for (int s = 0; s < 24; s += 8) {
    // The cap matters for a channel above its alpha: 150 at alpha 100 would give 382 and spill
    // into the next channel.
    const uint32_t v = std::min(255u, ((c >> s) & 0xFFu) * 255 / a);
    out |= (v * a / 255) << s;
  }
  return out;
}

class PaletteEffect : public runnertest::TRunnerTest<RegisterPhotoLabEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    ref = Reference();
    // The hook reads ref when it is called, so a test changes the reference picture just by
    // assigning to ref.
    SetPaletteReferenceProvider([this] { return ref; });
    SetPaletteSwatchReceiver([this](const std::vector<uint32_t>& p) {
      swatches = p;
      ++swatchCalls;
    });
  }
  // Both hooks capture this fixture, so they must be removed before it is destroyed. Otherwise a
  // run in a later test would call into a dead object.
  void TearDown() override {
    SetPaletteReferenceProvider(nullptr);
    SetPaletteSwatchReceiver(nullptr);
    TRunnerTest::TearDown();
  }
  std::vector<uint32_t> Run(const gfx::Image& src, int p1 = 100, int p2 = 50, int p3 = 50,
                            int p4 = 50, int p5 = 50, bool preview = false) {
    return runnertest::RunEffect(src, {406, {p1, p2, p3, p4, p5}}, preview);
  }
  gfx::Image ref;
  std::vector<uint32_t> swatches;
  int swatchCalls = 0;
};

}  // namespace

TEST_F(PaletteEffect, RecoloursAndShowsTheSwatches) {
  const gfx::Image src = Photo(90, 60, true);
  const std::vector<uint32_t> in = Words(src);
  const std::vector<uint32_t> out = Run(src);
  EXPECT_NE(out, in);
  for (size_t i = 0; i < in.size(); ++i) {
    // Recolouring may change the channels but not alpha, and a fully clear pixel must keep its
    // whole word.
    ASSERT_EQ(out[i] >> 24, in[i] >> 24) << i;
    if ((in[i] >> 24) == 0) {
      ASSERT_EQ(out[i], in[i]) << i;
    }
  }
  EXPECT_EQ(swatchCalls, 1);
  EXPECT_EQ(swatches.size(), 9u);
  const std::vector<int> bar = host.ProgressBarValues();
  EXPECT_NE(std::find(bar.begin(), bar.end(), 100), bar.end());
  EXPECT_TRUE(host.Failures().empty());
}

TEST_F(PaletteEffect, IntensityZeroGivesTheSourceBack) {
  const gfx::Image src = Photo(70, 50, true);
  const std::vector<uint32_t> in = Words(src);
  const std::vector<uint32_t> none = Run(src, 0);
  // Intensity 0 still goes through the conversion, so partly transparent pixels are compared with
  // their round trip and not with the source itself.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(none[i], RoundTrip(in[i])) << i;
  const std::vector<uint32_t> full = Run(src, 100), half = Run(src, 50);
  EXPECT_NE(half, full);
  EXPECT_NE(half, none);
}

TEST_F(PaletteEffect, MissingOrEmptySamplesPassThePictureThrough) {
  const gfx::Image src = Photo(40, 30, true);
  const std::vector<uint32_t> in = Words(src);
  SetPaletteReferenceProvider(nullptr);
  // Compared with the source words directly, without RoundTrip: a run that lacks samples must hand
  // the picture back untouched, with no conversion loss.
  EXPECT_EQ(Run(src), in);
  ref = gfx::Image();
  SetPaletteReferenceProvider([this] { return ref; });
  EXPECT_EQ(Run(src), in);
  ref = Uniform(20, 20, 0);  // fully transparent
  EXPECT_EQ(Run(src), in);
  ref = Reference();
  // The reference is valid again here, so this case fails to find samples on the source side.
  const gfx::Image faint = Uniform(30, 20, Pack(10, 20, 30, 100));  // all below alpha 128
  EXPECT_EQ(Run(faint), Words(faint));
  // None of the runs above may send swatches, since no palette was found.
  EXPECT_EQ(swatchCalls, 0);
}

TEST_F(PaletteEffect, CachesFollowTheImagesAndSliders) {
  // first keeps the same image, and so the same ID, which lets the end of the test return to the
  // original reference.
  const gfx::Image src = Photo(80, 60), first = ref;
  Run(src, 100, 31);
  // The counts are read after a first run has filled the caches, and later checks compare against
  // them, so work done by earlier tests does not matter.
  const TPaletteCacheCounts start = PaletteCacheCounts();
  // Only the intensity: the cached table maps again.
  const std::vector<uint32_t> a = Run(src, 40, 31);
  Run(src, 90, 31);
  EXPECT_EQ(PaletteCacheCounts().TableBuilds, start.TableBuilds);
  EXPECT_EQ(PaletteCacheCounts().SampleReductions, start.SampleReductions);
  // Another slider: a new table from the cached samples.
  const std::vector<uint32_t> b = Run(src, 40, 31, 80);
  EXPECT_NE(b, a);
  EXPECT_EQ(PaletteCacheCounts().TableBuilds, start.TableBuilds + 1);
  EXPECT_EQ(PaletteCacheCounts().SampleReductions, start.SampleReductions);
  // A new reference picture (even of the same pixels) and a new source are sampled anew.
  ref = Reference(64, 48, 90);
  // Only the reference is sampled again. The source samples are still cached, which is why the
  // reductions rise by one and not by two.
  EXPECT_NE(Run(src, 40, 31, 80), b);
  EXPECT_EQ(PaletteCacheCounts().SampleReductions, start.SampleReductions + 1);
  const gfx::Image copy = src.makeCopy();
  // The copy has equal pixels but another ID. The reduction counted below shows that the cache
  // goes by the ID and not by the content.
  EXPECT_NE(copy.uniqueID(), src.uniqueID());
  Run(copy, 40, 31, 80);
  // Three builds so far: the changed slider, the new reference and the copied source.
  EXPECT_EQ(PaletteCacheCounts().TableBuilds, start.TableBuilds + 3);
  EXPECT_EQ(PaletteCacheCounts().SampleReductions, start.SampleReductions + 2);
  // Back to the first pictures and settings: the one-entry cache builds again.
  ref = first;
  EXPECT_EQ(Run(src, 40, 31), a);
  // These settings were built at the start of the test, yet they count as a fourth build because
  // later tables have replaced that one.
  EXPECT_EQ(PaletteCacheCounts().TableBuilds, start.TableBuilds + 4);
}

TEST_F(PaletteEffect, APreviewOfAPartMatchesTheFullRun) {
  const gfx::Image whole = Photo(160, 120);
  // The host holds the whole picture, so the preview can take its palette from there although it
  // is given just a part.
  host.SetSourceImage(whole);
  const std::vector<uint32_t> full = Run(whole, 80, 60, 40, 70, 55);
  const gfx::IRect part = gfx::IRect::MakeXYWH(50, 30, 60, 40);
  const std::vector<uint32_t> preview = Run(whole.makeSubset(part), 80, 60, 40, 70, 55, true);
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x)
      ASSERT_EQ(preview[size_t(y) * part.width() + x],
                full[size_t(y + part.top) * whole.width() + x + part.left])
          << x << "," << y;
  // A masked tile analyses the whole picture too.
  SetKeptPictureOverride(whole.makeSubset(part));
  const std::vector<uint32_t> tile = Run(whole.makeSubset(part), 80, 60, 40, 70, 55);
  // The override must go before the last check, or it would still supply the whole picture's
  // colours.
  SetKeptPictureOverride(gfx::Image());
  EXPECT_EQ(tile, preview);
  // Without the whole picture, the part is analysed on its own.
  host.SetSourceImage(gfx::Image());
  EXPECT_NE(Run(whole.makeSubset(part), 80, 60, 40, 70, 55, true), preview);
}

TEST_F(PaletteEffect, SameBytesOnAnyWorkerCountAndCancellation) {
  const gfx::Image src = Photo(120, 200);
  const TEffectCase c{406, {100, 50, 50, 50, 50}};
  runnertest::ExpectSameBytesOnAnyWorkerCount(src, c);
  runnertest::ExpectCancelledRunsAbort(src, c, {0, 1, 2});
  runnertest::ExpectSupersededPreviewsAbort(src, c, {0, 1, 2});
  // Makes the fixture's host current again after the helpers' runs.
  SetEffectHost(&host);
}

TEST(PaletteReference, TheBuiltInPictureIsDecodedSmall) {
  const gfx::Image ref = BuiltInPaletteReference();
  ASSERT_FALSE(ref.isNull());
  EXPECT_LE(std::max(ref.width(), ref.height()), 512);
  EXPECT_GT(std::min(ref.width(), ref.height()), 100);
  // The same ID on a second call means that the decoded picture is kept and not decoded again.
  // This also lets the sample cache recognise it.
  EXPECT_EQ(BuiltInPaletteReference().uniqueID(), ref.uniqueID());
  const std::vector<uint8_t> sample = CachedSampleImage(ref, 1);
  // Samples are three bytes per pixel without alpha, so the bounds below stand for more than 100 x
  // 100 and at most 200 x 200 pixels.
  EXPECT_EQ(sample.size() % 3, 0u);
  EXPECT_GT(sample.size(), 3u * 100 * 100);
  EXPECT_LE(sample.size(), 3u * 200 * 200);
  EXPECT_TRUE(CachedSampleImage(ref, 2).empty());
}
