#pragma once
// The on-screen view of the vector output at zooms above 1: drawn from a cached render
// of the visible part (with a margin), rebuilt on a worker when it no longer covers.
// Main thread.
#include <functional>
#include <string>

#include "platform/gfx/Geometry.h"

namespace gfx {
class Canvas;
}

// The vector result's drawing state; equal keys draw the same.
std::string VectorStateKey();
// Draws the cached view into dest; false (a request recorded) when it does not cover.
bool DrawVectorizeView(gfx::Canvas& canvas, const gfx::Rect& dest);
bool IsVectorViewRequested();
// Starts the build of the requested view; done runs on the main thread in every case
// a build was started.
bool BuildPendingVectorizeViewAsync(std::function<void()> done);
int VectorViewCount();
void DropVectorView();

// The part of the destination a build renders: the request widened by half, then a
// quarter, then nothing of its size on each side, the first within 8,388,608 device
// pixels and 8192 a side; false when even the visible part is too large.
bool VectorViewBuildRect(const gfx::Rect& want, float destW, float destH, float sx, float sy,
                         gfx::Rect& out);
