/*
 * Builds the cartoon in planes of 32-bit pixels: the source is blurred, smoothed and given
 * stronger colours, then darkened by an ink plane computed separately from the source. The result
 * replaces the destination or, when the background is kept, is merged pixel by pixel into the
 * displayed picture. Cancellation is checked between the stages, and the destination is first
 * touched by DrawPlane at the end, so a run cancelled earlier leaves it as it was.
 */
#include "effects/stylize/Cartoon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "effects/stylize/CartoonInk.h"
#include "effects/stylize/CartoonSmoothing.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

using photolab::ClampByte;

// Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes 4.
inline int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

inline uint32_t Word(int b, int g, int r, int a) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// Unpremultiplied channel; a colour with alpha 0 counts as black.
inline int Unpremul(int c, int a) { return a == 0 ? 0 : ClampByte(c * 255 / a); }

// Compares colours without their premultiplication, so alpha itself adds nothing. The largest
// result, 3 x 255 x 255 = 195075, fits an int.
int DistanceSq(uint32_t p, uint32_t q) {
  const int pa = int(p >> 24), qa = int(q >> 24);
  int d = 0;
  for (int sh : {0, 8, 16}) {
    const int e = Unpremul(int((p >> sh) & 255), pa) - Unpremul(int((q >> sh) & 255), qa);
    d += e * e;
  }
  return d;
}

// The plane gets its full size before the read, so after a failure it can still be indexed and
// holds transparent pixels.
bool ReadPlane(const gfx::Image& image, int w, int h, std::vector<uint32_t>& plane) {
  plane.assign(size_t(w) * h, 0);
  return !image.isNull() &&
         image.readPixels(gfx::ImageInfo::MakeBGRA(w, h), plane.data(), size_t(w) * 4);
}

// Dst := the plane over transparent.
void DrawPlane(gfx::Surface& dst, const std::vector<uint32_t>& plane, int w, int h) {
  // The clear covers whatever part of the surface the plane does not reach, as only the area
  // common to both is copied.
  dst.canvas()->clear(gfx::kColorTransparent);
  if (!dst.prepareWrite()) return;
  const int rows = std::min(h, dst.height()), cols = std::min(w, dst.width());
  for (int y = 0; y < rows; ++y)
    std::memcpy(dst.row32(y), plane.data() + size_t(y) * w, size_t(cols) * 4);
  dst.flush();
}

}  // namespace

// p1 sets blur and smoothing, p2 the edge thresholds, p3 the brightness gain and ink strength, p4
// the saturation gain and p5 the line width.
void CartoonEffect(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview) {
  RequireEffectSource(src);
  const int w = src.width(), h = src.height();
  if (w < 2 || h < 2) return;
  if (!preview) SafeUpdateProgress(5);

  // With p1 50 the blur sigma is 1.7, the radius 10 and the passes 2 + 3 = 5, since 2.5 rounds to
  // 2. A preview cuts the last two to 6 and 2 to save time.
  const float blurSigma = float(p1 * 0.018 + 0.8);
  int radius = RoundHalfEven(p1 * 0.1) + 5;
  int passes = RoundHalfEven(p1 * 0.05) + 3;
  if (preview) {
    radius = std::min(radius, 6);
    passes = std::min(passes, 2);
  }
  const float rangeSigma = float(p1 * 0.8 + 40);
  const float satBoost = float(p4 * 0.014 + 1);
  const float lumiBoost = float(p3 * 0.0016 + 1);
  const TCartoonInkSettings inkSettings = CartoonInkSettings(p2, p3, p5, w, h);

  std::vector<uint32_t> source;
  if (!ReadPlane(src, w, h, source)) source = ReadEffectPixels(src, gfx::AlphaType::Premul);
  std::vector<uint8_t> alpha(source.size());
  // The source's own alpha later decides which pixels take ink and which are written, whatever
  // alpha the blur leaves in the flattened plane.
  for (size_t i = 0; i < source.size(); ++i) alpha[i] = uint8_t(source[i] >> 24);
  CheckCancellation();
  if (!preview) SafeUpdateProgress(8);

  // The kept picture.
  bool doClear = true, origLoaded = false;
  std::vector<uint32_t> orig;
  const gfx::IRect pr = GetPreviewRect();
  if (!preview || PreviewKeepsPicture(preview)) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      doClear = host ? host->EraseBackground() : true;
    });
    if (!doClear) {
      // A displayed picture of another size cannot be matched by index, so origLoaded stays false
      // and the result is laid over transparent pixels instead.
      plat::Synchronize([&] {
        const gfx::Image kept = DisplayedImageCrop(preview, pr);
        if (kept.isNull() || kept.width() != w || kept.height() != h) return;
        auto s = gfx::Surface::MakeRaster(w, h);
        if (!s) return;
        s->canvas()->drawImage(kept, 0, 0);
        origLoaded = ReadPlane(s->makeImageSnapshot(), w, h, orig);
      });
    }
  }

  // Colour flattening.
  std::vector<uint32_t> smoothed, preBoost;
  if (p4 != 0) {
    auto smoothSurf = gfx::Surface::MakeRaster(w, h);
    if (smoothSurf) {
      {
        gfx::Paint blur;
        // Clamp repeats the border pixels outwards, so the blur does not mix transparency into the
        // picture's edges.
        blur.setImageFilter(gfx::MakeBlurImageFilter(blurSigma, blurSigma, gfx::TileMode::Clamp));
        smoothSurf->canvas()->drawImage(src, 0, 0, gfx::SamplingOptions(), &blur);
        smoothSurf->flush();
      }
      gfx::Surface* ss = smoothSurf.get();
      SimilaritySmoothSurface_MT(
          *ss, nullptr, radius, 30, passes, true, 1.5f, rangeSigma, 0,
          [&](float f) {
            // Smoothing progress is mapped into the bar's range after 10: f 0.5 reports 35 in a
            // preview and 34 in a full run.
            if (preview)
              SafeUpdatePreview(ss, RoundHalfEven(f * 50.0) + 10);
            else
              SafeUpdateProgress(RoundHalfEven(f * 48.0) + 10);
          },
          1);
      if (preview)
        SafeUpdatePreview(ss, 62);
      else
        SafeUpdateProgress(62);
      CheckCancellation();
      smoothed.assign(size_t(w) * h, 0);
      if (const void* px = smoothSurf->peekPixels()) {
        for (int y = 0; y < h; ++y)
          std::memcpy(smoothed.data() + size_t(y) * w,
                      static_cast<const uint8_t*>(px) + size_t(y) * smoothSurf->rowBytes(),
                      size_t(w) * 4);
      }
      // Copied before the gains, because the merge at the end must judge how close the flattening
      // stayed to the source, not the strengthened colours.
      if (!preview && !doClear) preBoost = smoothed;
      if (!preview) {
        const gfx::Image snap = smoothSurf->makeImageSnapshot();
        if (!snap.isNull())
          plat::Synchronize([&] {
            IEffectHost* host = EffectHost();
            IEffectRunHost* run = EffectRunHost();
            if (!host || !run || run->CurrentEffectNumber() == -1) return;
            host->SetDisplayedImage(snap);
            host->RedrawCanvas();
          });
      }
    } else {
      smoothed.assign(size_t(w) * h, 0);
    }

    // Saturation and brightness gains.
    plat::ParallelFor(0, h, [&](int y) {
      uint32_t* row = smoothed.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const uint32_t p = row[x];
        const int a = int(p >> 24);
        if (a == 0) continue;
        int c[3] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        // The gains work on plain colours. Multiplying by alpha again afterwards keeps each
        // channel at or below alpha, as premultiplied pixels require.
        if (a != 255)
          for (int& v : c) v = ClampByte(v * 255 / a);
        const int e = (c[0] + c[1] + c[2]) / 3;
        for (int& v : c) {
          // Channels move away from their mean, then brighten. With p4 and p3 at 50 the gains are
          // 1.7 and 1.08, so 200, 100, 60 with mean 120 become 255, 86, 18 and then 255, 93, 19.
          const int c1 = ClampByte(RoundHalfEven(e + (v - e) * double(satBoost)));
          v = ClampByte(RoundHalfEven(c1 * double(lumiBoost)));
          if (a < 255) v = v * a / 255;
        }
        row[x] = Word(c[2], c[1], c[0], a);
      }
    });
  } else {
    smoothed.assign(size_t(w) * h, 0);
  }
  if (!preview) SafeUpdateProgress(67);
  CheckCancellation();

  const std::vector<uint8_t> ink = CartoonInkPlane(
      src, inkSettings,
      [&] {
        if (!preview) SafeUpdateProgress(76);
        CheckCancellation();
      },
      [&] {
        if (!preview) SafeUpdateProgress(87);
        CheckCancellation();
      });

  // Composition.
  plat::ParallelFor(0, h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const int a = alpha[i];
      if (a == 0) continue;
      const int k = ink[i];
      if (p4 != 0) {
        // Ink scales the colour towards black and leaves alpha alone: ink 100 turns a channel of
        // 200 into 200 x 155 / 255 = 121.
        if (k > 0) {
          const uint32_t p = smoothed[i];
          smoothed[i] = Word(int(p & 255) * (255 - k) / 255, int((p >> 8) & 255) * (255 - k) / 255,
                             int((p >> 16) & 255) * (255 - k) / 255, int(p >> 24));
        }
      } else {
        // Without colour the pixel is white less its ink, premultiplied by the source's alpha.
        const int v = (255 - k) * a / 255;
        smoothed[i] = Word(v, v, v, a);
      }
    }
  });
  if (!preview) SafeUpdateProgress(94);
  CheckCancellation();

  if (doClear) {
    DrawPlane(dst, smoothed, w, h);
  } else {
    std::vector<uint32_t> out = origLoaded ? orig : std::vector<uint32_t>(size_t(w) * h, 0);
    for (size_t i = 0; i < out.size(); ++i) {
      if (alpha[i] == 0) continue;
      // Inked pixels always replace the kept picture. Others do so only where the flattened colour
      // is strictly nearer to the source: for a grey source of 100, flattened 110 scores 300 and
      // beats a displayed 130 with 2700. In previews and with p4 0 preBoost is empty, so just the
      // lines are added.
      if (ink[i] > 0) {
        out[i] = smoothed[i];
      } else if (!preBoost.empty() &&
                 DistanceSq(preBoost[i], source[i]) < DistanceSq(out[i], source[i])) {
        out[i] = smoothed[i];
      }
    }
    DrawPlane(dst, out, w, h);
  }
  if (preview)
    SafeUpdatePreview(&dst, 101);
  else
    SafeUpdateProgress(100);
}
