/*
 * Runs the painting effects by code number and delivers their result to the destination surface.
 * Each registered routine ends in one shared function, which reads the source into RGB and alpha,
 * works out where a partial picture lies in the whole, and picks one of three painters. Progress
 * callbacks check for cancellation and may show intermediate pictures while painting goes on. The
 * source's alpha is kept aside and applied whenever a picture is copied out. Effect 507 can also
 * hand over its polygons as a pending vector result.
 */
#include "engines/classicpainters/ClassicPaintersEffect.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/PendingVectorView.h"
#include "core/SharedRaster.h"
#include "engines/classicpainters/AbstractPaint.h"
#include "engines/classicpainters/Pipeline.h"
#include "engines/classicpainters/Pomberlain.h"
#include "engines/classicpainters/SonyEffectRun.h"
#include "engines/classicpainters/SourcePixels.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// The 32-bit count wraps after about 49.7 days; the unsigned difference taken from it stays right
// across one wrap.
uint32_t NowMs() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

void RunClassicPainter(const gfx::Image& src, gfx::Surface& dst, bool preview, int effect, int p1,
                       int p2, int p3, int p4, int p5) {
  if (src.isNull() || dst.canvas() == nullptr) return;
  CheckCancellation();
  TOPImage img;
  std::vector<uint8_t> alpha;
  if (!ReadSourceRgb(src, img, alpha)) return;
  // Copied out because img is moved into ClassicPaint further down, while the size is still needed
  // to finish the run.
  const int w = img.W, h = img.H;

  // A preview or a masked-brush tile paints a part with the whole picture's brush
  // scale, at its place; the veduta map and the pop-art poster are made of the whole.
  int refLong = 0, offX = 0, offY = 0, fullW = 0, fullH = 0;
  gfx::Image whole;
  const bool tile = !KeptPictureOverride().isNull();
  if (preview || tile) {
    // Read on the calling thread before the synchronized call; the lambda uses this copy.
    const gfx::IPoint tileOrigin = ThreadEffectCropOrigin;
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      // Without a host or a whole picture the sizes stay 0, and the part is painted as a picture
      // of its own.
      if (host == nullptr) return;
      whole = host->SourceImage();
      if (whole.isNull()) return;
      refLong = std::max(whole.width(), whole.height());
      fullW = whole.width();
      fullH = whole.height();
      if (!preview) {
        offX = tileOrigin.x;
        offY = tileOrigin.y;
      } else if (IEffectRunHost* rh = EffectRunHost()) {
        const gfx::IPoint start = rh->PreviewStart();
        offX = start.x;
        offY = start.y;
      }
    });
  }
  // Zero means there is no larger picture. A 512 by 512 tile of a 4000 by 3000 source keeps
  // refLong = 4000; a source no longer than the painted part clears both values.
  if (refLong <= std::max(w, h)) refLong = fullW = 0;
  // Only 614 and 611 read the pixels of the whole, so for other effects the reference is given up
  // early.
  if (fullW == 0 || (effect != 614 && effect != 611)) whole = gfx::Image();

  const uint32_t interval = preview ? 250 : 1000;
  uint32_t lastTick = NowMs();
  // Points into alpha, which must stay unchanged until the run is finished.
  const uint8_t* mask = alpha.empty() ? nullptr : alpha.data();
  auto imageProgress = [&](int percent, const TOPImage* picture) {
    CheckCancellation();
    if (picture == nullptr && !preview) SafeUpdateProgress(std::max(1, percent));
    // Pictures of another width are skipped, since they would not fit the mask and the
    // destination, and the interval limits how often a picture is copied and shown.
    if (picture == nullptr || picture->W != w || NowMs() - lastTick < interval) return;
    lastTick = NowMs();
    BlitRgbWithAlpha(*picture, mask, w, h, dst);
    const int pct = std::max(1, percent);
    if (preview) {
      SafeUpdatePreview(&dst, pct);
    } else {
      SafeUpdateProgress(pct);
      QueueIntermediateResult(dst.makeImageSnapshot(), -1);
    }
  };

  auto percentProgress = [preview](int percent) {
    CheckCancellation();
    if (!preview) SafeUpdateProgress(std::max(1, percent));
  };
  // 507 draws its polygons with the vector switch on and leaves them as the vector
  // result of a full run.
  const bool vector = effect == 507 && VectorLookOn();
  // A masked-brush tile is excluded as well as a preview, so neither of them leaves a pending
  // vector result.
  const bool fullVector = effect == 507 && !preview && KeptPictureOverride().isNull();
  std::vector<cpaint::TCPShape> shapes;
  TOPImage out;
  if (effect == 507) {
    cpaint::AbstractPaint(img, out, p1, p2, p3, p4, p5, refLong, offX, offY, fullW, fullH,
                          percentProgress, vector || fullVector ? &shapes : nullptr,
                          ResolveEffectSeed(1));
  } else if (effect == 614) {
    TOPImage wholeImg;
    std::vector<uint8_t> wholeAlpha;
    // If the whole cannot be read, the part is painted alone, with zero offsets and sizes.
    if (fullW > 0 && ReadSourceRgb(whole, wholeImg, wholeAlpha))
      cpaint::CPPomberlain(wholeImg, out, p1, p2, p3, p4, p5, offX, offY, w, h, percentProgress);
    else
      cpaint::CPPomberlain(img, out, p1, p2, p3, p4, p5, 0, 0, 0, 0, percentProgress);
  } else {
    cpaint::TCPStyle style = cpaint::StyleForEffect(effect, p1, p2, p3, p4, p5);
    style.Seed = ResolveEffectSeed(style.Seed);
    TOPImage wholeImg;
    std::vector<uint8_t> wholeAlpha;
    // The tests run left to right, so the whole is decoded only for 611 and only when a larger
    // picture exists.
    const bool veduta = effect == 611 && fullW > 0 && ReadSourceRgb(whole, wholeImg, wholeAlpha);
    // The decoded picture stays with the host: the source is read from it again rather
    // than kept.
    const cpaint::TSourceReader reread = [&src] {
      TOPImage again;
      std::vector<uint8_t> a;
      if (!ReadSourceRgb(src, again, a)) again = TOPImage();
      return again;
    };
    cpaint::ClassicPaint(std::move(img), out, style, imageProgress, refLong, offX, offY, fullW,
                         fullH, veduta ? &wholeImg : nullptr, reread);
  }
  if (!vector && !fullVector) {
    FinishEngineRun(out, mask, w, h, dst, preview);
    return;
  }
  FinishEngineRun(out, mask, w, h, dst, preview, [&] {
    std::vector<TVectorizeRegion> regions = cpaint::PolygonsToVectorRegions(shapes);
    // With the vector look on, the destination gets the filled polygons; otherwise it gets the
    // painted raster. This must precede the move of regions below.
    if (vector)
      FillVectorRegions(regions, dst, 1.0f);
    else
      BlitRgbWithAlpha(out, mask, w, h, dst);
    if (fullVector) {
      TPendingVectorResult pending;
      pending.PendingVectorRegions = std::move(regions);
      pending.PendingVectorMode = vector;
      pending.PendingVectorScale = 1.0f;
      // The backdrop is drawn on a surface of its own, so it holds the raster even when dst shows
      // polygons. If the surface cannot be made, the result is still handed over without one.
      if (auto surface = gfx::Surface::MakeRaster(w, h)) {
        BlitRgbWithAlpha(out, mask, w, h, *surface);
        pending.PendingVectorBackdrop = surface->makeImageSnapshot();
      }
      SetPendingVectorResult(std::move(pending));
      // The view is rendered after the pending result has been set.
      if (vector) RenderPendingVectorView(false);
    }
  });
}

namespace {

// The code is a template argument, so each effect gets a distinct plain function with the
// signature the registry takes.
template <int Code>
void ClassicPainterRoutine(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                           int p5, bool preview) {
  RunClassicPainter(src, dst, preview, Code, p1, p2, p3, p4, p5);
}

template <int... Codes>
void RegisterCodes(std::integer_sequence<int, Codes...>) {
  (RegisterEffectRoutine(600 + Codes, ClassicPainterRoutine<600 + Codes>), ...);
}

}  // namespace

void RegisterClassicPainterEffects() {
  RegisterCodes(std::make_integer_sequence<int, 12>{});  // 600 to 611
  // 508 is painted through StyleForEffect like 600 to 611, while 614 and 507 have their own
  // branches in RunClassicPainter.
  RegisterEffectRoutine(508, ClassicPainterRoutine<508>);
  RegisterEffectRoutine(614, ClassicPainterRoutine<614>);
  RegisterEffectRoutine(507, ClassicPainterRoutine<507>);
  RegisterSonyEffects();
}
