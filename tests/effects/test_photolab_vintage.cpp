// Vintage / Sepia and Retro film: grain, vignette, the neutral settings, previews placed
// in the whole picture, the film texture, cancellation and worker-count independence.
#include "effects/PhotoLabTestSupport.h"
#include "effects/photolab/Vintage.h"
#include "platform/Rounding.h"

using namespace phototest;

namespace {

// The texture source outlives a single test, so the destructor clears it even when an ASSERT
// returns early. Two scopes must not overlap: the inner one would leave the source empty for the
// rest of the outer one.
struct TTextureScope {
  explicit TTextureScope(TFilmTextureSource s) { SetOldFilmTextureSource(std::move(s)); }
  ~TTextureScope() { SetOldFilmTextureSource({}); }
};

}  // namespace

TEST_F(PhotoLab, GrainNoiseValues) {
  // The noise is pinned by position. The value -256 at (0, 0) is what the test of the top left
  // pixel below builds on.
  const struct {
    int x, y, n;
  } cases[] = {{0, 0, -256}, {1, 0, 208}, {0, 1, -88}, {123, 456, 175}, {4000, 3000, 68}};
  for (const auto& c : cases) EXPECT_EQ(GrainNoise(c.x, c.y), c.n) << c.x << "," << c.y;
}

TEST_F(PhotoLab, VintageNeutralAndUntonedSettings) {
  const gfx::Image src = Photo(60, 40);
  const std::vector<uint32_t> in = PixelsOf(src);
  // Full colour, no tone, nothing else: the picture itself (opaque: no rounding).
  EXPECT_EQ(Run(src, 402, {{100, 0, 0, 0, 0}}), in);
  // No colour, no tone: grey.
  for (uint32_t c : Run(src, 402, {{0, 0, 0, 0, 0}})) {
    // Equal channels are enough here; the grey level itself is not fixed by this test.
    EXPECT_EQ(ChR(c), ChG(c));
    EXPECT_EQ(ChG(c), ChB(c));
  }
  // Sepia: red above green above blue on a mid grey.
  const uint32_t s = Run(Uniform(20, 20, Grey(128)), 402, {{0, 100, 0, 0, 0}})[0];
  EXPECT_GT(ChR(s), ChG(s));
  EXPECT_GT(ChG(s), ChB(s));
}

TEST_F(PhotoLab, VignetteAtFullStrengthKeepsFifteenPercentInTheCorners) {
  const gfx::Image white = Uniform(80, 60, 0xFFFFFFFFu);
  // Each pair differs only in its vignette slider, the third for 402 and the fifth for 403, so any
  // difference comes from the vignette.
  const struct {
    int code;
    P5 p;
    P5 off;
  } cases[] = {{402, {{100, 0, 100, 0, 0}}, {{100, 0, 0, 0, 0}}},
               {403, {{33, 40, 25, 0, 100}}, {{33, 40, 25, 0, 0}}}};
  for (const auto& c : cases) {
    const std::vector<uint32_t> out = Run(white, c.code, c.p);
    // The corner is judged against the centre of the same output, so the toning of 403 drops out
    // of the expectation. For a centre of 255 the corner is 38.25, rounded to 38.
    const int centre = int(ChG(out[30 * 80 + 40]));
    // The corner is at the half diagonal: u = 1, factor 0.15.
    EXPECT_EQ(int(ChG(out[0])), plat::RoundI(centre * 0.15f)) << c.code;
    // At the middle the distance is zero, so the vignette must change nothing there.
    EXPECT_EQ(out[30 * 80 + 40], Run(white, c.code, c.off)[30 * 80 + 40]) << c.code;
  }
}

TEST_F(PhotoLab, GrainDarkensTheTopLeftPixelByItsAmplitude) {
  const gfx::Image src = Uniform(30, 20, Grey(150));
  // Only the fourth slider, the grain, differs within a pair. GrainNoise(0, 0) is -256, so pixel 0
  // loses the whole amplitude: 31 of 255 for 402 and 41 for 403.
  const struct {
    int code;
    P5 with, without;
    int amp;
  } cases[] = {{402, {{100, 0, 0, 100, 0}}, {{100, 0, 0, 0, 0}}, 31},     // rnd(30.6)
               {403, {{50, 40, 50, 100, 0}}, {{50, 40, 50, 0, 0}}, 41}};  // rnd(40.8)
  // An empty image as the source keeps the film texture out, leaving the noise as the only grain.
  TTextureScope noTexture([] { return gfx::Image(); });
  for (const auto& c : cases) {
    const uint32_t a = Run(src, c.code, c.with)[0], b = Run(src, c.code, c.without)[0];
    EXPECT_EQ(int(ChG(a)), std::max(0, int(ChG(b)) - c.amp)) << c.code;
  }
}

TEST_F(PhotoLab, FilmTextureModulatesTheVintageGrain) {
  // Columns alternately black and white: the mean is 127.
  sketch::TPixelBuffer t(2, 1);
  t.View.Row(0)[0] = 0xFF000000u;
  t.View.Row(0)[1] = 0xFFFFFFFFu;
  const gfx::Image stripes = ImageOf(t);
  const gfx::Image src = Uniform(20, 10, Grey(128));
  std::vector<uint32_t> plain, striped;
  {
    TTextureScope none([] { return gfx::Image(); });
    plain = Run(src, 402, {{100, 0, 0, 50, 0}});
  }
  {
    // The lambda holds its own copy of the image handle, so the source does not depend on the
    // local variable.
    TTextureScope s([stripes] { return stripes; });
    striped = Run(src, 402, {{100, 0, 0, 50, 0}});
  }
  // x even: (0 - 127) * 50 div 100 = -63; x odd: 128 * 50 div 100 = 64.
  for (int i : {42, 43, 100, 101}) {
    // The picture is 20 wide, an even number, so the parity of i is the parity of x: i = 43 is x =
    // 3, y = 2. The division truncates towards zero, which makes -63.5 into -63.
    const int expected = std::clamp(int(ChG(plain[i])) + (i % 2 == 0 ? -63 : 64), 0, 255);
    EXPECT_EQ(int(ChG(striped[i])), expected) << i;
  }
  // Without a test source the repository's full-size opaque picture is used.
  const gfx::Image film = OldFilmTexture();
  EXPECT_EQ(film.width(), 2904);
  EXPECT_EQ(film.height(), 2064);
  const TTextureLuma luma = TextureLumaOf(film);
  EXPECT_NEAR(luma.Mean, 128, 8);
}

TEST_F(PhotoLab, VintageAndRetroKeepAlphaAndColourWithinIt) {
  const gfx::Image src = PhotoWithAlpha(90, 70);
  const std::vector<uint32_t> in = PixelsOf(src);
  for (int code : {402, 403}) {
    const std::vector<uint32_t> out =
        Run(src, code, code == 402 ? P5{{0, 70, 50, 50, 0}} : P5{{30, 35, 60, 20, 25}});
    EXPECT_TRUE(ColourWithinAlpha(out)) << code;
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(ChA(out[i]), ChA(in[i])) << code << " " << i;
      // Nearly clear pixels, with alpha 0 to 4, must come back word for word, colour bits
      // included.
      if (ChA(in[i]) < 5) {
        ASSERT_EQ(out[i], in[i]) << code << " " << i;
      }
    }
  }
}

TEST_F(PhotoLab, APreviewPlacesTheVignetteInTheWholePicture) {
  const gfx::Image whole = Photo(120, 80);
  // The lower right quarter starts at the centre of the whole picture, so the preview's pixel (0,
  // 0) must match pixel (60, 40) of the full run. A vignette centred on the preview itself would
  // fail at once.
  const gfx::Image quarter = whole.makeSubset(gfx::IRect::MakeXYWH(60, 40, 60, 40));
  host.SetSourceImage(whole);
  TPreviewWindow window;
  window.Start = {60, 40};
  SetEffectRunHost(&window);
  for (int code : {402, 403}) {
    // Grain is 0 in both settings, so the comparison rests on tone and vignette.
    const P5 p = code == 402 ? P5{{0, 70, 100, 0, 0}} : P5{{30, 35, 60, 0, 100}};
    const std::vector<uint32_t> full = Run(whole, code, p);
    const std::vector<uint32_t> preview = Run(quarter, code, p, true);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        ASSERT_EQ(preview[y * 60 + x], full[(y + 40) * 120 + x + 60])
            << code << " " << x << "," << y;
  }
}

TEST_F(PhotoLab, CancelledFullRunLeavesTheBaseLayer) {
  host.SetCancel(true);
  const gfx::Image src = Photo(50, 40);
  for (int code : {402, 403}) {
    auto dst = gfx::Surface::MakeRaster(50, 40);
    // Cancellation must end inside the call: no exception comes out, and the surface holds the
    // source rather than a half finished picture.
    EXPECT_NO_THROW(ProcessEffectOnSurface(src, *dst, code, 0, 70, 50, 50, 0, false));
    EXPECT_EQ(Pixels(*dst), PixelsOf(src)) << code;
  }
  Pump();
}

TEST_F(PhotoLab, VintageAndRetroSameWithOneAndEightWorkers) {
  const gfx::Image src = PhotoWithAlpha(200, 300);
  for (int code : {402, 403}) {
    // All the strengths that matter to each look are above zero, so tone, vignette and grain all
    // run on both worker counts.
    const P5 p = code == 402 ? P5{{20, 70, 50, 50, 25}} : P5{{30, 35, 60, 20, 25}};
    std::vector<uint32_t> one, eight;
    sketchtest::WithWorkers(1, [&] { one = Run(src, code, p); });
    sketchtest::WithWorkers(8, [&] { eight = Run(src, code, p); });
    EXPECT_EQ(one, eight) << code;
  }
}
