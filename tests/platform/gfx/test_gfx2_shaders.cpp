/*
 * Checks gradient, image, blend and nine-patch shading and triangle meshes by their pixels. Shader
 * tests go through Shade, which reads a span without a surface; the nine-patch and mesh tests draw
 * on a raster surface and compare its snapshot with the source image. Expected values come from a
 * fixture file, from a second shader that must agree, or from arithmetic on pixel centres, which
 * lie at x + 0.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx2_fixture.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/NinePatch.h"
#include "platform/gfx/Shaders.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/Vertices.h"

using namespace gfx;
using gfx2test::LoadFixture;

namespace {

// Shades n pixels rightwards from (x, y) under ctm. An empty result means that the shader made no
// context for that matrix.
std::vector<PMColor> Shade(const Shader& s, int x, int y, int n, const Matrix& ctm = Matrix()) {
  std::vector<PMColor> out(static_cast<size_t>(n));
  auto ctx = s.makeContext({ctm});
  if (!ctx) return {};
  ctx->shadeSpan(x, y, n, out.data());
  return out;
}

Image Checker(int w, int h, int cell) {
  std::vector<PMColor> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With three cells across, k numbers the cells 0 to 8 without repeats, so a pixel taken from
      // the wrong cell shows. The channels stay in range: at k = 8 they are 160, 55 and 0. Alpha
      // is 255, so the values are already valid premultiplied ones.
      const int k = (x / cell) + 3 * (y / cell);
      px[size_t(y) * w + x] = PackPM(255, 20 * k, 255 - 25 * k, (k % 2) * 200);
    }
  return Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

}  // namespace

TEST(Gfx2Shaders, LinearGradientStopsInterpolateUnpremultiplied) {
  const auto ref = LoadFixture("gradient_linear_20.txt");
  ASSERT_EQ(ref.w, 20);
  // Both ends of the ramp have the same colour and only alpha rises, reaching 255 at x = 12.
  // Interpolating before premultiplying keeps the hue constant.
  auto g =
      MakeLinearGradient({0, 0}, {20, 0}, {{0x003366CC, 0xFF3366CC, 0xFF3366CC}, {0, 0.6f, 1}});
  ASSERT_TRUE(g);
  const auto row = Shade(*g, 0, 3, 20);
  for (int x = 0; x < 20; ++x) {
    // The fixture stores its channels in the order B, G, R, A.
    EXPECT_NEAR(PMGetB(row[x]), ref.at(x, 0, 0), 1) << x;
    EXPECT_NEAR(PMGetG(row[x]), ref.at(x, 0, 1), 1) << x;
    EXPECT_NEAR(PMGetR(row[x]), ref.at(x, 0, 2), 1) << x;
    EXPECT_NEAR(PMGetA(row[x]), ref.at(x, 0, 3), 1) << x;
  }
  // clamped beyond the ends
  const auto outside = Shade(*g, -10, 0, 1);
  // The first stop has alpha 0, so its premultiplied value is 0 in all channels.
  EXPECT_EQ(outside[0], 0u);
  EXPECT_EQ(Shade(*g, 40, 0, 1)[0], PremultiplyColor(0xFF3366CC));
  // Two colours with a single position do not pair up, so no gradient is made.
  EXPECT_FALSE(MakeLinearGradient({0, 0}, {1, 0}, {{0xFF000000, 0xFFFFFFFF}, {0.5f}}));
}

TEST(Gfx2Shaders, GradientTileModesAndEvenStops) {
  // Without positions the stops are spread evenly, here at 0 and 1.
  const GradientStops bw{{0xFF000000, 0xFFFFFFFF}, {}};
  struct Case {
    TileMode mode;
    float t;
    int grey;  // -1: transparent
  };
  const Case cases[] = {{TileMode::Clamp, 1.25f, 255},
                        {TileMode::Repeat, 1.25f, 64},
                        {TileMode::Mirror, 1.25f, 191},
                        {TileMode::Decal, 1.25f, -1},
                        {TileMode::Decal, 0.25f, 64}};
  for (const Case& c : cases) {
    // The ramp is 100 pixels long. For t = 1.25 the pixel is int(124.5) = 124, whose centre gives
    // t = 1.245: Repeat yields 0.245 * 255 = 62.5 and Mirror 0.755 * 255 = 192.5. The tolerance of
    // 2 absorbs this half pixel.
    auto g = MakeLinearGradient({0, 0.5f}, {100, 0.5f}, bw, c.mode);
    // pixel centre at x + 0.5 = 100 t
    const PMColor p = Shade(*g, int(100 * c.t - 0.5f), 0, 1)[0];
    if (c.grey < 0)
      EXPECT_EQ(p, 0u);
    else
      EXPECT_NEAR(PMGetR(p), c.grey, 2) << int(c.mode) << " " << c.t;
  }
}

TEST(Gfx2Shaders, RadialAndTwoPointConical) {
  const GradientStops stops{{0xFFFFFFFF, 0xFFFFFFFF, 0x00FFFFFF}, {0, 0.5f, 1}};
  auto radial = MakeRadialGradient({30, 20}, 10, stops);  // off-centre
  // A start circle of radius 0 on the same centre makes the conical gradient equal to the radial
  // one, so each checks the other.
  auto conical = MakeTwoPointConicalGradient({30, 20}, 0, {30, 20}, 10, stops);
  ASSERT_TRUE(radial && conical);
  // Rows 8 to 29 and columns 15 to 44 reach outside the circle, so the full, fading and clamped
  // parts are all compared.
  for (int y = 8; y < 32; y += 3) {
    const auto a = Shade(*radial, 15, y, 30), b = Shade(*conical, 15, y, 30);
    for (int i = 0; i < 30; ++i) EXPECT_NEAR(PMGetA(a[i]), PMGetA(b[i]), 1);
  }
  EXPECT_EQ(Shade(*radial, 30, 20, 1)[0], 0xFFFFFFFFu);  // centre
  EXPECT_EQ(PMGetA(Shade(*radial, 30, 35, 1)[0]), 0u);   // beyond the radius
  // a focal start circle off the end circle's centre: t grows away from it
  auto focal =
      MakeTwoPointConicalGradient({25, 20}, 0, {30, 20}, 10, {{0xFF000000, 0xFFFFFFFF}, {}});
  // The row runs right from the focal point, which lies 5 from the centre and so inside the end
  // circle. Along this axis t is about (x - 25) / 15, so the last pixel is still below 1.
  const auto row = Shade(*focal, 25, 20, 10);
  for (int i = 1; i < 10; ++i) EXPECT_GE(PMGetR(row[i]), PMGetR(row[i - 1]));
}

TEST(Gfx2Shaders, DstInCompositionOfTwoGradients) {
  // vertical alpha ramp masked by a horizontal one: alpha multiplies
  auto v = MakeLinearGradient({0, 0}, {0, 10}, {{0xFF102030, 0x00102030}, {}});
  auto h = MakeLinearGradient({0, 0}, {10, 0}, {{0x00FFFFFF, 0xFFFFFFFF}, {}});
  // DstIn keeps the first shader's result scaled by the alpha of the second.
  auto both = MakeBlendShader(BlendMode::DstIn, v, h);
  ASSERT_TRUE(both);
  for (int y = 0; y < 10; y += 3) {
    const auto a = Shade(*v, 0, y, 10), b = Shade(*h, 0, y, 10), c = Shade(*both, 0, y, 10);
    // Equality is exact, so the blend has to round as MulDiv255 does.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(PMGetA(c[x]), MulDiv255(PMGetA(a[x]), PMGetA(b[x])));
  }
}

TEST(Gfx2Shaders, ImageShaderTilingAndLocalMatrix) {
  const Image img = Checker(4, 2, 2);
  auto rep = MakeImageShader(img, TileMode::Repeat, TileMode::Repeat, SamplingOptions());
  // The start at -8 is a multiple of the image width 4, so pixel i shows column i % 4, also for
  // negative x. Row 5 wraps to 5 % 2 = 1.
  const auto row = Shade(*rep, -8, 5, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(row[i], img.getPMColor(i % 4, 1)) << i;
  // scaled by 2 through its own matrix and shifted by the canvas matrix
  auto scaled = MakeImageShader(img, TileMode::Clamp, TileMode::Clamp, SamplingOptions(),
                                Matrix::Scale(2, 2));
  // Pixel x samples image column (x + 0.5 - 1) / 2: x = 0 gives -0.25 and is clamped, x = 2 gives
  // 0.75, x = 3 gives 1.25 and x = 5 gives 2.25.
  const auto s = Shade(*scaled, 0, 0, 8, Matrix::Translate(1, 0));
  EXPECT_EQ(s[0], img.getPMColor(0, 0));  // clamped left of the image
  EXPECT_EQ(s[2], img.getPMColor(0, 0));
  EXPECT_EQ(s[3], img.getPMColor(1, 0));
  EXPECT_EQ(s[5], img.getPMColor(2, 0));
  auto decal = MakeImageShader(img, TileMode::Decal, TileMode::Decal, SamplingOptions());
  EXPECT_EQ(Shade(*decal, 5, 0, 1)[0], 0u);
  // Every pixel of the image is opaque, but Decal yields transparent ones outside it, so the
  // shader must not claim to be opaque.
  EXPECT_FALSE(decal->isOpaque());
}

TEST(Gfx2Shaders, NinePatchKeepsCornersOfACheckerBoard) {
  const Image img = Checker(6, 6, 2);  // 3 x 3 cells of 2 x 2 pixels
  const IRect center = IRect::MakeLTRB(2, 2, 4, 4);
  auto surf = Surface::MakeRaster(20, 14);
  ASSERT_TRUE(surf);
  {
    Canvas canvas(surf.get());
    canvas.clear(0);
    DrawImageNine(canvas, img, center, Rect::MakeWH(20, 14));
  }
  const Image out = surf->makeImageSnapshot();
  struct Corner {
    int sx, sy, dx, dy;
  };
  // Corners keep their 2 x 2 size, so the right ones start at 20 - 2 = 18 and the lower ones at 14
  // - 2 = 12.
  const Corner corners[] = {{0, 0, 0, 0}, {4, 0, 18, 0}, {0, 4, 0, 12}, {4, 4, 18, 12}};
  for (const Corner& c : corners)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        EXPECT_EQ(out.getPMColor(c.dx + i, c.dy + j), img.getPMColor(c.sx + i, c.sy + j));
  // edges stretch along one axis only, the centre along both (flat cells stay flat)
  for (int x = 2; x < 18; ++x) EXPECT_EQ(out.getPMColor(x, 1), img.getPMColor(2, 1)) << x;
  for (int y = 2; y < 12; ++y) EXPECT_EQ(out.getPMColor(19, y), img.getPMColor(5, 2)) << y;
  EXPECT_EQ(out.getPMColor(10, 7), img.getPMColor(3, 3));
  // a destination smaller than the corners shrinks them and drops the centre
  const auto cells = NinePatchCells({6, 6}, center, Rect::MakeWH(2, 2));
  EXPECT_EQ(cells.size(), 4u);
}

TEST(Gfx2Shaders, MeshWithTheIdentityMappingReproducesTheImage) {
  const int n = 24;
  std::vector<PMColor> px(static_cast<size_t>(n) * n);
  // No channel exceeds the alpha of 200, which keeps the pixels valid as premultiplied. Neighbours
  // differ, so a sample that is one pixel off is noticed.
  for (int i = 0; i < n * n; ++i)
    px[size_t(i)] = PackPM(200, (i * 7) % 200, (i * 3) % 200, i % 200);
  const Image img = Image::MakeCopyBGRA(n, n, px.data(), size_t(n) * 4);
  // 13 x 13 vertices, 288 triangles, as the bent-pose mesh
  VertexMesh mesh;
  for (int j = 0; j <= 12; ++j)
    for (int i = 0; i <= 12; ++i) {
      const Point p{float(i * 2), float(j * 2)};
      // Position and texture coordinate are equal, so each pixel centre samples the centre of its
      // own texel and even the filtering modes must return it unchanged.
      mesh.positions.push_back(p);
      mesh.texCoords.push_back(p);
    }
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 12; ++i) {
      // A row has 13 vertices, so a + 13 lies below a and a + 14 is diagonal to it. Both triangles
      // share the edge a-d.
      const uint16_t a = uint16_t(j * 13 + i), b = uint16_t(a + 1), c = uint16_t(a + 13),
                     d = uint16_t(a + 14);
      mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
    }
  ASSERT_EQ(mesh.triangleCount(), 288);
  for (SamplingOptions s :
       {SamplingOptions::Nearest(), SamplingOptions::Linear(), SamplingOptions::High()}) {
    auto surf = Surface::MakeRaster(n, n);
    Canvas(surf.get()).clear(0);
    DrawVertices(*surf, Matrix(), surf->bounds(), mesh, img, s);
    const Image out = surf->makeImageSnapshot();
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        ASSERT_EQ(out.getPMColor(x, y), img.getPMColor(x, y)) << x << "," << y;
  }
  // with a colour filter, over an opaque background
  auto surf = Surface::MakeRaster(n, n);
  Canvas(surf.get()).clear(0xFF000000);
  // SrcIn turns each texel into white at its alpha of 200, that is 200 in all channels; over
  // opaque black the colour stays 200 and alpha becomes 255.
  auto tint = MakeModeColorFilter(0xFFFFFFFF, BlendMode::SrcIn);
  DrawVertices(*surf, Matrix(), surf->bounds(), mesh, img, SamplingOptions(), tint.get());
  EXPECT_EQ(surf->makeImageSnapshot().getPMColor(5, 5), PackPM(255, 200, 200, 200));
}

TEST(Gfx2Shaders, MeshTrianglesCoverEveryPixelOnce) {
  // a jittered grid: shared edges must neither overlap nor leave gaps
  std::vector<Point> pts;
  uint32_t s = 99;
  for (int j = 0; j <= 6; ++j)
    for (int i = 0; i <= 6; ++i) {
      s = s * 134775813u + 1u;
      // Border points stay put, so the mesh fills exactly 42 x 30 pixels. Inner ones move by -1.6
      // to 1.4 in cells of 7 x 5.
      const bool inner = i > 0 && i < 6 && j > 0 && j < 6;
      const float jx = inner ? float(int(s >> 28) - 8) / 5 : 0;
      const float jy = inner ? float(int((s >> 24) & 15) - 8) / 5 : 0;
      pts.push_back({i * 7.0f + jx, j * 5.0f + jy});
    }
  std::vector<uint16_t> idx;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) {
      const uint16_t a = uint16_t(j * 7 + i);
      idx.insert(idx.end(),
                 {a, uint16_t(a + 1), uint16_t(a + 8), a, uint16_t(a + 8), uint16_t(a + 7)});
    }
  std::vector<MeshSpan> spans;
  RasterizeTriangles(pts, idx, IRect::MakeWH(42, 30), &spans);
  std::vector<int> hits(42 * 30, 0);
  // Spans are half-open: x1 is not covered. A count of 0 is a gap, 2 an overlap.
  for (const MeshSpan& sp : spans)
    for (int x = sp.x0; x < sp.x1; ++x) ++hits[size_t(sp.y) * 42 + x];
  for (int i = 0; i < 42 * 30; ++i) ASSERT_EQ(hits[size_t(i)], 1) << i % 42 << "," << i / 42;
}
