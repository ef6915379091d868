#include "engines/classicpainters/ClassicPaintersEffect.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/SharedRaster.h"
#include "engines/classicpainters/Pipeline.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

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
  const int w = src.width(), h = src.height();
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> buf(size_t(w) * size_t(h) * 4);
  if (!src.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), buf.data(),
                      size_t(w) * 4))
    return;
  TOPImage img;
  img.SetSize(w, h);
  std::vector<uint8_t> alpha(size_t(w) * size_t(h));
  bool translucent = false;
  for (size_t i = 0; i < alpha.size(); ++i) {
    img.Px[i * 3] = buf[i * 4];
    img.Px[i * 3 + 1] = buf[i * 4 + 1];
    img.Px[i * 3 + 2] = buf[i * 4 + 2];
    alpha[i] = buf[i * 4 + 3];
    translucent |= alpha[i] < 255;
  }
  std::vector<uint8_t>().swap(buf);
  if (!translucent) alpha.clear();

  // A preview paints a part with the whole picture's brush scale, at its place.
  int refLong = 0, offX = 0, offY = 0, fullW = 0, fullH = 0;
  if (preview) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (host == nullptr) return;
      const gfx::Image whole = host->SourceImage();
      if (whole.isNull()) return;
      refLong = std::max(whole.width(), whole.height());
      fullW = whole.width();
      fullH = whole.height();
      if (IEffectRunHost* rh = EffectRunHost()) {
        const gfx::IPoint start = rh->PreviewStart();
        offX = start.x;
        offY = start.y;
      }
    });
  }
  if (refLong <= std::max(w, h)) refLong = fullW = 0;

  const uint32_t interval = preview ? 250 : 1000;
  uint32_t lastTick = NowMs();
  const uint8_t* mask = alpha.empty() ? nullptr : alpha.data();
  auto imageProgress = [&](int percent, const TOPImage* picture) {
    CheckCancellation();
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

  cpaint::TCPStyle style = cpaint::StyleForEffect(effect, p1, p2, p3, p4, p5);
  style.Seed = ResolveEffectSeed(style.Seed);
  TOPImage out;
  cpaint::ClassicPaint(img, out, style, imageProgress, refLong, offX, offY, fullW, fullH, nullptr);
  CheckCancellation();
  BlitRgbWithAlpha(out, mask, w, h, dst);
  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

namespace {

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
  RegisterCodes(std::make_integer_sequence<int, 11>{});  // 600 to 610
  RegisterEffectRoutine(508, ClassicPainterRoutine<508>);
}
