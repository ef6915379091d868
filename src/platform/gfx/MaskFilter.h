#pragma once
// Mask filters reshape the coverage of a draw (the blur of a shadow) before the
// canvas composites the paint through it.
#include <cstdint>
#include <vector>

#include "platform/gfx/EffectsFwd.h"
#include "platform/gfx/Geometry.h"

namespace gfx {

// 8-bit coverage over a device rectangle, rows of bounds.width() bytes.
struct Mask {
  IRect bounds;
  std::vector<uint8_t> coverage;

  uint8_t* row(int y) { return coverage.data() + size_t(y - bounds.top) * bounds.width(); }
  const uint8_t* row(int y) const {
    return coverage.data() + size_t(y - bounds.top) * bounds.width();
  }
};

class MaskFilter {
 public:
  virtual ~MaskFilter() = default;
  // Produces dst from src; ctm is the canvas matrix (sigma in device space follows it
  // or not, as the filter says). False when nothing is to be drawn.
  virtual bool filterMask(const Mask& src, const Matrix& ctm, Mask* dst) const = 0;
  // Device margin the filter adds around src's bounds.
  virtual IRect outputBounds(const IRect& srcBounds, const Matrix& ctm) const {
    (void)ctm;
    return srcBounds;
  }
};

}  // namespace gfx
