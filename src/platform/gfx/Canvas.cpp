/*
 * Draws shapes, images, meshes and text into a raster surface by turning each draw into horizontal
 * spans of 8-bit coverage and blending them row by row. The top of a stack of states supplies the
 * matrix and the clip. While a layer is open, currentTarget sends the pixels to that layer's
 * surface, and restore composites it into the target below. A draw gets its target first, because
 * that call also sizes the shared scratch buffers, then sets up a Blitter and feeds it spans from
 * the rasterizer, an image or a text mask. Large draws are split over the worker pool, where the
 * tasks use buffers of their own in place of the shared ones.
 */
#include "platform/gfx/Canvas.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/Parallel.h"
#include "platform/gfx/Blender.h"
#include "platform/gfx/ColorFilter.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/ImageFilter.h"
#include "platform/gfx/MaskFilter.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/Shader.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/Vertices.h"

namespace gfx {

// Coverage of a non-rectangular clip over device bounds.
struct ClipMask {
  IRect bounds;
  std::vector<uint8_t> cov;
  // Points at the coverage of pixel (bounds.left, y); y must lie inside bounds, as nothing checks
  // it here. With bounds starting at (10, 5) and 20 wide, row(7) begins at byte 40, which belongs
  // to x = 10.
  const uint8_t* row(int y) const {
    return cov.data() + size_t(y - bounds.top) * size_t(bounds.width());
  }
};

// One entry of the save stack. Copies made by save() share the mask, so a clip operation must
// build a new mask and swap it in; writing to the old one would change the clips of outer states
// too. While a mask is set, clip lies inside mask->bounds.
struct Canvas::State {
  Matrix matrix;
  IRect clip;                            // device pixels that may change
  std::shared_ptr<const ClipMask> mask;  // null while the clip is a plain rectangle
  bool layer = false;                    // popping this state composites a layer
};

// An open layer. Pixel (0, 0) of the surface is device pixel (bounds.left, bounds.top), and paint
// is kept until restore() composites the surface with it.
struct CanvasLayer {
  std::shared_ptr<Surface> surface;
  IRect bounds;
  Paint paint;
};

// Where spans are written, addressed in device coordinates. One of base8 and base is set, and
// base8 decides which path the Blitter takes. With ox = 100, oy = 50 and a stride of 64, device
// pixel (103, 52) is element 2 * 64 + 3 = 131.
struct Canvas::Target {
  uint8_t* base8 = nullptr;  // alpha-only targets
  uint32_t* base = nullptr;
  size_t stride = 0;  // in pixels
  int ox = 0, oy = 0;
  int rowsEnd = 0;  // device y below the last row
  uint32_t* at(int x, int y) const { return base + size_t(y - oy) * stride + (x - ox); }
  uint8_t* at8(int x, int y) const { return base8 + size_t(y - oy) * stride + (x - ox); }
};

namespace {

constexpr int kPrefetchRows = 3;

// Composites spans of coverage with a paint's source into a target.
struct Blitter {
  enum class Source { Solid, Shader, Sampler, Image };
  Canvas::Target t;
  const ClipMask* mask = nullptr;
  BlendMode mode = BlendMode::SrcOver;
  const Blender* blender = nullptr;
  Source source = Source::Solid;
  PMColor color = 0;
  ShaderContext* shader = nullptr;
  ImageSampler* sampler = nullptr;
  const Image* image = nullptr;  // Source::Image: premultiplied BGRA at imageOrigin
  IPoint imageOrigin;
  unsigned alpha = 255;  // scales shader, sampler and image colours
  bool tint = false;     // alpha-only images take the paint colour
  PMColor tintColor = 0;
  const ColorFilter* cf = nullptr;
  // Borrowed scratch buffers, each at least as long as the longest span. Copying a Blitter copies
  // these pointers, so a copy used on another thread must be given its own buffers first.
  std::vector<uint8_t>* covBuf = nullptr;
  std::vector<PMColor>* srcBuf = nullptr;
  std::vector<PMColor>* outBuf = nullptr;
  std::vector<PMColor>* dstBuf = nullptr;  // alpha-only targets blend through here

  // Blends one span starting at (x, y). A null covers means full coverage, which lets rectangle
  // fills and image copies skip building a coverage row.
  void operator()(int y, int x, int len, const uint8_t* covers) {
    if (t.base8) {
      // Alpha-only target: blend black with the target's alpha, keep the alpha.
      uint8_t* d8 = t.at8(x, y);
      // The whole span is loaded, because a clip mask may cut it down inside blend(); the pixels
      // it leaves out then go back with their old alpha.
      PMColor* tmp = dstBuf->data();
      for (int i = 0; i < len; ++i) tmp[i] = PMColor(d8[i]) << 24;
      Canvas::Target saved = t;
      t.base8 = nullptr;
      // With stride 0 and ox 0, at(x, y) gives tmp - x + x = tmp, so blend() can keep using device
      // coordinates, which the mask and the shader need. Setting rowsEnd to y turns off the
      // prefetch of rows that do not exist in this one-row buffer.
      t.base = tmp - x;
      t.stride = 0;
      t.ox = 0;
      t.oy = y;
      t.rowsEnd = y;
      blend(y, x, len, covers);
      t = saved;
      for (int i = 0; i < len; ++i) d8[i] = uint8_t(tmp[i] >> 24);
      return;
    }
    blend(y, x, len, covers);
  }

  void blend(int y, int x, int len, const uint8_t* covers) {
    if (len <= 0) return;
    const uint8_t* cov = covers;
    if (mask) {
      // Outside its bounds a mask counts as zero coverage, so such rows and the ends of the span
      // are dropped.
      if (y < mask->bounds.top || y >= mask->bounds.bottom) return;
      int x0 = std::max(x, mask->bounds.left), x1 = std::min(x + len, mask->bounds.right);
      if (x1 <= x0) return;
      // Coverage is indexed from the start of the span, so it has to move along with x before x
      // changes.
      if (covers) covers += x0 - x;
      x = x0;
      len = x1 - x0;
      const uint8_t* m = mask->row(y) + (x - mask->bounds.left);
      uint8_t* c = covBuf->data();
      if (covers) {
        // The two coverages multiply: a pixel half covered by the shape (128) and half by the clip
        // (128) ends up with 64.
        for (int i = 0; i < len; ++i) c[i] = uint8_t(MulDiv255(covers[i], m[i]));
      } else {
        std::memcpy(c, m, size_t(len));
      }
      cov = c;
    }
    PMColor* dst = t.at(x, y);
    // Rows lie far apart in large surfaces: fetch the rows the next spans will touch.
    if (y + kPrefetchRows < t.rowsEnd) {
      // The row check above keeps this address within the target's rows. The second prefetch
      // reaches the far end of the span, which may sit on another cache line.
      const char* ahead = reinterpret_cast<const char*>(dst + kPrefetchRows * t.stride);
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(ahead + size_t(len) * 4, 1);
    }
    // A solid colour already holds the paint's alpha and colour filter from PrepareBlitter, so
    // nothing is left to do per pixel.
    if (source == Source::Solid && !blender) {
      BlendSpanColor(mode, color, dst, cov, len);
      return;
    }
    // When nothing alters the colours, the image row is blended in place without a copy. The
    // caller must have clipped the span to the image, since the row is indexed without a check.
    if (source == Source::Image && !blender && !cf && !tint && alpha >= 255) {
      BlendSpan(mode, image->row32(y - imageOrigin.y) + (x - imageOrigin.x), dst, cov, len);
      return;
    }
    PMColor* src = srcBuf->data();
    switch (source) {
      case Source::Solid:
        std::fill(src, src + len, color);
        break;
      case Source::Shader:
        shader->shadeSpan(x, y, len, src);
        break;
      case Source::Sampler:
        sampler->sampleSpan(x, y, len, src);
        break;
      case Source::Image:
        std::memcpy(src, image->row32(y - imageOrigin.y) + (x - imageOrigin.x), size_t(len) * 4);
        break;
    }
    // Solid is left out because its alpha and colour filter were applied once in PrepareBlitter;
    // doing it here would apply them twice.
    if (source != Source::Solid) {
      if (tint) {
        for (int i = 0; i < len; ++i) {
          // The image's alpha acts as coverage for the paint colour: image alpha 128 with paint
          // alpha 128 gives 64, and the opaque tint colour is scaled by that.
          unsigned a = MulDiv255(PMGetA(src[i]), alpha);
          src[i] = PackPM(MulDiv255(PMGetA(tintColor), a), MulDiv255(PMGetR(tintColor), a),
                          MulDiv255(PMGetG(tintColor), a), MulDiv255(PMGetB(tintColor), a));
        }
      } else if (alpha < 255) {
        for (int i = 0; i < len; ++i) src[i] = ScalePM(src[i], alpha);
      }
      // The filter runs after the alpha scaling, the same order that drawImageThroughFilter uses,
      // so both ways of drawing an image agree.
      if (cf) cf->filterSpan(src, len);
    }
    if (blender) {
      PMColor* out = outBuf->data();
      // The blender knows nothing of coverage. Its result goes to a separate buffer so that the
      // old destination is still there to be mixed in at partly covered pixels.
      blender->blendSpan(src, dst, out, len);
      for (int i = 0; i < len; ++i) {
        unsigned c = cov ? cov[i] : 255;
        if (c == 255) {
          dst[i] = out[i];
        } else if (c) {
          PMColor r = 0;
          for (int s = 0; s < 32; s += 8) {
            // A weighted mean of both colours with a rounded division by 255. For result 200,
            // destination 100 and coverage 51: 10200 + 20400 + 128 = 30728, and (30728 + 120) >> 8
            // = 120, one fifth of the way from 100 to 200.
            unsigned v = ((out[i] >> s) & 255) * c + ((dst[i] >> s) & 255) * (255 - c) + 128;
            r |= PMColor((v + (v >> 8)) >> 8) << s;
          }
          dst[i] = r;
        }
      }
      return;
    }
    BlendSpan(mode, src, dst, cov, len);
  }
};

// Rectangles of at least this many pixels are blitted on the worker pool.
constexpr int64_t kParallelRectPixels = int64_t(1) << 18;

// Blits the rows of r through copies of proto, each with scratch of its own, in row
// bands on the worker pool; every row gets what the sequential loop gives it. The
// source must keep no state (no shader context). False when r is too small to share.
bool BlitRowsInParallel(const Blitter& proto, const IRect& r) {
  // The product is taken in 64 bits so that a huge rectangle cannot overflow. A rectangle of 512
  // by 512 is the smallest square that is shared out.
  if (int64_t(r.width()) * r.height() < kParallelRectPixels) return false;
  const int workers = plat::ParallelWorkers();
  if (workers <= 1) return false;
  const size_t len = size_t(r.width()) + 2;
  plat::ParallelRowBands(r.top, r.bottom, [&](int y0, int y1) {
    // Allocated inside the band function, so that no two bands write to the same scratch memory.
    // The image, blender and colour filter behind proto's pointers stay shared and are used by
    // several threads at once.
    std::vector<uint8_t> cov(len);
    std::vector<PMColor> src(len), out(len), dst(len);
    Blitter b = proto;
    b.covBuf = &cov;
    b.srcBuf = &src;
    b.outBuf = &out;
    b.dstBuf = &dst;
    for (int y = y0; y < y1; ++y) b(y, r.left, r.width(), nullptr);
  });
  return true;
}

// A blender that merely stands for a blend mode wins over the paint's own mode. PrepareBlitter
// makes the same test and keeps a blender pointer only when there is no such mode, so the faster
// mode paths are taken where possible.
BlendMode EffectiveMode(const Paint& p) {
  if (p.getBlender()) {
    if (auto m = p.getBlender()->asBlendMode()) return *m;
  }
  return p.getBlendMode();
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.
unsigned AlphaByte(float a) { return unsigned(std::clamp(a, 0.f, 1.f) * 255.f + 0.5f); }

}  // namespace

// Working memory reused from draw to draw. There is one rasterizer and one set of buffers per
// canvas, so a draw must be done with them before the next begins, and pool tasks cannot use them.
struct Canvas::Scratch {
  Rasterizer ras;
  std::vector<uint8_t> cov;
  std::vector<PMColor> src, out, dst;
  // Only ever grows. The four buffers are resized together, so the size of cov speaks for the
  // others.
  void ensure(int width) {
    size_t n = size_t(std::max(width, 1));
    if (cov.size() < n) {
      cov.resize(n);
      src.resize(n);
      out.resize(n);
      dst.resize(n);
    }
  }
};

namespace {

// Sets a blitter up for a paint: target, clip, mode or blender, and the source (the
// paint's colour through its colour filter, or its shader when useShader).
bool PrepareBlitter(const Paint& paint, const Matrix& ctm, const ClipMask* mask,
                    const Canvas::Target& t, Canvas::Scratch& sc, Blitter* b,
                    std::unique_ptr<ShaderContext>* sctx, bool useShader) {
  b->t = t;
  b->mask = mask;
  b->mode = EffectiveMode(paint);
  // Set only for a blender that cannot be expressed as a blend mode; blend() takes its slow path
  // whenever this is not null.
  b->blender =
      paint.getBlender() && !paint.getBlender()->asBlendMode() ? paint.getBlender().get() : nullptr;
  b->covBuf = &sc.cov;
  b->srcBuf = &sc.src;
  b->outBuf = &sc.out;
  b->dstBuf = &sc.dst;
  // Callers that pass useShader = false may pass a null sctx, since it is not touched in that
  // case. The paint's shader is then ignored.
  if (useShader && paint.getShader()) {
    *sctx = paint.getShader()->makeContext(ShaderContextRec{ctm});
    // Without a context there is no colour to draw, and the callers drop the draw.
    if (!*sctx) return false;
    b->source = Blitter::Source::Shader;
    b->shader = sctx->get();
    // Shader colours are not known yet, so alpha and colour filter are left to blend(), which
    // applies them span by span.
    b->alpha = AlphaByte(paint.getAlphaf());
    b->cf = paint.getColorFilter().get();
  } else {
    b->color = paint.premulColor();
    // Filtering the one colour here saves filtering every span.
    if (paint.getColorFilter()) b->color = paint.getColorFilter()->filterColor(b->color);
  }
  return true;
}

}  // namespace

// Starts with one state that covers the whole surface; restore() never pops it, so stack_.back()
// is valid in every method. The surface is held by a plain pointer and must outlive the canvas.
Canvas::Canvas(Surface* surface) : surface_(surface), scratch_(new Scratch) {
  auto s = std::make_unique<State>();
  s->clip = surface->bounds();
  stack_.push_back(std::move(s));
}

// Defined here because the unique_ptr members need the complete nested types to destroy them.
// Layers still open at this point are dropped without being composited.
Canvas::~Canvas() = default;

ISize Canvas::deviceSize() const { return surface_->dimensions(); }

// Finds the surface that draws go to, the innermost layer or else the canvas's own, and describes
// its pixels in device coordinates. Formats other than 8-bit alpha and BGRA with
// non-unpremultiplied alpha give false, and the draw is skipped. It must run before any span is
// blitted, because it also sizes the scratch buffers.
bool Canvas::currentTarget(Target* t) {
  Surface* s = surface_;
  IPoint origin{0, 0};
  if (!layers_.empty()) {
    s = layers_.back()->surface.get();
    origin = {layers_.back()->bounds.left, layers_.back()->bounds.top};
  }
  const ImageInfo& info = s->info();
  const bool a8 = info.colorType == ColorType::Alpha_8;
  if (!a8 && (info.colorType != ColorType::BGRA_8888 || info.alphaType == AlphaType::Unpremul))
    return false;
  if (!s->prepareWrite()) return false;
  void* px = const_cast<void*>(s->peekPixels());
  if (a8) {
    t->base8 = static_cast<uint8_t*>(px);
    t->stride = s->rowBytes();
  } else {
    t->base = static_cast<uint32_t*>(px);
    // rowBytes is in bytes and the stride in pixels, hence the division by 4. An alpha-only row
    // above has one byte per pixel and needs none.
    t->stride = s->rowBytes() / 4;
  }
  t->ox = origin.x;
  t->oy = origin.y;
  // In device coordinates like oy, so that blend() can compare it with y directly.
  t->rowsEnd = origin.y + s->height();
  // filter layers may be wider than the surface
  scratch_->ensure(std::max(surface_->width(), s->width()) + 2);
  return px != nullptr;
}

// ---- state ----------------------------------------------------------------------------

int Canvas::save() {
  // Taken before the push, so restoreToCount(n) undoes this save and whatever was saved after it.
  int n = getSaveCount();
  auto s = std::make_unique<State>(*stack_.back());
  // The copied state may itself belong to a layer. If the flag were kept, restoring this plain
  // save would composite that layer too early.
  s->layer = false;
  stack_.push_back(std::move(s));
  return n;
}

// Pushes one state in all cases, also when no layer is made, so that the caller's single restore()
// always balances it. The state's layer flag records whether a surface was opened.
int Canvas::saveLayer(const Rect* bounds, const Paint* paint) {
  int n = save();
  State& st = *stack_.back();
  const ImageFilter* filter = paint ? paint->getImageFilter().get() : nullptr;
  IRect b = st.clip;
  if (filter && !b.isEmpty()) {
    // The filter's output in the clip reads pixels around it: the layer holds all
    // it needs (also beyond the surface's edges), drawn without the clip, which acts
    // when the layer is composited.
    const int margin = std::max({surface_->width(), surface_->height(), 1024});
    // Limits how far a filter can enlarge the layer. For an 800 by 600 surface the margin is 1024,
    // so the layer stays within x = -1024 to 1824 and y = -1024 to 1624.
    const IRect reach = surface_->bounds().makeOutset(margin, margin);
    b = IRect::Intersection(filter->inputBounds(b, st.matrix), reach);
  }
  if (bounds) {
    // The bounds are given in local coordinates. Rounding outwards keeps pixels that are only
    // partly inside.
    Rect db = st.matrix.mapRect(bounds->makeSorted());
    if (!b.intersect(db.roundOut())) b = {};
  }
  // Nothing drawn here could show. With an empty clip the draws up to the matching restore()
  // return early, and no surface is allocated.
  if (b.isEmpty()) {
    st.clip = {};
    st.mask.reset();
    return n;
  }
  auto surf = Surface::MakeRaster(ImageInfo::MakeBGRA(b.width(), b.height()));
  if (!surf) return n;  // no memory: draw straight through
  auto layer = std::make_unique<CanvasLayer>();
  layer->surface = std::move(surf);
  layer->bounds = b;
  if (paint) layer->paint = *paint;
  layers_.push_back(std::move(layer));
  // Set only once the layer is on its stack, so flagged states and entries of layers_ stay paired.
  st.layer = true;
  if (filter) {
    // Drawing may now reach past the old clip, to supply what the filter reads around it. The
    // outer clip and mask are still in the parent state and act when restore() draws the result.
    st.clip = b;
    st.mask.reset();
  } else {
    st.clip.intersect(b);
  }
  return n;
}

int Canvas::saveLayerAlphaf(const Rect* bounds, float alpha) {
  Paint p;
  p.setAlphaf(alpha);
  return saveLayer(bounds, &p);
}

void Canvas::restore() {
  // The bottom state stays, so surplus restore() calls do nothing.
  if (stack_.size() <= 1) return;
  bool wasLayer = stack_.back()->layer;
  // State and layer are both popped before compositing, so that the drawing below uses the
  // parent's clip, matrix and target and not those of the layer being closed.
  stack_.pop_back();
  if (!wasLayer || layers_.empty()) return;
  std::unique_ptr<CanvasLayer> layer = std::move(layers_.back());
  layers_.pop_back();
  Image img = layer->surface->makeImageSnapshot();
  layer->surface.reset();
  if (!img) return;
  Paint p = layer->paint;
  IPoint off{layer->bounds.left, layer->bounds.top};
  if (p.getImageFilter()) {
    // The filter gets the parent's matrix and clip, the same matrix that saveLayer used to work
    // out how much input it would need.
    ImageFilterContext ctx{stack_.back()->matrix, stack_.back()->clip};
    FilterResult r = p.getImageFilter()->filterImage(img, off, ctx);
    if (!r.image) return;
    img = r.image.asPremulBGRA();
    // A filter may move or enlarge the image, so its result comes with a device position of its
    // own.
    off = r.offset;
    p.setImageFilter(nullptr);
  }
  drawDeviceImage(img, off, p);
}

int Canvas::getSaveCount() const { return int(stack_.size()); }

void Canvas::restoreToCount(int count) {
  // restore() never goes below one state, so without this clamp a count of 0 would keep the loop
  // below running for ever.
  if (count < 1) count = 1;
  while (getSaveCount() > count) restore();
}

void Canvas::translate(float dx, float dy) { concat(Matrix::Translate(dx, dy)); }
void Canvas::scale(float sx, float sy) { concat(Matrix::Scale(sx, sy)); }
void Canvas::rotate(float degrees) { concat(Matrix::RotateDeg(degrees)); }
void Canvas::rotate(float degrees, float px, float py) {
  concat(Matrix::RotateDeg(degrees, {px, py}));
}
void Canvas::rotateRadians(float radians) { concat(Matrix::RotateRad(radians)); }
void Canvas::skew(float kx, float ky) { concat(Matrix::Skew(kx, ky)); }
// The transform calls above all end here. Only the top state changes, so restore() brings the
// former matrix back. The clip is kept in device pixels and does not move with the matrix.
void Canvas::concat(const Matrix& m) { stack_.back()->matrix.preConcat(m); }
void Canvas::setMatrix(const Matrix& m) { stack_.back()->matrix = m; }
void Canvas::resetMatrix() { stack_.back()->matrix = Matrix(); }
const Matrix& Canvas::getTotalMatrix() const { return stack_.back()->matrix; }

// ---- clips ----------------------------------------------------------------------------

IRect Canvas::getDeviceClipBounds() const { return stack_.back()->clip; }

// Maps the device clip back through the inverse matrix and takes the bounding box, which under
// rotation is larger than the clip itself. A matrix with no inverse gives an empty rectangle.
Rect Canvas::getLocalClipBounds() const {
  const State& st = *stack_.back();
  if (st.clip.isEmpty()) return {};
  auto inv = st.matrix.invert();
  if (!inv) return {};
  return inv->mapRect(Rect::Make(st.clip));
}

// Looks at the rectangle alone: a clip whose mask is zero everywhere still counts as not empty.
bool Canvas::isClipEmpty() const { return stack_.back()->clip.isEmpty(); }
bool Canvas::isClipRect() const { return !stack_.back()->mask; }

// Intersects the clip with a device rectangle or cuts the rectangle out of it, and keeps the clip
// a plain rectangle where that is possible, since a mask costs memory and a multiplication per
// pixel.
void Canvas::setDeviceClipRect(const IRect& r, ClipOp op) {
  State& st = *stack_.back();
  if (op == ClipOp::Intersect) {
    // The mask may stay larger than the shrunken clip. That works because masks are addressed
    // through their own bounds.
    st.clip.intersect(r);
    if (st.clip.isEmpty()) st.mask.reset();
    return;
  }
  IRect hole = IRect::Intersection(r, st.clip);
  if (hole.isEmpty()) return;
  if (hole == st.clip) {
    st.clip = {};
    st.mask.reset();
    return;
  }
  // A hole that spans the clip in one direction trims a band off a rectangular clip.
  if (!st.mask) {
    IRect c = st.clip;
    // With a clip of 0..100 both ways, a hole over the full width and rows 0..20 simply moves the
    // top to 20. A hole in the middle, or a full-width band at rows 40..60, passes these tests by
    // and needs a mask.
    if (hole.left == c.left && hole.right == c.right) {
      if (hole.top == c.top) {
        st.clip.top = hole.bottom;
        return;
      }
      if (hole.bottom == c.bottom) {
        st.clip.bottom = hole.top;
        return;
      }
    }
    if (hole.top == c.top && hole.bottom == c.bottom) {
      if (hole.left == c.left) {
        st.clip.left = hole.right;
        return;
      }
      if (hole.right == c.right) {
        st.clip.right = hole.left;
        return;
      }
    }
  }
  // A fresh mask rather than an edit of st.mask, which saved states may share.
  auto m = std::make_shared<ClipMask>();
  m->bounds = st.clip;
  m->cov.assign(size_t(st.clip.width()) * st.clip.height(), 255);
  if (st.mask) {
    for (int y = st.clip.top; y < st.clip.bottom; ++y) {
      // The old mask can be larger than the clip, so its rows are read from the clip's left edge.
      const uint8_t* o = st.mask->row(y) + (st.clip.left - st.mask->bounds.left);
      std::memcpy(const_cast<uint8_t*>(m->row(y)), o, size_t(st.clip.width()));
    }
  }
  // Zeroed after the old coverage has been copied in, as the copy would otherwise fill the hole
  // again. The hole was cut to the clip above, so these writes stay inside the mask.
  for (int y = hole.top; y < hole.bottom; ++y)
    std::memset(const_cast<uint8_t*>(m->row(y)) + (hole.left - st.clip.left), 0,
                size_t(hole.width()));
  st.mask = std::move(m);
}

// Rasterizes the path into a coverage mask and multiplies it with the present one. An intersection
// shrinks the clip to the shape's bounds; a difference keeps the clip's size and uses the inverted
// coverage.
void Canvas::applyClipCoverage(const Path& path, const Matrix& m, ClipOp op, bool antiAlias,
                               bool evenOdd) {
  State& st = *stack_.back();
  if (st.clip.isEmpty()) return;
  if (!path.isFinite() || !m.isFinite()) {
    // A clip to nothing measurable: nothing stays for an intersection.
    if (op == ClipOp::Intersect) {
      st.clip = {};
      st.mask.reset();
    }
    // Subtracting a shape that cannot be measured leaves the clip as it was.
    return;
  }
  Rasterizer& ras = scratch_->ras;
  ras.reset(st.clip, antiAlias, evenOdd);
  ras.fillPath(path, m);
  IRect shape = ras.bounds();
  IRect nb = st.clip;
  if (op == ClipOp::Intersect) {
    if (!nb.intersect(shape)) {
      st.clip = {};
      st.mask.reset();
      return;
    }
  } else if (shape.isEmpty()) {
    return;
  }
  auto mk = std::make_shared<ClipMask>();
  mk->bounds = nb;
  const size_t w = size_t(nb.width());
  // Starts at zero because the sweep reports covered spans only; what it does not touch lies
  // outside the path.
  std::vector<uint8_t> cov(w * nb.height(), 0);
  ras.sweep([&](int y, int x, int len, const uint8_t* c) {
    int x0 = std::max(x, nb.left), x1 = std::min(x + len, nb.right);
    if (y < nb.top || y >= nb.bottom || x1 <= x0) return;
    std::memcpy(cov.data() + size_t(y - nb.top) * w + (x0 - nb.left), c + (x0 - x),
                size_t(x1 - x0));
  });
  // Inverting waits until the buffer is complete, so that untouched pixels turn from 0 to 255 and
  // stay in the clip. It also has to come before the old mask is multiplied in, which must not be
  // inverted.
  if (op == ClipOp::Difference)
    for (auto& v : cov) v = uint8_t(255 - v);
  if (st.mask) {
    for (int y = nb.top; y < nb.bottom; ++y) {
      const uint8_t* o = st.mask->row(y) + (nb.left - st.mask->bounds.left);
      uint8_t* d = cov.data() + size_t(y - nb.top) * w;
      for (size_t i = 0; i < w; ++i) d[i] = uint8_t(MulDiv255(d[i], o[i]));
    }
  }
  mk->cov = std::move(cov);
  // The new mask has exactly the clip's bounds, which keeps the rule that the clip lies inside its
  // mask.
  st.clip = nb;
  st.mask = std::move(mk);
}

void Canvas::clipRect(const Rect& r, ClipOp op, bool antiAlias) {
  const State& st = *stack_.back();
  if (st.matrix.rectStaysRect()) {
    // If the matrix keeps rectangles rectangular, the clip can stay a rectangle when its edges
    // fall on whole pixels or when antialiasing is off. Edges at 10.4 and 20.6 snap to 10 and 21
    // without antialiasing; with it they need a mask for the partly covered pixels.
    Rect d = st.matrix.mapRect(r.makeSorted());
    IRect rounded = d.round();
    bool aligned = Rect::Make(rounded) == d;
    if (!antiAlias || aligned) {
      setDeviceClipRect(rounded, op);
      return;
    }
  }
  Path p;
  p.addRect(r.makeSorted());
  applyClipCoverage(p, st.matrix, op, antiAlias, false);
}

void Canvas::clipRRect(const RRect& rr, ClipOp op, bool antiAlias) {
  if (rr.isRect()) {
    clipRect(rr.rect, op, antiAlias);
    return;
  }
  Path p;
  p.addRRect(rr);
  applyClipCoverage(p, stack_.back()->matrix, op, antiAlias, false);
}

void Canvas::clipPath(const Path& path, ClipOp op, bool antiAlias) {
  applyClipCoverage(path, stack_.back()->matrix, op, antiAlias,
                    path.getFillType() == PathFillType::EvenOdd);
}

void Canvas::clipCircle(float cx, float cy, float r, ClipOp op) {
  Path p;
  p.addCircle(cx, cy, r);
  if (p.isEmpty()) {
    // Intersecting with an empty circle leaves nothing, whereas cutting one out changes nothing.
    if (op == ClipOp::Intersect) setDeviceClipRect({}, op);
    return;
  }
  applyClipCoverage(p, stack_.back()->matrix, op, true, false);
}

// ---- drawing --------------------------------------------------------------------------

// Draws with an image filter: the draw goes into a layer the filter then processes.
bool Canvas::drawViaLayer(const Paint& paint, const Rect* localBounds, Paint* inner) {
  // When this returns true a layer is open, and the caller must draw again with inner and then
  // call restore(). The paint is split in two: filter, blend mode and blender act on the finished
  // layer, while colour, style and the rest stay with the draw.
  if (!paint.getImageFilter()) return false;
  Paint layerPaint;
  layerPaint.setImageFilter(paint.getImageFilter());
  layerPaint.setBlendMode(paint.getBlendMode());
  layerPaint.setBlender(paint.getBlender());
  *inner = paint;
  // Without a filter the repeated draw does not come back here, which ends the recursion after one
  // step.
  inner->setImageFilter(nullptr);
  // Inside the layer the shape is drawn normally. The paint's own mode has to meet the real
  // backdrop, and that happens at restore().
  inner->setBlendMode(BlendMode::SrcOver);
  inner->setBlender(nullptr);
  saveLayer(localBounds, &layerPaint);
  return true;
}

// The common path for shapes: add puts the geometry into the rasterizer, whose spans go straight
// to the blitter or, with a mask filter, through a temporary mask first.
template <typename AddShape>
void Canvas::drawCoverage(const Paint& paint, bool evenOdd, AddShape&& add) {
  State& st = *stack_.back();
  if (st.clip.isEmpty()) return;
  Target t;
  if (!currentTarget(&t)) return;
  // This is the shared rasterizer, and reset() below starts it over, so add must not start another
  // draw on this canvas.
  Rasterizer& ras = scratch_->ras;
  const MaskFilter* mf = paint.getMaskFilter().get();
  IRect rasterClip = st.clip;
  if (mf) {
    // Coverage just outside the clip still spreads into it.
    IRect grown = mf->outputBounds(st.clip, st.matrix);
    // Used as four distances, not as a rectangle. If the filter grows a clip of 0..100 to -6..106,
    // each distance is 6 and the shape is rasterized over -6..106.
    IRect margin{st.clip.left - grown.left, st.clip.top - grown.top, grown.right - st.clip.right,
                 grown.bottom - st.clip.bottom};
    // Negative distances count as zero, so the raster area never gets smaller than the clip.
    rasterClip = IRect{
        st.clip.left - std::max(0, margin.left), st.clip.top - std::max(0, margin.top),
        st.clip.right + std::max(0, margin.right), st.clip.bottom + std::max(0, margin.bottom)};
  }
  ras.reset(rasterClip, paint.isAntiAlias(), evenOdd);
  add(ras);

  Blitter b;
  std::unique_ptr<ShaderContext> sctx;
  if (!PrepareBlitter(paint, st.matrix, st.mask.get(), t, *scratch_, &b, &sctx, true)) return;
  if (!mf) {
    // Blitter's call operator has the signature that sweep() expects, so spans are blended as they
    // are produced and no mask is stored.
    ras.sweep(b);
    return;
  }
  IRect mb = ras.bounds();
  if (mb.isEmpty()) return;
  Mask src;
  src.bounds = mb;
  // Gaps between spans must read as zero when the filter looks at them.
  src.coverage.assign(size_t(mb.width()) * mb.height(), 0);
  ras.sweep([&](int y, int x, int len, const uint8_t* c) {
    std::memcpy(src.row(y) + (x - mb.left), c, size_t(len));
  });
  Mask dst;
  if (!mf->filterMask(src, st.matrix, &dst)) return;
  IRect vis = IRect::Intersection(dst.bounds, st.clip);
  // A mask with fewer bytes than its bounds call for is rejected, because the loop below would
  // read past its end.
  if (vis.isEmpty() || dst.coverage.size() < size_t(dst.bounds.width()) * dst.bounds.height())
    return;
  for (int y = vis.top; y < vis.bottom; ++y)
    b(y, vis.left, vis.width(), dst.row(y) + (vis.left - dst.bounds.left));
}

// Draws the fill, the stroke or first the fill and then the stroke, according to the paint's
// style. forceStroke overrides the style for shapes without an area.
void Canvas::drawShapePath(const Path& path, const Paint& paint, bool forceStroke) {
  Paint inner;
  if (drawViaLayer(paint, nullptr, &inner)) {
    drawShapePath(path, inner, forceStroke);
    restore();
    return;
  }
  const Matrix& m = stack_.back()->matrix;
  if (!path.isFinite() || !m.isFinite()) return;
  PaintStyle style = forceStroke ? PaintStyle::Stroke : paint.getStyle();
  if (style != PaintStyle::Stroke) {
    drawCoverage(paint, path.getFillType() == PathFillType::EvenOdd,
                 [&](Rasterizer& r) { r.fillPath(path, m); });
  }
  if (style != PaintStyle::Fill) {
    StrokeParams sp = StrokeParams::FromPaint(paint);
    // Strokes never use the even-odd rule: where a stroke crosses itself, the overlap would be
    // counted out and leave a hole.
    drawCoverage(paint, false, [&](Rasterizer& r) { r.strokePath(path, m, sp); });
  }
}

namespace {

// Tells whether a draw can be batched: it needs no layer, no mask pass and no shader context, so
// its spans can be made and blended on several threads.
bool PlainPaint(const Paint& p) {
  return !p.getImageFilter() && !p.getMaskFilter() && !p.getShader();
}

// drawPaths gathers at most about this many device pixels of coverage at a time.
constexpr int64_t kPathBatchPixels = int64_t(1) << 25;

// One fill or stroke of a batch: its blitter and its spans in the rasterizer's order
// (rows ascending), kept by the task that rasterised it.
struct ShapeSpans {
  const Path* path = nullptr;
  const Paint* paint = nullptr;
  bool stroke = false;
  Blitter blit;
  // Names the SpanStore that holds this shape's spans. They are the half-open range first..last in
  // it, and top and bottom mean something only when that range is not empty.
  int task = -1;
  size_t first = 0, last = 0;
  int top = 0, bottom = 0;
};

// One stored span. at is an offset into the store's covers and not a pointer, because that vector
// moves in memory as it grows.
struct CoverSpan {
  int y, x, len;
  size_t at;
};

struct SpanStore {
  std::vector<CoverSpan> spans;
  std::vector<uint8_t> covers;
};

}  // namespace

// Draws the paths in order, gathering runs of plain paints into batches for drawPlainPaths. Any
// other paint ends the run and is drawn alone, so what lies on top of what does not change.
void Canvas::drawPaths(const PathDraw* draws, size_t count) {
  // drawPath may push and pop states for a layer. This reference survives that, as the stack holds
  // pointers to the states and not the states themselves.
  const Matrix& m = stack_.back()->matrix;
  const bool pool = plat::ParallelWorkers() > 1 && m.isFinite();
  for (size_t i = 0; i < count;) {
    if (!pool || !PlainPaint(*draws[i].paint)) {
      drawPath(*draws[i].path, *draws[i].paint);
      ++i;
      continue;
    }
    size_t j = i;
    int64_t pixels = 0;
    // The test j == i lets the first path in whatever its size, so the outer loop always moves
    // forward.
    while (j < count && PlainPaint(*draws[j].paint) && (j == i || pixels < kPathBatchPixels)) {
      // A rough estimate of the coverage memory. A filled path of 500 by 300 counts as 502 * 302 =
      // 151604 pixels. Sides are capped at a million, which keeps each product at or below 1e12
      // and well inside 64 bits; bounds that are not finite add nothing.
      const Rect b = m.mapRect(draws[j].path->getBounds());
      const float grow = draws[j].paint->getStyle() == PaintStyle::Fill
                             ? 2.f
                             : draws[j].paint->getStrokeWidth() * 4.f + 4.f;
      if (b.isFinite())
        pixels += int64_t(std::min(double(b.width() + grow), 1e6)) *
                  int64_t(std::min(double(b.height() + grow), 1e6));
      ++j;
    }
    drawPlainPaths(draws + i, j - i);
    i = j;
  }
}

// Works in two passes. The first rasterizes whole shapes in parallel and stores their spans; the
// second splits the target into row bands, and each band blends the stored spans in draw order. A
// pixel therefore sees the shapes in the same sequence as in a plain loop.
void Canvas::drawPlainPaths(const PathDraw* draws, size_t count) {
  State& st = *stack_.back();
  const Matrix& m = st.matrix;
  if (st.clip.isEmpty()) return;
  Target t;
  if (!currentTarget(&t)) return;
  std::vector<ShapeSpans> shapes;
  shapes.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const Path& path = *draws[i].path;
    const Paint& paint = *draws[i].paint;
    if (path.isEmpty() || !path.isFinite()) continue;
    // Fill before stroke, as in drawShapePath; a paint that does both yields two entries.
    for (bool stroke : {false, true}) {
      if (stroke ? paint.getStyle() == PaintStyle::Fill : paint.getStyle() == PaintStyle::Stroke)
        continue;
      ShapeSpans s;
      s.path = &path;
      s.paint = &paint;
      s.stroke = stroke;
      std::unique_ptr<ShaderContext> none;
      // Ties the blitter to the shared scratch buffers for now; the second pass replaces them in
      // its own copies.
      if (!PrepareBlitter(paint, m, st.mask.get(), t, *scratch_, &s.blit, &none, false)) continue;
      shapes.push_back(s);
    }
  }
  if (shapes.empty()) return;

  // Shapes go to the tasks one at a time, the first (often the largest) first.
  const int tasks = int(std::min<size_t>(shapes.size(), size_t(plat::ParallelWorkers())));
  // One store per task, so that appending spans needs no lock.
  std::vector<SpanStore> stores(static_cast<size_t>(tasks));
  // Hands out shape indices, each of them once. Relaxed order is enough, as the counter carries no
  // other data between the tasks.
  std::atomic<size_t> next{0};
  const IRect clip = st.clip;
  plat::ParallelFor(0, tasks, [&](int k) {
    SpanStore& store = stores[size_t(k)];
    // A rasterizer per task, since the one in scratch_ cannot serve several at a time.
    Rasterizer ras;
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < shapes.size();) {
      ShapeSpans& s = shapes[i];
      if (s.stroke) {
        ras.reset(clip, s.paint->isAntiAlias(), false);
        ras.strokePath(*s.path, m, StrokeParams::FromPaint(*s.paint));
      } else {
        ras.reset(clip, s.paint->isAntiAlias(), s.path->getFillType() == PathFillType::EvenOdd);
        ras.fillPath(*s.path, m);
      }
      s.task = k;
      s.first = store.spans.size();
      ras.sweep([&](int y, int x, int len, const uint8_t* c) {
        // covers.size() is the offset of this span's coverage only as long as the bytes have not
        // been appended, so this line has to come first.
        store.spans.push_back({y, x, len, store.covers.size()});
        store.covers.insert(store.covers.end(), c, c + len);
      });
      s.last = store.spans.size();
      if (s.last > s.first) {
        // Rows ascend within a shape, so its first and last span give its vertical extent.
        s.top = store.spans[s.first].y;
        s.bottom = store.spans[s.last - 1].y + 1;
      }
    }
  });

  int top = INT_MAX, bottom = INT_MIN, widest = 0;
  for (const ShapeSpans& s : shapes) {
    if (s.last == s.first) continue;
    top = std::min(top, s.top);
    bottom = std::max(bottom, s.bottom);
  }
  // If no shape left a span, top is still INT_MAX and bottom INT_MIN, and there is nothing to
  // blend.
  if (top >= bottom) return;
  for (const SpanStore& store : stores)
    for (const CoverSpan& c : store.spans) widest = std::max(widest, c.len);
  const size_t len = size_t(widest) + 2;
  // A band writes only to its own rows, so no pixel is touched by two tasks.
  plat::ParallelRowBands(top, bottom, [&](int y0, int y1) {
    std::vector<uint8_t> cov(len);
    std::vector<PMColor> src(len), out(len), dst(len);
    for (const ShapeSpans& s : shapes) {
      if (s.last == s.first || s.bottom <= y0 || s.top >= y1) continue;
      const SpanStore& store = stores[size_t(s.task)];
      // Finds the shape's first span at or below the band's top by binary search, which relies on
      // the ascending rows. With spans on rows 3, 3, 4 and 7 and y0 = 4 it lands on the third.
      const CoverSpan* c =
          std::lower_bound(store.spans.data() + s.first, store.spans.data() + s.last, y0,
                           [](const CoverSpan& a, int y) { return a.y < y; });
      const CoverSpan* end = store.spans.data() + s.last;
      if (c == end || c->y >= y1) continue;
      Blitter b = s.blit;
      b.covBuf = &cov;
      b.srcBuf = &src;
      b.outBuf = &out;
      b.dstBuf = &dst;
      for (; c != end && c->y < y1; ++c) b(c->y, c->x, c->len, store.covers.data() + c->at);
    }
  });
}

void Canvas::fillDeviceRect(const IRect& r, const Paint& paint) {
  IRect rr = r;
  State& st = *stack_.back();
  // Tested before a layer is opened, so a fill outside the clip costs nothing.
  if (!rr.intersect(st.clip)) return;
  Paint inner;
  if (drawViaLayer(paint, nullptr, &inner)) {
    fillDeviceRect(r, inner);
    restore();
    return;
  }
  Target t;
  if (!currentTarget(&t)) return;
  Blitter b;
  std::unique_ptr<ShaderContext> sctx;
  if (!PrepareBlitter(paint, st.matrix, st.mask.get(), t, *scratch_, &b, &sctx, true)) return;
  // A shader context keeps state between spans and cannot be shared, so shader fills stay on this
  // thread.
  if (b.source != Blitter::Source::Shader && BlitRowsInParallel(b, rr)) return;
  for (int y = rr.top; y < rr.bottom; ++y) b(y, rr.left, rr.width(), nullptr);
}

void Canvas::clear(Color c) {
  Paint p(c);
  // Src replaces the pixels, alpha included, where SrcOver would leave the old ones showing
  // through a translucent colour. The clip still applies.
  p.setBlendMode(BlendMode::Src);
  fillDeviceRect(stack_.back()->clip, p);
}

void Canvas::drawColor(Color c, BlendMode mode) {
  Paint p(c);
  p.setBlendMode(mode);
  fillDeviceRect(stack_.back()->clip, p);
}

void Canvas::drawPaint(const Paint& paint) {
  Paint p = paint;
  p.setStyle(PaintStyle::Fill);
  fillDeviceRect(stack_.back()->clip, p);
}

void Canvas::drawRect(const Rect& r0, const Paint& paint) {
  Rect r = r0.makeSorted();
  if (!r.isFinite() || !stack_.back()->matrix.isFinite()) return;
  if (paint.getStyle() == PaintStyle::Fill && !paint.getImageFilter()) {
    const Matrix& m = stack_.back()->matrix;
    // The corners are mapped by the full matrix and filled as a polygon, so rotated and skewed
    // rectangles also avoid building a Path. They are listed around the edge; another order would
    // make the outline cross itself.
    double xy[8];
    m.mapXY(r.left, r.top, &xy[0], &xy[1]);
    m.mapXY(r.right, r.top, &xy[2], &xy[3]);
    m.mapXY(r.right, r.bottom, &xy[4], &xy[5]);
    m.mapXY(r.left, r.bottom, &xy[6], &xy[7]);
    drawCoverage(paint, false, [&](Rasterizer& ras) { ras.fillPolygon(xy, 4); });
    return;
  }
  Path p;
  p.addRect(r);
  drawShapePath(p, paint);
}

void Canvas::drawRRect(const RRect& rr, const Paint& paint) {
  if (rr.isRect()) {
    drawRect(rr.rect, paint);
    return;
  }
  Path p;
  p.addRRect(rr);
  drawShapePath(p, paint);
}

void Canvas::drawOval(const Rect& oval, const Paint& paint) {
  Rect o = oval.makeSorted();
  if (o.isEmpty() || !o.isFinite() || !stack_.back()->matrix.isFinite()) return;
  const Matrix& m = stack_.back()->matrix;
  // Without rotation or skew an oval stays an axis-aligned ellipse in device space and can be
  // given to the rasterizer by centre and radii.
  if (paint.getStyle() == PaintStyle::Fill && m.isScaleTranslate() && !paint.getImageFilter()) {
    double cx, cy;
    m.mapXY(o.centerX(), o.centerY(), &cx, &cy);
    // A mirroring scale is negative, but a radius must not be: sx = -2 with a width of 10 gives a
    // radius of 10.
    double rx = std::abs(m.sx) * o.width() / 2, ry = std::abs(m.sy) * o.height() / 2;
    drawCoverage(paint, false, [&](Rasterizer& ras) { ras.fillEllipse(cx, cy, rx, ry); });
    return;
  }
  Path p;
  p.addOval(o);
  drawShapePath(p, paint);
}

void Canvas::drawCircle(float cx, float cy, float radius, const Paint& paint) {
  // Written this way round, the test turns away NaN as well as zero and negative radii.
  if (!(radius > 0)) return;
  drawOval(Rect::MakeLTRB(cx - radius, cy - radius, cx + radius, cy + radius), paint);
}

void Canvas::drawArc(const Rect& oval, float startDeg, float sweepDeg, bool useCenter,
                     const Paint& paint) {
  Rect o = oval.makeSorted();
  if (o.isEmpty() || sweepDeg == 0) return;
  Path p;
  // A wedge runs from the centre along the arc and closes back to the centre. Without useCenter, a
  // filled sweep of a full turn or more is simply the oval.
  if (useCenter) {
    p.moveTo(o.centerX(), o.centerY());
    p.arcTo(o, startDeg, sweepDeg, false);
    p.close();
  } else if (std::abs(sweepDeg) >= 360 && paint.getStyle() == PaintStyle::Fill) {
    p.addOval(o);
  } else {
    p.arcTo(o, startDeg, sweepDeg, true);
  }
  drawShapePath(p, paint);
}

void Canvas::drawLine(float x0, float y0, float x1, float y1, const Paint& paint) {
  Path p;
  p.moveTo(x0, y0).lineTo(x1, y1);
  // A line has no inside to fill, so it is stroked whatever the paint's style.
  drawShapePath(p, paint, true);
}

void Canvas::drawPath(const Path& path, const Paint& paint) {
  if (path.isEmpty()) return;
  drawShapePath(path, paint);
}

// ---- images ---------------------------------------------------------------------------

void Canvas::drawDeviceImage(const Image& image, IPoint off, const Paint& paint) {
  State& st = *stack_.back();
  IRect r = IRect::MakeXYWH(off.x, off.y, image.width(), image.height());
  // After this, r lies inside both the image and the clip, which keeps the unchecked row access in
  // blend() within the image.
  if (!r.intersect(st.clip)) return;
  Target t;
  if (!currentTarget(&t)) return;
  Blitter b;
  // Sets target, clip and blend mode. The solid source it chooses is replaced just below by the
  // image.
  PrepareBlitter(paint, st.matrix, st.mask.get(), t, *scratch_, &b, nullptr, false);
  b.source = Blitter::Source::Image;
  b.image = &image;
  b.imageOrigin = off;
  b.alpha = AlphaByte(paint.getAlphaf());
  b.cf = paint.getColorFilter().get();
  // Opaque pixels over anything are a copy.
  if (image.isOpaque() && b.mode == BlendMode::SrcOver && !b.blender && !b.cf && b.alpha == 255)
    b.mode = BlendMode::Src;
  if (BlitRowsInParallel(b, r)) return;
  for (int y = r.top; y < r.bottom; ++y) b(y, r.left, r.width(), nullptr);
}

namespace {

// The size limit keeps later casts to int in range and also rules out infinity, which would pass
// the floor test.
bool Integral(double v) { return v == std::floor(v) && std::abs(v) < 1e9; }

// Sampled draws over at least this many device pixels run on the worker pool.
constexpr int64_t kParallelSamplePixels = 1 << 16;
// Spans are gathered into bands of about this many pixels, each band then blended in
// parallel while the rasterizer waits.
constexpr size_t kBandPixels = size_t(1) << 21;

// Sweeps the rasterizer's coverage through copies of proto, each with a sampler of
// its own from makeSampler (samplers keep scratch state), on the worker pool. Spans
// are the rasterizer's, so every pixel gets what the sequential sweep gives it.
template <typename MakeSampler>
void SweepSampledInParallel(Rasterizer& ras, const Blitter& proto, MakeSampler&& makeSampler) {
  struct Span {
    int y, x, len;
    size_t cov;
  };
  std::vector<Span> spans;
  std::vector<uint8_t> covers;
  int maxLen = 0;
  auto flush = [&] {
    if (spans.empty()) return;
    const int tasks =
        int(std::min<size_t>(spans.size(), size_t(std::max(1, plat::ParallelWorkers())) * 4));
    plat::ParallelFor(0, tasks, [&](int k) {
      // Splits the spans into contiguous, nearly equal parts: 10 spans over 4 tasks become 0..2,
      // 2..5, 5..7 and 7..10, with the upper end left out.
      const size_t s0 = spans.size() * size_t(k) / size_t(tasks);
      const size_t s1 = spans.size() * size_t(k + 1) / size_t(tasks);
      if (s0 >= s1) return;
      auto sampler = makeSampler();
      if (!sampler) return;
      std::vector<uint8_t> cov(size_t(maxLen) + 2);
      std::vector<PMColor> src(size_t(maxLen) + 2), out(size_t(maxLen) + 2),
          dst(size_t(maxLen) + 2);
      Blitter b = proto;
      b.sampler = sampler.get();
      b.covBuf = &cov;
      b.srcBuf = &src;
      b.outBuf = &out;
      b.dstBuf = &dst;
      // Tasks write to the target at the same time, which relies on the spans of one sweep not
      // overlapping.
      for (size_t i = s0; i < s1; ++i) {
        const Span& sp = spans[i];
        b(sp.y, sp.x, sp.len, covers.data() + sp.cov);
      }
    });
    spans.clear();
    covers.clear();
    maxLen = 0;
  };
  ras.sweep([&](int y, int x, int len, const uint8_t* c) {
    if (len <= 0) return;
    spans.push_back({y, x, len, covers.size()});
    covers.insert(covers.end(), c, c + len);
    maxLen = std::max(maxLen, len);
    // Limits the memory held for one sweep. The flush waits for its tasks, so the vectors can be
    // cleared and filled again afterwards.
    if (covers.size() >= kBandPixels) flush();
  });
  // Blends the last band, which as a rule has not reached the limit.
  flush();
}

// src (whole pixels) maps onto device pixels by a whole-pixel translation.
bool PixelAligned(const Matrix& imageToDevice, const Rect& src) {
  return imageToDevice.isTranslate() && Integral(imageToDevice.tx) && Integral(imageToDevice.ty) &&
         Integral(src.left) && Integral(src.top) && Integral(src.right) && Integral(src.bottom);
}

}  // namespace

// A pixel-aligned image draw through an image filter: the filter gets the drawn pixels
// straight from the image (with the paint's alpha and colour filter applied, as a layer
// would hold them), so it sees the image's true neighbours and edges rather than a layer
// cut to the target; only the part of the input the clip's output needs is prepared.
// False leaves the draw to the layer path.
bool Canvas::drawImageThroughFilter(const Image& image0, const Rect& src, const Rect& dst,
                                    const Paint& paint) {
  // Such an image takes the paint's colour, which the copying below does not do.
  if (image0.isAlphaOnly()) return false;
  const State& st = *stack_.back();
  const Matrix m = Matrix::Concat(st.matrix, Matrix::RectToRect(src, dst));
  if (!PixelAligned(m, src)) return false;
  // From here on true means the draw has been dealt with, even if nothing became visible, so the
  // caller must not draw it again.
  if (st.clip.isEmpty()) return true;
  const Image image = image0.asPremulBGRA();
  if (!image) return true;
  const ImageFilter& filter = *paint.getImageFilter();
  const IRect is{int(src.left), int(src.top), int(src.right), int(src.bottom)};
  const IPoint shift{int(m.tx), int(m.ty)};
  // device rectangle of the input the clip's output depends on
  IRect need = filter.inputBounds(st.clip, st.matrix);
  // need is in device pixels. If the image covers x = 50..150 after a shift of 50, and a clip of
  // 0..60 with a filter reach of 10 needs -10..70, then 50..70 remains, which is columns 0..20 of
  // the image.
  if (!need.intersect(is.makeOffset(shift.x, shift.y))) return true;
  Image input = image.makeSubset(need.makeOffset(-shift.x, -shift.y));
  if (!input) return true;
  const unsigned alpha = AlphaByte(paint.getAlphaf());
  const ColorFilter* cf = paint.getColorFilter().get();
  if (alpha < 255 || cf) {
    auto tinted = Surface::MakeRaster(ImageInfo::MakeBGRA(input.width(), input.height()));
    if (!tinted) return true;
    PMColor* out = static_cast<PMColor*>(tinted->pixels());
    const size_t stride = tinted->rowBytes() / 4;
    // Tasks take 16 rows each, rounded up: 100 rows make 7 tasks, the last one with rows 96 to 99.
    plat::ParallelFor(0, (input.height() + 15) / 16, [&](int t) {
      const int y1 = std::min(input.height(), (t + 1) * 16);
      for (int y = t * 16; y < y1; ++y) {
        PMColor* row = out + size_t(y) * stride;
        const PMColor* in = input.row32(y);
        for (int x = 0; x < input.width(); ++x) row[x] = ScalePM(in[x], alpha);
        if (cf) cf->filterSpan(row, input.width());
      }
    });
    input = tinted->makeImageSnapshot();
    if (!input) return true;
  }
  const FilterResult r = filter.filterImage(input, {need.left, need.top}, {st.matrix, st.clip});
  if (!r.image) return true;
  const Image result = r.image.asPremulBGRA();
  if (!result) return true;
  // Only the blend mode and blender are passed on. Alpha and colour filter are already in the
  // filter's input and must not act a second time.
  Paint lp;
  lp.setBlendMode(paint.getBlendMode());
  lp.setBlender(paint.getBlender());
  drawDeviceImage(result, r.offset, lp);
  return true;
}

void Canvas::drawImage(const Image& image, float x, float y, const SamplingOptions& sampling,
                       const Paint* paint) {
  if (!image) return;
  drawImageRect(image, Rect::Make(image.bounds()),
                Rect::MakeXYWH(x, y, float(image.width()), float(image.height())), sampling, paint,
                SrcRectConstraint::Fast);
}

void Canvas::drawImageRect(const Image& image, const Rect& dst, const SamplingOptions& sampling,
                           const Paint* paint) {
  if (!image) return;
  drawImageRect(image, Rect::Make(image.bounds()), dst, sampling, paint, SrcRectConstraint::Fast);
}

void Canvas::drawImageRect(const Image& image0, const Rect& src0, const Rect& dst0,
                           const SamplingOptions& sampling, const Paint* paintPtr,
                           SrcRectConstraint constraint) {
  if (!image0) return;
  Paint paint = paintPtr ? *paintPtr : Paint();
  paint.setStyle(PaintStyle::Fill);
  paint.setMaskFilter(nullptr);
  if (!paintPtr) paint.setAntiAlias(false);
  // Parts of the source rectangle outside the image shrink the destination with it.
  Rect src = src0.makeSorted(), dst = dst0.makeSorted();
  if (src.isEmpty() || dst.isEmpty() || !src.isFinite() || !dst.isFinite()) return;
  Rect inside = Rect::Intersection(src, Rect::Make(image0.bounds()));
  if (inside.isEmpty()) return;
  // The destination loses the same share as the source. For an image 100 wide, a source of -10..90
  // drawn to 0..200 is cut to 0..90, and at a scale of 2 the destination becomes 20..200.
  if (inside != src) {
    Matrix s2d = Matrix::RectToRect(src, dst);
    dst = s2d.mapRect(inside);
    src = inside;
  }
  if (paint.getImageFilter() && drawImageThroughFilter(image0, src, dst, paint)) return;
  Paint inner;
  if (drawViaLayer(paint, &dst, &inner)) {
    drawImageRect(image0, src, dst, sampling, &inner, constraint);
    restore();
    return;
  }
  // Asked of the original image, before the conversion to BGRA below.
  const bool alphaOnly = image0.isAlphaOnly();
  Image image = image0.asPremulBGRA();
  if (!image) return;
  State& st = *stack_.back();
  Matrix m = Matrix::Concat(st.matrix, Matrix::RectToRect(src, dst));  // image -> device
  // Pixel-aligned copies need no sampling.
  if (!alphaOnly && PixelAligned(m, src)) {
    IRect is{int(src.left), int(src.top), int(src.right), int(src.bottom)};
    Image sub = image.makeSubset(is);
    if (!sub) return;
    // The subset's first pixel is image pixel (is.left, is.top), so that offset is added to the
    // translation.
    drawDeviceImage(sub, {int(m.tx) + is.left, int(m.ty) + is.top}, paint);
    return;
  }
  // Strict samples the pixels under src as an image of their own.
  IRect part = image.bounds();
  Matrix imgToDev = m;
  if (constraint == SrcRectConstraint::Strict) {
    part = src.roundOut();
    if (!part.intersect(image.bounds())) return;
    // The sampler now counts from the corner of part, so the matrix must make up for the shift.
    // Clamping then stops at the edge of part, and neighbouring pixels, as in an atlas, do not
    // bleed in.
    imgToDev = Matrix::Concat(m, Matrix::Translate(part.left, part.top));
  }
  auto inv = imgToDev.invert();
  if (!inv) return;
  auto makeSampler = [&] {
    return MakeImageSampler(image, part, *inv, sampling, TileMode::Clamp, TileMode::Clamp);
  };
  // Serves the sequential sweep and shows early whether sampling is possible at all. The parallel
  // sweep makes its own samplers through the same function.
  auto sampler = makeSampler();
  if (!sampler) return;
  if (st.clip.isEmpty()) return;
  Target t;
  if (!currentTarget(&t)) return;
  Rasterizer& ras = scratch_->ras;
  ras.reset(st.clip, paint.isAntiAlias(), false);
  double xy[8];
  st.matrix.mapXY(dst.left, dst.top, &xy[0], &xy[1]);
  st.matrix.mapXY(dst.right, dst.top, &xy[2], &xy[3]);
  st.matrix.mapXY(dst.right, dst.bottom, &xy[4], &xy[5]);
  st.matrix.mapXY(dst.left, dst.bottom, &xy[6], &xy[7]);
  ras.fillPolygon(xy, 4);
  Blitter b;
  PrepareBlitter(paint, st.matrix, st.mask.get(), t, *scratch_, &b, nullptr, false);
  b.source = Blitter::Source::Sampler;
  b.sampler = sampler.get();
  b.alpha = AlphaByte(paint.getAlphaf());
  b.cf = paint.getColorFilter().get();
  if (alphaOnly) {
    b.tint = true;
    PMColor c = paint.premulColor();
    // The tint is made opaque because the paint's alpha travels separately in b.alpha; otherwise
    // it would count twice.
    b.tintColor = PremultiplyColor(ColorSetA(paint.getColor(), 255));
    b.alpha = PMGetA(c);
  }
  const IRect area = ras.bounds();
  if (int64_t(area.width()) * area.height() >= kParallelSamplePixels &&
      plat::ParallelWorkers() > 1) {
    SweepSampledInParallel(ras, b, makeSampler);
    return;
  }
  ras.sweep(b);
}

// Draws textured triangles: positions are mapped to device space and rasterized into spans, and
// each triangle samples the image through its own affine map. Texture coordinates must match the
// positions one to one, or nothing is drawn.
void Canvas::drawVertices(const VertexMesh& mesh, const Image& image0,
                          const SamplingOptions& sampling, const Paint* paintPtr) {
  if (!image0 || mesh.texCoords.size() != mesh.positions.size()) return;
  Paint paint = paintPtr ? *paintPtr : Paint();
  paint.setShader(nullptr);
  Paint inner;
  if (drawViaLayer(paint, nullptr, &inner)) {
    drawVertices(mesh, image0, sampling, &inner);
    restore();
    return;
  }
  State& st = *stack_.back();
  if (st.clip.isEmpty()) return;
  const Image image = image0.asPremulBGRA();
  if (!image) return;
  std::vector<Point> dev(mesh.positions.size());
  for (size_t i = 0; i < dev.size(); ++i) dev[i] = st.matrix.mapPoint(mesh.positions[i]);
  std::vector<MeshSpan> spans;
  RasterizeTriangles(dev, mesh.indices, st.clip, &spans);
  if (spans.empty()) return;
  Target t;
  if (!currentTarget(&t)) return;
  Blitter b;
  PrepareBlitter(paint, st.matrix, st.mask.get(), t, *scratch_, &b, nullptr, false);
  b.source = Blitter::Source::Sampler;
  b.alpha = AlphaByte(paint.getAlphaf());
  b.cf = paint.getColorFilter().get();
  // One sampler per triangle, made when its first span comes (spans keep draw order).
  const int n = mesh.triangleCount();
  std::unique_ptr<ImageSampler> sampler;
  int current = -1;
  bool usable = false;
  for (const MeshSpan& sp : spans) {
    if (sp.tri != current) {
      current = sp.tri;
      // Stays false if any check below fails, so the remaining spans of that triangle are skipped
      // without repeating the work.
      usable = false;
      sampler.reset();
      if (current < 0 || current >= n) continue;
      // Without an index list the vertices are taken three by three, so triangle 2 uses 6, 7 and
      // 8.
      size_t i[3] = {3 * size_t(current), 3 * size_t(current) + 1, 3 * size_t(current) + 2};
      if (!mesh.indices.empty())
        for (size_t& k : i) k = mesh.indices[k];
      if (i[0] >= dev.size() || i[1] >= dev.size() || i[2] >= dev.size()) continue;
      const Point &d0 = dev[i[0]], &d1 = dev[i[1]], &d2 = dev[i[2]];
      const Point &t0 = mesh.texCoords[i[0]], &t1 = mesh.texCoords[i[1]],
                  &t2 = mesh.texCoords[i[2]];
      // Both matrices send (0, 0), (1, 0) and (0, 1) to the triangle's corners, one in device
      // space and one in the image. Going back through the first and on through the second takes a
      // device pixel to its texel.
      const Matrix basisToDev(d1.x - d0.x, d2.x - d0.x, d0.x, d1.y - d0.y, d2.y - d0.y, d0.y);
      const Matrix basisToTex(t1.x - t0.x, t2.x - t0.x, t0.x, t1.y - t0.y, t2.y - t0.y, t0.y);
      auto devToBasis = basisToDev.invert();
      // A triangle squashed to a line has no inverse and covers no area worth sampling.
      if (!devToBasis) continue;
      // With device corners (10, 10), (20, 10), (10, 20) and texture corners (0, 0), (100, 0), (0,
      // 100), device point (15, 10) becomes (0.5, 0) in the basis and then (50, 0) in the image.
      const Matrix devToTex = Matrix::Concat(basisToTex, *devToBasis);
      if (!devToTex.isFinite()) continue;
      sampler = MakeImageSampler(image, devToTex, sampling, TileMode::Clamp, TileMode::Clamp);
      usable = sampler != nullptr;
    }
    if (!usable || sp.x1 <= sp.x0) continue;
    b.sampler = sampler.get();
    b(sp.y, sp.x0, sp.x1 - sp.x0, nullptr);
  }
}

// ---- text -----------------------------------------------------------------------------

void Canvas::drawString(const QString& text, float x, float y, const Font& font,
                        const Paint& paint) {
  if (text.isEmpty()) return;
  Paint inner;
  if (drawViaLayer(paint, nullptr, &inner)) {
    drawString(text, x, y, font, inner);
    restore();
    return;
  }
  State& st = *stack_.back();
  if (st.clip.isEmpty()) return;
  FontMetrics fm = font.metrics();
  float width = font.measureText(text);
  // Room for glyph parts that stick out of the measured box, half the font size plus 2: 12 for a
  // filled text of size 20, and 16 with a stroke width of 4.
  float pad =
      font.size() * 0.5f + 2 + (paint.getStyle() != PaintStyle::Fill ? paint.getStrokeWidth() : 0);
  Rect local =
      Rect::MakeLTRB(x - pad - std::abs(font.skewX()) * font.size(), y + fm.ascent - pad,
                     x + width + pad + std::abs(font.skewX()) * font.size(), y + fm.descent + pad);
  IRect box = st.matrix.mapRect(local).roundOut();
  // Only the visible part of the text gets a coverage image, which keeps large or mostly hidden
  // text cheap.
  if (!box.intersect(st.clip)) return;
  QImage cov(box.width(), box.height(), QImage::Format_Alpha8);
  if (cov.isNull()) return;
  // About 96 dots per inch, as 3780 * 0.0254 = 96.01, set explicitly so that sizes in points do
  // not depend on the screen.
  cov.setDotsPerMeterX(3780);
  cov.setDotsPerMeterY(3780);
  cov.fill(0);
  {
    // The painter lives in a block of its own, so that it has finished with the image before its
    // rows are read below.
    QPainter qp(&cov);
    qp.setRenderHint(QPainter::Antialiasing, font.antiAlias());
    qp.setRenderHint(QPainter::TextAntialiasing, font.antiAlias());
    const Matrix& m = st.matrix;
    // QTransform takes the terms column-wise, x scale and y skew first, hence the order sx, ky,
    // kx, sy. Subtracting the box corner puts the visible part at the image's origin.
    QTransform tr(m.sx, m.ky, m.kx, m.sy, m.tx - box.left, m.ty - box.top);
    if (font.skewX() != 0) {
      // Skews about the baseline, which stays in place because the last terms cancel at height y.
      // With skewX = -0.25 and y = 100, a point 20 above the baseline moves by -20 + 25 = 5 to the
      // right.
      QTransform sk(1, 0, font.skewX(), 1, -font.skewX() * y, 0);
      // Qt applies the left factor first, so the glyphs are skewed in local space before the
      // canvas matrix acts.
      tr = sk * tr;
    }
    qp.setTransform(tr);
    QFont qf = font.qfont();
    qf.setStyleStrategy(font.antiAlias() ? QFont::PreferAntialias : QFont::NoAntialias);
    const bool stroke = paint.getStyle() != PaintStyle::Fill;
    // drawText can only fill glyphs, so bold and stroked text is turned into outlines.
    if (font.fakeBold() || stroke) {
      QPainterPath path;
      path.addText(QPointF(x, y), qf, text);
      float sz = font.size();
      float boldW = 0;
      if (font.fakeBold()) {
        // The extra width falls smoothly from 1/24 of the size at 9 and below to 1/32 at 36 and
        // above: 0.375 for size 9 and 1.125 for size 36.
        float t = std::clamp((sz - 9.f) / (36.f - 9.f), 0.f, 1.f);
        boldW = sz * (1.f / 24 + (1.f / 32 - 1.f / 24) * t);
      }
      if (paint.getStyle() != PaintStyle::Stroke) qp.fillPath(path, Qt::white);
      float w = boldW + (stroke ? paint.getStrokeWidth() : 0);
      if (w > 0) {
        QPen pen(Qt::white);
        pen.setWidthF(w);
        pen.setJoinStyle(Qt::MiterJoin);
        qp.strokePath(path, pen);
      }
    } else {
      qp.setFont(qf);
      // The image stores alpha alone, so any opaque colour would do. The paint's real colour or
      // shader comes in when the coverage is blitted.
      qp.setPen(Qt::white);
      qp.drawText(QPointF(x, y), text);
    }
  }
  Target t;
  if (!currentTarget(&t)) return;
  Blitter b;
  std::unique_ptr<ShaderContext> sctx;
  if (!PrepareBlitter(paint, st.matrix, st.mask.get(), t, *scratch_, &b, &sctx, true)) return;
  for (int yy = 0; yy < box.height(); ++yy) {
    const uint8_t* row = cov.constScanLine(yy);
    int x0 = 0;
    // Skip empty runs at both ends.
    int x1 = box.width();
    while (x0 < x1 && row[x0] == 0) ++x0;
    while (x1 > x0 && row[x1 - 1] == 0) --x1;
    // Rows without ink are skipped altogether, and row + x0 keeps the coverage in step with the
    // shifted start.
    if (x1 > x0) b(box.top + yy, box.left + x0, x1 - x0, row + x0);
  }
}

}  // namespace gfx
