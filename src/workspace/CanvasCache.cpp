/*
 * Builds reduced copies of the canvas's pictures and keeps them per entry, keyed by the picture
 * they came from. A request answers at once with the best image at hand and may start a build; the
 * worker uses only values captured by copy, and plat::Queue then runs a landing function that
 * writes the result into the entry. Landings of slot copies, halvings and windows also ask for a
 * redraw, and the request made by that frame finds them. A set Building flag holds back further
 * builds of its entry. With Threaded false the landing runs inside the request itself.
 */
#include "workspace/CanvasCache.h"

#include <algorithm>
#include <cmath>

#include "core/DebugLog.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasDraw.h"
#include "workspace/LargeView.h"

namespace {

// Scales the whole picture into a new w x h raster. An empty result means no surface could be
// made, and HqDownscale tests for that after each halving.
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
  // Both sides must still be at least twice the target. For 4000x3000 to 900x675 this makes
  // 2000x1500 and 1000x750, then stops, and the last pass goes from 1000x750 to 900x675.
  while (cur && cur.width() >= 2 * w && cur.height() >= 2 * h)
    cur = DrawInto(cur, std::max(w, cur.width() / 2), std::max(h, cur.height() / 2),
                   gfx::SamplingOptions::Linear());
  if (!cur) return {};
  // A halving that ends exactly on the target needs no further pass, and a picture already within
  // w x h comes back at its own size rather than enlarged.
  if (w >= cur.width() && h >= cur.height()) return cur;
  return DrawInto(cur, w, h, gfx::SamplingOptions::High());
}

// alive_ is a shared cell holding this pointer. Each landing keeps its own reference to the cell,
// so the cell can still be read after the cache is destroyed.
TCanvasCache::TCanvasCache(TCanvasCacheEnv env)
    : env_(std::move(env)), alive_(std::make_shared<TCanvasCache*>(this)) {}

// A landing that runs later finds null and returns before it touches the cache.
TCanvasCache::~TCanvasCache() { *alive_ = nullptr; }

// Drops the images but keeps the Building flags, since a build under way cannot be recalled and
// its landing will clear the flag. What lands after this is stored with its owner, so it only
// serves requests for that same picture.
void TCanvasCache::Clear() {
  for (Slot& s : slots_) s.Owner = s.Copy = {};
  const bool building = preview_.Building;
  preview_ = {};
  preview_.Building = building;
  for (Large& e : large_) {
    const bool b = e.Building, v = e.ViewBuilding;
    e = {};
    e.Building = b;
    e.ViewBuilding = v;
  }
}

gfx::Image TCanvasCache::ZoomPreviewFor(const gfx::Image& picture) const {
  if (picture && preview_.Result && preview_.ResultOwner == picture) return preview_.Result;
  if (picture && preview_.Source && preview_.SourceOwner == picture) return preview_.Source;
  return picture;
}

// Called on idle frames, so it returns at once when the previews are current. A change that comes
// while a build runs is not noted here; a later idle call sees the mismatch and builds again.
void TCanvasCache::ScheduleZoomPreview(const gfx::Image& result, const gfx::Image& source,
                                       int edge) {
  if (!result || preview_.Building) return;
  // A missing source does not make the previews stale. A failed build leaves Result empty, so it
  // never counts as current and the next call tries again.
  const bool current = preview_.Result && preview_.ResultOwner == result && preview_.Edge == edge &&
                       (!source || (preview_.Source && preview_.SourceOwner == source));
  if (current) return;
  preview_.Building = true;
  std::shared_ptr<TCanvasCache*> alive = alive_;
  // Stores the previews together with the pictures they were made from, and asks for no redraw:
  // the next frame that wants a preview picks them up.
  auto land = [alive, result, source, edge](gfx::Image r, gfx::Image s) {
    TCanvasCache* self = *alive;
    if (!self) return;
    self->preview_.Building = false;
    if (self->Gone()) return;
    self->preview_.ResultOwner = result;
    self->preview_.Result = r;
    self->preview_.SourceOwner = source;
    self->preview_.Source = s;
    self->preview_.Edge = edge;
  };
  auto build = [result, source, edge] {
    gfx::Image r, s;
    try {
      r = DownscaleToLongEdge(result, edge);
      // When source and result are the same picture, one reduced copy serves both.
      s = !source ? gfx::Image() : source == result ? r : DownscaleToLongEdge(source, edge);
    } catch (...) {
      // A failure becomes two empty images, so the landing still runs and clears Building.
      r = s = {};
    }
    return std::make_pair(r, s);
  };
  if (!env_.Threaded) {
    const auto [r, s] = build();
    land(r, s);
    return;
  }
  // Not counted as a background worker: its landing is skipped once the window goes.
  plat::StartAnonymousThread([build, land] {
    const auto built = build();
    plat::Queue([land, built] { land(built.first, built.second); });
  });
}

// Works in stages over several frames: first the picture or its zoom preview, then the nearest
// halving from LevelFor, and last a window rendered for exactly the visible device pixels.
bool TCanvasCache::LargeViewFor(const gfx::Image& picture, int slot, const gfx::Rect& screen,
                                const gfx::Rect& visible, float scale, bool zooming,
                                TLargeDraw& out) {
  if (!IsHugeImage(picture)) return false;
  const int pw = int(std::lround(screen.width() * scale)),
            ph = int(std::lround(screen.height() * scale));
  if (pw < 1 || ph < 1) return false;
  // Close to 1:1 or well enlarged, the picture is drawn as usual. For one 10000 pixels wide, idle
  // widths of 10050 and 14000 return false, while 11000 goes on.
  if (!zooming && pw >= picture.width() && ph >= picture.height() &&
      (picture.width() * 1.01 > pw || pw > picture.width() * 1.3))
    return false;
  Large& e = large_[slot & 1];
  std::shared_ptr<TCanvasCache*> alive = alive_;
  // Only the landing sets Owner, so Owner == picture means the halvings for it are finished.
  // During a zoom gesture the old entry is dropped but no build starts.
  if (!(e.Owner == picture)) {
    e.Owner = {};
    e.Levels.clear();
    e.View = {};
    if (!zooming && !e.Building) {
      e.Building = true;
      DebugLogFmt("LargeView: halving %dx%d", picture.width(), picture.height());
      if (env_.BeginWorker) env_.BeginWorker();
      auto land = [alive, picture, slot](std::vector<gfx::Image> levels) {
        TCanvasCache* self = *alive;
        if (!self) return;
        Large& l = self->large_[slot & 1];
        l.Building = false;
        // Set even when the build failed and levels is empty, so the same picture is not halved
        // again on each frame.
        l.Owner = picture;
        l.Levels = std::move(levels);
        l.View = {};
        DebugLogFmt("LargeView: %d copies", int(l.Levels.size()));
        if (!self->Gone() && self->env_.Redraw) self->env_.Redraw();
        if (self->env_.EndWorker) self->env_.EndWorker();
      };
      if (!env_.Threaded) {
        land(BuildHalvings(picture));
      } else {
        plat::StartAnonymousThread([picture, land] {
          std::vector<gfx::Image> levels;
          try {
            levels = BuildHalvings(picture);
          } catch (...) {
            levels.clear();
          }
          plat::Queue([land, levels] { land(levels); });
        });
      }
    }
  }
  gfx::Image copy = picture;
  // An unthreaded build has already landed here, so the halvings can serve this very call.
  if (e.Owner == picture) {
    copy = LevelFor(picture, e.Levels, pw, ph);
  } else {
    const gfx::Image preview = ZoomPreviewFor(picture);
    // The preview stands in only when it need not be enlarged: one 2000 wide serves a draw of
    // 1500, but not one of 2500.
    if (!(preview == picture) && preview.width() >= pw) copy = preview;
  }
  out.Copy = copy;
  out.Dest = screen;
  out.PixelForPixel = false;
  if (zooming || !(e.Owner == picture)) return true;
  gfx::Rect part = visible;
  if (!part.intersect(screen)) return true;
  // Rounded outwards to whole device pixels, so that partly covered pixels at the edges are in the
  // window.
  const gfx::IRect win =
      gfx::IRect::MakeLTRB(int(std::floor(part.left * scale)), int(std::floor(part.top * scale)),
                           int(std::ceil(part.right * scale)), int(std::ceil(part.bottom * scale)));
  // The picture's rectangle relative to the window's corner. At scale 1.5 with screen.left -100
  // and part.left 11, win.left is 16 and d.left is -150 - 16 = -166.
  const gfx::Rect d =
      gfx::Rect::MakeLTRB(screen.left * scale - win.left, screen.top * scale - win.top,
                          screen.right * scale - win.left, screen.bottom * scale - win.top);
  const auto near = [](const gfx::Rect& a, const gfx::Rect& b) {
    return std::abs(a.left - b.left) <= 0.01f && std::abs(a.top - b.top) <= 0.01f &&
           std::abs(a.right - b.right) <= 0.01f && std::abs(a.bottom - b.bottom) <= 0.01f;
  };
  // The window is reused only for the same pixels and placement. Dividing by scale puts it back on
  // whole device pixels, which nearest sampling relies on.
  if (e.View && e.ViewWin == win && near(e.ViewDest, d)) {
    out.Copy = e.View;
    out.Dest = gfx::Rect::MakeLTRB(win.left / scale, win.top / scale, win.right / scale,
                                   win.bottom / scale);
    out.PixelForPixel = true;
    return true;
  }
  // One window renders at a time. If the view moves meanwhile, the frame after the landing finds a
  // mismatch and starts the next render.
  if (!e.ViewBuilding) {
    e.ViewBuilding = true;
    if (env_.BeginWorker) env_.BeginWorker();
    auto land = [alive, picture, slot, d, win](gfx::Image view) {
      TCanvasCache* self = *alive;
      if (!self) return;
      Large& l = self->large_[slot & 1];
      l.ViewBuilding = false;
      // The picture may have been replaced during the render; its window is then dropped.
      if (view && l.Owner == picture) {
        l.View = view;
        l.ViewDest = d;
        l.ViewWin = win;
        if (!self->Gone() && self->env_.Redraw) self->env_.Redraw();
      }
      if (self->env_.EndWorker) self->env_.EndWorker();
    };
    const int ww = win.width(), wh = win.height();
    if (!env_.Threaded) {
      land(RenderLargeView(copy, d, ww, wh));
    } else {
      plat::StartAnonymousThread([copy, d, ww, wh, land] {
        gfx::Image view;
        try {
          view = RenderLargeView(copy, d, ww, wh);
        } catch (...) {
          view = {};
        }
        plat::Queue([land, view] { land(view); });
      });
    }
  }
  return true;
}

bool TCanvasCache::Building(int slot) const { return slots_[slot & 1].Building; }

gfx::Image TCanvasCache::HqDownscaleFor(const gfx::Image& picture, int w, int h, int slot) {
  if (!picture || w < 1 || h < 1) return picture;
  // Shown at about 1:1 or enlarged: the picture itself.
  if (w >= picture.width() && h >= picture.height()) return picture;
  Slot& s = slots_[slot & 1];
  // A copy up to about a tenth larger still serves, so small size changes cause no rebuild: for w
  // = 1000, widths 1000 to 1101 pass. A smaller copy never does, as it would be enlarged.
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
    // A failed build leaves the old copy and owner in place, and a later request tries again.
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
    // The landing has already run, so the copy can be returned in the same call.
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
