#pragma once
// The plane filters of the denoise look: byte and float planes of w x h values,
// row-major, borders repeating. Their row passes advance the run's stage progress
// once per eighth of the rows, which is also where a cancelled run stops.
#include <cstdint>
#include <functional>
#include <vector>

namespace photolab {

using TBytePlane = std::vector<uint8_t>;
using TFloatPlane = std::vector<float>;

// The stage progress of one denoise run. Report receives each value reported and
// may raise (the run's abort exception).
class TStageProgress {
 public:
  explicit TStageProgress(std::function<void(int)> report) : report_(std::move(report)) {}

  // current := from; limit := to - 1; reports current.
  void BeginStage(int from, int to);
  // Reports current + 1 while below the limit.
  void AdvanceStage();
  // body(i) for i in [0, n) in 8 consecutive slices, each a parallel loop, with
  // AdvanceStage after every slice (empty ones too).
  template <typename Body>
  void SlicedFor(int n, Body&& body);
  int Current() const { return current_; }

 private:
  void RunSlice(int begin, int end, const std::function<void(int)>& body);
  std::function<void(int)> report_;
  int current_ = 0, limit_ = 0;
};

void BoxBlurPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst, int w, int h,
                  int radius);
void DespecklePlanes(TStageProgress& pr, TBytePlane& y, TBytePlane& cb, TBytePlane& cr, int w,
                     int h, int thresh);
void BilateralPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst, int w, int h,
                    int radius, const std::vector<float>& spatial, const std::vector<float>& range);
void GuidedChromaPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst,
                       const TBytePlane& guide, int w, int h, int radius,
                       const std::vector<float>& range);
void BoxBlurF(TStageProgress& pr, TFloatPlane& p, int w, int h, int radius);
// flat may be empty.
void FlowSmoothPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst, int w, int h,
                     int radius, const std::vector<float>& range, float edgeRef, bool onEdges,
                     const TBytePlane& flat);
void FlatMaskPlane(TStageProgress& pr, const TBytePlane& luma, const TBytePlane& cb,
                   const TBytePlane& cr, TBytePlane& dst, int w, int h, int radius, float edgeRef);
void LowFreqPlane(TStageProgress& pr, TBytePlane& plane, const TBytePlane& mask, int w, int h,
                  int radius, float strength);
void UnblurPlane(TStageProgress& pr, TBytePlane& plane, int w, int h, float amount, int iterations);

template <typename Body>
void TStageProgress::SlicedFor(int n, Body&& body) {
  const std::function<void(int)> fn = std::ref(body);
  for (int i = 0; i < 8; ++i) {
    const int b = int(int64_t(n) * i / 8), e = int(int64_t(n) * (i + 1) / 8);
    if (b < e) RunSlice(b, e, fn);
    AdvanceStage();
  }
}

}  // namespace photolab
