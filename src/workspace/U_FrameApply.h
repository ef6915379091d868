#pragma once
// "Add a frame": frames the result and the source with the repository's frame picture
// on a worker (running effect 901, one background worker) and publishes both with one
// history step. Main thread.
#include <cstdint>

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

class IWorkspaceHost;

constexpr int kFrameEffectCode = 901;

class TFrameApplyTool {
 public:
  explicit TFrameApplyTool(IWorkspaceHost& host) : host_(host) {}
  // Margin in picture pixels, its colour and the inner shadow 0 to 100. Nothing
  // without a frame picture, a result or a source.
  void ApplySelectedFrame(const gfx::Image& frame, int margin, gfx::Color marginColor, int shadow);

 private:
  IWorkspaceHost& host_;
};
