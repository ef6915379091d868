#pragma once
// "Add a frame" and the brush-stroke border: frame the result and the source with the repository's
// frame picture on a worker (running effect 901, one background worker) and publishes both with one
// history step. Main thread.
#include <cstdint>

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

class IWorkspaceHost;

constexpr int kFrameEffectCode = 901;
constexpr int kBrushstrokesFrameEffectCode = 900;

class TFrameApplyTool {
 public:
  explicit TFrameApplyTool(IWorkspaceHost& host) : host_(host) {}
  // Margin in picture pixels, its colour and the inner shadow 0 to 100. Nothing
  // without a frame picture, a result or a source.
  void ApplySelectedFrame(const gfx::Image& frame, int margin, gfx::Color marginColor, int shadow);
  // A border of brush strokes cut from the atlas (the brush marks sheet) around the
  // result; the source gets the plain margin. Running effect 900 on its own worker.
  void AddBrushstrokesFrame(const gfx::Image& atlas, gfx::Color color, int width, int brushSize);

 private:
  IWorkspaceHost& host_;
};
