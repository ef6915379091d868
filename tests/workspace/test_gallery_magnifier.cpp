/*
 * Checks the arithmetic that picks the part of a picture a lens shows, the round lens picture
 * rendered from that part, and the drawing that caches it. Drawing is judged by pixels of an
 * off-screen box and by the count of lens builds.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/gfx/Image.h"
#include "workspace/GalleryMagnifier.h"

namespace {

// Takes unpremultiplied ARGB. QColor::fromRgba keeps the alpha, which a QColor built directly from
// the number would drop, and fill converts it to the premultiplied format.
gfx::Image Plain(int w, int h, uint32_t argb) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(QColor::fromRgba(argb));
  return gfx::Image::FromQImage(q);
}

TEST(GalleryMagnifier, RegionCoversTheLensAndStaysInsideThePicture) {
  struct Case {
    int w, h;
    QPointF pos;
    float scale, left, top;
  } cases[] = {
      {200, 100, {0.5, 0.5}, 4.4f, 50, 0},    // small: enlarged to cover the lens
      {2000, 1000, {0, 0}, 1, 0, 0},          // a corner: clamped, no margin
      {2000, 1000, {1, 1}, 1, 1560, 560},     // the other corner
      {2000, 1000, {0.5, 0.5}, 1, 780, 280},  // the middle, whole pixels
  };
  for (const Case& c : cases) {
    // For 200 x 100 the height decides the scale: 440 / 100 = 4.4. The lens then spans 440 / 4.4 =
    // 100 picture pixels, so centred on x = 100 it starts at 50. At the far corner the start is
    // held at 2000 - 440 = 1560.
    const TLensRegion r = LensRegion(c.w, c.h, c.pos, 440, 440);
    EXPECT_FLOAT_EQ(r.Scale, c.scale) << c.w;
    EXPECT_FLOAT_EQ(r.Left, c.left) << c.w << " " << c.pos.x();
    EXPECT_FLOAT_EQ(r.Top, c.top) << c.w << " " << c.pos.y();
  }
}

TEST(GalleryMagnifier, LensIsRoundAndCachedUntilThePointerMoves) {
  const gfx::Image picture = Plain(1000, 800, 0xFF3080C0);
  const gfx::Image lens =
      RenderLensPicture(picture, LensRegion(1000, 800, {0.5, 0.5}, 440, 440), 440, 440);
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens.getPMColor(2, 2) >> 24, 0u);  // outside the circle
  EXPECT_EQ(lens.getPMColor(220, 220), 0xFF3080C0u);

  TGalleryMagnifier m;
  QImage box(440, 440, QImage::Format_ARGB32_Premultiplied);
  box.fill(Qt::transparent);
  QPainter p(&box);
  m.Draw(p, picture, {0.5, 0.5}, 440, 440, 0xFF111827, 0);
  // Differs from the first draw in the last argument alone, which must not cause a new lens build.
  m.Draw(p, picture, {0.5, 0.5}, 440, 440, 0xFF111827, 1);
  EXPECT_EQ(m.LensBuilds(), 1);
  m.Draw(p, picture, {0.2, 0.5}, 440, 440, 0xFF111827, 1);
  EXPECT_EQ(m.LensBuilds(), 2);
  p.end();
  EXPECT_EQ(qAlpha(box.pixel(1, 1)), 0);  // the clip circle hides the corners
}

// A translucent picture shows the lens ground through it.
TEST(GalleryMagnifier, TranslucentPictureShowsTheGround) {
  TGalleryMagnifier m;
  QImage box(440, 440, QImage::Format_ARGB32_Premultiplied);
  box.fill(Qt::transparent);
  QPainter p(&box);
  m.Draw(p, Plain(600, 600, 0x00000000), {0.5, 0.5}, 440, 440, 0xFF204060, 0);
  p.end();
  const QColor c = box.pixelColor(220, 330);
  EXPECT_EQ(c.alpha(), 255);
  // The ground colour has more blue (0x60) than red (0x20), so comparing the channels recognises
  // it without demanding an exact colour.
  EXPECT_GT(c.blue(), c.red());
}

}  // namespace
