/*
 * Covers the two ends of a line or pen run. OpenSource yields a readable copy or a null image,
 * which callers must test before drawing. DeliverResult hands the finished plane to the surface
 * through WriteResult and closes the run.
 */
#include "effects/sketch/LinePlanes.h"

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch {

void WriteResult(const uint32_t* pixels, int w, int h, gfx::Surface& dst) {
  if (!dst.prepareWrite()) throw plat::EOutOfMemory("Out of memory");
  const int dw = std::min(w, dst.width()), dh = std::min(h, dst.height());
  // A picture covering the whole surface leaves nothing to clear.
  if (dw < dst.width() || dh < dst.height()) dst.clear(gfx::kColorTransparent);
  if (dw <= 0 || dh <= 0) return;
  auto* base = static_cast<uint8_t*>(dst.pixels());
  const size_t rowBytes = dst.rowBytes();
  ForRows(dh, [&](int y) {
    // Copied row by row because the surface's row length may differ from w * 4.
    std::memcpy(base + size_t(y) * rowBytes, pixels + size_t(y) * w, size_t(dw) * 4);
  });
  dst.flush();
}

gfx::Image OpenSource(const gfx::Image& src, TLineRun& run) {
  if (src.isNull()) return {};
  run.CheckCancellation();
  gfx::Image copy = src.makeRasterImage().asPremulBGRA();
  if (copy.isNull() || copy.pixels() == nullptr) return {};
  if (copy.width() < 2 || copy.height() < 2) return {};
  return copy;
}

void DeliverResult(const uint32_t* pixels, int w, int h, gfx::Surface& dst, TLineRun& run) {
  if (!run.Preview) run.Report(nullptr, 95);
  // Checked before the surface is touched, so a run that stops here leaves dst as it was.
  run.CheckCancellation();
  WriteResult(pixels, w, h, dst);
  if (run.Preview)
    run.CloseReport(&dst);
  else
    run.FinishFullRun();
}

}  // namespace sketch
