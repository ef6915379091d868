/*
 * Rasterises stroke lists into layers and combines those layers with the ground. DrawPenStrokes
 * runs inside the tasks that TDrawTasks holds, and the two communicate through the shared context:
 * Drawn counts progress upwards, Abort carries the stop request down. Once the tasks have ended,
 * MultiplyLayers or ModulateLayers can read the finished planes. Wait has to succeed before the
 * layers are used, since leaving it by an exception means drawing was cut short.
 */
#include "effects/sketch/BallpointDraw.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "core/DebugLog.h"
#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

namespace sketch {

// An opacity of 1 gives alpha 192 and 1.2 gives 230; the cap of 255 takes effect above about 1.33.
uint32_t PenInkColor(float a) {
  const int alpha = std::min(255, RoundEven(a * 192.0f));
  return gfx::ColorSetARGB(static_cast<unsigned>(std::max(alpha, 0)), 48, 64, 152);
}

void DrawPenStrokes(const std::vector<const TPenStrokeList*>& lists, int from, int to,
                    uint32_t* layer, int w, int h, TPenDrawCtx& ctx) {
  if (to <= from) return;
  // The surface draws straight into layer, so calls running at the same time need different
  // layers.
  auto surface =
      gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), layer, size_t(w) * 4);
  if (!surface) throw plat::EOutOfMemory("Out of memory");
  gfx::Canvas& canvas = *surface->canvas();
  gfx::Paint stroke, tail;
  for (gfx::Paint* p : {&stroke, &tail}) {
    p->setAntiAlias(true);
    p->setStyle(gfx::PaintStyle::Stroke);
    p->setStrokeCap(gfx::StrokeCap::Round);
  }
  gfx::Path path;
  float previous = -1.0f;
  int pending = 0;
  int index = 0;  // global index of the first stroke of the current list
  for (const TPenStrokeList* list : lists) {
    const int n = list->Count;
    // Translates the global range into this list. With lists of 100 and 50 strokes and the range
    // 80 to 120, the first draws 80 to 99 and the second 0 to 19. A list wholly before the range
    // gives a > b and draws nothing.
    const int a = std::max(from - index, 0), b = std::min(to - index, n);
    for (int i = a; i < b; ++i) {
      const TPenStroke& s = list->Items[i];
      if (s.A != previous) {
        stroke.setColor(PenInkColor(s.A));
        tail.setColor(PenInkColor(0.5f * s.A));
        previous = s.A;
      }
      stroke.setStrokeWidth(s.W);
      path.reset();
      path.moveTo(s.X0, s.Y0).quadTo(s.CX, s.CY, s.X1, s.Y1);
      canvas.drawPath(path, stroke);
      if (s.E0 > 0 || s.E1 > 0) {
        tail.setStrokeWidth(0.75f * s.W);
        // Extends an end outwards along the curve's tangent there, which is the line from the
        // control point through the end. A control point lying on the end gives no direction, so
        // no flick is drawn.
        auto flick = [&](float x, float y, float ux, float uy, float e) {
          const float len = std::sqrt(ux * ux + uy * uy);
          if (!(len > 0.001f)) return;
          path.reset();
          path.moveTo(x, y).lineTo(x + ux / len * e, y + uy / len * e);
          canvas.drawPath(path, tail);
        };
        if (s.E0 > 0) flick(s.X0, s.Y0, s.X0 - s.CX, s.Y0 - s.CY, s.E0);
        if (s.E1 > 0) flick(s.X1, s.Y1, s.X1 - s.CX, s.Y1 - s.CY, s.E1);
      }
      // Progress is published in batches to spare the shared counter: 600 strokes add 256, 256 and
      // finally 88.
      if (++pending == 256) {
        ctx.Drawn.fetch_add(256);
        pending = 0;
        if (ctx.Abort.load()) return;
      }
    }
    index += n;
    if (index >= to) break;
  }
  ctx.Drawn.fetch_add(pending);
}

TDrawTasks::~TDrawTasks() {
  if (!Done) StopAll();
}

// Exceptions are swallowed because this runs in the destructor or while another exception is being
// handled, and the remaining tasks must still be waited for. Abort stays set afterwards, so the
// context cannot serve another full round.
void TDrawTasks::StopAll() {
  Ctx.Abort.store(true);
  for (plat::Task& t : Tasks) {
    try {
      t.Wait();
    } catch (...) {
    }
  }
  Done = true;
}

void TDrawTasks::Start(const char* place, std::function<void()> body) {
  // Room is made before submitting: if growing the vector failed afterwards, a running task would
  // have no handle to wait on. The task keeps place as a bare pointer, so the text must outlive
  // it.
  Tasks.reserve(Tasks.size() + 1);
  Tasks.push_back(plat::DefaultPool().Submit([place, body = std::move(body)] {
    try {
      body();
    } catch (const plat::Exception& e) {
      DebugLogException(place, e);
    }
  }));
}

void TDrawTasks::Wait(const std::function<void()>& between) {
  try {
    for (;;) {
      // One deadline is shared by all tasks of a slice, so the wait does not grow with their
      // number. The first unfinished task ends the slice, and between also runs after the last
      // one, when the counts are complete.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      bool all = true;
      for (plat::Task& t : Tasks) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (!t.Wait(static_cast<int>(std::max<int64_t>(left, 0)))) {
          all = false;
          break;
        }
      }
      if (between) between();
      if (all) break;
    }
  } catch (...) {
    StopAll();
    throw;
  }
  Done = true;
}

// The layers are multiplied as fractions and rounded once: ground 200 under two layers of 128
// gives 50.4, stored as 50. Layer alpha is ignored.
void MultiplyLayers(const uint32_t* ground, const std::vector<const uint32_t*>& layers, int w,
                    int h, uint32_t* out) {
  const float* unit = ByteFractions();
  ForRows(h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t b = ground[o + x];
      if (ChA(b) == 0) {
        out[o + x] = b;
        continue;
      }
      float mr = 1, mg = 1, mb = 1;
      for (const uint32_t* l : layers) {
        if (!l) continue;
        const uint32_t c = l[o + x];
        mr = mr * unit[ChR(c)];
        mg = mg * unit[ChG(c)];
        mb = mb * unit[ChB(c)];
      }
      out[o + x] =
          PackBGRA(uint32_t(RoundEven(float(ChB(b)) * mb)), uint32_t(RoundEven(float(ChG(b)) * mg)),
                   uint32_t(RoundEven(float(ChR(b)) * mr)), ChA(b));
    }
  });
}

void ModulateLayers(const uint32_t* ground, const std::vector<const uint32_t*>& layers, int w,
                    int h, uint32_t* out) {
  // Divides by 255 with rounding in integers: 255 * 255 gives 255, so a white layer changes
  // nothing. Unlike MultiplyLayers this rounds after every layer and multiplies alpha too.
  auto mul = [](uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
  };
  ForRows(h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      uint32_t c = ground[o + x];
      for (const uint32_t* l : layers) {
        if (!l) continue;
        const uint32_t m = l[o + x];
        c = PackBGRA(mul(ChB(c), ChB(m)), mul(ChG(c), ChG(m)), mul(ChR(c), ChR(m)),
                     mul(ChA(c), ChA(m)));
      }
      out[o + x] = c;
    }
  });
}

}  // namespace sketch
