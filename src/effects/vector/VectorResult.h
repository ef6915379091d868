#pragma once
// The vector result kept beside the raster picture: its records, the one current
// result of the process with its stamps, installing and rescaling it.
//
// The state belongs to the thread that works on the current result (the main thread,
// the effect's worker at the end of its run, or a script's worker); those are exclusive
// of each other, and background drawing works on a snapshot (VectorDraw.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/PendingVectorView.h"
#include "core/TVectorizeRegion.h"
#include "platform/gfx/Image.h"

// A vectorised part of the picture laid over the base result through a mask.
struct TVectorizePatch {
  std::vector<TVectorizeRegion> Regions;  // patch-local pixels
  int OffsetX = 0, OffsetY = 0;
  int Width = 0, Height = 0;
  gfx::Color Backdrop = 0;  // 0: none
  float Stroke = 1.0f;
  float Opacity = 1.0f;
  std::string MaskPngB64;  // PNG, red channel 255 inside; stretched to the patch size
  int Stamp = 0;
};

// The fields of a vector result; the current result and every stored generation.
struct TVectorResult {
  std::vector<TVectorizeRegion> Regions;
  std::vector<TVectorizePatch> Patches;  // later ones on top
  int Width = 0, Height = 0;
  gfx::Color Backdrop = 0;  // 0: transparent ground
  float Stroke = 1.0f;
  bool PathsOnly = false;
  gfx::Color PathColor = 0;
  float PathWidth = 1.0f;
  bool Overlay = false;
  bool OverlayUnder = false;
  gfx::Color OverlayColor = 0;
  float OverlayWidth = 1.0f;
  float OverlayOpacity = 1.0f;
  bool OverlayMultiply = false;
  std::vector<TVectorizeRegion> OverlayRegions;  // empty: the overlay outlines Regions
  int OverlayPasses = 1;
  int BaseStamp = 0;     // 0: none installed
  int OverlayStamp = 0;  // BaseStamp of the generation whose outlines became the overlay
};

struct TVectorizeGeneration : TVectorResult {
  int64_t Bytes = 0;  // memory estimate
};

// Region paths and patch masks of the current result, rebuilt when its key changes.
struct TVectorPathCache;

struct TVectorModule {
  TVectorResult Result;
  int VectStampCounter = 0;  // stamps are taken by incrementing it first
  int CurrentVectStamp = 0;  // patches with a greater stamp are kept but not live
  gfx::Image VectorOutputImage;
  bool KeepVectorPatch = false;
  TVectorizePatch PendingVectorPatch;
  std::vector<TVectorizeGeneration> VectorGenerations;  // insertion order
};

// The module state (one per process).
TVectorModule& VectorModule();
inline TVectorResult& CurrentVector() { return VectorModule().Result; }

// Makes the next drawing rebuild the region paths and masks.
void InvalidateVectorPathCache();

// Stores the current result as a generation and installs the given one with fresh
// stamps. With render, returns the antialiased render, which becomes the vector output
// (a failed render empties the shapes again); without, forgets the output picture.
gfx::Image SetVectorResult(std::vector<TVectorizeRegion> regions,
                           std::vector<TVectorizePatch> patches, int width, int height,
                           gfx::Color backdrop, float stroke, const TVectorizeDrawMode& mode,
                           bool render);

// The image is the very vector output picture, of the result's size, and the result
// holds a region or a patch.
bool IsVectorizeOutput(const gfx::Image& image);

// Scales every shape; patch offsets and sizes are rounded. Stamps stay.
void RescaleVectorResult(float sx, float sy, int newWidth, int newHeight);
void ScaleVectorRegion(TVectorizeRegion& region, float sx, float sy);
// Rescales to the image's size when it differs from the result's.
void FitVectorResultToImage(const gfx::Image& image);
// Renders the result at the new size, rescales it and makes the render the output;
// none (and no change) when the image is not the output or the size is empty.
gfx::Image ResizeVectorizeResult(const gfx::Image& image, int newWidth, int newHeight);

// Before a full effect run: stores the result as a generation, then empties its shapes,
// forgets the output picture and clears BaseStamp.
void StoreAndClearVectorResult();

// Installs SetVectorResult as the runner's installer of pending shapes.
void InstallVectorResultHook();
