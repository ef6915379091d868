#pragma once
// Work on the current vector result that renders on a worker thread from a snapshot and
// completes on the main thread; stale completions are recognised by the stamp counter.
#include <functional>

#include "platform/gfx/Image.h"

using TVectorImageDone = std::function<void(gfx::Image)>;

// The current vector result rendered at a size; done gets the picture or an empty one.
void RenderVectorizeToImageAsync(int width, int height, TVectorImageDone done);
// Turns the vector output's shapes (clockwise on screen) and renders them at the turned
// size; done at once with an empty picture when image is not the vector output.
void RotateVectorizeResultAsync(const gfx::Image& image, float angleDeg, bool autoCrop,
                                TVectorImageDone done);
// Renders at a new size, then rescales the shapes when nothing changed meanwhile.
void ResizeVectorizeResultAsync(const gfx::Image& image, int newWidth, int newHeight,
                                TVectorImageDone done);
