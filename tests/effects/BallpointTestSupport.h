#pragma once
// Shared fixtures of the pen effect tests: a run that records its reports, cancels
// on cue and answers the main window's state from its fields.
#include <gtest/gtest.h>

#include <algorithm>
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

inline bool AllTransparent(const std::vector<uint32_t>& px) {
  return std::all_of(px.begin(), px.end(), [](uint32_t c) { return c == 0; });
}

// Cancelled at each of the first `checks` checks, and at the reports of 41 and 90
// (while drawing and after it): the abort is raised and dst stays transparent.
inline void ExpectCancellationLeavesTheDestination(TPenRender render, const gfx::Image& src,
                                                   const int (&p)[5], int checks) {
  const int w = src.width(), h = src.height();
  for (int check = 0; check < checks; ++check) {
    TTestPenRun run;
    run.CancelAtCheck = check;
    auto dst = gfx::Surface::MakeRaster(w, h);
    try {
      render(src, *dst, p[0], p[1], p[2], p[3], p[4], run);
      EXPECT_LT(run.Checks, check + 1) << "no such check " << check;
      break;
    } catch (const plat::EAbort&) {
    }
    EXPECT_TRUE(AllTransparent(linetest::Pixels(*dst))) << check;
  }
  for (int percent : {41, 90}) {
    TTestPenRun run;
    run.CancelAtPercent = percent;
    auto dst = gfx::Surface::MakeRaster(w, h);
    EXPECT_THROW(render(src, *dst, p[0], p[1], p[2], p[3], p[4], run), plat::EAbort) << percent;
    EXPECT_TRUE(AllTransparent(linetest::Pixels(*dst))) << percent;
  }
}

// With "Erase background" off the strokes go over a green base picture; without a
// base picture, on fresh paper as when erasing.
inline void ExpectStrokesOverTheBasePicture(TPenRender render, const gfx::Image& src,
                                            const int (&p)[5]) {
  TTestPenRun over;
  over.Answer.Paper.Clear = false;
  over.Answer.Paper.Base =
      linetest::Uniform(src.width(), src.height(), sketch::PackBGRA(40, 200, 60, 255));
  const std::vector<uint32_t> a = Render(render, src, p, over);
  int greenish = 0;
  for (uint32_t c : a) greenish += sketch::ChG(c) > sketch::ChR(c) + 60;
  EXPECT_GT(greenish, src.width() * src.height() / 2);
  TTestPenRun missing;
  missing.Answer.Paper.Clear = false;
  EXPECT_EQ(Render(render, src, p, missing), Render(render, src, p));
}

}  // namespace pentest
