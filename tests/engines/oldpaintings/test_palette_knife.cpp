// The palette knife and its brush stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "OldPaintingsFixtures.h"
#include "engines/oldpaintings/PaletteKnife.h"
#include "engines/oldpaintings/PaletteKnifeStamp.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"

using oldpaint_test::Picture;
using oldpaint_test::WithWorkers;

namespace {

TOPBrush SolidBrush(int w, int h, uint8_t alpha) {
  TOPBrush b;
  b.W = w;
  b.H = h;
  b.Px.assign(size_t(w) * h * 4, 0);
  for (size_t i = 0; i < size_t(w) * h; ++i) b.Px[i * 4 + 3] = alpha;
  return b;
}

int CountColour(const TOPImage& img, int b, int g, int r) {
  int n = 0;
  for (size_t i = 0; i < img.Px.size(); i += 3)
    n += img.Px[i] == b && img.Px[i + 1] == g && img.Px[i + 2] == r;
  return n;
}

}  // namespace

TEST(PaletteKnife, TurnedBoxesAtWholeDegreesMatchLibm) {
  // The candidates' whole-degree angles take their sine and cosine from a table: the box
  // must be the one libm's values give, at every whole degree and at angles between.
  const auto box = [](double x, double y, double l, double s, double angle) {
    volatile double turn = angle;
    const double a = turn * 3.141592653589793 / 180;
    const int w = int(std::nearbyint(s * std::fabs(std::sin(a)) + l * std::fabs(std::cos(a))));
    const int h = int(std::nearbyint(s * std::fabs(std::cos(a)) + l * std::fabs(std::sin(a))));
    const int rx = int(std::nearbyint(x)), ry = int(std::nearbyint(y));
    return std::array<int, 4>{rx - w / 2, ry - h / 2, rx + w / 2, ry + h / 2};
  };
  for (int k = 0; k < 720; ++k) {
    const double angle = k % 2 == 0 ? k / 2 : k / 2 + 0.37;
    for (const auto& sides : {std::pair{40.0, 9.0}, std::pair{3.0, 2.0}, std::pair{511.0, 97.0}}) {
      const double x = 50 + k % 11, y = 70 - k % 13;
      const TKnifeCorners c = StrokeCorners(x, y, sides.first, sides.second, angle);
      EXPECT_EQ((std::array<int, 4>{c.minx, c.miny, c.maxx, c.maxy}),
                box(x, y, sides.first, sides.second, angle))
          << angle << " " << sides.first << " x " << sides.second;
    }
  }
}

TEST(PaletteKnife, SteppedRowCrossingsMatchTheDividedOnes) {
  // Turned strokes, slivers, flat and upright edges and corners off the picture.
  std::vector<TQuad> quads;
  for (int a = 0; a < 360; a += 7)
    for (const auto& sides : {std::pair{40.0, 9.0}, std::pair{3.0, 2.0}, std::pair{200.0, 1.0}})
      quads.push_back(StrokeCorners(5 + a % 13, 30 - a % 17, sides.first, sides.second, a).P);
  // Upright, folded, crossed (rows with three and four crossings), flat and a point.
  quads.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  quads.push_back({{{-30, -7}, {90, 3}, {-4, 61}, {7, 2}}});
  quads.push_back({{{5, 5}, {30, 30}, {30, 5}, {5, 30}}});
  quads.push_back({{{2, 2}, {50, 9}, {12, 38}, {45, 30}}});
  quads.push_back({{{8, 10}, {30, 10}, {30, 10}, {8, 10}}});
  quads.push_back({{{10, 3}, {10, 3}, {10, 3}, {10, 3}}});
  for (const TQuad& q : quads) {
    int lo = q[0].y, hi = q[0].y;
    for (const TQuadPoint& p : q) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    TQuadRows rows(q, lo - 3);
    for (int y = lo - 3; y <= hi + 3; ++y) {
      int want[4], got[4];
      const int n = QuadRowCrossings(q, y, want);
      ASSERT_EQ(rows.Row(y, got), n) << y;
      for (int k = 0; k < n; ++k) ASSERT_EQ(got[k], want[k]) << y;
    }
    // Several rows at once, in runs of uneven lengths, with and without the wide loop.
    for (const bool lanes : {false, true}) {
      plat::EnableAvx2(lanes);
      TQuadRows batch(q, lo - 3);
      for (int y = lo - 3, len = 1; y <= hi + 3; y += len, len = len % 7 + 2) {
        int m[8], xs[8][4];
        const int n = std::min(len, hi + 4 - y);
        batch.Rows(y, n, m, xs);
        for (int i = 0; i < n; ++i) {
          int want[4];
          const int c = QuadRowCrossings(q, y + i, want);
          ASSERT_EQ(m[i], c) << y + i << " lanes " << lanes;
          for (int k = 0; k < (c < 2 ? 0 : c); ++k)
            ASSERT_EQ(xs[i][k], want[k]) << y + i << " lanes " << lanes;
        }
      }
      plat::EnableAvx2(true);
    }
  }
}

TEST(PaletteKnife, OutlineLeftOutOfTheRestoredRectangleRestoresToTheSameBytes) {
  // An unscored candidate's outline, then its rectangle restored from dest: drawing the
  // outline around the rectangle must leave the working copy as the whole outline does.
  constexpr int kW = 48, kH = 40;
  TOPImage start, dest;
  start.SetSize(kW, kH), dest.SetSize(kW, kH);
  for (size_t i = 0; i < start.Px.size(); ++i)
    start.Px[i] = uint8_t(i * 7 % 251), dest.Px[i] = uint8_t(i * 13 % 241 + 3);
  struct TCase {
    TQuad Q;
    int X0, X1, R0, R1;
  };
  std::vector<TCase> cases;
  // Turned strokes with their own rectangles: corners often stick out of the box by a
  // pixel on either side.
  for (int a = 0; a < 360; a += 11)
    for (const auto& sides : {std::pair{30.0, 7.0}, std::pair{3.0, 2.0}, std::pair{70.0, 1.0}}) {
      const TKnifeCorners c = StrokeCorners(8 + a % 31, 6 + a % 29, sides.first, sides.second, a);
      cases.push_back({c.P, std::max(c.minx - 1, 0), std::min(c.maxx, kW - 1), c.miny - 1,
                       std::min(c.maxy, kH - 1)});
    }
  // Rectangles narrower than the quad, empty ones, and quads off the picture.
  const TQuad wide{{{4, 3}, {40, 9}, {36, 30}, {2, 25}}};
  cases.push_back({wide, 10, 30, 5, 20});
  cases.push_back({wide, 2, 40, 9, 25});
  cases.push_back({wide, 20, 10, 5, 20});
  cases.push_back({wide, 2, 40, 20, 5});
  cases.push_back({{{{-9, -4}, {60, 2}, {50, 50}, {-3, 44}}}, 0, kW - 1, 0, kH - 1});
  cases.push_back({{{{40, 10}, {52, 12}, {49, 20}, {38, 18}}}, 37, 47, 9, 20});
  cases.push_back({{{{10, 10}, {10, 10}, {10, 10}, {10, 10}}}, 9, 10, 9, 10});
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    for (const int clipW : {kW, kW - 5})
      for (const auto& band : {std::pair{0, kH}, std::pair{7, 23}, std::pair{30, kH}}) {
        const int r0 = std::max({c.R0, 0, band.first}), r1 = std::min(c.R1, band.second - 1);
        const auto restore = [&](TOPImage& t) {
          if (c.X1 < c.X0) return;
          for (int y = r0; y <= r1; ++y)
            std::copy_n(dest.Row(y) + c.X0 * 3, (c.X1 - c.X0 + 1) * 3, t.Row(y) + c.X0 * 3);
        };
        TOPImage whole = start, around = start;
        FillQuadOutlineBand(whole, c.Q, 0x10203, clipW, band.first, band.second);
        restore(whole);
        KnifeOutlineAroundRestore(around, c.Q, 0x10203, clipW, band.first, band.second, c.X0, c.X1,
                                  r0, r1);
        restore(around);
        ASSERT_EQ(around.Px, whole.Px)
            << "case " << i << " clip " << clipW << " band " << band.first;
      }
  }
}

TEST(PaletteKnife, RowScoringIsTheSameWithAndWithoutTheAvx2Loop) {
  // Rows shorter than a group and with part groups at either end, spans cutting groups,
  // covering the row or empty, and pixels of the working copy that hold the colour. The
  // planes end at the row's last column.
  constexpr int kW = 45, kColour = 0x2a7f13;
  std::vector<uint8_t> t(kW * 3), s(kW * 3);
  std::vector<uint16_t> e(kW);
  for (int x = 0; x < kW; ++x) {
    const bool held = x % 3 == 0 || x % 7 == 2;
    for (int k = 0; k < 3; ++k) {
      t[x * 3 + k] = held ? uint8_t(kColour >> (8 * k)) : uint8_t(x * 11 + k);
      s[x * 3 + k] = uint8_t(x * 37 + k * 91);
    }
    e[x] = uint16_t(x * 1453 % 65026);
  }
  for (int xa = 0; xa < 12; ++xa)
    for (int xe = xa + 1; xe <= kW; ++xe) {
      const int mid = (xa + xe) / 2;
      const int spans[][4] = {{0, 0, 0, 0},           {xa, xe, 0, 0},
                              {xa + 1, mid, 0, 0},    {0, kW, 0, 0},
                              {xa, mid, mid + 2, xe}, {xa + 3, xa + 5, mid + 1, xe + 3},
                              {8, 16, 24, 40}};
      for (const auto& span : spans) {
        TKnifeRowSums got[2];
        for (int wide = 0; wide < 2; ++wide) {
          plat::EnableAvx2(wide == 1);
          got[wide] = ScoreKnifeRow(t.data(), s.data(), e.data(), xa, xe, span, kColour);
        }
        plat::EnableAvx2(true);
        ASSERT_EQ(got[0].Before, got[1].Before) << xa << ".." << xe << " span " << span[0];
        ASSERT_EQ(got[0].After, got[1].After) << xa << ".." << xe << " span " << span[0];
        ASSERT_EQ(got[0].Count, got[1].Count) << xa << ".." << xe << " span " << span[0];
      }
    }
}

TEST(PaletteKnifeStamp, BoxAtAngleZeroIsTheBrush) {
  int rw = 0, rh = 0;
  std::array<TStampPoint, 3> c;
  RotatedBoxGeometry(37, 12, 0, rw, rh, c);
  EXPECT_EQ(rw, 37);
  EXPECT_EQ(rh, 12);
  EXPECT_EQ(c[0].x, 0);
  EXPECT_EQ(c[0].y, 0);
  EXPECT_EQ(c[1].x, 37);
  EXPECT_EQ(c[1].y, 0);
  EXPECT_EQ(c[2].x, 0);
  EXPECT_EQ(c[2].y, 12);
  RotatedBoxGeometry(37, 12, 90, rw, rh, c);
  EXPECT_EQ(rw, 12);
  EXPECT_EQ(rh, 37);
}

TEST(PaletteKnifeStamp, StampsTheColourUnderTheMaskClippedAtTheEdge) {
  TOPImage canvas = oldpaint_test::Flat(40, 30, 255, 255, 255);
  const TOPBrush brush = SolidBrush(20, 10, 255);
  StampBrush(2, 15, 20, 10, 0, canvas, 200, 100, 50, brush, 0);
  // Centre (2, 15), box 20 x 10: columns -8..11 clipped to 0..11, rows 10..19.
  EXPECT_EQ(CountColour(canvas, 50, 100, 200), 12 * 10);
  EXPECT_EQ(canvas.Row(10)[0 * 3 + 2], 200);
  EXPECT_EQ(canvas.Row(10)[12 * 3 + 2], 255);

  TOPImage untouched = oldpaint_test::Flat(40, 30, 255, 255, 255);
  StampBrush(20, 15, 20, 10, 33, untouched, 0, 0, 0, brush, 255);
  EXPECT_EQ(CountColour(untouched, 255, 255, 255), 40 * 30);
}

TEST(PaletteKnifeStamp, ReachHoldsEveryPixelTheStampChanges) {
  // Slivers, squares and long strokes at fractional centres and every kind of turn;
  // the stamps run beside later canvas reads that only their reach holds back.
  const TOPBrush brush = SolidBrush(16, 16, 255);
  for (const auto& sides :
       {std::pair{1.5, 1.0}, std::pair{9.0, 9.0}, std::pair{60.7, 4.2}, std::pair{31.0, 30.9}}) {
    for (int angle = 0; angle < 360; angle += 5) {
      const double x = 60.4 + angle % 3 * 0.3, y = 59.8;
      TOPImage canvas = oldpaint_test::Flat(120, 120, 255, 255, 255);
      StampBrush(x, y, sides.first, sides.second, angle, canvas, 10, 20, 30, brush, 0);
      const TStampRect reach = StampReach(x, y, sides.first, sides.second);
      for (int py = 0; py < canvas.H; ++py)
        for (int px = 0; px < canvas.W; ++px) {
          if (canvas.Row(py)[px * 3] == 255) continue;
          ASSERT_TRUE(px >= reach.x0 && px <= reach.x1 && py >= reach.y0 && py <= reach.y1)
              << sides.first << "x" << sides.second << " at " << angle << ": " << px << "," << py;
        }
    }
  }
}

TEST(PaletteKnifeStamp, DegenerateCornersDrawNothing) {
  const TOPBrush src = SolidBrush(8, 8, 255);
  TOPBrush dst = SolidBrush(10, 10, 0);
  WarpBrushInverse(src, dst, {{{0, 0}, {5, 5}, {10, 10}}});
  for (size_t i = 0; i < dst.Px.size(); ++i) ASSERT_EQ(dst.Px[i], 0);
}

TEST(PaletteKnifeStamp, WarpTakesEachPixelsOwnQuotientsWithAndWithoutTheAvx2Loop) {
  // Every source pixel distinct, so a quotient rounded the other way or a column left out
  // shows; boxes of every width modulo four, turned, mirrored and skewed corners.
  for (const auto& size : {std::pair{7, 5}, std::pair{16, 16}, std::pair{33, 9}, std::pair{1, 3}}) {
    TOPBrush src;
    src.W = size.first, src.H = size.second;
    src.Px.resize(size_t(src.W) * src.H * 4);
    for (size_t i = 0; i < src.Px.size(); ++i) src.Px[i] = uint8_t(i * 37 + i / 4 + 1);
    std::vector<std::pair<std::array<TStampPoint, 3>, std::pair<int, int>>> warps;
    for (int angle = 0; angle < 360; angle += 7) {
      int rw = 0, rh = 0;
      std::array<TStampPoint, 3> corners;
      RotatedBoxGeometry(src.W * 3 + angle % 5, src.H * 2 + 1, float(angle), rw, rh, corners);
      warps.push_back({corners, {rw, rh}});
    }
    warps.push_back({{{{20, 3}, {1, 17}, {25, 30}}}, {29, 34}});
    warps.push_back({{{{0, 0}, {40, 1}, {3, 2}}}, {43, 6}});
    for (const auto& warp : warps) {
      const std::array<TStampPoint, 3>& corners = warp.first;
      const std::pair<int, int>& box = warp.second;
      const auto run = [&](bool lanes) {
        plat::EnableAvx2(lanes);
        TOPBrush dst = SolidBrush(box.first, box.second, 0);
        WarpBrushInverse(src, dst, corners);
        plat::EnableAvx2(true);
        return dst.Px;
      };
      // Every pixel of the box worked out on its own, the quotients as the warp's.
      TOPBrush want = SolidBrush(box.first, box.second, 0);
      const double a = corners[0].x, b = corners[0].y;
      const double c = (corners[1].x - a) / src.W, d = (corners[2].y - b) / src.H;
      const double e = (corners[1].y - b) / src.W, f = (corners[2].x - a) / src.H;
      const double g = c * d - e * f;
      for (int y = 0; y < want.H; ++y)
        for (int x = 0; x < want.W; ++x) {
          const double xa = x - a, yb = y - b;
          const double m = std::floor((xa * d - yb * f) / g), n = std::floor((c * yb - e * xa) / g);
          if (m < 0 || m >= src.W || n < 0 || n >= src.H) continue;
          for (int k = 0; k < 4; ++k)
            want.Px[(size_t(y) * want.W + x) * 4 + k] =
                src.Px[(size_t(n) * src.W + size_t(m)) * 4 + k];
        }
      for (const bool lanes : {false, true})
        ASSERT_EQ(run(lanes), want.Px)
            << src.W << "x" << src.H << " into " << box.first << "x" << box.second << " at "
            << corners[0].x << "," << corners[0].y << " lanes " << lanes;
    }
  }
}

TEST(PaletteKnifeStamp, BlendIsTheSameWithAndWithoutTheAvx2Loop) {
  // Every alpha against every brush byte (rows and columns of a 256 x 256 brush) over a
  // canvas of varied bytes; odd widths and clipping at either edge leave a plain tail
  // after the four-pixel groups.
  TOPBrush brush;
  brush.W = brush.H = 256;
  brush.Px.resize(size_t(256) * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = &brush.Px[(size_t(y) * 256 + x) * 4];
      p[0] = uint8_t(x), p[1] = uint8_t(x * 7 + y), p[2] = uint8_t(255 - x), p[3] = uint8_t(y);
    }
  struct TCase {
    double x, y, l, s, angle;
    int canvasW, r, g, b, transparency;
  };
  const TCase cases[] = {
      {128.5, 128.5, 256, 256, 0, 260, 200, 100, 50, 0},
      {40.2, 30.0, 257, 255, 0, 75, 0, 255, 13, 0},     // clipped on both sides
      {3.0, 20.0, 7, 5, 0, 9, 255, 255, 255, 40},       // clipped on the left
      {17.7, 20.0, 13, 11, 31, 19, 1, 2, 3, 0},         // turned, clipped on the right
      {30.0, 30.0, 61.3, 9.8, 123, 61, 90, 0, 180, 7},  // turned, inside
      {10.0, 10.0, 1, 3, 0, 21, 10, 20, 30, 0},
  };
  for (const TCase& c : cases) {
    const auto run = [&](bool lanes) {
      TOPImage canvas = oldpaint_test::Flat(c.canvasW, 60, 0, 0, 0);
      for (size_t i = 0; i < canvas.Px.size(); ++i) canvas.Px[i] = uint8_t(i * 29 + i / 3);
      plat::EnableAvx2(lanes);
      StampBrush(c.x, c.y, c.l, c.s, c.angle, canvas, c.r, c.g, c.b, brush, c.transparency);
      plat::EnableAvx2(true);
      return canvas.Px;
    };
    ASSERT_EQ(run(true), run(false)) << c.l << "x" << c.s << " at " << c.angle;
  }
}

namespace {

// The stamp step by step: the brush stretched into a buffer, turned into a zeroed one by
// the inverse warp and laid pixel by pixel.
void BufferedStamp(double x, double y, double l, double s, double theta, TOPImage& canvas, int r,
                   int g, int b, const TOPBrush& brush, int transparency) {
  const int w = int(std::floor(l)), h = int(std::floor(s));
  TOPBrush scaled = SolidBrush(w, h, 0);
  for (int row = 0; row < h; ++row)
    for (int q = 0; q < w; ++q) {
      const int bx = int(std::floor(double(brush.W) / w * q));
      const int by = int(std::floor(double(brush.H) / h * row));
      const uint8_t* in = &brush.Px[(size_t(by) * brush.W + bx) * 4];
      uint8_t* out = &scaled.Px[(size_t(row) * w + q) * 4];
      out[0] = in[0], out[1] = in[1], out[2] = in[2];
      out[3] = uint8_t(in[3] * (255 - transparency) / 255);
    }
  int rw = 0, rh = 0;
  std::array<TStampPoint, 3> corners;
  RotatedBoxGeometry(w, h, float(std::floor(theta)), rw, rh, corners);
  TOPBrush turned = SolidBrush(rw, rh, 0);
  WarpBrushInverse(scaled, turned, corners);
  const int left = int(std::floor(x)) - rw / 2, top = int(std::floor(y)) - rh / 2;
  for (int j = 0; j < rh; ++j)
    for (int i = 0; i < rw; ++i) {
      const int cx = left + i, cy = top + j;
      const uint8_t* p = &turned.Px[(size_t(j) * rw + i) * 4];
      if (cx < 0 || cy < 0 || cx >= canvas.W || cy >= canvas.H || p[3] == 0) continue;
      const int e = p[3], f = 255 - e;
      uint8_t* o = canvas.Row(cy) + cx * 3;
      o[2] = uint8_t((f * o[2] + e * ((255 - p[2]) * r / 255)) / 255);
      o[1] = uint8_t((f * o[1] + e * ((255 - p[1]) * g / 255)) / 255);
      o[0] = uint8_t((f * o[0] + e * ((255 - p[0]) * b / 255)) / 255);
    }
}

}  // namespace

TEST(PaletteKnifeStamp, LooksTheBrushUpAsTheBuffersWouldHoldIt) {
  // A brush of odd size with distinct bytes and transparent holes, stretched and shrunk
  // into stamps of every width modulo eight and wider than the wide loop's pieces,
  // turned, clipped at each edge and cut to a sliver; with and without the wide loop.
  TOPBrush brush;
  brush.W = 23, brush.H = 13;
  brush.Px.resize(size_t(brush.W) * brush.H * 4);
  for (int y = 0; y < brush.H; ++y)
    for (int x = 0; x < brush.W; ++x) {
      uint8_t* p = &brush.Px[(size_t(y) * brush.W + x) * 4];
      p[0] = uint8_t(x * 11), p[1] = uint8_t(y * 19 + x), p[2] = uint8_t(255 - x * y);
      p[3] = (x + 2 * y) % 5 == 0 ? 0 : uint8_t(40 + x * 9 + y * 3);
    }
  struct TCase {
    double x, y, l, s, theta;
    int r, g, b, transparency;
  };
  std::vector<TCase> cases = {
      {50.5, 40.2, 61.9, 17.3, 0, 200, 100, 50, 0},  // stretched, upright
      {3.0, 41.0, 33, 9, 0, 255, 0, 12, 90},         // clipped on the left
      {97.6, 2.0, 45, 30, 17.8, 1, 2, 3, 0},         // clipped right and top
      {50.0, 78.9, 40, 25, 250, 90, 180, 0, 200},    // clipped at the bottom
      {50.0, 40.0, 9, 5, 45, 33, 66, 99, 0},         // shrunk
      {50.0, 40.0, 120, 2, 91, 255, 255, 255, 13},   // a sliver across the canvas
      {50.0, 40.0, 1, 1, 300, 10, 20, 30, 0},        // one pixel
      {50.0, 40.0, 30, 20, 10, 10, 20, 30, 255},     // invisible
      {-30.0, 40.0, 20, 10, 33, 10, 20, 30, 0},      // off the canvas
      {50.0, 40.0, 97, 30, 0, 120, 7, 240, 0},       // rows past one piece of columns
      {50.0, 40.0, 150, 9, 3, 5, 250, 128, 30},      // clipped to the canvas' width
  };
  for (int w = 8; w < 16; ++w)
    cases.push_back({37.3, 29.9, double(w), 7, double(w * 23), 70, 140, 210, 5});
  for (const TCase& c : cases) {
    TOPImage want = oldpaint_test::Flat(100, 80, 0, 0, 0);
    for (size_t i = 0; i < want.Px.size(); ++i) want.Px[i] = uint8_t(i * 29 + i / 3);
    TOPImage base = want;
    BufferedStamp(c.x, c.y, c.l, c.s, c.theta, want, c.r, c.g, c.b, brush, c.transparency);
    for (const bool lanes : {false, true}) {
      TOPImage got = base;
      plat::EnableAvx2(lanes);
      StampBrush(c.x, c.y, c.l, c.s, c.theta, got, c.r, c.g, c.b, brush, c.transparency);
      plat::EnableAvx2(true);
      ASSERT_EQ(got.Px, want.Px) << c.l << "x" << c.s << " at " << c.theta << " lanes " << lanes;
    }
  }
}

TEST(PaletteKnifeStamp, BandsTakenByHelpersLayTheSameBytes) {
  // Large stamps split into bands (the last one short, clipped at the canvas edges) and
  // small ones laid whole, one after another on one thread while others help; the
  // canvas must end as the plain stamps leave it.
  TOPBrush brush;
  brush.W = 61, brush.H = 37;
  brush.Px.resize(size_t(brush.W) * brush.H * 4);
  for (size_t i = 0; i < brush.Px.size(); ++i) brush.Px[i] = uint8_t(i * 53 + i / 7);
  struct TCase {
    double x, y, l, s, theta;
  };
  const TCase cases[] = {{300.5, 200.2, 401, 263, 0},   {20.0, 380.0, 333, 150.5, 37},
                         {590.0, 10.0, 250, 249, 300},  {300.0, 200.0, 5, 3, 12},
                         {310.0, 190.0, 600, 17, 91},   {150.0, 150.0, 97, 61, 45},
                         {300.0, 200.0, 380, 380, 179}, {-400.0, 200.0, 300, 200, 0}};
  TOPImage want = oldpaint_test::Flat(600, 400, 0, 0, 0);
  for (size_t i = 0; i < want.Px.size(); ++i) want.Px[i] = uint8_t(i * 29 + i / 3);
  TOPImage got = want;
  for (int round = 0; round < 3; ++round)
    for (const TCase& c : cases)
      StampBrush(c.x + round, c.y, c.l, c.s, c.theta + round, want, 40 * round, 90, 200, brush,
                 round * 60);
  TStampBands bands;
  EXPECT_FALSE(bands.Help());
  std::atomic<bool> stop{false};
  std::vector<std::thread> helpers;
  for (int k = 0; k < 2; ++k)
    helpers.emplace_back([&] {
      while (!stop.load())
        if (!bands.Help()) std::this_thread::yield();
    });
  for (int round = 0; round < 3; ++round)
    for (const TCase& c : cases)
      bands.Stamp(c.x + round, c.y, c.l, c.s, c.theta + round, got, 40 * round, 90, 200, brush,
                  round * 60);
  stop.store(true);
  for (std::thread& t : helpers) t.join();
  EXPECT_FALSE(bands.Help());
  EXPECT_EQ(got.Px, want.Px);
}

TEST(PaletteKnife, SmallSourcesComeBackUnchanged) {
  for (const auto& size : {std::pair{27, 100}, std::pair{100, 27}}) {
    const TOPImage src = Picture(size.first, size.second);
    TOPImage dst;
    OldPainting4(src, dst, 20, 80, 25, 0, 30, nullptr, {}, nullptr);
    EXPECT_EQ(dst.Px, src.Px);
  }
}

TEST(PaletteKnife, PaintsStrokesThatTheCallbackReports) {
  const TOPImage src = Picture(96, 72);
  for (int iterations : {0, 25}) {
    int strokes = 0, reports = 0;
    TOPImage dst;
    OldPainting4(
        src, dst, 20, 80, iterations, 0, 30, [&](int, const TOPImage&) { ++reports; }, {},
        [&](const std::array<gfx::Point, 4>&, int) { ++strokes; });
    ASSERT_EQ(dst.W, 96);
    ASSERT_EQ(dst.H, 72);
    EXPECT_GT(strokes, 0) << iterations;
    EXPECT_GT(reports, 1) << iterations;  // set-up and at least two passes
    EXPECT_LT(CountColour(dst, 255, 255, 255), 96 * 72 / 2) << iterations;
  }
}

TEST(PaletteKnife, TransparencyFullStampsNothingVisible) {
  const TOPImage src = Picture(84, 64);
  int strokes = 0;
  TOPImage dst;
  OldPainting4(src, dst, 20, 80, 10, 255, 30, nullptr, {},
               [&](const std::array<gfx::Point, 4>&, int) { ++strokes; });
  EXPECT_GT(strokes, 0);
  EXPECT_EQ(CountColour(dst, 255, 255, 255), 84 * 64);
}

TEST(PaletteKnife, SamePictureOnOneAndManyWorkers) {
  const TOPImage src = Picture(160, 120);
  const auto run = [&] {
    TOPImage dst;
    OldPainting4(src, dst, 20, 80, 25, 40, 30, nullptr, {}, nullptr);
    return dst.Px;
  };
  EXPECT_EQ(WithWorkers(1, run), WithWorkers(8, run));
}

TEST(PaletteKnife, SamePictureWithAndWithoutTheAvx2Loops) {
  const TOPImage src = Picture(200, 150);
  const auto run = [&](bool lanes) {
    plat::EnableAvx2(lanes);
    TOPImage dst;
    OldPainting4(src, dst, 12, 120, 25, 40, 30, nullptr, {}, nullptr);
    plat::EnableAvx2(true);
    return dst.Px;
  };
  EXPECT_EQ(run(false), run(true));
}

namespace {

struct TKnifeCase {
  int w, h, minSize, maxSize, iterations, precision;
};

// The strokes laid (colour and corners, in order) and the painting, on aWorkers workers.
std::pair<std::vector<int>, decltype(TOPImage::Px)> StrokesAndPicture(const TOPImage& src,
                                                                      const TKnifeCase& c,
                                                                      int aWorkers) {
  std::vector<int> strokes;
  TOPImage dst = WithWorkers(aWorkers, [&] {
    TOPImage out;
    OldPainting4(src, out, c.minSize, c.maxSize, c.iterations, 40, c.precision, nullptr, {},
                 [&](const std::array<gfx::Point, 4>& p, int colour) {
                   strokes.push_back(colour);
                   for (const gfx::Point& q : p) strokes.push_back(int(std::lround(q.x * 16)));
                 });
    return out;
  });
  return {strokes, dst.Px};
}

}  // namespace

TEST(PaletteKnife, SameStrokesWithAndWithoutTheBestGainExit) {
  // Scored alone, candidates beaten by the best gain so far stop early: the strokes and
  // their order must not change, on sizes and sliders that lay many or few strokes.
  const TKnifeCase cases[] = {
      {200, 150, 12, 120, 25, 30}, {163, 97, 20, 80, 10, 30}, {301, 59, 4, 40, 40, 12}};
  for (const auto& c : cases) {
    const TOPImage src = Picture(c.w, c.h);
    const auto run = [&](bool exit) {
      SetKnifeBestGainExit(exit);
      auto got = StrokesAndPicture(src, c, 1);
      SetKnifeBestGainExit(true);
      return got;
    };
    const auto with = run(true), without = run(false);
    EXPECT_GT(with.first.size(), 50u) << c.w << " x " << c.h;
    EXPECT_EQ(with.first, without.first) << c.w << " x " << c.h;
    EXPECT_EQ(with.second, without.second) << c.w << " x " << c.h;
  }
}

TEST(PaletteKnife, SameStrokesWhicheverWayTheCandidatesAreScored) {
  // Alone, taken in turn by several threads (boxes that meet wait for the earlier ones) or
  // in bands: on a small picture most boxes meet, on a larger one with short strokes few.
  const TKnifeCase cases[] = {{200, 150, 12, 120, 25, 30}, {480, 360, 4, 30, 12, 30}};
  for (const auto& c : cases) {
    const TOPImage src = Picture(c.w, c.h);
    const auto run = [&](int way) {
      SetKnifeScoringWay(way);
      auto got = StrokesAndPicture(src, c, 8);
      SetKnifeScoringWay(-1);
      return got;
    };
    const auto alone = run(0);
    EXPECT_GT(alone.first.size(), 50u) << c.w << " x " << c.h;
    for (int way : {1, 2, 3, -1}) {
      const auto other = run(way);
      EXPECT_EQ(alone.first, other.first) << c.w << " x " << c.h << " way " << way;
      EXPECT_EQ(alone.second, other.second) << c.w << " x " << c.h << " way " << way;
    }
  }
}

TEST(PaletteKnife, PaintedBytesStayPut) {
  // Checksums of whole paintings, on one worker and on the team, with and without the
  // wide loops: the search's planes and row loops keep every byte, also on widths that
  // leave a part group of eight at the row's end at every working scale.
  struct {
    int w, h, minSize, maxSize, iterations, precision;
    uint64_t sum;
  } const cases[] = {
      {200, 150, 12, 120, 25, 30, 0xc52192be5c02681aull},
      {163, 97, 20, 80, 10, 30, 0x191520b680205b91ull},
      {301, 59, 8, 40, 40, 12, 0x10b735298c577e74ull},
  };
  for (const auto& c : cases) {
    const TOPImage src = Picture(c.w, c.h);
    for (const auto& [workers, lanes] :
         {std::pair{1, true}, std::pair{8, true}, std::pair{8, false}}) {
      plat::EnableAvx2(lanes);
      const TOPImage dst = WithWorkers(workers, [&] {
        TOPImage out;
        OldPainting4(src, out, c.minSize, c.maxSize, c.iterations, 40, c.precision, nullptr, {},
                     nullptr);
        return out;
      });
      plat::EnableAvx2(true);
      uint64_t sum = 1469598103934665603ull;
      for (uint8_t v : dst.Px) sum = (sum ^ v) * 1099511628211ull;
      EXPECT_EQ(sum, c.sum) << c.w << " x " << c.h << " workers " << workers << " lanes " << lanes;
    }
  }
}

TEST(PaletteKnife, ReportsSaidToLookAtThePictureGetItWhole) {
  // Reports after a no run beside the stamps; the others must see every stamp laid.
  const TOPImage src = Picture(160, 120);
  const auto run = [&](int every, std::vector<std::vector<uint8_t>>& seen) {
    int asks = 0;
    bool wanted = true;
    TOPImage dst;
    OldPainting4(
        src, dst, 20, 80, 25, 0, 30,
        [&](int, const TOPImage& picture) {
          seen.push_back(wanted ? picture.Px : std::vector<uint8_t>());
          wanted = true;
        },
        {}, nullptr, [&] { return wanted = ++asks % every == 0; });
    return dst.Px;
  };
  std::vector<std::vector<uint8_t>> always, sometimes;
  const auto whole = WithWorkers(8, [&] { return run(1, always); });
  EXPECT_EQ(WithWorkers(8, [&] { return run(3, sometimes); }), whole);
  ASSERT_EQ(sometimes.size(), always.size());
  int looked = 0;
  for (size_t k = 0; k < always.size(); ++k) {
    if (sometimes[k].empty()) continue;
    ++looked;
    ASSERT_EQ(sometimes[k], always[k]) << k;
  }
  EXPECT_GT(looked, 2);
  EXPECT_LT(looked, int(always.size()));
}

TEST(PaletteKnife, UsesTheGivenBrushes) {
  const TOPImage src = Picture(96, 72);
  TOPImage builtIn, solid;
  OldPainting4(src, builtIn, 20, 80, 10, 0, 30, nullptr, {}, nullptr);
  OldPainting4(src, solid, 20, 80, 10, 0, 30, nullptr, {SolidBrush(30, 10, 255)}, nullptr);
  EXPECT_NE(builtIn.Px, solid.Px);
}

TEST(PaletteKnife, CancellationLeavesTheDestinationAlone) {
  const TOPImage src = Picture(96, 72);
  TOPImage dst = oldpaint_test::Flat(3, 3, 1, 2, 3);
  int calls = 0;
  EXPECT_THROW(OldPainting4(
                   src, dst, 20, 80, 25, 0, 30,
                   [&](int, const TOPImage&) {
                     if (++calls == 3) throw plat::EAbort();
                   },
                   {}, nullptr),
               plat::EAbort);
  EXPECT_EQ(dst.W, 3);
}
