#pragma once
// Drawing a vector result: region paths, patch masks, snapshots drawn on any thread,
// renders, and the occlusion tests of the SVG writer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/vector/VectorResult.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Path.h"

namespace gfx {
class Canvas;
}

// Paths and masks built once per cache key; never changed afterwards, so snapshots
// share them.
struct TVectorPaths {
  std::vector<gfx::Path> Base;                     // per region of Regions
  std::vector<gfx::Path> Overlay;                  // per region of OverlayRegions
  std::vector<int> Live;                           // indices of the live patches
  std::vector<std::vector<gfx::Path>> PatchPaths;  // per live patch
  std::vector<gfx::Image> PatchMask;               // per live patch: black, alpha = mask
  bool MaskMissing = false;
};

// Everything one drawing needs, owned by it.
struct TVectDrawSnap {
  int W = 0, H = 0;
  std::vector<TVectorizeRegion> Regions, OverlayRegions;
  std::vector<TVectorizePatch> Patches;
  std::shared_ptr<const TVectorPaths> Paths;
  bool HasOverlay = false;
  bool OverlayUnder = false, OverlayMultiply = false, PathsOnly = false;
  int OverlayPasses = 1;
  gfx::Color OverlayColor = 0, PathColor = 0, Backdrop = 0;
  float OverlayWidth = 1, OverlayOpacity = 1, Stroke = 1, PathWidth = 1;
};

// All loops in one even-odd path.
gfx::Path BuildVectorRegionPath(const TVectorizeRegion& region);
// The red channel of the base64 PNG stretched to w x h, rows from the top; empty when
// it cannot be decoded.
std::vector<uint8_t> DecodeVectorPatchMask(const std::string& text, int w, int h);

void RebuildVectorPathCache();
TVectDrawSnap TakeVectDrawSnap();
// Draws the snapshot so that its canvas maps onto dest (one scale, from the widths).
bool DrawVectDrawSnap(const TVectDrawSnap& snap, gfx::Canvas& canvas, const gfx::Rect& dest,
                      bool antialias);
bool DrawVectorResult(gfx::Canvas& canvas, const gfx::Rect& dest, bool antialias);
gfx::Image RenderVectorizeToImage(int newWidth, int newHeight, bool antialias);
float VectorRenderScaleY(int w, int h, int newWidth, int newHeight);

// grid: gw x gh bytes, 255 covered. The region (offset by dx, dy) with its outline lies
// wholly on covered cells.
bool IsRegionOccluded(const std::vector<uint8_t>& grid, int gw, int gh,
                      const TVectorizeRegion& region, int dx, int dy, float strokeWidth);
bool CoverageAllOpaque(const std::vector<uint8_t>& grid, int gw, int gh, int x, int y, int w,
                       int h);
