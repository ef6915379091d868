// Edge line overlay: strokes along edges, the layer's background, the parameter
// defaults, the blend modes and the opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/SketchTestSupport.h"
#include "effects/painting/EdgeLines.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace sketchtest;

namespace {

// Grey left half, dark right half: one vertical edge between columns w/2 - 1 and w/2.
gfx::Image VerticalEdge(int w, int h, uint32_t left = 0xFFC8C8C8, uint32_t right = 0xFF282828) {
  TPixelBuffer p = MakeUniform(w, h, left);
  // The dark part starts at column w / 2, so a picture one pixel wide is dark throughout and has
  // no edge.
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) p.View.Row(y)[x] = right;
  return ImageOf(p);
}

std::vector<uint32_t> Lines(const gfx::Image& src, int threshold, int level, int lengthScale) {
  auto s = gfx::Surface::MakeRaster(src.width(), src.height());
  // The odd fill colour is neither white nor clear, so a pixel that DrawEdgeLines failed to write
  // would show up in the tests that expect exactly those two.
  s->canvas()->clear(0xFF123456);
  DrawEdgeLines(src, *s, threshold, level, lengthScale);
  return Words(*s);
}

std::vector<uint32_t> Overlay(const gfx::Image& src, const gfx::Image& under, int mode,
                              int amount) {
  // The target takes its size from the picture underneath. Threshold, level and length scale are
  // fixed here, and a layer drawn for comparison must use the same three values.
  auto s = gfx::Surface::MakeRaster(under.width(), under.height());
  s->canvas()->drawImage(under, 0, 0);
  EdgeLineOverlay(src, *s, 5, 230, 10, mode, amount);
  return Words(*s);
}

int Red(uint32_t p) { return int((p >> 16) & 255); }

}  // namespace

TEST(EdgeLines, FlatPicturesLeaveTheLayerBlank) {
  const gfx::Image flat = ImageOf(MakeUniform(40, 30, 0xFF6080A0));
  // An opaque source gives an opaque white layer, while the half transparent one below gives a
  // fully clear layer.
  for (uint32_t p : Lines(flat, 5, 230, 10)) ASSERT_EQ(p, 0xFFFFFFFFu);
  TPixelBuffer half = MakeUniform(40, 30, 0x80304050);
  for (uint32_t p : Lines(ImageOf(half), 5, 230, 10)) ASSERT_EQ(p, 0u);
  const gfx::Image under = ImageOf(MakePhoto(40, 30));
  auto s = gfx::Surface::MakeRaster(40, 30);
  s->canvas()->drawImage(under, 0, 0);
  const std::vector<uint32_t> before = Words(*s);
  // Mode 0 multiplies, and multiplying by white changes nothing, so even at full amount the
  // picture must keep its bytes.
  EXPECT_EQ(Overlay(flat, under, 0, 100), before);
}

TEST(EdgeLines, StrokesRunAlongTheEdgeAndFadeOutwards) {
  const int w = 40, h = 40;
  const std::vector<uint32_t> l = Lines(VerticalEdge(w, h), 5, 230, 10);
  auto at = [&](int x, int y) { return l[size_t(y) * w + x]; };
  // The two columns beside the edge are edge centres; their own stroke darkens them
  // twice by mag div 10 + 20 = 28 at least (mag = 80).
  for (int y = 6; y < h - 6; ++y) {
    // The step from 200 to 40 is 160 grey levels and mag is half of it, 80. Two darkenings by 28
    // take white down to 199, and strokes from neighbouring rows may only lower it further. Six
    // rows at the top and bottom are left out.
    EXPECT_LE(Red(at(w / 2 - 1, y)), 255 - 56) << y;
    EXPECT_LE(Red(at(w / 2, y)), 255 - 56) << y;
    EXPECT_EQ(at(w / 2 - 1, y) >> 24, 255u);
  }
  // Away from the edge nothing is drawn.
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(at(2, y), 0xFFFFFFFFu);
    // Column 17, just two columns left of the edge centre at 19, must already be untouched white.
    EXPECT_EQ(at(w / 2 - 3, y), 0xFFFFFFFFu);
    EXPECT_EQ(at(w - 3, y), 0xFFFFFFFFu);
  }
  // Grey strokes: the three colour bytes stay equal.
  for (uint32_t p : l) ASSERT_TRUE(Red(p) == int(p & 255) && Red(p) == int((p >> 8) & 255));
}

TEST(EdgeLines, WeakEdgesAndThresholds) {
  // A step of 8 grey levels gives mag 4: below threshold 5, above threshold 1.
  const gfx::Image weak = VerticalEdge(30, 20, 0xFF646464, 0xFF6C6C6C);
  // Grey 100 against 108 is the step of 8, so the same picture serves on both sides of the
  // threshold.
  const std::vector<uint32_t> none = Lines(weak, 5, 230, 10);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }));
  // ... but 4 >> 2 = 1 stroke step of length scale 60 still draws.
  const std::vector<uint32_t> some = Lines(weak, 1, 230, 60);
  EXPECT_TRUE(std::any_of(some.begin(), some.end(), [](uint32_t p) { return p != 0xFFFFFFFFu; }));
  // Defaults for out-of-range values; level clamps to 0..255.
  const gfx::Image photo = ImageOf(MakePhoto(48, 36));
  // A threshold of 0 or less is read as 24 and a length scale of 0 as 60, whereas a level of 400
  // is cut to 255 and not replaced by a default.
  EXPECT_EQ(Lines(photo, 0, 230, 10), Lines(photo, 24, 230, 10));
  EXPECT_EQ(Lines(photo, -3, 230, 10), Lines(photo, 24, 230, 10));
  EXPECT_EQ(Lines(photo, 5, 230, 0), Lines(photo, 5, 230, 60));
  EXPECT_EQ(Lines(photo, 5, 400, 10), Lines(photo, 5, 255, 10));
  // Level 150 adds nothing to a stroke; lower levels draw less.
  auto darkness = [](const std::vector<uint32_t>& v) {
    long d = 0;
    // White adds nothing, so the sum measures the ink laid down. Red alone is enough because the
    // strokes are grey.
    for (uint32_t p : v) d += 255 - Red(p);
    return d;
  };
  EXPECT_GT(darkness(Lines(photo, 5, 230, 10)), darkness(Lines(photo, 5, 150, 10)));
  EXPECT_GT(darkness(Lines(photo, 5, 150, 10)), darkness(Lines(photo, 5, 60, 10)));
}

TEST(EdgeLines, TransparentSourcesGetStrokesOnlyWhereEdgesAre) {
  TPixelBuffer p = MakeUniform(40, 40, 0xFFC8C8C8);
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 40; ++x) p.View.Row(y)[x] = 0xFF282828;
  // Alpha 254 in a single pixel is enough to turn the whole layer's background from white to
  // clear. The pixel sits in the corner, away from the rows and columns checked below.
  p.View.Row(0)[0] = 0xFE000000;  // one pixel not fully opaque
  const std::vector<uint32_t> l = Lines(ImageOf(p), 5, 230, 10);
  for (int y = 6; y < 34; ++y) {
    const uint32_t e = l[size_t(y) * 40 + 20];
    // The stroke itself is opaque although the background around it is clear.
    EXPECT_EQ(e >> 24, 255u);
    EXPECT_LT(Red(e), 255);
    EXPECT_EQ(l[size_t(y) * 40 + 5], 0u);
    EXPECT_EQ(l[size_t(y) * 40 + 35], 0u);
  }
}

TEST(EdgeLines, TinyPicturesLeaveTheTargetCleared) {
  // A side shorter than three pixels gets no strokes. The 2 x 10 and 10 x 2 pictures do contain an
  // edge, so their blank result comes from the size and not from a flat source.
  for (auto [w, h] : {std::pair{2, 10}, std::pair{10, 2}, std::pair{1, 1}}) {
    const std::vector<uint32_t> l = Lines(VerticalEdge(w, h), 5, 230, 10);
    // Zero differs from the colour Lines() filled in beforehand, so the target must have been
    // cleared by the draw call even though no stroke follows.
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](uint32_t q) { return q == 0; })) << w << h;
  }
}

TEST(EdgeLines, OverlayModesAndOpacity) {
  const gfx::Image src = VerticalEdge(40, 30);
  const gfx::Image under = ImageOf(MakePhoto(40, 30));
  auto layer = gfx::Surface::MakeRaster(40, 30);
  // These are the settings Overlay() passes on, so the overlay can be rebuilt from this layer with
  // one plain image draw.
  DrawEdgeLines(src, *layer, 5, 230, 10);
  const gfx::Image lines = layer->makeImageSnapshot();
  // Builds the reference by hand: the picture first, then the finished layer drawn over it once
  // with the given blend mode and opacity.
  auto expected = [&](gfx::BlendMode m, float alpha) {
    auto s = gfx::Surface::MakeRaster(40, 30);
    s->canvas()->drawImage(under, 0, 0);
    gfx::Paint paint;
    paint.setBlendMode(m);
    paint.setAlphaf(alpha);
    s->canvas()->drawImage(lines, 0, 0, gfx::SamplingOptions(), &paint);
    return Words(*s);
  };
  // Modes 7 and -1 are unknown and fall back to Multiply. The amount is a percentage: 50 becomes
  // an opacity of 0.5, 250 is held at 1, and 0 must leave the picture as it was.
  const struct {
    int Mode, Amount;
    gfx::BlendMode Blend;
    float Alpha;
  } cases[] = {{0, 100, gfx::BlendMode::Multiply, 1.0f}, {1, 100, gfx::BlendMode::Darken, 1.0f},
               {2, 100, gfx::BlendMode::Overlay, 1.0f},  {7, 50, gfx::BlendMode::Multiply, 0.5f},
               {-1, 20, gfx::BlendMode::Multiply, 0.2f}, {0, 250, gfx::BlendMode::Multiply, 1.0f},
               {1, 0, gfx::BlendMode::Darken, 0.0f}};
  for (const auto& c : cases)
    EXPECT_EQ(Overlay(src, under, c.Mode, c.Amount), expected(c.Blend, c.Alpha))
        << c.Mode << " " << c.Amount;
}

TEST(EdgeLines, SameLinesOnAnyWorkerCount) {
  const gfx::Image photo = ImageOf(MakePhoto(150, 120));
  const auto [one, eight] = OnOneAndEightWorkers([&] { return Lines(photo, 5, 230, 10); });
  EXPECT_EQ(one, eight);
  // Threshold 1 admits weak edges that 5 turns away, so this run covers strokes the first one
  // never draws, at another level and length scale.
  const auto [one2, eight2] = OnOneAndEightWorkers([&] { return Lines(photo, 1, 100, 40); });
  EXPECT_EQ(one2, eight2);
}
