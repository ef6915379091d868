#pragma once
// The vector result that vector-capable effects leave pending at the end of a full
// run, and its completion into the current vector result.
#include <functional>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "platform/gfx/Image.h"

// How a vector result is drawn.
struct TVectorizeDrawMode {
  bool PathsOnly = false;
  gfx::Color PathColor = 0;
  float PathWidth = 0;
  bool Overlay = false;
  bool OverlayUnder = false;
  gfx::Color OverlayColor = 0;
  float OverlayWidth = 0;
  float OverlayOpacity = 0;
  bool OverlayMultiply = false;
  std::vector<TVectorizeRegion> OverlayRegions;
  int OverlayPasses = 0;
};

using TVectorRegionSource = std::function<std::vector<TVectorizeRegion>()>;

struct TPendingVectorResult {
  std::vector<TVectorizeRegion> PendingVectorRegions;
  // Deferred producer of the regions; cleared when regions are given directly.
  TVectorRegionSource PendingVectorSource;
  bool PendingVectorMode = false;    // drawn as vector shapes
  float PendingVectorScale = 1.0f;   // the stroke width handed on
  gfx::Image PendingVectorBackdrop;  // the raster rendering at full size
};

// Guarded: effects publish from their worker threads.
void SetPendingVectorResult(TPendingVectorResult pending);
TPendingVectorResult PendingVectorResult();
void ClearPendingVectorResult();

// The vector output's installer (regions, size, backdrop colour or -1, stroke width,
// draw mode, render) with no picture patches; returns the rendering when render is
// set. Installed by the vector output.
using TSetVectorResult = std::function<gfx::Image(const std::vector<TVectorizeRegion>& regions,
                                                  int width, int height, int backdrop, float stroke,
                                                  const TVectorizeDrawMode& mode, bool render)>;
void SetVectorResultHook(TSetVectorResult hook);

// Completes the pending shapes (calling the deferred source once) and installs them
// as the current vector result; the rendered picture when render is set.
gfx::Image RenderPendingVectorView(bool render);

// The main window's vector switch for the effects that can draw either look, read on
// the main thread (the effect waits). Off without a source.
void SetVectorLookSource(std::function<bool()> source);
bool VectorLookOn();
