/*
 * Measures the opening in a frame picture and builds the framed image around it. FindFrameOpening
 * yields a TFrameOpening, from which RenderFramedImage takes its border widths and the centre of
 * its nine-patch. FramedContentRect tells where the image lies in the result, so its offset has to
 * match the one used for drawing.
 */
#include "workspace/U_FramePicture.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/U_SharedRaster.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/NinePatch.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

std::vector<uint32_t> ReadFramePixels(const gfx::Image& frame) {
  if (!frame || frame.width() <= 0 || frame.height() <= 0) return {};
  std::vector<uint32_t> px(size_t(frame.width()) * size_t(frame.height()));
  if (!frame.readPixels(gfx::ImageInfo::MakeBGRA(frame.width(), frame.height()), px.data(),
                        size_t(frame.width()) * 4))
    px.clear();
  return px;
}

// Walks from the centre outwards along the middle row and column until it meets a pixel with an
// alpha of at least 0xFB, whatever its colour. In a frame 100 pixels wide with 10 opaque ones at
// each end, Left becomes 10 and Right 90, one past the last open pixel.
TFrameOpening FindFrameOpening(const uint32_t* pixels, int fw, int fh) {
  TFrameOpening o;
  o.FrameWidth = fw;
  o.FrameHeight = fh;
  o.Right = fw;
  o.Bottom = fh;
  if (!pixels || fw <= 0 || fh <= 0) return o;
  const int cx = fw / 2, cy = fh / 2;
  const auto frameAt = [&](int x, int y) {
    return pixels[size_t(y) * size_t(fw) + x] > 0xFAFFFFFFu;
  };
  for (int x = cx; x >= 0; --x)
    if (frameAt(x, cy)) {
      o.Left = x + 1;
      break;
    }
  for (int x = cx; x < fw; ++x)
    if (frameAt(x, cy)) {
      o.Right = x;
      break;
    }
  for (int y = cy; y >= 0; --y)
    if (frameAt(cx, y)) {
      o.Top = y + 1;
      break;
    }
  for (int y = cy; y < fh; ++y)
    if (frameAt(cx, y)) {
      o.Bottom = y;
      break;
    }
  return o;
}

TFrameOpening FindFrameOpening(const gfx::Image& frame) {
  const std::vector<uint32_t> px = ReadFramePixels(frame);
  if (px.empty()) return FindFrameOpening(nullptr, 0, 0);
  return FindFrameOpening(px.data(), frame.width(), frame.height());
}

gfx::IRect FramedContentRect(const TFrameOpening& o, int margin, int w, int h) {
  return gfx::IRect::MakeXYWH(o.BorderLeft() + margin, o.BorderTop() + margin, w, h);
}

gfx::Image RenderFramedImage(const gfx::Image& image, const gfx::Image& frame,
                             const TFrameOpening& o, int margin, gfx::Color marginColor,
                             int shadow) {
  if (!image) return {};
  const int64_t L = o.BorderLeft(), T = o.BorderTop(), R = o.BorderRight(), B = o.BorderBottom();
  // Summed in 64 bits so that oversized input reaches the check below instead of overflowing. An
  // image 800 wide with margin 20 and borders of 10 gives 860.
  const int64_t w64 = int64_t(image.width()) + 2 * int64_t(margin) + L + R;
  const int64_t h64 = int64_t(image.height()) + 2 * int64_t(margin) + T + B;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (margin < 0 || w64 <= 0 || h64 <= 0 || w64 > kMax || h64 > kMax)
    throw std::runtime_error("Invalid framed image dimensions.");
  const int fw = int(w64), fh = int(h64);
  std::shared_ptr<gfx::Surface> s = gfx::Surface::MakeRaster(fw, fh);
  if (!s) throw std::runtime_error("Not enough memory for the framed image.");
  gfx::Canvas* c = s->canvas();
  c->clear(gfx::kColorTransparent);
  // Reaches one pixel under the border on each side, from 9 to 851 in that example, so no gap
  // shows where they meet; the frame is drawn last, over it.
  c->drawRect(gfx::Rect::MakeLTRB(float(L - 1), float(T - 1), float(fw - R + 1), float(fh - B + 1)),
              gfx::Paint(marginColor));
  const float px = float(L + margin), py = float(T + margin);
  c->drawImage(image, px, py);
  DrawFrameShadow(c, gfx::Rect::MakeXYWH(px, py, float(image.width()), float(image.height())),
                  float(shadow));
  if (frame) gfx::DrawImageNine(*c, frame, o.Rect(), gfx::Rect::MakeWH(float(fw), float(fh)));
  return s->makeImageSnapshot();
}
