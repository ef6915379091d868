// The canvas calling into the effect interfaces: shaders, colour filters, blenders,
// image filters and mask filters, with small stand-ins defined here.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/gfx/Blender.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilter.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/ImageFilter.h"
#include "platform/gfx/MaskFilter.h"
#include "platform/gfx/Shader.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/Vertices.h"

using namespace gfx;

namespace {

// Red ramp along device x: r = x (pixel index), opaque.
class RampShader : public Shader {
 public:
  class Ctx : public ShaderContext {
   public:
    void shadeSpan(int x, int, int count, PMColor* out) override {
      for (int i = 0; i < count; ++i) out[i] = PackPM(255, unsigned(x + i) & 255, 0, 0);
    }
  };
  std::unique_ptr<ShaderContext> makeContext(const ShaderContextRec&) const override {
    return std::make_unique<Ctx>();
  }
};

class InvertFilter : public ColorFilter {
 public:
  void filterSpan(PMColor* span, int n) const override {
    for (int i = 0; i < n; ++i) {
      unsigned a = PMGetA(span[i]);
      span[i] = PackPM(a, a - PMGetR(span[i]), a - PMGetG(span[i]), a - PMGetB(span[i]));
    }
  }
};

// Keeps the brighter green channel of source and destination.
class MaxGreenBlender : public Blender {
 public:
  void blendSpan(const PMColor* s, const PMColor* d, PMColor* out, int n) const override {
    for (int i = 0; i < n; ++i) out[i] = PMGetG(s[i]) >= PMGetG(d[i]) ? s[i] : d[i];
  }
};

// Moves the layer by (dx, dy) device pixels.
class OffsetFilter : public ImageFilter {
 public:
  OffsetFilter(int dx, int dy) : dx_(dx), dy_(dy) {}
  FilterResult filterImage(const Image& src, IPoint off, const ImageFilterContext&) const override {
    return {src, {off.x + dx_, off.y + dy_}};
  }
  IRect inputBounds(const IRect& dst, const Matrix&) const override {
    return dst.makeOffset(-dx_, -dy_);
  }

 private:
  int dx_, dy_;
};

// Spreads coverage one pixel to the right.
class SmearMask : public MaskFilter {
 public:
  bool filterMask(const Mask& src, const Matrix&, Mask* dst) const override {
    dst->bounds =
        IRect::MakeLTRB(src.bounds.left, src.bounds.top, src.bounds.right + 1, src.bounds.bottom);
    dst->coverage.assign(size_t(dst->bounds.width()) * dst->bounds.height(), 0);
    for (int y = src.bounds.top; y < src.bounds.bottom; ++y)
      for (int x = src.bounds.left; x < src.bounds.right; ++x) {
        uint8_t v = src.row(y)[x - src.bounds.left];
        uint8_t* d = dst->row(y) + (x - dst->bounds.left);
        d[0] = std::max(d[0], v);
        d[1] = std::max(d[1], v);
      }
    return true;
  }
  IRect outputBounds(const IRect& r, const Matrix&) const override {
    return IRect::MakeLTRB(r.left, r.top, r.right + 1, r.bottom);
  }
};

}  // namespace

TEST(GfxEffects, ShaderColourFilterAndAlphaApplyInOrder) {
  auto s = Surface::MakeRaster(20, 4);
  Paint p;
  p.setShader(std::make_shared<RampShader>());
  s->canvas()->drawRect(Rect::MakeWH(20, 4), p);
  EXPECT_EQ(s->row32(1)[7], PackPM(255, 7, 0, 0));
  // Alpha scales the shader, the filter then acts on the scaled colour.
  auto s2 = Surface::MakeRaster(20, 4);
  p.setAlphaf(0.5f);
  p.setColorFilter(std::make_shared<InvertFilter>());
  s2->canvas()->drawRect(Rect::MakeWH(20, 4), p);
  PMColor c = s2->row32(1)[10];
  EXPECT_EQ(PMGetA(c), 128u);
  EXPECT_EQ(PMGetR(c), 128u - 5u);
  EXPECT_EQ(PMGetG(c), 128u);
}

TEST(GfxEffects, CustomBlenderReplacesTheMode) {
  auto s = Surface::MakeRaster(4, 4);
  s->canvas()->clear(0xFF00C000);
  Paint p(0xFF0000FF);
  p.setBlender(std::make_shared<MaxGreenBlender>());
  s->canvas()->drawRect(Rect::MakeWH(2, 4), p);
  EXPECT_EQ(s->row32(0)[0], 0xFF00C000u);
  Paint q(0xFF00FF00);
  q.setBlender(std::make_shared<MaxGreenBlender>());
  s->canvas()->drawRect(Rect::MakeWH(2, 4), q);
  EXPECT_EQ(s->row32(0)[0], 0xFF00FF00u);
  EXPECT_EQ(s->row32(0)[3], 0xFF00C000u);
}

TEST(GfxEffects, ImageFilterOfAPaintRunsOnALayer) {
  auto s = Surface::MakeRaster(20, 20);
  Paint p(kColorBlack);
  p.setImageFilter(std::make_shared<OffsetFilter>(5, 3));
  s->canvas()->drawRect(Rect::MakeLTRB(2, 2, 6, 6), p);
  EXPECT_EQ(s->row32(3)[3], 0u);
  EXPECT_EQ(s->row32(5)[7], 0xFF000000u);
  EXPECT_EQ(s->row32(8)[10], 0xFF000000u);
  EXPECT_EQ(s->canvas()->getSaveCount(), 1);
}

TEST(GfxEffects, MaskFilterReshapesCoverage) {
  auto s = Surface::MakeRaster(10, 10);
  Paint p(kColorBlack);
  p.setMaskFilter(std::make_shared<SmearMask>());
  s->canvas()->drawRect(Rect::MakeLTRB(2, 2, 4, 4), p);
  EXPECT_EQ(s->row32(2)[4], 0xFF000000u);
  EXPECT_EQ(s->row32(2)[5], 0u);
}

TEST(GfxEffects, AlphaOnlyImagesTakeThePaintColour) {
  uint8_t a[4] = {255, 128, 0, 255};
  Image mask = Image::MakeCopy(ImageInfo::MakeA8(2, 2), a, 2);
  auto s = Surface::MakeRaster(4, 4);
  Paint p(0xFF00FF00);
  s->canvas()->drawImageRect(mask, Rect::MakeWH(2, 2), Rect::MakeWH(2, 2),
                             SamplingOptions::Nearest(), &p);
  EXPECT_EQ(s->row32(0)[0], 0xFF00FF00u);
  EXPECT_EQ(s->row32(0)[1], PackPM(128, 0, 128, 0));
  EXPECT_EQ(s->row32(1)[0], 0u);
}

TEST(GfxText, SyntheticBoldAndSkewWhenTheFaceLacksThem) {
  const QString path = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
  if (!QFile::exists(path)) GTEST_SKIP() << "no single-style face installed";
  QString fam = Font::RegisterFontFile(path);
  ASSERT_FALSE(fam.isEmpty());
  EXPECT_TRUE(Font::HasFamily(fam));
  EXPECT_TRUE(Font::RegisterFontFile("/nonexistent.ttf").isEmpty());
  Font regular(fam, 24), bold(fam, 24, 700), italic(fam, 24, 400, FontSlant::Italic);
  EXPECT_FALSE(regular.fakeBold());
  EXPECT_TRUE(bold.fakeBold());
  EXPECT_FLOAT_EQ(italic.skewX(), -0.25f);
  auto ink = [](const Font& f) {
    auto s = Surface::MakeRaster(200, 50);
    s->canvas()->drawString("Hamburg", 5, 35, f, Paint(kColorBlack));
    double sum = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 200; ++x) sum += PMGetA(s->row32(y)[x]);
    return sum;
  };
  EXPECT_GT(ink(bold), ink(regular) * 1.1);
}

TEST(GfxEffects, MeshesGoThroughTheCanvasClipAndAlpha) {
  std::vector<uint32_t> px(16);
  for (int i = 0; i < 16; ++i) px[i] = PackPM(255, unsigned(i * 16), 0, 0);
  Image img = Image::MakeCopyBGRA(4, 4, px.data(), 16, AlphaType::Opaque);
  VertexMesh mesh;
  mesh.positions = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  mesh.texCoords = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  auto s = Surface::MakeRaster(8, 8);
  Canvas* c = s->canvas();
  c->translate(2, 2);
  c->drawVertices(mesh, img, SamplingOptions::Nearest());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s->row32(y + 2)[x + 2], px[size_t(y * 4 + x)]);
  EXPECT_EQ(s->row32(1)[1], 0u);
  // Half alpha inside a clip that keeps only the left column.
  auto s2 = Surface::MakeRaster(8, 8);
  Canvas* c2 = s2->canvas();
  c2->clipRect(Rect::MakeLTRB(0, 0, 3, 8));
  c2->translate(2, 2);
  Paint half;
  half.setAlphaf(0.5f);
  c2->drawVertices(mesh, img, SamplingOptions::Nearest(), &half);
  EXPECT_EQ(PMGetA(s2->row32(3)[2]), 128u);
  EXPECT_EQ(s2->row32(3)[3], 0u);
}
