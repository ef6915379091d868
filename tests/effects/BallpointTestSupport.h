#pragma once
// Shared fixtures of the pen effect tests: a run that records its reports, cancels
// on cue and answers the main window's state from its fields.
#include <vector>

#include "effects/LineTestSupport.h"
#include "effects/sketch/BallpointRun.h"

namespace pentest {

using linetest::TEvent;

class TTestPenRun : public linetest::TRecordingRun<sketch::TPenRun> {
 public:
  using TRecordingRun::TRecordingRun;

  sketch::TPenSetup Answer;  // what Setup returns
  std::vector<bool> SetupArgs;

  sketch::TPaper ChoosePaper() override { return Answer.Paper; }
  sketch::TPenSetup Setup(bool maskTileScales) override {
    SetupArgs.push_back(maskTileScales);
    return Answer;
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
