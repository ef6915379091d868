#pragma once
// The gallery magnifier: the part of a picture under the pointer seen through a convex
// glass lens of radius 220 (bent outward towards the rim, a slight colour fringe, a
// shaded rim, a vignette and soft highlights). The lens picture is computed per pixel on
// the processor, rows in parallel, and cached with the glass overlay. Main thread.
#include <QImage>
#include <QPointF>
#include <memory>

#include "platform/gfx/Image.h"

class QPainter;

// The picture region the lens shows: s picture pixels per lens pixel, top-left corner.
struct TLensRegion {
  float Scale = 1, Left = 0, Top = 0;
};
// pos: the pointer over the thumbnail, 0..1 on each axis.
TLensRegion LensRegion(int pictureW, int pictureH, QPointF pos, int w, int h);

// The bent lens picture of w x h pixels (transparent outside the lens).
gfx::Image RenderLensPicture(const gfx::Image& picture, const TLensRegion& region, int w, int h);

class TGalleryMagnifier {
 public:
  static constexpr int kSize = 440, kRadius = 220;
  // Draws the magnifier into a w x h box; ground: the lens colour behind the picture.
  void Draw(QPainter& p, const gfx::Image& picture, QPointF pos, int w, int h, uint32_t ground,
            double seconds);
  int LensBuilds() const { return builds_; }

 private:
  gfx::Image lens_, keyImage_;
  TLensRegion key_;
  int keyW_ = 0, keyH_ = 0, builds_ = 0;
  QImage overlay_;
};
