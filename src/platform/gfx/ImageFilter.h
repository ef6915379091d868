#pragma once
// Image filters turn the drawn pixels of a draw (or a layer) into new pixels. The
// canvas renders the draw into device space, hands the result here and composites
// what comes back with the paint's blend mode.
#include "platform/gfx/EffectsFwd.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace gfx {

struct ImageFilterContext {
  // Canvas matrix at draw time; lengths of the filter (sigma, offsets) are given in
  // local units and map through it into device pixels.
  Matrix ctm;
  // Device rectangle of the result the canvas will use (the clip bounds).
  IRect clipBounds;
};

// An image placed in device space with its top-left corner at offset.
struct FilterResult {
  Image image;
  IPoint offset;
};

class ImageFilter {
 public:
  virtual ~ImageFilter() = default;
  // src lies in device space with its top-left at srcOffset (premultiplied BGRA).
  // An empty result image draws nothing.
  virtual FilterResult filterImage(const Image& src, IPoint srcOffset,
                                   const ImageFilterContext& ctx) const = 0;
  // Device bounds the output can reach for input of srcBounds (blur spread, shadow
  // offsets); the canvas renders the input into clip bounds grown by the inverse.
  virtual IRect outputBounds(const IRect& srcBounds, const Matrix& ctm) const {
    (void)ctm;
    return srcBounds;
  }
  // Device bounds of the input needed to produce dstBounds.
  virtual IRect inputBounds(const IRect& dstBounds, const Matrix& ctm) const {
    (void)ctm;
    return dstBounds;
  }
};

}  // namespace gfx
