#pragma once
// The smart eraser: removes what the user painted over and fills the painted area from
// its surroundings (seam fill, line finding, patch fill and, with the neural eraser
// add-on, the guide pass), inside a work rectangle round the stroke.
#include <functional>

#include "platform/gfx/Image.h"
#include "retouch/SeamFill.h"

// The neural guide of a work rectangle: the pixels outside the hole and the network's
// colours inside it; empty for no guide.
using TEraserGuideRun = std::function<TEraserPixels(const TEraserPixels& pixels,
                                                    const TEraserMask& hole, int w, int h)>;

// Returns the retouched picture (or the picture itself when there was nothing to do).
// stroke: painted where alpha >= 32, in the picture's coordinates; earlier: the mask of
// the parts erased before (the picture's size) or null; erased receives the updated mask
// (alpha only, 255 = erased so far). An empty guideRun uses the installed eraser add-on.
gfx::Image SmartErase(const gfx::Image& picture, const gfx::Image& stroke,
                      const gfx::Image& earlier, const gfx::IRect& bounds, gfx::Image& erased,
                      const TEraserProgress& progress, const TEraserGuideRun& guideRun = {});

// The picture without a plain frame drawn round it.
gfx::IRect InnerRect(const gfx::Image& picture);
