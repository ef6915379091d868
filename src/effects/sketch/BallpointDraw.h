#pragma once
// Drawing the pen strokes: each layer (a white w x h plane) is drawn by one task
// on the run time's pool while the routine's thread waits in slices of at most
// 100 ms and reports between them; an abort flag stops the tasks within 256
// strokes. Also the multiply of the layers over the ground.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/sketch/BallpointStrokes.h"
#include "platform/ThreadPool.h"

namespace sketch {

struct TPenDrawCtx {
  std::atomic<bool> Abort{false};
  std::atomic<int> Drawn{0};
};

// The ink 304098 with alpha min(255, nearest(192 a)), as ARGB.
uint32_t PenInkColor(float a);

// Draws strokes from ... to - 1 of the lists taken one after the other into the
// layer (w x h premultiplied words); stops within 256 strokes once ctx.Abort is set.
void DrawPenStrokes(const std::vector<const TPenStrokeList*>& lists, int from, int to,
                    uint32_t* layer, int w, int h, TPenDrawCtx& ctx);

// The drawing tasks of one round on the run time's pool. Wait waits in slices of at
// most 100 ms, calling between after each; when between or a task raises, and when
// the set goes out of scope unfinished, Abort is set and every task waited for, so
// that no task outlives what it draws with.
class TDrawTasks {
 public:
  explicit TDrawTasks(TPenDrawCtx& ctx) : Ctx(ctx) {}
  ~TDrawTasks();
  TDrawTasks(const TDrawTasks&) = delete;
  TDrawTasks& operator=(const TDrawTasks&) = delete;

  // Runs body as a task: a run-time exception is logged under place and ends the
  // task quietly; anything else leaves it and is raised again by Wait.
  void Start(const char* place, std::function<void()> body);
  bool Empty() const { return Tasks.empty(); }
  void Wait(const std::function<void()>& between);

 private:
  void StopAll();
  TPenDrawCtx& Ctx;
  std::vector<plat::Task> Tasks;
  bool Done = false;
};

// out := ground with every layer multiplied in: colour channels nearest(c * product of
// layer/255), alpha of the ground; a ground pixel of alpha 0 is copied. Layers are
// opaque white planes with ink; nullptr entries are skipped.
void MultiplyLayers(const uint32_t* ground, const std::vector<const uint32_t*>& layers, int w,
                    int h, uint32_t* out);

// The intermediate picture: ground with every layer modulated in.
void ModulateLayers(const uint32_t* ground, const std::vector<const uint32_t*>& layers, int w,
                    int h, uint32_t* out);

}  // namespace sketch
