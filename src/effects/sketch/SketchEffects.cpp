/*
 * Fits three sketch renderers to the common effect signature and enters six routines into the
 * dispatch table. Each wrapper views the source as a plane, stops if it is empty, and otherwise
 * builds a run over the destination, through which the renderer delivers its result.
 */
#include "effects/sketch/SketchEffects.h"

#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "effects/sketch/BlackWhiteInk.h"
#include "effects/sketch/FeltTipPen.h"
#include "effects/sketch/PencilSketch.h"
#include "effects/sketch/PencilSketch2.h"
#include "effects/sketch/PencilSketch3.h"
#include "effects/sketch/PencilTexture.h"
#include "effects/sketch/SketchRunner.h"
#include "effects/sketch/Stippling.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using sketch::SourcePixels;
using sketch::TPixels;
using sketch::TRunnerSketchRun;

void PencilSketch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  // Stays in scope until the render ends, so an image stored here by SourcePixels outlives the
  // view s.
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  // Leaves before the run exists, so an empty source starts no run on dst.
  if (s.Empty()) return;
  TRunnerSketchRun run(dst, preview);
  // The table is a function-level static, so its address stays valid throughout the render; it may
  // be empty.
  sketch::RenderPencilSketch(s, p1, p2, p3, p4, p5, &sketch::EmbeddedPencilTexture(), run);
}

void blackandwhiteInk(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int /*p5*/, bool preview) {
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty()) return;
  TRunnerSketchRun run(dst, preview);
  sketch::RenderBlackWhiteInk(s, p1, p2, p3, p4, run);
}

void Stippling(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int /*p4*/,
               int /*p5*/, bool preview) {
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty()) return;
  TRunnerSketchRun run(dst, preview);
  sketch::RenderStippling(s, p1, p2, p3, run);
}

// The number is the key under which a routine is entered.
void RegisterSketchEffects() {
  RegisterEffectRoutine(100, PencilSketch);
  RegisterEffectRoutine(101, Pencil6);
  RegisterEffectRoutine(102, DynamicPencil);
  RegisterEffectRoutine(200, blackandwhiteInk);
  RegisterEffectRoutine(201, Stippling);
  RegisterEffectRoutine(202, MarkerRenderingEffect);
}
