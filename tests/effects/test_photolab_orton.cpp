// Orton filter: the shift, mix and vibrance rules, alpha and worker-count independence.
#include <cstdlib>

#include "effects/PhotoLabTestSupport.h"

using namespace phototest;

namespace {

constexpr uint32_t kPixel = 0xFF40A0C8u;  // r 0x40, g 0xA0, b 0xC8, opaque

int Clamp(int v) { return std::clamp(v, 0, 255); }

}  // namespace

TEST_F(PhotoLab, OrtonShiftMixAndVibranceOnAFlatPicture) {
  // A flat picture blurs to itself, so the glow equals the sharp layer.
  const gfx::Image src = Uniform(40, 30, kPixel);
  const int r = 0x40, g = 0xA0, b = 0xC8;
  struct Case {
    P5 p;
    int r, g, b;
  };
  const auto vib = [](int c, int l, int gain) { return Clamp(l + (c - l) * gain / 100); };
  const int l = (77 * r + 150 * g + 29 * b) >> 8;
  const Case cases[] = {
      {{{10, 0, 0, 0, 50}}, r, g, b},                                           // neutral
      {{{10, 0, 0, 0, 0}}, 0, 0, 0},                                            // s = -100: black
      {{{10, 0, 0, 0, 100}}, Clamp(r + 100), Clamp(g + 100), Clamp(b + 100)},   // sharp raised
      {{{10, 0, 0, 100, 50}}, vib(r, l, 200), vib(g, l, 200), vib(b, l, 200)},  // doubled
      {{{10, 0, 100, 0, 50}},
       255 - (255 - r) * (255 - r) / 255,
       255 - (255 - g) * (255 - g) / 255,
       255 - (255 - b) * (255 - b) / 255},  // the whole screen blend
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> out = Run(src, 400, c.p);
    EXPECT_EQ(out[600], PackBGRA(c.b, c.g, c.r, 255))
        << c.p.v[2] << " " << c.p.v[3] << " " << c.p.v[4];
  }
}

TEST_F(PhotoLab, OrtonDefaultsGlowAndKeepAlpha) {
  const gfx::Image src = PhotoWithAlpha(90, 70);
  const std::vector<uint32_t> in = PixelsOf(src);
  const std::vector<uint32_t> out = Run(src, 400, {{40, 25, 50, 50, 40}});
  ASSERT_EQ(out.size(), in.size());
  int changed = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(ChA(out[i]), ChA(in[i]));
    if (ChA(in[i]) <= 5) {
      EXPECT_EQ(out[i], in[i]) << i;
    }
    changed += out[i] != in[i];
  }
  EXPECT_GT(changed, int(in.size()) / 2);
  EXPECT_TRUE(ColourWithinAlpha(out));
}

TEST_F(PhotoLab, OrtonSameWithOneAndEightWorkers) {
  const gfx::Image src = PhotoWithAlpha(160, 120);
  std::vector<uint32_t> one, eight;
  sketchtest::WithWorkers(1, [&] { one = Run(src, 400, {{40, 25, 50, 50, 40}}); });
  sketchtest::WithWorkers(8, [&] { eight = Run(src, 400, {{40, 25, 50, 50, 40}}); });
  EXPECT_EQ(one, eight);
}
