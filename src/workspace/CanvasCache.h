#pragma once
// High-quality reduced copies of the canvas's pictures (slot 0 the result, slot 1 the
// source), made on a worker so that the idle canvas draws a copy of device size.
#include <functional>
#include <memory>

#include "platform/gfx/Image.h"

struct TCanvasCacheEnv {
  // A counted background worker starts and ends (main thread).
  std::function<void()> BeginWorker, EndWorker;
  std::function<void()> Redraw;
  std::function<bool()> Destroying;
  // False builds on the calling thread (tests).
  bool Threaded = true;
};

class TCanvasCache {
 public:
  explicit TCanvasCache(TCanvasCacheEnv env);
  ~TCanvasCache();

  // The copy of picture for a draw of w x h device pixels once it exists, else picture
  // (and a build starts).
  gfx::Image HqDownscaleFor(const gfx::Image& picture, int w, int h, int slot);
  void Clear();
  bool Building(int slot) const;

 private:
  struct Slot {
    gfx::Image Owner, Copy;
    bool Building = false;
  };
  TCanvasCacheEnv env_;
  Slot slots_[2];
  std::shared_ptr<TCanvasCache*> alive_;
};

// Halvings with Linear while the picture is at least twice the size, then the cubic
// resampler (B = C = 1/3) into w x h. Empty when no surface can be made.
gfx::Image HqDownscale(const gfx::Image& picture, int w, int h);
