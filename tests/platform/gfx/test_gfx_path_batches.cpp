// Paths drawn as a batch on the pool against the same paths drawn one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/MaskFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace gfx;

namespace {

// paths[i] is drawn with paints[i], so both vectors must stay equally long.
struct Scene {
  std::vector<Path> paths;
  std::vector<Paint> paints;
};

// Polygons, self-crossing stars under both fill rules, curves, tiny and huge circles,
// strokes of every cap and join, translucent colours, other blend modes, a colour
// filter, and paints that cannot be batched (a shader, a blur mask) in between.
Scene MakeScene(int count) {
  Scene s;
  // The seed is fixed, and every call of u advances the generator, so adding or removing one
  // changes all later shapes. The tests rely only on both ways drawing the same Scene, not on
  // particular shapes.
  std::mt19937 rng(7);
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  s.paths.reserve(size_t(count));
  s.paints.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    Path p;
    // Centres range beyond the 240 x 180 surface, so some shapes cross its edges. Every 41st
    // radius may reach 180.
    const float cx = u(-20, 260), cy = u(-20, 200), r = u(0.3f, i % 41 == 0 ? 180 : 30);
    switch (i % 5) {
      case 0:
        p.addCircle(cx, cy, r);
        break;
      case 1:
        p.moveTo(cx, cy);
        for (int k = 0; k < 6; ++k) p.lineTo(cx + u(-r, r), cy + u(-r, r));
        p.close();
        break;
      case 2:
        p.moveTo(cx, cy);
        p.quadTo(cx + r, cy - r, cx + 2 * r, cy);
        p.cubicTo(cx + r, cy + 2 * r, cx - r, cy + r, cx, cy);
        p.close();
        break;
      case 3:
        for (int k = 0; k < 5; ++k) {
          const float a = float(k * 4 % 5) * 1.2566f;
          if (k == 0)
            p.moveTo(cx + r * std::cos(a), cy + r * std::sin(a));
          else
            p.lineTo(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        p.close();
        p.setFillType(i % 2 ? PathFillType::EvenOdd : PathFillType::Winding);
        break;
      default:
        p.addRect(Rect::MakeXYWH(cx, cy, r, u(0.2f, 40)));
        break;
    }
    Paint paint;
    // The random bits are kept and alpha bits are forced on: 0xFF makes two of three colours
    // opaque, and 0x60 gives the third an alpha of at least 0x60.
    paint.setColor(Color(uint32_t(rng()) | (i % 3 ? 0xFF000000u : 0x60000000u)));
    paint.setAntiAlias(i % 7 != 0);
    paint.setStyle(i % 4 == 0 ? PaintStyle::Stroke
                              : (i % 4 == 1 ? PaintStyle::StrokeAndFill : PaintStyle::Fill));
    paint.setStrokeWidth(i % 9 == 0 ? 0 : u(0.5f, 6));
    // The cap changes with each shape and the join with every third, so nine shapes in a row go
    // through all nine pairs.
    paint.setStrokeCap(StrokeCap(i % 3));
    paint.setStrokeJoin(StrokeJoin(i / 3 % 3));
    // The periods 13, 17, 29 and 31 share no factor, so these features meet varying shapes and
    // styles. At i = 0 all of them coincide.
    if (i % 13 == 0) paint.setBlendMode(BlendMode::Multiply);
    if (i % 17 == 0) paint.setColorFilter(MakeModeColorFilter(0x8000FF00u, BlendMode::SrcOver));
    if (i % 29 == 0)
      paint.setShader(
          MakeLinearGradient({0, 0}, {200, 100}, GradientStops{{0xFF0000FFu, 0xFFFFFF00u}, {}}));
    if (i % 31 == 0) paint.setMaskFilter(MakeBlurMaskFilter(2.5f));
    s.paths.push_back(std::move(p));
    s.paints.push_back(paint);
  }
  return s;
}

enum class Way { OneByOne, Batch };

// Draws the scene on a new surface, either path by path or in one drawPaths call. The two ways
// must give the same pixels, which includes keeping the order of overlapping shapes.
Image Render(const Scene& s, Way way, bool clipped, bool transformed) {
  auto surface = Surface::MakeRaster(240, 180);
  Canvas& c = *surface->canvas();
  c.clear(0xFF336699u);
  if (clipped) {
    // The clip is set before the transform, so the circle stays in surface coordinates.
    Path clip;
    clip.addCircle(120, 90, 70.5f);
    c.clipPath(clip, true);
  }
  if (transformed) {
    c.translate(10.25f, -3.5f);
    c.rotate(11);
  }
  if (way == Way::OneByOne) {
    for (size_t i = 0; i < s.paths.size(); ++i) c.drawPath(s.paths[i], s.paints[i]);
  } else {
    std::vector<Canvas::PathDraw> draws;
    // The entries point into the scene, which must not change or go away before drawPaths returns.
    for (size_t i = 0; i < s.paths.size(); ++i) draws.push_back({&s.paths[i], &s.paints[i]});
    c.drawPaths(draws.data(), draws.size());
  }
  return surface->makeImageSnapshot();
}

bool Same(const Image& a, const Image& b) {
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

}  // namespace

TEST(GfxPathBatches, BatchesOnThePoolGiveTheDrawsOneByOne) {
  const int saved = plat::ParallelWorkers();
  const Scene scene = MakeScene(400);
  for (bool clipped : {false, true})
    for (bool transformed : {false, true}) {
      // Names the combination in the failure messages of both checks below.
      SCOPED_TRACE(testing::Message() << "clipped " << clipped << " transformed " << transformed);
      plat::SetParallelWorkers(1);
      const Image want = Render(scene, Way::OneByOne, clipped, transformed);
      plat::SetParallelWorkers(4);
      EXPECT_TRUE(Same(Render(scene, Way::Batch, clipped, transformed), want));
      // Single draws are repeated with four workers, since the worker count must not affect them
      // either.
      EXPECT_TRUE(Same(Render(scene, Way::OneByOne, clipped, transformed), want));
    }
  // The checks above are EXPECT, not ASSERT, so a mismatch still reaches this line and later tests
  // get their old worker count.
  plat::SetParallelWorkers(saved);
}
