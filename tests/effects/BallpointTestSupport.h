#pragma once
// Shared fixtures of the pen effect tests: a run that records its reports, cancels
// on cue and answers the main window's state from its fields.
#include <vector>

#include "effects/LineTestSupport.h"
#include "effects/sketch/BallpointRun.h"

namespace pentest {

using linetest::TEvent;

class TTestPenRun : public sketch::TPenRun {
 public:
  explicit TTestPenRun(bool preview = false) : TPenRun(preview) {}

  std::vector<TEvent> Events;
  int Checks = 0;
  int CancelAtCheck = -1;    // the check of this number (from 0) raises
  int CancelAtPercent = -1;  // a report of at least this percent raises
  int FixedSeed = -1;
  sketch::TPenSetup Answer;  // what Setup returns
  std::vector<bool> SetupArgs;

  void CheckCancellation() override {
    if (Checks++ == CancelAtCheck) throw plat::EAbort();
  }
  void Report(gfx::Surface* surface, int percent) override {
    if (CancelAtPercent >= 0 && percent >= CancelAtPercent) throw plat::EAbort();
    Events.push_back({TEvent::Report, percent, surface != nullptr});
  }
  void ShowIntermediate(const gfx::Image&, int percent, bool) override {
    Events.push_back({TEvent::Intermediate, percent, true});
  }
  void CloseReport(gfx::Surface* dst) override {
    Events.push_back({TEvent::Close, 101, dst != nullptr});
  }
  void FinishFullRun() override { Events.push_back({TEvent::Finish, 100}); }
  int32_t ResolveEffectSeed(int32_t seed) override { return FixedSeed >= 0 ? FixedSeed : seed; }
  sketch::TPaper ChoosePaper() override { return Answer.Paper; }
  sketch::TPenSetup Setup(bool maskTileScales) override {
    SetupArgs.push_back(maskTileScales);
    return Answer;
  }

  std::vector<int> Percents(TEvent::Kind kind) const {
    std::vector<int> v;
    for (const TEvent& e : Events)
      if (e.What == kind) v.push_back(e.Percent);
    return v;
  }
};

using TPenRender = void (*)(const gfx::Image&, gfx::Surface&, int, int, int, int, int,
                            sketch::TPenRun&);

inline std::vector<uint32_t> Render(TPenRender render, const gfx::Image& src, const int (&p)[5],
                                    TTestPenRun& run) {
  auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
  render(src, *dst, p[0], p[1], p[2], p[3], p[4], run);
  return linetest::Pixels(*dst);
}
inline std::vector<uint32_t> Render(TPenRender render, const gfx::Image& src, const int (&p)[5],
                                    int seed = -1) {
  TTestPenRun run;
  run.FixedSeed = seed;
  return Render(render, src, p, run);
}

}  // namespace pentest
