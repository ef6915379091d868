// Small ellipses rasterised through the dense cell grid give AGG's bytes exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/MaskFilters.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/Surface.h"

using namespace gfx;

namespace {

// Draws many circles and ellipses at subpixel positions, near and across the edges and
// a clip, translucent and opaque, through a translated canvas, and returns the pixels.
std::vector<uint32_t> Draw(bool small, BlendMode mode, bool blurred) {
  // The switch is static and outlasts this call, so it is set before any drawing.
  Rasterizer::UseSmallCells(small);
  constexpr int W = 90, H = 70;
  auto s = Surface::MakeRaster(W, H);
  // A patterned background makes the blended result depend on the position.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) s->row32(y)[x] = PackPM(255, (x * 3) & 255, (y * 5) & 255, 128);
  Canvas& c = *s->canvas();
  // The seed is local, so both runs draw the same shapes and differ only in the switch.
  uint32_t seed = 99;
  // The shift drops the low bits, which have short periods in such a generator.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  auto unit = [&] { return float(next() % 100000) / 100000.0f; };
  Paint p;
  p.setAntiAlias(true);
  p.setBlendMode(mode);
  if (blurred) p.setMaskFilter(MakeBlurMaskFilter(1.5f));
  for (int i = 0; i < 900; ++i) {
    if (i == 300) {
      c.save();
      c.translate(0, -13);
      // The clip is given in translated coordinates: its rows 20 to 60 are rows 7 to 47 of the
      // surface. It holds for shapes 300 to 599.
      c.clipRect(Rect::MakeLTRB(7, 20, 71, 60));
    }
    if (i == 600) c.restore();
    // Every ninth radius may reach about 25, the others about 6.
    const float r = i % 9 == 0 ? 0.2f + 25 * unit() : 0.2f + 6 * unit();
    // Centres lie up to 8 pixels outside the surface on each side.
    const float x = -8 + (W + 16) * unit(), y = -8 + (H + 16) * unit();
    p.setColor(
        ColorSetARGB(i % 3 ? 255 : 90 + next() % 160, next() & 255, next() & 255, next() & 255));
    if (i % 4 == 3)
      c.drawOval(Rect::MakeXYWH(x, y, r * (0.3f + unit()), r), p);
    else
      c.drawCircle(x, y, r, p);
  }
  // Leaves the small cells on for later tests, whatever this run used.
  Rasterizer::UseSmallCells(true);
  std::vector<uint32_t> px;
  // Copies W pixels per row, so the result does not depend on the row stride.
  for (int y = 0; y < H; ++y) px.insert(px.end(), s->row32(y), s->row32(y) + W);
  return px;
}

}  // namespace

TEST(GfxSmallCells, EllipsesMatchTheCellList) {
  const struct {
    BlendMode Mode;
    bool Blurred;
  } cases[] = {
      {BlendMode::SrcOver, false}, {BlendMode::Multiply, false}, {BlendMode::SrcOver, true}};
  for (const auto& k : cases) {
    const std::vector<uint32_t> agg = Draw(false, k.Mode, k.Blurred);
    const std::vector<uint32_t> dense = Draw(true, k.Mode, k.Blurred);
    ASSERT_EQ(dense.size(), agg.size());
    // Counting all differing pixels shows the extent of a mismatch, not just its first place.
    size_t differ = 0;
    for (size_t i = 0; i < agg.size(); ++i) differ += dense[i] != agg[i];
    EXPECT_EQ(differ, 0u) << BlendModeName(k.Mode) << " blurred " << k.Blurred;
  }
}
