/*
 * Connects the two pen renderers to the effect runner. Registration puts the routines into the
 * dispatch table; a call then builds a run object on the stack for its preview flag and hands it
 * to the renderer, which can ask it for the main window's state through Setup.
 */
#include "effects/sketch/BallpointEffects.h"

#include "core/EffectOptions.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "effects/sketch/Ballpoint.h"
#include "effects/sketch/BallpointRun.h"
#include "effects/sketch/Crosshatch2.h"
#include "effects/sketch/SketchRunner.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// A pen effect's run reaching the runner's routines.
class TRunnerPenRun final : public sketch::TRunnerLineBinding<sketch::TPenRun> {
 public:
  using TRunnerLineBinding::TRunnerLineBinding;

  sketch::TPenSetup Setup(bool maskTileScales) override {
    sketch::TPenSetup setup;
    // Without a host the defaults stand, and the main thread is not involved. The host is fetched
    // again inside the lambda because it may have gone by the time that runs.
    if (EffectHost() == nullptr) return setup;
    const gfx::IRect rect = GetPreviewRect();
    const bool preview = Preview;
    // The lambda fills setup by reference, so this relies on Synchronize returning only after it
    // has run.
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (!host) return;
      const gfx::Image tile = KeptPictureOverride();
      if (preview || (maskTileScales && !tile.isNull())) {
        const gfx::Image whole = host->SourceImage();
        if (!whole.isNull()) {
          setup.FullW = whole.width();
          setup.FullH = whole.height();
        }
      }
      if (!preview) setup.Feedback = tile.isNull();
      if (!preview || PreviewKeepsPicture(true))
        sketch::ReadGround(*host, preview, rect, tile, setup.Paper);
    });
    return setup;
  }
};

}  // namespace

void PenHatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
              bool preview) {
  TRunnerPenRun run(preview);
  sketch::RenderCrosshatch2(src, dst, p1, p2, p3, p4, p5, run);
}

void PenSketch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview) {
  TRunnerPenRun run(preview);
  sketch::RenderBallpoint(src, dst, p1, p2, p3, p4, p5, run);
}

void RegisterPenEffects() {
  RegisterEffectRoutine(104, PenHatch, 2);
  RegisterEffectRoutine(204, PenSketch, 2);
}
