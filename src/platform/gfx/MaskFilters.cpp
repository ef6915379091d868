/*
 * Blurs a draw's coverage mask with a Gaussian. filterMask and outputBounds both take their sigma
 * from deviceSigma and their margin from px::BlurReach, so the announced bounds match the mask
 * that is produced.
 */
#include "platform/gfx/MaskFilters.h"

#include <cmath>
#include <memory>

#include "platform/gfx/Blur.h"

namespace gfx {

namespace {

class BlurMask final : public MaskFilter {
 public:
  BlurMask(float sigma, bool respect) : sigma_(sigma), respect_(respect) {}

  bool filterMask(const Mask& src, const Matrix& ctm, Mask* dst) const override {
    // An empty mask returns false with dst left untouched.
    if (src.bounds.isEmpty()) return false;
    const float s = deviceSigma(ctm);
    const int reach = px::BlurReach(s);
    dst->bounds = src.bounds.makeOutset(reach, reach);
    const int w = dst->bounds.width(), h = dst->bounds.height();
    dst->coverage.assign(size_t(w) * h, 0);
    const int sw = src.bounds.width();
    // The source is tightly packed, so its width is also its stride. The offset of -reach on both
    // axes accounts for dst starting that many pixels left of and above src.
    px::GaussianBlur(px::ConstView(src.coverage.data(), sw, src.bounds.height(), sw, 1),
                     px::View{dst->coverage.data(), w, h, w, 1}, -reach, -reach, s, s,
                     px::BlurEdge::Decal);
    return true;
  }

  IRect outputBounds(const IRect& r, const Matrix& ctm) const override {
    const int reach = px::BlurReach(deviceSigma(ctm));
    return r.makeOutset(reach, reach);
  }

 private:
  float deviceSigma(const Matrix& ctm) const {
    // With respect_ set, sigma 4 under a maxScale of 2 blurs with 8; otherwise it stays 4.
    return respect_ ? sigma_ * float(ctm.maxScale()) : sigma_;
  }
  float sigma_;
  bool respect_;
};

}  // namespace

MaskFilterPtr MakeBlurMaskFilter(float sigma, bool respectCTM) {
  if (!std::isfinite(sigma) || sigma < 0) return nullptr;
  return std::make_shared<BlurMask>(sigma, respectCTM);
}

}  // namespace gfx
