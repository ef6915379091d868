/*
 * Turns the current vector result into pixels. Paths and decoded patch masks are built into a
 * shared cache, a snapshot pairs them with copies of the regions and settings, and the drawing
 * reads that snapshot alone, so it can run while the result changes. The base regions and their
 * outline overlay are drawn first, then each live patch from a raster of its own. The occlusion
 * tests at the end reuse the region paths to tell whether a shape is hidden by covered cells.
 */
#include "effects/vector/VectorDraw.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// Limit for the raster of one patch, equal to 8192 x 8192 pixels.
constexpr int64_t kMaxPatchPixels = 67108864;

struct TCacheKey {
  int Counter = -1, Current = 0;
  size_t Regions = 0;
  bool operator==(const TCacheKey&) const = default;
};

struct TVectorPathCacheState {
  TCacheKey Key;
  std::shared_ptr<const TVectorPaths> Paths = std::make_shared<TVectorPaths>();
};

// One state for the whole program, reached without a lock; a worker thread has to use the Paths
// pointer of its snapshot instead.
TVectorPathCacheState& Cache() {
  static TVectorPathCacheState cache;
  return cache;
}

// Each byte becomes the alpha of a black pixel, so 128 gives 0x80000000. The DstIn draw of a patch
// uses that alpha alone.
gfx::Image MaskImage(const std::vector<uint8_t>& bytes, int w, int h) {
  std::vector<uint32_t> px(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) px[i] = uint32_t(bytes[i]) << 24;
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

void StrokeOverlay(const TVectDrawSnap& s, gfx::Canvas& canvas, gfx::Paint& stroke) {
  stroke.setStrokeWidth(s.OverlayWidth);
  // Without overlay shapes of its own the overlay outlines the base regions; an OverlayColor of 0
  // then keeps the colour of each region.
  const bool own = !s.Paths->Overlay.empty();
  const auto& paths = own ? s.Paths->Overlay : s.Paths->Base;
  const auto& regions = own ? s.OverlayRegions : s.Regions;
  for (size_t i = 0; i < paths.size() && i < regions.size(); ++i) {
    stroke.setColor(s.OverlayColor != 0 ? s.OverlayColor : regions[i].Color);
    canvas.drawPath(paths[i], stroke);
  }
}

// A tiny patch keeps at least one pixel: side 3 at scale 0.1 rounds to 0 and becomes 1.
int PatchSide(int side, double s) { return std::max(1, plat::RoundI(side * s)); }

}  // namespace

// Needed when shapes change but stamps and region count do not. It relies on the module's counter
// never being -1, so that the next rebuild sees a different key.
void InvalidateVectorPathCache() { Cache().Key.Counter = -1; }

// With even-odd filling a loop inside another one cuts a hole, whichever way the two loops run.
gfx::Path BuildVectorRegionPath(const TVectorizeRegion& region) {
  gfx::Path path;
  path.setFillType(gfx::PathFillType::EvenOdd);
  for (const TVectorizeLoop& loop : region.Loops) {
    path.moveTo(loop.Start);
    for (const TVectorizeSegment& s : loop.Segments)
      if (s.IsCurve)
        path.cubicTo(s.C1, s.C2, s.P);
      else
        path.lineTo(s.P);
    path.close();
  }
  return path;
}

std::vector<uint8_t> DecodeVectorPatchMask(const std::string& text, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  // Strict decoding: a malformed character gives no mask at all rather than a damaged one.
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  // The mask comes from a file: one that is no picture means no mask.
  gfx::Image image;
  try {
    image = gfx::DecodeImageData(*decoded);
  } catch (const gfx::ECodecError&) {
    return {};
  }
  if (image.isNull()) return {};
  if (image.width() != w || image.height() != h) {
    auto surface = gfx::Surface::MakeRaster(w, h);
    if (!surface) return {};
    // The black ground makes transparent parts of a stretched picture read as 0, that is, masked
    // out.
    surface->canvas()->clear(gfx::kColorBlack);
    surface->canvas()->drawImageRect(image, gfx::Rect::MakeWH(float(w), float(h)),
                                     gfx::SamplingOptions::High());
    image = surface->makeImageSnapshot();
    if (image.isNull()) return {};
  }
  std::vector<uint32_t> px(size_t(w) * h);
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4)) return {};
  std::vector<uint8_t> bytes(px.size());
  // In a 32-bit BGRA pixel red sits in bits 16 to 23, so 0xFF804020 yields 0x80.
  for (size_t i = 0; i < px.size(); ++i) bytes[i] = uint8_t(px[i] >> 16);
  return bytes;
}

void RebuildVectorPathCache() {
  const TVectorModule& m = VectorModule();
  const TVectorResult& r = m.Result;
  const TCacheKey key{m.VectStampCounter, m.CurrentVectStamp, r.Regions.size()};
  TVectorPathCacheState& cache = Cache();
  if (cache.Key == key) return;
  // A new object is filled and swapped in at the end. Older snapshots keep the one they hold, and
  // an exception on the way leaves the previous paths and key in place.
  auto paths = std::make_shared<TVectorPaths>();
  paths->Base.reserve(r.Regions.size());
  for (const TVectorizeRegion& reg : r.Regions) paths->Base.push_back(BuildVectorRegionPath(reg));
  for (const TVectorizeRegion& reg : r.OverlayRegions)
    paths->Overlay.push_back(BuildVectorRegionPath(reg));
  for (size_t i = 0; i < r.Patches.size(); ++i) {
    const TVectorizePatch& p = r.Patches[i];
    // Patches newer than the current stamp stay in the result but are not drawn: at stamp 5,
    // patches stamped 3 and 5 are live and one stamped 7 is not.
    if (p.Stamp > m.CurrentVectStamp) continue;
    // Live, PatchPaths and PatchMask grow together, one entry per live patch. Only the number
    // stored in Live is an index into Patches.
    paths->Live.push_back(int(i));
    std::vector<gfx::Path> pp;
    for (const TVectorizeRegion& reg : p.Regions) pp.push_back(BuildVectorRegionPath(reg));
    paths->PatchPaths.push_back(std::move(pp));
    const std::vector<uint8_t> bytes = DecodeVectorPatchMask(p.MaskPngB64, p.Width, p.Height);
    gfx::Image mask = bytes.empty() ? gfx::Image() : MaskImage(bytes, p.Width, p.Height);
    if (mask.isNull()) paths->MaskMissing = true;
    paths->PatchMask.push_back(std::move(mask));
  }
  cache.Paths = std::move(paths);
  cache.Key = key;
}

TVectDrawSnap TakeVectDrawSnap() {
  // Must come first, so that the shared paths match the regions copied below; the drawing pairs
  // them by index.
  RebuildVectorPathCache();
  const TVectorResult& r = CurrentVector();
  TVectDrawSnap s;
  s.W = r.Width;
  s.H = r.Height;
  s.Regions = r.Regions;
  s.OverlayRegions = r.OverlayRegions;
  s.Patches = r.Patches;
  s.Paths = Cache().Paths;
  s.HasOverlay = r.Overlay;
  s.OverlayUnder = r.OverlayUnder;
  s.OverlayMultiply = r.OverlayMultiply;
  s.PathsOnly = r.PathsOnly;
  s.OverlayPasses = r.OverlayPasses;
  s.OverlayColor = r.OverlayColor;
  s.PathColor = r.PathColor;
  s.Backdrop = r.Backdrop;
  s.OverlayWidth = r.OverlayWidth;
  s.OverlayOpacity = r.OverlayOpacity;
  s.Stroke = r.Stroke;
  s.PathWidth = r.PathWidth;
  return s;
}

bool DrawVectDrawSnap(const TVectDrawSnap& snap, gfx::Canvas& canvas, const gfx::Rect& dest,
                      bool antialias) {
  // The negated comparisons also refuse a NaN size. One missing mask refuses the whole drawing,
  // since that patch could not be cut to shape.
  if (!snap.Paths || snap.W <= 0 || snap.H <= 0 || !(dest.width() > 0) || !(dest.height() > 0) ||
      snap.Paths->MaskMissing)
    return false;
  const TVectorPaths& paths = *snap.Paths;
  const double s = double(dest.width()) / snap.W;
  // Patch sizes are checked before anything is drawn, so a refusal here leaves the canvas
  // untouched. The product is taken in 64 bits because two int sides could overflow.
  for (int idx : paths.Live) {
    const TVectorizePatch& p = snap.Patches[idx];
    if (p.Width <= 0 || p.Height <= 0) return false;
    if (int64_t(PatchSide(p.Width, s)) * PatchSide(p.Height, s) > kMaxPatchPixels) return false;
  }
  gfx::Paint fill, stroke;
  fill.setAntiAlias(antialias);
  stroke.setAntiAlias(antialias);
  stroke.setStyle(gfx::PaintStyle::Stroke);
  const gfx::SamplingOptions maskSampling =
      antialias ? gfx::SamplingOptions::Medium() : gfx::SamplingOptions::Nearest();
  const gfx::SamplingOptions pictureSampling =
      antialias ? gfx::SamplingOptions::High() : gfx::SamplingOptions::Nearest();

  const int saved = canvas.save();
  canvas.translate(dest.left, dest.top);
  canvas.scale(float(s), float(s));
  const bool overlayActive = snap.HasOverlay && !snap.PathsOnly;
  gfx::Paint overlay;
  if (overlayActive) {
    overlay.setAlphaf(snap.OverlayOpacity);
    if (snap.OverlayMultiply) overlay.setBlendMode(gfx::BlendMode::Multiply);
  }
  // For outlines below the fills two layers are nested: the outer one takes the outlines, the
  // inner one the fills. Opacity and multiply belong to the inner layer, so here they act on the
  // fills, not on the outlines.
  const bool under = overlayActive && snap.OverlayUnder;
  if (under) {
    canvas.saveLayer(nullptr, nullptr);
    StrokeOverlay(snap, canvas, stroke);
    canvas.saveLayer(nullptr, &overlay);
  }
  if (snap.Backdrop != 0 && !snap.PathsOnly) {
    gfx::Paint ground(snap.Backdrop);
    ground.setAntiAlias(antialias);
    canvas.drawRect(gfx::Rect::MakeWH(float(snap.W), float(snap.H)), ground);
  }
  stroke.setStrokeWidth(snap.PathsOnly ? snap.PathWidth : snap.Stroke);
  for (size_t i = 0; i < paths.Base.size() && i < snap.Regions.size(); ++i) {
    const TVectorizeRegion& reg = snap.Regions[i];
    if (snap.PathsOnly) {
      stroke.setColor(snap.PathColor != 0 ? snap.PathColor : reg.Color);
      canvas.drawPath(paths.Base[i], stroke);
      continue;
    }
    fill.setColor(reg.Color);
    if (reg.Color2 != 0)
      fill.setShader(gfx::MakeLinearGradient(reg.GradFrom, reg.GradTo,
                                             {{reg.Color, reg.Color2}, {0.0f, 1.0f}}));
    else
      fill.setShader(nullptr);
    canvas.drawPath(paths.Base[i], fill);
    // Antialiased edges of touching regions would let the ground show through as a thin line; an
    // outline in the region's own colour covers it.
    if (antialias && snap.Stroke > 0) {
      stroke.setColor(reg.Color);
      canvas.drawPath(paths.Base[i], stroke);
    }
  }
  fill.setShader(nullptr);
  if (under) {
    // The first restore blends the fills onto the outlines, the second puts the pair onto the
    // canvas.
    canvas.restore();
    canvas.restore();
  } else if (overlayActive) {
    // Each pass blends a whole layer, so opaque outlines that cross do not build up within it.
    // Without multiply, two passes at opacity 0.5 cover 0.75 of what lies below.
    for (int pass = 0; pass < std::max(1, snap.OverlayPasses); ++pass) {
      canvas.saveLayer(nullptr, &overlay);
      StrokeOverlay(snap, canvas, stroke);
      canvas.restore();
    }
  }
  // Drops the scale and offset, because patches are placed in the coordinates of dest.
  canvas.restoreToCount(saved);

  for (size_t li = 0; li < paths.Live.size(); ++li) {
    const TVectorizePatch& p = snap.Patches[paths.Live[li]];
    const int pw = PatchSide(p.Width, s), ph = PatchSide(p.Height, s);
    // The mask must cut only the patch and not the picture under it, hence a separate raster. The
    // base is already on the canvas by now, so after a false result the caller has to discard the
    // picture.
    auto surface = gfx::Surface::MakeRaster(pw, ph);
    if (!surface) return false;
    gfx::Canvas& pc = *surface->canvas();
    pc.clear(gfx::kColorTransparent);
    pc.save();
    // Uses the rounded side: width 10 at scale 1.26 gets 13 pixels and a factor of 1.3, so the
    // drawing reaches the raster's edge.
    pc.scale(float(pw) / p.Width, float(ph) / p.Height);
    if (p.Backdrop != 0 && !snap.PathsOnly) {
      gfx::Paint ground(p.Backdrop);
      ground.setAntiAlias(antialias);
      pc.drawRect(gfx::Rect::MakeWH(float(p.Width), float(p.Height)), ground);
    }
    stroke.setStrokeWidth(snap.PathsOnly ? snap.PathWidth : p.Stroke);
    const auto& pp = paths.PatchPaths[li];
    for (size_t i = 0; i < pp.size() && i < p.Regions.size(); ++i) {
      const gfx::Color c = p.Regions[i].Color;
      if (snap.PathsOnly) {
        stroke.setColor(snap.PathColor != 0 ? snap.PathColor : c);
        pc.drawPath(pp[i], stroke);
        continue;
      }
      fill.setColor(c);
      pc.drawPath(pp[i], fill);
      if (antialias) {
        stroke.setColor(c);
        pc.drawPath(pp[i], stroke);
      }
    }
    pc.restore();
    gfx::Paint dstIn;
    dstIn.setBlendMode(gfx::BlendMode::DstIn);
    pc.drawImageRect(paths.PatchMask[li], gfx::Rect::MakeWH(float(p.Width), float(p.Height)),
                     gfx::Rect::MakeWH(float(pw), float(ph)), maskSampling, &dstIn);
    const gfx::Image picture = surface->makeImageSnapshot();
    if (picture.isNull()) return false;
    gfx::Paint alpha;
    alpha.setAlphaf(p.Opacity);
    // The target is not rounded: offset 4 and width 10 at scale 1.26 span 5.04 to 17.64, keeping
    // the patch aligned with the base.
    const gfx::Rect to = gfx::Rect::MakeLTRB(
        float(dest.left + p.OffsetX * s), float(dest.top + p.OffsetY * s),
        float(dest.left + (p.OffsetX + p.Width) * s), float(dest.top + (p.OffsetY + p.Height) * s));
    canvas.drawImageRect(picture, gfx::Rect::MakeWH(float(pw), float(ph)), to, pictureSampling,
                         &alpha);
  }
  return true;
}

bool DrawVectorResult(gfx::Canvas& canvas, const gfx::Rect& dest, bool antialias) {
  return DrawVectDrawSnap(TakeVectDrawSnap(), canvas, dest, antialias);
}

float VectorRenderScaleY(int w, int h, int newWidth, int newHeight) {
  if (w <= 0 || h <= 0) return 1;
  // The height that keeps the proportions. A difference below one pixel counts as rounding: 300 x
  // 200 at width 150 gives 100, so height 100 returns 1 and 102 returns 1.02.
  const float f = static_cast<float>(h * (double(newWidth) / w));
  return std::fabs(newHeight - f) >= 1 ? newHeight / f : 1.0f;
}

gfx::Image RenderVectorizeToImage(int newWidth, int newHeight, bool antialias) {
  if (newWidth <= 0 || newHeight <= 0) return {};
  auto surface = gfx::Surface::MakeRaster(newWidth, newHeight);
  if (!surface) return {};
  gfx::Canvas& canvas = *surface->canvas();
  canvas.clear(gfx::kColorTransparent);
  const TVectorResult& r = CurrentVector();
  const float k = VectorRenderScaleY(r.Width, r.Height, newWidth, newHeight);
  if (k != 1) canvas.scale(1, k);
  if (!DrawVectorResult(canvas, gfx::Rect::MakeWH(float(newWidth), newHeight / k), antialias))
    return {};
  surface->flush();
  return surface->makeImageSnapshot();
}

// The range test adds in 64 bits so that it cannot overflow; a rectangle reaching outside the grid
// is never reported as covered.
bool CoverageAllOpaque(const std::vector<uint8_t>& grid, int gw, int gh, int x, int y, int w,
                       int h) {
  if (x < 0 || y < 0 || int64_t(x) + w > gw || int64_t(y) + h > gh) return false;
  for (int j = 0; j < h; ++j) {
    const uint8_t* row = grid.data() + size_t(y + j) * gw + x;
    for (int i = 0; i < w; ++i)
      if (row[i] != 255) return false;
  }
  return true;
}

bool IsRegionOccluded(const std::vector<uint8_t>& grid, int gw, int gh,
                      const TVectorizeRegion& region, int dx, int dy, float strokeWidth) {
  bool any = false;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  auto take = [&](gfx::Point p) {
    if (!any) {
      minX = maxX = p.x;
      minY = maxY = p.y;
      any = true;
      return;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  };
  for (const TVectorizeLoop& l : region.Loops) {
    take(l.Start);
    for (const TVectorizeSegment& s : l.Segments) {
      take(s.P);
      // A cubic curve stays within the hull of its end and control points, so the box holds it
      // without solving for its extremes.
      if (s.IsCurve) {
        take(s.C1);
        take(s.C2);
      }
    }
  }
  if (!any) return true;
  // Half the outline plus one pixel of margin: with width 2, points from 10 to 20 give a box from
  // 8 to 22.
  const double m = strokeWidth * 0.5 + 1;
  const int64_t left = plat::Floor(minX - m), top = plat::Floor(minY - m);
  const int64_t bw = plat::Ceil(maxX + m) - left, bh = plat::Ceil(maxY + m) - top;
  if (bw < 1 || bh < 1) return true;
  const int64_t gx = dx + left, gy = dy + top;
  // Cells outside the grid have no known coverage, so the region counts as visible; this also
  // keeps the reads below in range.
  if (gx < 0 || gy < 0 || gx + bw > gw || gy + bh > gh) return false;
  // A fully covered box settles the answer without drawing. Otherwise the shape is rasterised and
  // only the pixels it touches are compared.
  if (CoverageAllOpaque(grid, gw, gh, int(gx), int(gy), int(bw), int(bh))) return true;
  auto surface = gfx::Surface::MakeRaster(int(bw), int(bh));
  if (!surface) return false;
  gfx::Canvas& c = *surface->canvas();
  c.clear(gfx::kColorTransparent);
  c.translate(float(-left), float(-top));
  const gfx::Path path = BuildVectorRegionPath(region);
  gfx::Paint paint(gfx::kColorWhite);
  c.drawPath(path, paint);
  paint.setStyle(gfx::PaintStyle::Stroke);
  paint.setStrokeWidth(strokeWidth);
  c.drawPath(path, paint);
  if (surface->peekPixels() == nullptr) return false;
  for (int y = 0; y < bh; ++y) {
    const uint32_t* row = surface->row32(y);
    const uint8_t* g = grid.data() + size_t(gy + y) * gw + gx;
    // Even the faintest touched pixel needs a cell of exactly 255.
    for (int x = 0; x < bw; ++x)
      if ((row[x] >> 24) != 0 && g[x] != 255) return false;
  }
  return true;
}
