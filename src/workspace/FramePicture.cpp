/*
 * Finds the opening of a frame picture and renders an image into it. A scan outwards from the
 * centre yields a TFrameOpening, and its borders drive both RenderFramedImage and
 * FramedContentRect, so the two agree on where the picture lies. The scan can read a full pixel
 * buffer or just the middle row and column; both ways share ScanOpening. Nothing is kept between
 * calls.
 */
#include "workspace/FramePicture.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/Dictionary.h"
#include "core/SharedRaster.h"
#include "platform/Format.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/NinePatch.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

std::vector<uint32_t> ReadFramePixels(const gfx::Image& frame) {
  if (!frame || frame.width() <= 0 || frame.height() <= 0) return {};
  std::vector<uint32_t> px(size_t(frame.width()) * size_t(frame.height()));
  // Rows are packed without padding, so pixel (x, y) is word y * width + x, the layout
  // FindFrameOpening indexes.
  if (!frame.readPixels(gfx::ImageInfo::MakeBGRA(frame.width(), frame.height()), px.data(),
                        size_t(frame.width()) * 4))
    px.clear();
  return px;
}

// Reads w + h words instead of w * h: 7000 instead of 12 million for a 4000 x 3000 frame.
bool ReadFrameMiddle(const gfx::Image& frame, TFrameMiddle& middle) {
  if (!frame || frame.width() <= 0 || frame.height() <= 0) return false;
  const int w = frame.width(), h = frame.height();
  middle.Row.assign(size_t(w), 0);
  middle.Column.assign(size_t(h), 0);
  return frame.readPixels(gfx::ImageInfo::MakeBGRA(w, 1), middle.Row.data(), size_t(w) * 4, 0,
                          h / 2) &&
         frame.readPixels(gfx::ImageInfo::MakeBGRA(1, h), middle.Column.data(), 4, w / 2, 0);
}

namespace {

// rowAt(x): the middle row's word at x; columnAt(y): the middle column's at y.
template <typename RowAt, typename ColumnAt>
TFrameOpening ScanOpening(int fw, int fh, RowAt rowAt, ColumnAt columnAt) {
  TFrameOpening o;
  o.FrameWidth = fw;
  o.FrameHeight = fh;
  o.Right = fw;
  o.Bottom = fh;
  // Alpha is the top byte and 0xFAFFFFFF is the largest word of alpha 250, so one comparison tests
  // alpha whatever the colour.
  const auto frameAt = [](uint32_t p) { return p > 0xFAFFFFFFu; };
  const int cx = fw / 2, cy = fh / 2;
  // Both horizontal scans include the centre. For a width of 100 with frame pixels at 0..9 and
  // 90..99, Left is 10, Right 90 and BorderRight 10. If pixel 50 is itself frame, Left is 51 and
  // Right 50, which Empty() reports.
  for (int x = cx; x >= 0; --x)
    if (frameAt(rowAt(x))) {
      o.Left = x + 1;
      break;
    }
  for (int x = cx; x < fw; ++x)
    if (frameAt(rowAt(x))) {
      o.Right = x;
      break;
    }
  for (int y = cy; y >= 0; --y)
    if (frameAt(columnAt(y))) {
      o.Top = y + 1;
      break;
    }
  for (int y = cy; y < fh; ++y)
    if (frameAt(columnAt(y))) {
      o.Bottom = y;
      break;
    }
  return o;
}

}  // namespace

TFrameOpening FindFrameOpening(const uint32_t* pixels, int fw, int fh) {
  // Even at size 0 the leftward and upward scans ask for index 0, so the lambdas answer 0 without
  // a buffer. The opening comes out empty.
  if (!pixels || fw <= 0 || fh <= 0)
    return ScanOpening(
        0, 0, [](int) { return 0u; }, [](int) { return 0u; });
  const size_t w = size_t(fw), cx = size_t(fw / 2), cy = size_t(fh / 2);
  return ScanOpening(
      fw, fh, [&](int x) { return pixels[cy * w + size_t(x)]; },
      [&](int y) { return pixels[size_t(y) * w + cx]; });
}

TFrameOpening FindFrameOpening(const gfx::Image& frame) {
  TFrameMiddle m;
  if (!ReadFrameMiddle(frame, m)) return FindFrameOpening(nullptr, 0, 0);
  return ScanOpening(
      frame.width(), frame.height(), [&](int x) { return m.Row[size_t(x)]; },
      [&](int y) { return m.Column[size_t(y)]; });
}

gfx::IRect FramedContentRect(const TFrameOpening& o, int margin, int w, int h) {
  return gfx::IRect::MakeXYWH(o.BorderLeft() + margin, o.BorderTop() + margin, w, h);
}

gfx::Image RenderFramedImage(const gfx::Image& image, const gfx::Image& frame,
                             const TFrameOpening& o, int margin, gfx::Color marginColor,
                             int shadow) {
  if (!image) return {};
  // 64-bit sums cannot wrap before the limit checks below. An 800 wide image with margin 10 and
  // borders 30 and 40 gives 800 + 20 + 70 = 890.
  const int64_t L = o.BorderLeft(), T = o.BorderTop(), R = o.BorderRight(), B = o.BorderBottom();
  const int64_t w64 = int64_t(image.width()) + 2 * int64_t(margin) + L + R;
  const int64_t h64 = int64_t(image.height()) + 2 * int64_t(margin) + T + B;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (margin < 0 || w64 <= 0 || h64 <= 0 || w64 > kMax || h64 > kMax)
    throw std::runtime_error("Invalid framed image dimensions.");
  if (!gfx::WithinPixelLimit(w64, h64))
    throw std::runtime_error(
        plat::Format(TranslateText("The framed image would have more than %s pixels."),
                     std::to_string(gfx::kMaxPicturePixels).c_str()));
  const int fw = int(w64), fh = int(h64);
  std::shared_ptr<gfx::Surface> s = gfx::Surface::MakeRaster(fw, fh);
  if (!s) throw std::runtime_error("Not enough memory for the framed image.");
  gfx::Canvas* c = s->canvas();
  c->clear(gfx::kColorTransparent);
  // The extra pixel on each side runs under the frame's inner edge, so no transparent seam is left
  // there; the frame, drawn last, covers it.
  c->drawRect(gfx::Rect::MakeLTRB(float(L - 1), float(T - 1), float(fw - R + 1), float(fh - B + 1)),
              gfx::Paint(marginColor));
  const float px = float(L + margin), py = float(T + margin);
  c->drawImage(image, px, py);
  DrawFrameShadow(c, gfx::Rect::MakeXYWH(px, py, float(image.width()), float(image.height())),
                  float(shadow));
  if (frame) gfx::DrawImageNine(*c, frame, o.Rect(), gfx::Rect::MakeWH(float(fw), float(fh)));
  return s->makeImageSnapshot();
}
