#pragma once
// High-quality reduced copies of the canvas's pictures (slot 0 the result, slot 1 the
// source), made on a worker so that the idle canvas draws a copy of device size.
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/Geometry.h"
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

  // Zoom previews: reduced copies (long side edge) of the result and the source, drawn
  // while a zoom gesture runs. The preview of picture once it exists, else picture.
  gfx::Image ZoomPreviewFor(const gfx::Image& picture) const;
  // Starts a build when the previews are not those of these pictures at this edge.
  void ScheduleZoomPreview(const gfx::Image& result, const gfx::Image& source, int edge);
  bool ZoomPreviewBuilding() const { return preview_.Building; }

  // A huge picture (over 30 MP) on the screen rectangle (paint-box units, scale device
  // pixels per unit) with visible the part of the paint box shown: what to draw where.
  struct TLargeDraw {
    gfx::Image Copy;
    gfx::Rect Dest;
    bool PixelForPixel = false;  // the rendered window: nearest sampling
  };
  // False: draw the picture as usual.
  bool LargeViewFor(const gfx::Image& picture, int slot, const gfx::Rect& screen,
                    const gfx::Rect& visible, float scale, bool zooming, TLargeDraw& out);
  size_t LargeLevels(int slot) const { return large_[slot & 1].Levels.size(); }
  // While an effect runs every progress picture is new: forget the result's entry.
  void ForgetLargeResult() { large_[0] = {}; }

 private:
  struct Slot {
    gfx::Image Owner, Copy;
    bool Building = false;
  };
  struct Preview {
    gfx::Image ResultOwner, Result, SourceOwner, Source;
    int Edge = 0;
    bool Building = false;
  };
  struct Large {
    gfx::Image Owner;
    std::vector<gfx::Image> Levels;
    bool Building = false;
    gfx::Image View;
    gfx::Rect ViewDest;
    gfx::IRect ViewWin;
    bool ViewBuilding = false;
  };
  bool Gone() const { return env_.Destroying && env_.Destroying(); }
  TCanvasCacheEnv env_;
  Slot slots_[2];
  Preview preview_;
  Large large_[2];
  std::shared_ptr<TCanvasCache*> alive_;
};

// Halvings with Linear while the picture is at least twice the size, then the cubic
// resampler (B = C = 1/3) into w x h. Empty when no surface can be made.
gfx::Image HqDownscale(const gfx::Image& picture, int w, int h);
