// The three sketch effects through the runner: dispatch, progress, cancellation,
// superseded previews, seeds and worker counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>

#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/U_EffectProgress.h"
#include "core/U_EffectThreadState.h"
#include "core/U_HeadlessHost.h"
#include "effects/SketchTestSupport.h"
#include "effects/sketch/SketchEffects.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace sketchtest;
using sketch::ChA;
using sketch::ChG;

namespace {

// A host whose cancel flag rises, or whose preview generation moves on, after a
// given number of polls.
class TCueHost : public THeadlessEffectHost {
 public:
  int CancelAfterPolls = -1;
  int SupersedeAfterPolls = -1;
  mutable std::atomic<int> CancelPolls{0}, GenerationPolls{0};

  bool GetCancel() const override {
    const int n = CancelPolls.fetch_add(1);
    return (CancelAfterPolls >= 0 && n >= CancelAfterPolls) || THeadlessEffectHost::GetCancel();
  }
  int PreviewGeneration() const override {
    const int n = GenerationPolls.fetch_add(1);
    return SupersedeAfterPolls >= 0 && n >= SupersedeAfterPolls ? 1 : 0;
  }
};

struct TEffectCase {
  int Code;
  int P[5];
};
const TEffectCase kDefaults[] = {
    {100, {20, 50, 65, 5, 80}}, {200, {50, 50, 0, 0, 0}}, {201, {50, 0, 0, 0, 0}}};

gfx::Image PhotoImage(int w, int h) {
  const TPixelBuffer p = MakePhoto(w, h);
  return gfx::Image::MakeCopyBGRA(w, h, p.Words.data(), size_t(w) * 4);
}

std::vector<uint32_t> Pixels(gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) {
    const uint32_t* row = s.row32(y);
    v.insert(v.end(), row, row + s.width());
  }
  return v;
}

void Pump() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

class SketchEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSketchEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    SetEffectHost(nullptr);
    FixedSeedActive.store(false);
    Pump();
  }

  std::vector<uint32_t> Run(const gfx::Image& src, const TEffectCase& c, bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, c.Code, c.P[0], c.P[1], c.P[2], c.P[3], c.P[4], preview);
    Pump();
    return Pixels(*dst);
  }

  TCueHost host;
};

}  // namespace

TEST_F(SketchEffects, EachDrawsAPictureAndHidesTheBarAtTheEnd) {
  const gfx::Image src = PhotoImage(160, 420);
  std::vector<uint32_t> in(src.row32(0), src.row32(0) + 160 * 420);
  for (const TEffectCase& c : kDefaults) {
    TCueHost h;
    SetEffectHost(&h);
    const std::vector<uint32_t> out = Run(src, c);
    long changed = 0, dark = 0, light = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      changed += out[i] != in[i];
      if (ChA(out[i]) == 255) {
        dark += ChG(out[i]) < 80;
        light += ChG(out[i]) > 180;
      }
    }
    EXPECT_GT(changed, long(out.size()) * 3 / 4) << c.Code;
    EXPECT_GT(dark, 1000) << c.Code;
    EXPECT_GT(light, 1000) << c.Code;
    const std::vector<int> bar = h.ProgressBarValues();
    ASSERT_FALSE(bar.empty()) << c.Code;
    EXPECT_EQ(bar.back(), 101) << c.Code;
    EXPECT_TRUE(h.Failures().empty());
  }
}

TEST_F(SketchEffects, CancelledFullRunsAndSupersededPreviewsRaiseAbort) {
  const gfx::Image src = PhotoImage(120, 420);
  for (const TEffectCase& c : kDefaults) {
    for (int after : {0, 2, 5}) {
      TCueHost h;
      h.CancelAfterPolls = after;
      SetEffectHost(&h);
      EXPECT_THROW(Run(src, c), plat::EAbort) << c.Code << " after " << after;
      const std::vector<int> bar = h.ProgressBarValues();
      ASSERT_FALSE(bar.empty());
      EXPECT_EQ(bar.back(), 101) << c.Code;
    }
    TCueHost p;
    p.SupersedeAfterPolls = 2;
    SetEffectHost(&p);
    EXPECT_THROW(Run(src, c, true), plat::EAbort) << c.Code;
  }
}

TEST_F(SketchEffects, PreviewsShowTheirPictureAndClose) {
  const gfx::Image src = PhotoImage(100, 80);
  for (const TEffectCase& c : kDefaults) {
    TCueHost h;
    SetEffectHost(&h);
    ThreadPreviewGeneration = 0;
    Run(src, c, true);
    const std::vector<int> box = h.PreviewBoxPercents();
    ASSERT_FALSE(box.empty()) << c.Code;
    EXPECT_EQ(box.back(), 101) << c.Code;
  }
}

TEST_F(SketchEffects, SameSeedSameBytesForAnyWorkerCount) {
  const gfx::Image src = PhotoImage(230, 170);
  for (const TEffectCase& c : kDefaults) {
    std::vector<uint32_t> one, eight, again;
    WithWorkers(1, [&] { one = Run(src, c); });
    WithWorkers(8, [&] {
      eight = Run(src, c);
      again = Run(src, c);
    });
    EXPECT_EQ(one, eight) << c.Code;
    EXPECT_EQ(eight, again) << c.Code;
  }
  // A fixed seed replaces the pencil sketch's own and repeats.
  const std::vector<uint32_t> own = Run(src, kDefaults[0]);
  FixedSeed.store(4242);
  FixedSeedActive.store(true);
  const std::vector<uint32_t> fixed = Run(src, kDefaults[0]);
  EXPECT_NE(fixed, own);
  EXPECT_EQ(Run(src, kDefaults[0]), fixed);
}
