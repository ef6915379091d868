/*
 * Puts the crosshatch and comic print renderers into the routine form that the dispatch table
 * takes. Each routine creates its own run object for the preview flag, which lives until the
 * renderer returns, and passes the sliders on unchanged for the renderer to interpret.
 */
#include "effects/sketch/LineMaskEffects.h"

#include "core/Graphics.h"
#include "effects/sketch/ComicPrint.h"
#include "effects/sketch/Crosshatch.h"
#include "effects/sketch/SketchRunner.h"

using TRunnerLineRun = sketch::TRunnerLineBinding<sketch::TLineRun>;

void Crosshatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview) {
  TRunnerLineRun run(preview);
  sketch::RenderCrosshatch(src, dst, p1, p2, p3, p4, p5, run);
}

void ComicPrintHalftone(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview) {
  TRunnerLineRun run(preview);
  sketch::RenderComicPrint(src, dst, p1, p2, p3, p4, p5, run);
}

void RegisterLineMaskEffects() {
  RegisterEffectRoutine(103, Crosshatch, 2);
  RegisterEffectRoutine(203, ComicPrintHalftone, 2);
}
