#include "engines/classicpainters/SourcePixels.h"

#include "core/EffectProgress.h"
#include "core/SharedRaster.h"
#include "platform/gfx/Image.h"

bool ReadSourceRgb(const gfx::Image& src, TOPImage& img, std::vector<uint8_t>& alpha) {
  const int w = src.width(), h = src.height();
  if (src.isNull() || w <= 0 || h <= 0) return false;
  std::vector<uint8_t> buf(size_t(w) * size_t(h) * 4);
  if (!src.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), buf.data(),
                      size_t(w) * 4))
    return false;
  img.SetSize(w, h);
  alpha.assign(size_t(w) * size_t(h), 0);
  bool translucent = false;
  for (size_t i = 0; i < alpha.size(); ++i) {
    img.Px[i * 3] = buf[i * 4];
    img.Px[i * 3 + 1] = buf[i * 4 + 1];
    img.Px[i * 3 + 2] = buf[i * 4 + 2];
    alpha[i] = buf[i * 4 + 3];
    translucent |= alpha[i] < 255;
  }
  if (!translucent) std::vector<uint8_t>().swap(alpha);
  return true;
}

void FinishEngineRun(const TOPImage& out, const uint8_t* alpha, int w, int h, gfx::Surface& dst,
                     bool preview, const std::function<void()>& draw) {
  CheckCancellation();
  if (draw)
    draw();
  else
    BlitRgbWithAlpha(out, alpha, w, h, dst);
  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}
