#include "workspace/CanvasCache.h"

#include <algorithm>

#include "core/DebugLog.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

gfx::Image DrawInto(const gfx::Image& picture, int w, int h, const gfx::SamplingOptions& s) {
  std::shared_ptr<gfx::Surface> surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return {};
  gfx::Paint paint;
  paint.setAntiAlias(true);
  surface->canvas()->drawImageRect(picture, gfx::Rect::Make(picture.dimensions()),
                                   gfx::Rect::MakeWH(float(w), float(h)), s, &paint,
                                   gfx::SrcRectConstraint::Fast);
  return surface->makeImageSnapshot();
}

}  // namespace

gfx::Image HqDownscale(const gfx::Image& picture, int w, int h) {
  gfx::Image cur = picture;
  while (cur && cur.width() >= 2 * w && cur.height() >= 2 * h)
    cur = DrawInto(cur, std::max(w, cur.width() / 2), std::max(h, cur.height() / 2),
                   gfx::SamplingOptions::Linear());
  if (!cur) return {};
  if (w >= cur.width() && h >= cur.height()) return cur;
  return DrawInto(cur, w, h, gfx::SamplingOptions::High());
}

TCanvasCache::TCanvasCache(TCanvasCacheEnv env)
    : env_(std::move(env)), alive_(std::make_shared<TCanvasCache*>(this)) {}

TCanvasCache::~TCanvasCache() { *alive_ = nullptr; }

void TCanvasCache::Clear() {
  for (Slot& s : slots_) s.Owner = s.Copy = {};
}

bool TCanvasCache::Building(int slot) const { return slots_[slot & 1].Building; }

gfx::Image TCanvasCache::HqDownscaleFor(const gfx::Image& picture, int w, int h, int slot) {
  if (!picture || w < 1 || h < 1) return picture;
  // Shown at about 1:1 or enlarged: the picture itself.
  if (w >= picture.width() && h >= picture.height()) return picture;
  Slot& s = slots_[slot & 1];
  if (s.Owner == picture && s.Copy && w <= s.Copy.width() && s.Copy.width() <= w + w / 10 + 1 &&
      h <= s.Copy.height() && s.Copy.height() <= h + h / 10 + 1)
    return s.Copy;
  if (s.Building) return picture;
  s.Building = true;
  DebugLogFmt("HqDownscale: build %dx%d box=%.2f source=%s", w, h, 0.0,
              slot == 1 ? "True" : "False");
  if (env_.BeginWorker) env_.BeginWorker();
  std::shared_ptr<TCanvasCache*> alive = alive_;
  auto land = [alive, picture, slot](gfx::Image copy) {
    TCanvasCache* self = *alive;
    if (!self) return;
    Slot& e = self->slots_[slot & 1];
    e.Building = false;
    DebugLogFmt("HqDownscale: landed (%s)", copy ? "True" : "False");
    if (copy) {
      e.Copy = copy;
      e.Owner = picture;
      if (!(self->env_.Destroying && self->env_.Destroying()) && self->env_.Redraw)
        self->env_.Redraw();
    }
    if (self->env_.EndWorker) self->env_.EndWorker();
  };
  if (!env_.Threaded) {
    land(HqDownscale(picture, w, h));
    return slots_[slot & 1].Owner == picture ? slots_[slot & 1].Copy : picture;
  }
  plat::StartAnonymousThread([picture, w, h, land] {
    gfx::Image copy;
    try {
      copy = HqDownscale(picture, w, h);
    } catch (...) {
      copy = {};
    }
    plat::Queue([land, copy] { land(copy); });
  });
  return picture;
}
