#pragma once
// Shared fixtures of the line effect tests: pictures, a run that records its
// reports and cancels on cue, and plane helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/SketchTestSupport.h"
#include "effects/sketch/LineRun.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace linetest {

using sketchtest::ImageOf;
inline gfx::Image Photo(int w, int h, uint32_t seed = 7) {
  return ImageOf(sketchtest::MakePhoto(w, h, seed));
}
inline gfx::Image Uniform(int w, int h, uint32_t word) {
  return ImageOf(sketchtest::MakeUniform(w, h, word));
}
// Left of column edge one colour, from it on the other.
inline gfx::Image VerticalStep(int w, int h, int edge, uint32_t left, uint32_t right) {
  sketch::TPixelBuffer p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.View.Row(y)[x] = x < edge ? left : right;
  return ImageOf(p);
}
// A 60 x 40 photo in four columns of alpha 0, 9, 10 and 255.
inline gfx::Image FaintAlphaColumns() {
  sketch::TPixelBuffer b = sketchtest::MakePhoto(60, 40);
  const uint32_t alphas[4] = {0, 9, 10, 255};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint32_t a = alphas[x / 15];
      const uint32_t c = b.View.Row(y)[x];
      b.View.Row(y)[x] = sketch::PackBGRA(sketch::ChB(c) * a / 255, sketch::ChG(c) * a / 255,
                                          sketch::ChR(c) * a / 255, a);
    }
  return ImageOf(b);
}
// What an effect drew of FaintAlphaColumns: transparent below alpha 10, opaque from it on.
inline void ExpectFaintAlphaDropped(const std::vector<uint32_t>& out) {
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      if (x < 30)
        ASSERT_EQ(out[y * 60 + x], 0u) << x << "," << y;
      else
        ASSERT_EQ(sketch::ChA(out[y * 60 + x]), 255u) << x << "," << y;
    }
}
inline uint32_t Grey(int g) { return sketch::PackBGRA(g, g, g, 255); }

inline std::vector<uint32_t> Pixels(gfx::Surface& s) { return sketchtest::Words(s); }

// What the effect did through its run.
struct TEvent {
  enum Kind { Report, Intermediate, Close, Finish } What;
  int Percent;
  bool WithSurface = false;
};

// A run that records its reports and snapshots, cancels on cue and answers the
// paper from its field; Base is TLineRun or a run derived from it.
template <class Base>
class TRecordingRun : public Base {
 public:
  explicit TRecordingRun(bool preview = false) : Base(preview) {}

  std::vector<TEvent> Events;
  std::vector<gfx::Image> Snapshots;
  int Checks = 0;
  int CancelAtCheck = -1;    // the check of this number (from 0) raises
  int CancelAtPercent = -1;  // a report of at least this percent raises
  int FixedSeed = -1;
  sketch::TPaper Paper;

  void CheckCancellation() override {
    if (Checks++ == CancelAtCheck) throw plat::EAbort();
  }
  void Report(gfx::Surface* surface, int percent) override {
    if (CancelAtPercent >= 0 && percent >= CancelAtPercent) throw plat::EAbort();
    Events.push_back({TEvent::Report, percent, surface != nullptr});
  }
  void ShowIntermediate(const gfx::Image& snapshot, int percent, bool) override {
    Events.push_back({TEvent::Intermediate, percent, true});
    Snapshots.push_back(snapshot);
  }
  void CloseReport(gfx::Surface* dst) override {
    Events.push_back({TEvent::Close, 101, dst != nullptr});
  }
  void FinishFullRun() override { Events.push_back({TEvent::Finish, 100}); }
  int32_t ResolveEffectSeed(int32_t seed) override { return FixedSeed >= 0 ? FixedSeed : seed; }
  sketch::TPaper ChoosePaper() override { return Paper; }

  std::vector<int> Percents(TEvent::Kind kind) const {
    std::vector<int> v;
    for (const TEvent& e : Events)
      if (e.What == kind) v.push_back(e.Percent);
    return v;
  }
};

using TTestLineRun = TRecordingRun<sketch::TLineRun>;

using TRender = void (*)(const gfx::Image&, gfx::Surface&, int, int, int, int, int,
                         sketch::TLineRun&);

// The effect on src with the sliders; the destination's pixels.
inline std::vector<uint32_t> Render(TRender render, const gfx::Image& src, const int (&p)[5],
                                    TTestLineRun& run) {
  auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
  render(src, *dst, p[0], p[1], p[2], p[3], p[4], run);
  return Pixels(*dst);
}
inline std::vector<uint32_t> Render(TRender render, const gfx::Image& src, const int (&p)[5]) {
  TTestLineRun run;
  return Render(render, src, p, run);
}

// draw(seed), -1 for the effect's own seed: the same twice, seed 0 the same as the
// own, another seed another picture, again the same twice. Returns the own picture.
template <typename Draw>
std::vector<uint32_t> ExpectSeedsRepeat(const Draw& draw, int seed) {
  const std::vector<uint32_t> own = draw(-1);
  EXPECT_EQ(draw(-1), own);
  EXPECT_EQ(draw(0), own);
  const std::vector<uint32_t> other = draw(seed);
  EXPECT_NE(other, own);
  EXPECT_EQ(draw(seed), other);
  return own;
}

}  // namespace linetest
