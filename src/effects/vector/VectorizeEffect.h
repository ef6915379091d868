#pragma once
// The effect routine of "Vectorize" (505): flat-colour regions outlined by straight
// and cubic segments, drawn into the destination and, at the end of a full run,
// installed as the current vector result.
#include <functional>

#include "platform/gfx/Color.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// The main window's "Contours only (SVG)" switch with its colour (0: each region's
// own) and width, read when a result is installed.
struct TVectorizePathOptions {
  bool PathsOnly = false;
  gfx::Color PathColor = 0;
  float PathWidth = 1.0f;
};
// Read on the main thread (the effect waits); defaults without a source.
void SetVectorizePathOptionsSource(std::function<TVectorizePathOptions()> source);

void Vectorize(const gfx::Image& src, gfx::Surface* dst, int p1, int p2, int p3, int p4, int p5,
               bool preview);

// Forgets the whole-picture colour histogram that previews of a crop share.
void ClearVectorizeHistogramCache();
// Number of histogram passes made so far (each one replaces the cache).
int VectorizeHistogramPasses();

void RegisterVectorize();
