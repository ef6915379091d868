/*
 * Sharpens a surface by redrawing its picture through a convolution filter, and inspects 32-bit
 * pixels directly for two simple measurements. The sharpening saves and restores the canvas state
 * around its drawing; the measurements only read. Both take the top byte of a word as alpha.
 */
#include "effects/photolab/Sharpen.h"

#include <algorithm>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// Saves the canvas state when built and restores that level when it leaves scope, on each way out.
// A copy would restore twice, so copying is disabled.
class TCanvasState {
 public:
  explicit TCanvasState(gfx::Canvas* c) : c_(c), count_(c->save()) {}
  ~TCanvasState() { c_->restoreToCount(count_); }
  TCanvasState(const TCanvasState&) = delete;
  TCanvasState& operator=(const TCanvasState&) = delete;

 private:
  gfx::Canvas* c_;
  int count_;
};

bool Words(const gfx::Image& im) {
  return !im.isNull() && im.pixels() != nullptr && im.info().bytesPerPixel() == 4;
}

}  // namespace

void SharpenSurface(const gfx::Image& source, gfx::Surface* surface, int amount, int, int, int,
                    int) {
  if (surface == nullptr) return;
  // Taken before the clear below, which wipes the surface the picture may come from.
  const gfx::Image picture = source.isNull() ? surface->makeImageSnapshot() : source;
  if (picture.isNull()) return;
  // Amount 50 gives a = 0.5: centre 3, four neighbours -0.5, sum 1, so flat areas keep their
  // colour.
  const float a = static_cast<float>(std::clamp(amount, 0, 100)) / 100.0f;
  gfx::Paint paint;
  paint.setImageFilter(
      gfx::MakeMatrixConvolutionImageFilter(gfx::SharpenKernel(a, false), gfx::TileMode::Clamp));
  gfx::Canvas* c = surface->canvas();
  if (c == nullptr) return;
  TCanvasState state(c);
  c->clear(gfx::kColorTransparent);
  c->drawImage(picture, 0, 0, gfx::SamplingOptions(), &paint);
  surface->flush();
}

double ImageDifference(const gfx::Image& a, const gfx::Image& b) {
  // A result of 0 can therefore also mean that no comparison took place.
  if (a.isNull() || b.isNull() || a.width() != b.width() || a.height() != b.height()) return 0;
  if (!Words(a) || !Words(b)) return 0;
  double sum = 0;
  for (int y = 0; y < a.height(); y += 10) {
    const uint32_t* ra = a.row32(y);
    const uint32_t* rb = b.row32(y);
    for (int x = 0; x < a.width(); x += 10) {
      const uint32_t p = ra[x], q = rb[x];
      // Stops before the alpha byte. Colour bytes differing by 3, 0 and 4 add 9 + 0 + 16 = 25.
      for (int s = 0; s < 24; s += 8) {
        const double d = double(int((p >> s) & 0xFFu) - int((q >> s) & 0xFFu));
        sum += d * d;
      }
    }
  }
  return sum;
}

bool PixmapHasAlpha(const gfx::PixelMap* pixmap) {
  if (pixmap == nullptr || pixmap->isEmpty() || pixmap->info.bytesPerPixel() != 4) return false;
  for (int y = 0; y < pixmap->height(); ++y) {
    const uint32_t* row = pixmap->row32(y);
    // Alpha 10 does not count, 11 does; a picture without a hit is scanned in full.
    for (int x = 0; x < pixmap->width(); ++x)
      if ((row[x] >> 24) > 10) return true;
  }
  return false;
}
