/*
 * Gives a picture a soft glow. OrtonFilter draws the sharp picture into the target and a blurred
 * copy into a second surface of the same size, then OrtonPixel merges the two pixel by pixel. The
 * target is both input and output of that merge, so the sharp picture has to be drawn first.
 */
#include "effects/photolab/Orton.h"

#include "effects/photolab/PhotoLabPixels.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

struct TOrtonSettings {
  int Shift = 0;     // -100..100
  float Factor = 1;  // of a negative shift
  int Exposure = 0, Mix = 0, Vibrance = 0;
};

inline uint32_t OrtonPixel(uint32_t o, uint32_t g, const TOrtonSettings& s) {
  const uint32_t a = ChA(o);
  // Nearly transparent pixels keep their sharp value.
  if (a <= 5) return o;
  int oc[3] = {int(ChB(o)), int(ChG(o)), int(ChR(o))};
  int gc[3] = {int(ChB(g)), int(ChG(g)), int(ChR(g))};
  // A negative shift darkens both layers by a factor, while a positive one lightens the sharp
  // layer alone.
  if (s.Shift < 0) {
    for (int c = 0; c < 3; ++c) {
      oc[c] = ClampByte(RoundD(double(oc[c]) * double(s.Factor)));
      gc[c] = ClampByte(RoundD(double(gc[c]) * double(s.Factor)));
    }
  } else if (s.Shift > 0) {
    for (int c = 0; c < 3; ++c) oc[c] = ClampByte(oc[c] + s.Shift);
  }
  if (s.Exposure > 0)
    for (int c = 0; c < 3; ++c) gc[c] = ClampByte(gc[c] + gc[c] * s.Exposure / 200);
  int m[3];
  for (int c = 0; c < 3; ++c) {
    // Screening never darkens: 100 over 100 gives 161. With a mix of 50 the result lies halfway,
    // at 130.
    const int sc = 255 - (255 - oc[c]) * (255 - gc[c]) / 255;
    m[c] = ClampByte(oc[c] + (sc - oc[c]) * s.Mix / 100);
  }
  if (s.Vibrance > 0) {
    // Channels are held in the order blue, green, red. Distances from this luma are then
    // stretched: at vibrance 50, a channel of 200 over luma 100 becomes 250.
    const int l = (77 * m[2] + 150 * m[1] + 29 * m[0]) >> 8;
    for (int c = 0; c < 3; ++c) m[c] = ClampByte(l + (m[c] - l) * (s.Vibrance + 100) / 100);
  }
  // Premultiplied: colour stays within alpha.
  const int ai = int(a);
  return PackBGRA(std::min(m[0], ai), std::min(m[1], ai), std::min(m[2], ai), a);
}

}  // namespace

void OrtonFilter(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                 bool /*preview*/) {
  if (src.isNull()) return;
  gfx::Canvas* canvas = dst.canvas();
  if (canvas == nullptr) return;
  {
    const int saved = canvas->save();
    canvas->clear(gfx::kColorTransparent);
    canvas->drawImage(src, 0, 0);
    dst.flush();
    canvas->restoreToCount(saved);
  }
  const int w = src.width(), h = src.height();
  if (w <= 0 || h <= 0) return;

  // The glow layer: the source blurred by P1 pixels.
  auto glow = gfx::Surface::MakeRaster(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Premul));
  if (!glow) return;
  {
    gfx::Paint paint;
    paint.setImageFilter(gfx::MakeBlurImageFilter(float(p1), float(p1), gfx::TileMode::Clamp));
    paint.setAntiAlias(true);
    gfx::Canvas* gc = glow->canvas();
    const int saved = gc->save();
    gc->drawImage(src, 0, 0, gfx::SamplingOptions(), &paint);
    glow->flush();
    gc->restoreToCount(saved);
  }

  if (!dst.prepareWrite() || !glow->prepareWrite()) return;
  gfx::PixelMap out = dst.pixelMap(), gm = glow->pixelMap();
  if (out.isEmpty() || gm.isEmpty()) return;

  TOrtonSettings s;
  // 50 is neutral. A p5 of 30 gives shift -40 and factor 0.6; 60 gives shift 20, where the factor
  // goes unused.
  s.Shift = (p5 - 50) * 2;
  s.Factor = static_cast<float>(1.0 + s.Shift / 100.0);
  s.Exposure = p2;
  s.Mix = p3;
  s.Vibrance = p4;
  const int rows = std::min(h, out.height()), cols = std::min(w, out.width());
  plat::ParallelFor(0, rows, [&](int y) {
    uint32_t* o = out.row32(y);
    const uint32_t* g = gm.row32(y);
    for (int x = 0; x < cols; ++x) o[x] = OrtonPixel(o[x], g[x], s);
  });
  dst.flush();
}
