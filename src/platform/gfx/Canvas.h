#pragma once
// The canvas draws into a surface through a stack of matrix and clip states.
// Geometry goes through AGG's rasterizer; the coverage is composited with the
// paint by the layer's own span code.
#include <QString>
#include <memory>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Sampling.h"

namespace gfx {

class Surface;
class Font;
struct VertexMesh;
class ClipStack;
struct CanvasLayer;

enum class ClipOp { Intersect, Difference };
// Strict keeps sampling inside the source rectangle; Fast may read the image around it.
enum class SrcRectConstraint { Strict, Fast };

class Canvas {
 public:
  explicit Canvas(Surface* surface);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Surface* surface() const { return surface_; }
  ISize deviceSize() const;

  // State stack. save returns the count before saving; restoreToCount(n) pops to n.
  int save();
  // An off-screen layer composited on restore with the paint's alpha, blend mode and
  // colour filter (and image filter). bounds are local; null means the clip bounds.
  // A layer with an image filter holds all the filter reads for its output in the clip
  // (within bounds, also beyond the surface), and draws into it are clipped to that
  // only: the clip acts when the layer is composited.
  int saveLayer(const Rect* bounds, const Paint* paint);
  int saveLayerAlphaf(const Rect* bounds, float alpha);
  void restore();
  int getSaveCount() const;
  void restoreToCount(int count);

  void translate(float dx, float dy);
  void scale(float sx, float sy);
  void rotate(float degrees);
  void rotate(float degrees, float px, float py);
  void rotateRadians(float radians);
  void skew(float kx, float ky);
  void concat(const Matrix& m);
  void setMatrix(const Matrix& m);
  void resetMatrix();
  const Matrix& getTotalMatrix() const;

  void clipRect(const Rect& r, ClipOp op = ClipOp::Intersect, bool antiAlias = false);
  void clipRect(const Rect& r, bool antiAlias) { clipRect(r, ClipOp::Intersect, antiAlias); }
  void clipIRect(const IRect& r, ClipOp op = ClipOp::Intersect) {
    clipRect(Rect::Make(r), op, false);
  }
  void clipRRect(const RRect& rr, ClipOp op = ClipOp::Intersect, bool antiAlias = true);
  void clipRRect(const RRect& rr, bool antiAlias) { clipRRect(rr, ClipOp::Intersect, antiAlias); }
  void clipPath(const Path& p, ClipOp op = ClipOp::Intersect, bool antiAlias = true);
  void clipPath(const Path& p, bool antiAlias) { clipPath(p, ClipOp::Intersect, antiAlias); }
  // Circle clip, anti-aliased.
  void clipCircle(float cx, float cy, float r, ClipOp op = ClipOp::Intersect);
  // Device bounds of the clip (pixels that may be drawn); local bounds map back.
  IRect getDeviceClipBounds() const;
  Rect getLocalClipBounds() const;
  bool isClipEmpty() const;
  bool isClipRect() const;

  // Fills the clip with the colour (Src: replaces), ignoring the matrix.
  void clear(Color c);
  void drawColor(Color c, BlendMode mode = BlendMode::SrcOver);
  // Fills the clip with the paint.
  void drawPaint(const Paint& paint);

  void drawRect(const Rect& r, const Paint& paint);
  void drawIRect(const IRect& r, const Paint& paint) { drawRect(Rect::Make(r), paint); }
  void drawRRect(const RRect& rr, const Paint& paint);
  void drawCircle(float cx, float cy, float radius, const Paint& paint);
  void drawCircle(Point c, float radius, const Paint& paint) {
    drawCircle(c.x, c.y, radius, paint);
  }
  void drawOval(const Rect& oval, const Paint& paint);
  // Arc from startDeg sweeping sweepDeg (clockwise); with useCenter a wedge.
  void drawArc(const Rect& oval, float startDeg, float sweepDeg, bool useCenter,
               const Paint& paint);
  // A line is always stroked (the paint's style is ignored).
  void drawLine(float x0, float y0, float x1, float y1, const Paint& paint);
  void drawLine(Point a, Point b, const Paint& paint) { drawLine(a.x, a.y, b.x, b.y, paint); }
  void drawPath(const Path& path, const Paint& paint);
  struct PathDraw {
    const Path* path;
    const Paint* paint;
  };
  // drawPath for each in order. Runs of plain paints (no shader, mask or image filter)
  // are rasterised on the worker pool and blended in row bands, each pixel getting the
  // blends drawPath would give it, in the same order.
  void drawPaths(const PathDraw* draws, size_t count);

  // Image draws through a paint's image filter: the filter reads the drawn image beyond
  // the clip and the surface (a pixel-aligned draw hands it the image itself, others a
  // layer of the draw's size), so drawing a picture strip by strip shows no seams.
  // The paint's alpha and colour filter act before the image filter.
  // Draws the image with its top-left at (x, y) in local coordinates.
  void drawImage(const Image& image, float x, float y,
                 const SamplingOptions& sampling = SamplingOptions(), const Paint* paint = nullptr);
  // Maps the edges of src (image coordinates, real-valued) onto the edges of dst.
  void drawImageRect(const Image& image, const Rect& src, const Rect& dst,
                     const SamplingOptions& sampling, const Paint* paint,
                     SrcRectConstraint constraint = SrcRectConstraint::Strict);
  void drawImageRect(const Image& image, const Rect& dst, const SamplingOptions& sampling,
                     const Paint* paint = nullptr);

  // A triangle mesh textured with the image (clamped edges, the given sampling), not
  // anti-aliased; the paint gives alpha, colour filter and blend mode.
  void drawVertices(const VertexMesh& mesh, const Image& image, const SamplingOptions& sampling,
                    const Paint* paint = nullptr);

  // Text with its baseline origin at (x, y).
  void drawString(const QString& text, float x, float y, const Font& font, const Paint& paint);

  // Flushing is a no-op for raster canvases.
  void flush() {}

  struct State;
  struct Scratch;
  struct Target;

 private:
  bool currentTarget(Target* t);
  template <typename AddShape>
  void drawCoverage(const Paint& paint, bool evenOdd, AddShape&& add);
  void drawShapePath(const Path& path, const Paint& paint, bool forceStroke = false);
  void drawPlainPaths(const PathDraw* draws, size_t count);
  void fillDeviceRect(const IRect& r, const Paint& paint);
  void drawDeviceImage(const Image& image, IPoint offset, const Paint& paint);
  bool drawViaLayer(const Paint& paint, const Rect* localBounds, Paint* inner);
  bool drawImageThroughFilter(const Image& image, const Rect& src, const Rect& dst,
                              const Paint& paint);
  void applyClipCoverage(const Path& devicePath, const Matrix& m, ClipOp op, bool antiAlias,
                         bool evenOdd);
  void setDeviceClipRect(const IRect& r, ClipOp op);

  Surface* surface_;
  std::vector<std::unique_ptr<State>> stack_;
  std::vector<std::unique_ptr<CanvasLayer>> layers_;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace gfx
