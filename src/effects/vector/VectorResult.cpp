/*
 * Holds the single current vector result and the steps that replace, scale and empty it. Replacing
 * and emptying both hand the old result to PushVectorGeneration first and drop the path cache
 * afterwards, so drawing does not go on with paths of the old shapes. The output picture is
 * remembered beside the shapes, and IsVectorizeOutput compares against it to tell whether a given
 * picture still belongs to them. FitVectorResultToImage and ResizeVectorizeResult both end in
 * RescaleVectorResult, one taking its factors from a picture, the other from a wanted size.
 */
#include "effects/vector/VectorResult.h"

#include <algorithm>
#include <utility>

#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorGenerations.h"
#include "platform/Rounding.h"

TVectorModule& VectorModule() {
  static TVectorModule module;
  return module;
}

gfx::Image SetVectorResult(std::vector<TVectorizeRegion> regions,
                           std::vector<TVectorizePatch> patches, int width, int height,
                           gfx::Color backdrop, float stroke, const TVectorizeDrawMode& mode,
                           bool render) {
  // Has to come before the first assignment below, which overwrites the result being stored.
  PushVectorGeneration();
  TVectorModule& m = VectorModule();
  TVectorResult& r = m.Result;
  r.Regions = std::move(regions);
  r.Patches = std::move(patches);
  r.Width = width;
  r.Height = height;
  r.Backdrop = backdrop;
  r.Stroke = stroke;
  r.PathsOnly = mode.PathsOnly;
  r.PathColor = mode.PathColor;
  r.PathWidth = mode.PathWidth;
  r.Overlay = mode.Overlay;
  r.OverlayUnder = mode.OverlayUnder;
  r.OverlayColor = mode.OverlayColor;
  r.OverlayWidth = mode.OverlayWidth;
  r.OverlayOpacity = mode.OverlayOpacity;
  r.OverlayMultiply = mode.OverlayMultiply;
  r.OverlayRegions = mode.OverlayRegions;
  r.OverlayPasses = std::max(1, mode.OverlayPasses);
  r.OverlayStamp = 0;
  r.BaseStamp = ++m.VectStampCounter;
  // Patches are numbered after the base, in stacking order. With the counter at 7 and two patches,
  // the base gets 8, the patches 9 and 10, and CurrentVectStamp becomes 10, so both patches count
  // as live.
  for (TVectorizePatch& p : r.Patches) p.Stamp = ++m.VectStampCounter;
  m.CurrentVectStamp = m.VectStampCounter;
  InvalidateVectorPathCache();
  if (!render) {
    m.VectorOutputImage = {};
    return {};
  }
  gfx::Image image = RenderVectorizeToImage(width, height, true);
  m.VectorOutputImage = image;
  // Without shapes IsVectorizeOutput stays false, and PushVectorGeneration finds nothing to store
  // next time.
  if (image.isNull()) {
    r.Regions.clear();
    r.Patches.clear();
    r.OverlayRegions.clear();
  }
  return image;
}

bool IsVectorizeOutput(const gfx::Image& image) {
  const TVectorModule& m = VectorModule();
  return !image.isNull() && image == m.VectorOutputImage && image.width() == m.Result.Width &&
         image.height() == m.Result.Height &&
         (!m.Result.Regions.empty() || !m.Result.Patches.empty());
}

void ScaleVectorRegion(TVectorizeRegion& region, float sx, float sy) {
  auto scale = [sx, sy](gfx::Point& p) {
    p.x *= sx;
    p.y *= sy;
  };
  // The area grows with both factors: 100 scaled by 1.5 and 2 becomes 300.
  region.Area = plat::Round(double(region.Area) * sx * sy);
  scale(region.GradFrom);
  scale(region.GradTo);
  for (TVectorizeLoop& loop : region.Loops) {
    scale(loop.Start);
    for (TVectorizeSegment& s : loop.Segments) {
      scale(s.C1);
      scale(s.C2);
      scale(s.P);
    }
  }
}

void RescaleVectorResult(float sx, float sy, int newWidth, int newHeight) {
  TVectorResult& r = CurrentVector();
  // A stroke has one width, so it takes the mean of the two factors: 2 and 1 give 1.5.
  const float g = (sx + sy) / 2;
  for (TVectorizeRegion& reg : r.Regions) ScaleVectorRegion(reg, sx, sy);
  for (TVectorizeRegion& reg : r.OverlayRegions) ScaleVectorRegion(reg, sx, sy);
  r.Stroke *= g;
  r.Width = newWidth;
  r.Height = newHeight;
  for (TVectorizePatch& p : r.Patches) {
    for (TVectorizeRegion& reg : p.Regions) ScaleVectorRegion(reg, sx, sy);
    p.OffsetX = plat::RoundI(double(p.OffsetX) * sx);
    p.OffsetY = plat::RoundI(double(p.OffsetY) * sy);
    // A 3 pixel wide patch scaled by 0.1 would round to 0; the lower bound keeps it at 1.
    p.Width = std::max(1, plat::RoundI(double(p.Width) * sx));
    p.Height = std::max(1, plat::RoundI(double(p.Height) * sy));
    p.Stroke *= g;
  }
  InvalidateVectorPathCache();
}

void FitVectorResultToImage(const gfx::Image& image) {
  const TVectorResult& r = CurrentVector();
  // Also keeps the divisions below from a zero size.
  if (image.isNull() || r.Width <= 0 || r.Height <= 0) return;
  if (image.width() == r.Width && image.height() == r.Height) return;
  RescaleVectorResult(static_cast<float>(double(image.width()) / r.Width),
                      static_cast<float>(double(image.height()) / r.Height), image.width(),
                      image.height());
}

gfx::Image ResizeVectorizeResult(const gfx::Image& image, int newWidth, int newHeight) {
  if (newWidth <= 0 || newHeight <= 0 || !IsVectorizeOutput(image)) return {};
  const TVectorResult& r = CurrentVector();
  const float sx = float(newWidth) / float(r.Width);
  const float sy = float(newHeight) / float(r.Height);
  // Rendered before the rescale, so a failed render returns with the shapes and their size
  // untouched.
  gfx::Image render = RenderVectorizeToImage(newWidth, newHeight, true);
  if (render.isNull()) return {};
  RescaleVectorResult(sx, sy, newWidth, newHeight);
  VectorModule().VectorOutputImage = render;
  return render;
}

void StoreAndClearVectorResult() {
  PushVectorGeneration();
  TVectorModule& m = VectorModule();
  m.Result.Regions.clear();
  m.Result.Patches.clear();
  m.Result.OverlayRegions.clear();
  // With the stamp at 0, the push inside the next SetVectorResult stores nothing for the emptied
  // result.
  m.Result.BaseStamp = 0;
  m.VectorOutputImage = {};
  InvalidateVectorPathCache();
}

void InstallVectorResultHook() {
  SetVectorResultHook([](const std::vector<TVectorizeRegion>& regions, int width, int height,
                         int backdrop, float stroke, const TVectorizeDrawMode& mode, bool render) {
    return SetVectorResult(regions, {}, width, height, static_cast<gfx::Color>(backdrop), stroke,
                           mode, render);
  });
}
