// Coverage of filled and stroked shapes against their analytic areas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

using namespace gfx;

namespace {

// Covered area in pixels: the sum of alpha / 255.
double CoveredArea(Surface& s) {
  double sum = 0;
  for (int y = 0; y < s.height(); ++y) {
    const uint32_t* row = s.row32(y);
    for (int x = 0; x < s.width(); ++x) sum += PMGetA(row[x]) / 255.0;
  }
  return sum;
}

Paint AA(Color c = kColorBlack) {
  Paint p(c);
  p.setAntiAlias(true);
  return p;
}

}  // namespace

TEST(GfxRaster, FilledShapesCoverTheirArea) {
  struct Case {
    const char* name;
    std::function<void(Canvas*)> draw;
    double area;
    double tol;
  };
  const double pi = std::numbers::pi;
  Case cases[] = {
      {"circle r=1.5", [](Canvas* c) { c->drawCircle(20.3, 20.7, 1.5f, AA()); }, pi * 2.25, 0.02},
      {"circle r=3", [](Canvas* c) { c->drawCircle(20, 20, 3, AA()); }, pi * 9, 0.015},
      {"circle r=17.25", [](Canvas* c) { c->drawCircle(32.5, 31, 17.25f, AA()); },
       pi * 17.25 * 17.25, 0.003},
      {"rect fractional",
       [](Canvas* c) { c->drawRect(Rect::MakeLTRB(3.25f, 4.5f, 40.75f, 11.125f), AA()); },
       37.5 * 6.625, 0.002},
      {"rotated rect",
       [](Canvas* c) {
         c->translate(32, 32);
         c->rotate(30);
         c->drawRect(Rect::MakeXYWH(-10, -5, 20, 10), AA());
       },
       200, 0.003},
      {"oval via path",
       [](Canvas* c) {
         Path p;
         p.addOval(Rect::MakeLTRB(5, 10, 55, 30));
         c->drawPath(p, AA());
       },
       pi * 25 * 10, 0.003},
      {"rounded rect",
       [](Canvas* c) { c->drawRRect(RRect::MakeRectXY(Rect::MakeLTRB(4, 4, 54, 34), 6, 6), AA()); },
       50 * 30 - (4 - pi) * 36, 0.003},
  };
  for (auto& cs : cases) {
    auto s = Surface::MakeRaster(64, 64);
    cs.draw(s->canvas());
    EXPECT_NEAR(CoveredArea(*s), cs.area, cs.area * cs.tol) << cs.name;
  }
}

TEST(GfxRaster, StrokedLinesCoverLengthTimesWidth) {
  struct Case {
    float width;
    StrokeCap cap;
    double area;  // for a 40 px line
  };
  const double pi = std::numbers::pi;
  Case cases[] = {
      {0.3f, StrokeCap::Butt, 40 * 0.3},         {1.0f, StrokeCap::Butt, 40},
      {4.5f, StrokeCap::Butt, 40 * 4.5},         {4.0f, StrokeCap::Square, 44 * 4},
      {6.0f, StrokeCap::Round, 40 * 6 + pi * 9},
  };
  for (auto& cs : cases) {
    auto s = Surface::MakeRaster(64, 64);
    Paint p = AA();
    p.setStrokeWidth(cs.width);
    p.setStrokeCap(cs.cap);
    // A diagonal line of length 40.
    float d = 40 / std::sqrt(2.f);
    s->canvas()->drawLine(12, 12, 12 + d, 12 + d, p);
    EXPECT_NEAR(CoveredArea(*s), cs.area, cs.area * 0.01 + 0.05)
        << "width " << cs.width << " cap " << int(cs.cap);
  }
}

TEST(GfxRaster, EvenOddAndWindingOnOverlappingContours) {
  // Two overlapping squares drawn in the same direction: 20x20 each, overlap 10x10.
  Path p;
  p.addRect(Rect::MakeLTRB(10, 10, 30, 30));
  p.addRect(Rect::MakeLTRB(20, 20, 40, 40));
  for (PathFillType ft : {PathFillType::Winding, PathFillType::EvenOdd}) {
    p.setFillType(ft);
    auto s = Surface::MakeRaster(50, 50);
    s->canvas()->drawPath(p, AA());
    double want = ft == PathFillType::Winding ? 700 : 600;
    EXPECT_NEAR(CoveredArea(*s), want, 0.5);
    EXPECT_EQ(PMGetA(s->row32(25)[25]), ft == PathFillType::Winding ? 255u : 0u);
  }
}

TEST(GfxRaster, DashesCoverTheirOnLengths) {
  struct Case {
    std::vector<float> iv;
    float phase;
    double onLength;  // of a 100 px horizontal line from x = 0
  };
  Case cases[] = {
      {{10, 5}, 0, 70},    // 6 full dashes (0-10 ... 75-85) + 90-100
      {{10, 5}, 5, 65},    // starts half way into the first dash
      {{10, 5}, -40, 70},  // -40 = 5 mod 15: 5 px of gap?
      {{8, 4}, 0, 68},     // 8 x 8 + 4 of the 9th
      {{10}, 0, 50},       // odd count repeated: 10 on, 10 off
  };
  // Phase -40 -> 5 (mod 15): the pattern starts 5 into "on": first dash 5 px, then
  // 5 gap, and so on: 5 + 6 * 10 = 65 but the line ends at 100: dashes at 10-20, ...,
  // 85-95: 5 + 6 * 10 = 65.
  cases[2].onLength = 65;
  for (auto& cs : cases) {
    auto s = Surface::MakeRaster(120, 10);
    Paint p = AA();
    p.setStrokeWidth(2);
    p.setDash(cs.iv, cs.phase);
    s->canvas()->drawLine(0, 5, 100, 5, p);
    EXPECT_NEAR(CoveredArea(*s), cs.onLength * 2, 0.6) << "phase " << cs.phase;
  }
}

TEST(GfxRaster, JoinsDifferAtASharpCorner) {
  // A right angle: a miter fills the corner square, a bevel half of it, round between.
  auto area = [](StrokeJoin j) {
    auto s = Surface::MakeRaster(60, 60);
    Paint p = AA();
    p.setStrokeWidth(10);
    p.setStrokeJoin(j);
    Path path;
    path.moveTo(10, 40).lineTo(40, 40).lineTo(40, 10);
    p.setStyle(PaintStyle::Stroke);
    s->canvas()->drawPath(path, p);
    return CoveredArea(*s);
  };
  double miter = area(StrokeJoin::Miter), bevel = area(StrokeJoin::Bevel),
         round = area(StrokeJoin::Round);
  // Two 30 x 10 strokes overlapping in a 5 x 5 square (575), plus the outer corner:
  // the 5 x 5 square, its half, or a quarter disc of radius 5.
  EXPECT_NEAR(miter, 575 + 25, 1.0);
  EXPECT_NEAR(bevel, 575 + 12.5, 1.0);
  EXPECT_NEAR(round, 575 + 25 * std::numbers::pi / 4, 1.0);
}

TEST(GfxRaster, AliasedFillsAreWholePixels) {
  auto s = Surface::MakeRaster(20, 20);
  Paint p(kColorBlack);
  p.setAntiAlias(false);
  s->canvas()->drawCircle(10, 10, 5.3f, p);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      unsigned a = PMGetA(s->row32(y)[x]);
      EXPECT_TRUE(a == 0 || a == 255);
    }
  EXPECT_NEAR(CoveredArea(*s), std::numbers::pi * 5.3 * 5.3, 6);
}

TEST(GfxRaster, ZeroLengthStrokesDrawCapDots) {
  struct Case {
    StrokeCap cap;
    double area;
  } cases[] = {
      {StrokeCap::Butt, 0}, {StrokeCap::Round, std::numbers::pi * 9}, {StrokeCap::Square, 36}};
  for (auto& cs : cases) {
    auto s = Surface::MakeRaster(20, 20);
    Paint p = AA();
    p.setStrokeWidth(6);
    p.setStrokeCap(cs.cap);
    s->canvas()->drawLine(10, 10, 10, 10, p);
    EXPECT_NEAR(CoveredArea(*s), cs.area, 0.3) << int(cs.cap);
  }
}

TEST(GfxRaster, AlphaOnlySurfacesTakeCoverage) {
  auto s = Surface::MakeRaster(ImageInfo::MakeA8(20, 20));
  ASSERT_TRUE(s);
  s->canvas()->clear(0x80000000);
  Paint p(kColorBlack);
  p.setBlendMode(BlendMode::DstIn);
  s->canvas()->drawRect(Rect::MakeLTRB(0, 0, 10, 20), p);
  const uint8_t* px = static_cast<const uint8_t*>(s->peekPixels());
  EXPECT_EQ(px[5], 128);
  EXPECT_EQ(px[15], 128);
  Paint clear;
  clear.setBlendMode(BlendMode::Clear);
  s->canvas()->drawRect(Rect::MakeLTRB(10, 0, 20, 20), clear);
  EXPECT_EQ(px[s->rowBytes() * 3 + 15], 0);
  Paint white(kColorWhite);
  s->canvas()->drawCircle(5, 5, 3, white);
  EXPECT_EQ(px[s->rowBytes() * 5 + 5], 255);
}

TEST(GfxRaster, StrokeOutlineFillsLikeTheStroke) {
  Path p;
  p.moveTo(10, 10).cubicTo(30, 0, 40, 40, 60, 30);
  Paint stroke = AA();
  stroke.setStyle(PaintStyle::Stroke);
  stroke.setStrokeWidth(5);
  stroke.setStrokeCap(StrokeCap::Round);
  auto a = Surface::MakeRaster(70, 50), b = Surface::MakeRaster(70, 50);
  a->canvas()->drawPath(p, stroke);
  Path outline = StrokeOutline(p, 5, StrokeCap::Round, StrokeJoin::Miter, 4);
  ASSERT_FALSE(outline.isEmpty());
  b->canvas()->drawPath(outline, AA());
  EXPECT_NEAR(CoveredArea(*a), CoveredArea(*b), CoveredArea(*a) * 0.01);
  EXPECT_TRUE(StrokeOutline(p, 0, StrokeCap::Butt, StrokeJoin::Miter, 4).isEmpty());
}

TEST(GfxRaster, FarAndInvalidCoordinatesAreSafe) {
  auto s = Surface::MakeRaster(16, 16);
  Canvas* c = s->canvas();
  c->drawRect(Rect::MakeLTRB(-1e9f, -1e9f, 1e9f, 1e9f), AA());
  EXPECT_NEAR(CoveredArea(*s), 256, 1e-9);
  s->canvas()->clear(0);
  Paint p = AA();
  p.setStrokeWidth(2);
  c->drawLine(-3e9f, 8, 3e9f, 8, p);
  EXPECT_NEAR(CoveredArea(*s), 32, 0.1);
  s->canvas()->clear(0);
  const float nan = std::nanf("");
  c->drawLine(0, 0, nan, 5, p);
  c->drawRect(Rect::MakeLTRB(0, 0, nan, 4), AA());
  c->drawCircle(nan, 3, 2, AA());
  Path bad;
  bad.moveTo(1, 1).lineTo(nan, 4).lineTo(3, 9);
  c->drawPath(bad, AA());
  EXPECT_EQ(CoveredArea(*s), 0);
  // Curves with control points this far split to the subdivision's depth limit, billions
  // of pieces (found by the SVG fuzz target): drawn as lines to their end points.
  Path wild;
  wild.moveTo(0, 0).cubicTo(4e20f, 4, 1e20f, 8, 16, 0).quadTo(-1e30f, 8, 16, 16).lineTo(0, 16);
  c->drawPath(wild, AA());
  EXPECT_NEAR(CoveredArea(*s), 256, 1);
}

TEST(GfxRaster, SvgPathDataFillsTheShapeItDescribes) {
  struct Case {
    const char* d;
    double area;
  } cases[] = {
      {"M10,10 L40,10 L40,30 L10,30 Z", 600},
      {"m10 10 h30 v20 h-30 z", 600},
      {"M10,10 30,10 30,40z", 300},                            // implicit line-tos
      {"M5,25 A20,20 0 0,1 45,25 Z", std::numbers::pi * 200},  // upper half disc
      {"M5 25a20 20 0 1 1 40 0 20 20 0 1 1-40 0z", std::numbers::pi * 400},
      {"M10,40 Q25,10 40,40 Z", 2.0 / 3 * 30 * 15},  // parabolic segment: 2/3 base x height
      {"M1e1,1e1 L4.0e1,10 40,30.0 10,30Z", 600},
  };
  for (auto& cs : cases) {
    Path p;
    ASSERT_TRUE(Path::FromSVGString(cs.d, &p)) << cs.d;
    auto s = Surface::MakeRaster(60, 60);
    s->canvas()->drawPath(p, AA());
    EXPECT_NEAR(CoveredArea(*s), cs.area, cs.area * 0.005 + 0.5) << cs.d;
  }
  for (const char* bad : {"L10,10", "M10", "M10,10 L20,x", "M1,1 Z 5,5", "M0,0 A1,1 0 2 1 3 3"}) {
    Path p;
    p.moveTo(1, 1).lineTo(2, 2);
    EXPECT_FALSE(Path::FromSVGString(bad, &p)) << bad;
    EXPECT_TRUE(p.isEmpty());
  }
}

// One canvas keeps its stroker from stroke to stroke: strokes of different widths,
// caps, joins and curves, each drawn after another one on it, give what each gives
// on a canvas of its own.
TEST(GfxRaster, StrokesInARowMatchStrokesOnFreshCanvases) {
  struct Stroke {
    float width, miter;
    StrokeCap cap;
    StrokeJoin join;
    bool curve;
  };
  const Stroke strokes[] = {
      {3.5f, 4, StrokeCap::Round, StrokeJoin::Round, true},
      {1.0f, 4, StrokeCap::Butt, StrokeJoin::Miter, false},
      {0.6f, 10, StrokeCap::Square, StrokeJoin::Bevel, true},
      {5.0f, 1.2f, StrokeCap::Butt, StrokeJoin::Miter, false},
      {3.5f, 4, StrokeCap::Round, StrokeJoin::Round, true},
  };
  auto shape = [](const Stroke& s, int k) {
    Path p;
    const float o = 3.f + 7.f * k;
    p.moveTo(o, 4.3f);
    if (s.curve) {
      p.quadTo(o + 9.f, 30.f, o + 2.5f, 52.f);
    } else {
      p.lineTo(o + 6.f, 25.f);
      p.lineTo(o - 1.f, 50.f);
    }
    return p;
  };
  auto paintOf = [](const Stroke& s) {
    Paint p = AA(0xA0203040u);
    p.setStyle(PaintStyle::Stroke);
    p.setStrokeWidth(s.width);
    p.setStrokeCap(s.cap);
    p.setStrokeJoin(s.join);
    p.setStrokeMiter(s.miter);
    return p;
  };
  auto reused = Surface::MakeRaster(48, 60);
  for (int k = 0; k < 5; ++k) {
    reused->canvas()->clear(0);
    reused->canvas()->drawPath(shape(strokes[k], k), paintOf(strokes[k]));
    auto fresh = Surface::MakeRaster(48, 60);
    fresh->canvas()->clear(0);
    fresh->canvas()->drawPath(shape(strokes[k], k), paintOf(strokes[k]));
    long covered = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 48; ++x) {
        ASSERT_EQ(reused->row32(y)[x], fresh->row32(y)[x]) << k << " at " << x << "," << y;
        covered += reused->row32(y)[x] != 0;
      }
    EXPECT_GT(covered, 40) << k;
  }
}
