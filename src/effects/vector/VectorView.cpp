/*
 * Keeps one raster of the visible part of the vector result and draws from it while the drawing
 * state, scale and destination size still match. A draw that finds no match records a request and
 * returns false; BuildPendingVectorizeViewAsync turns that request into a worker render of a
 * snapshot and installs the image through the main thread queue. The cache, the request and the
 * building flag are plain globals without a lock, so the worker touches only its own captures and
 * the queued step does the writing.
 */
#include "effects/vector/VectorView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorResult.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

// Want is in destination units with dest's top left as origin, so the cached image stays usable
// when dest merely moves.
struct TView {
  gfx::Image Image;
  gfx::Rect Want;
  float DestW = 0, DestH = 0, SX = 0, SY = 0;
  std::string Sig;
};

struct TRequest {
  gfx::Rect Visible;
  float DestW = 0, DestH = 0, SX = 0, SY = 0;
  bool Requested = false;
};

TView gView;
TRequest gRequest;
bool gBuilding = false;
int gCount = 0;

constexpr double kMaxPixels = 8388608;
constexpr double kMaxSide = 8192;

// Relative tolerance with an absolute floor: 2000 and 2000.1 match, as the allowance there is 0.2,
// so float noise in the scale forces no rebuild.
bool Near(float a, float b) {
  return std::fabs(a - b) <= std::max(1e-4f, 1e-4f * std::max(std::fabs(a), std::fabs(b)));
}

bool Covers(float sx, float sy, float destW, float destH, const gfx::Rect& visible) {
  if (!gView.Image || VectorStateKey() != gView.Sig) return false;
  if (!Near(sx, gView.SX) || !Near(sy, gView.SY) || !Near(destW, gView.DestW) ||
      !Near(destH, gView.DestH))
    return false;
  const gfx::Rect& w = gView.Want;
  return visible.left >= w.left - 0.01f && visible.top >= w.top - 0.01f &&
         visible.right <= w.right + 0.01f && visible.bottom <= w.bottom + 0.01f;
}

}  // namespace

// Regions enter only as counts and stamps, so a change of shape that keeps the counts must also
// move a stamp, or the old view stays in use.
std::string VectorStateKey() {
  const TVectorModule& m = VectorModule();
  const TVectorResult& r = m.Result;
  char buf[512];
  std::snprintf(
      buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %g %g %g %g", m.VectStampCounter,
      m.CurrentVectStamp, r.OverlayStamp, int(r.Regions.size()), int(r.OverlayRegions.size()),
      r.Overlay ? 1 : 0, r.OverlayUnder ? 1 : 0, r.OverlayMultiply ? 1 : 0, r.OverlayPasses,
      r.PathsOnly ? 1 : 0, int32_t(r.OverlayColor), int32_t(r.Backdrop), int32_t(r.PathColor),
      double(r.OverlayWidth), double(r.OverlayOpacity), double(r.Stroke), double(r.PathWidth));
  return buf;
}

bool DrawVectorizeView(gfx::Canvas& canvas, const gfx::Rect& dest) {
  const TVectorResult& r = CurrentVector();
  if (r.Width < 1 || r.Height < 1 || !(dest.width() > 0) || !(dest.height() > 0)) return false;
  const gfx::Matrix& m = canvas.getTotalMatrix();
  // Column lengths of the matrix, so a rotated canvas still yields its scale: sx 3 and ky 4 give
  // 5.
  const float sx = float(std::sqrt(m.sx * m.sx + m.ky * m.ky));
  const float sy = float(std::sqrt(m.kx * m.kx + m.sy * m.sy));
  if (!(sx > 0) || !(sy > 0)) return false;
  gfx::Rect visible = canvas.getLocalClipBounds();
  // Nothing of dest is on screen, so it counts as drawn and no request is recorded.
  if (!visible.intersect(dest)) return true;
  visible = gfx::Rect::MakeLTRB(visible.left - dest.left, visible.top - dest.top,
                                visible.right - dest.left, visible.bottom - dest.top);
  if (!Covers(sx, sy, dest.width(), dest.height(), visible)) {
    gRequest = {visible, dest.width(), dest.height(), sx, sy, true};
    return false;
  }
  const gfx::Rect& w = gView.Want;
  // The size comes from the image's pixels, not from Want, because the build rounds up: 100.3
  // units at scale 2 become 201 pixels, drawn 100.5 units wide, which keeps one image pixel per
  // device pixel.
  const gfx::Rect to = gfx::Rect::MakeLTRB(dest.left + w.left, dest.top + w.top,
                                           dest.left + w.left + gView.Image.width() / sx,
                                           dest.top + w.top + gView.Image.height() / sy);
  canvas.drawImageRect(gView.Image, gfx::Rect::Make(gView.Image.dimensions()), to,
                       gfx::SamplingOptions(gfx::FilterMode::Nearest), nullptr,
                       gfx::SrcRectConstraint::Fast);
  return true;
}

bool IsVectorViewRequested() { return gRequest.Requested; }
int VectorViewCount() { return gCount; }

void DropVectorView() {
  gView = TView{};
  gRequest.Requested = false;
}

bool VectorViewBuildRect(const gfx::Rect& want, float destW, float destH, float sx, float sy,
                         gfx::Rect& out) {
  // A visible part of 3000 x 2000 device pixels in a large destination fails at 6000 x 4000 and
  // 4500 x 3000 and passes with no margin.
  for (const float m : {0.5f, 0.25f, 0.0f}) {
    gfx::Rect r =
        gfx::Rect::MakeLTRB(want.left - want.width() * m, want.top - want.height() * m,
                            want.right + want.width() * m, want.bottom + want.height() * m);
    if (!r.intersect(gfx::Rect::MakeWH(destW, destH))) continue;
    const double pw = double(r.width()) * sx, ph = double(r.height()) * sy;
    if (pw * ph <= kMaxPixels && pw <= kMaxSide && ph <= kMaxSide) {
      out = r;
      return true;
    }
  }
  return false;
}

bool BuildPendingVectorizeViewAsync(std::function<void()> done) {
  if (!gRequest.Requested || gBuilding) return false;
  // Cleared only once no build is running, so a request recorded during a build stays pending for
  // the next call.
  gRequest.Requested = false;
  const TRequest q = gRequest;
  const TVectorResult& r = CurrentVector();
  if (r.Width <= 0 || r.Height <= 0 || q.DestW <= 0 || q.DestH <= 0) return false;
  if (Covers(q.SX, q.SY, q.DestW, q.DestH, q.Visible)) return false;
  gfx::Rect want;
  if (!VectorViewBuildRect(q.Visible, q.DestW, q.DestH, q.SX, q.SY, want)) return false;
  const int pw = std::max(1, int(std::ceil(want.width() * q.SX)));
  const int ph = std::max(1, int(std::ceil(want.height() * q.SY)));
  // Snapshot and key are taken together here, so the key describes what the worker draws even if
  // the result changes meanwhile.
  auto snap = std::make_shared<TVectDrawSnap>(TakeVectDrawSnap());
  const std::string sig = VectorStateKey();
  gBuilding = true;
  plat::StartAnonymousThread([snap, pw, ph, q, want, sig, done = std::move(done)] {
    gfx::Image img;
    try {
      if (auto surface = gfx::Surface::MakeRaster(pw, ph)) {
        gfx::Canvas* c = surface->canvas();
        c->scale(q.SX, q.SY);
        c->translate(-want.left, -want.top);
        if (DrawVectDrawSnap(*snap, *c, gfx::Rect::MakeWH(q.DestW, q.DestH), true)) {
          surface->flush();
          img = surface->makeImageSnapshot();
        }
      }
    } catch (...) {
      img = {};
    }
    // Queued after failures too, since gBuilding must be cleared and done called; an image whose
    // key no longer matches is dropped.
    plat::Queue([img, q, want, sig, done] {
      gBuilding = false;
      if (img && VectorStateKey() == sig) {
        gView = TView{img, want, q.DestW, q.DestH, q.SX, q.SY, sig};
        ++gCount;
      }
      if (done) done();
    });
  });
  return true;
}
