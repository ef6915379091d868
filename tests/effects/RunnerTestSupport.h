#pragma once
// Fixtures of the tests that drive effects through the runner: a host whose cancel
// flag rises, or whose preview generation moves on, after some polls; an effect
// with its sliders; the main thread's queue run; one run on a fresh destination;
// a test fixture that installs the host.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/SketchTestSupport.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace runnertest {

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

// Installs a host for its lifetime and puts the previous one back, so that no later
// run reaches a host that is gone.
class THostScope {
 public:
  explicit THostScope(IEffectHost* host) : previous_(EffectHost()) { SetEffectHost(host); }
  ~THostScope() { SetEffectHost(previous_); }
  THostScope(const THostScope&) = delete;
  THostScope& operator=(const THostScope&) = delete;

 private:
  IEffectHost* previous_;
};

struct TEffectCase {
  int Code;
  int P[5];
};

// Runs what the effect queued for the main thread.
inline void Pump() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The effect through the runner on a destination the size of src; its words.
inline std::vector<uint32_t> RunEffect(const gfx::Image& src, const TEffectCase& c,
                                       bool preview = false) {
  auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
  ProcessEffectOnSurface(src, *dst, c.Code, c.P[0], c.P[1], c.P[2], c.P[3], c.P[4], preview);
  Pump();
  return sketchtest::Words(*dst);
}

// FNV-1a of the words: pins a seeded run's exact output.
inline uint64_t Fingerprint(const std::vector<uint32_t>& words) {
  uint64_t h = 14695981039346656037ull;
  for (uint32_t w : words)
    for (int sh = 0; sh < 32; sh += 8) h = (h ^ ((w >> sh) & 0xFF)) * 1099511628211ull;
  return h;
}

// The run's fingerprint with the AVX2 loops and with the plain ones, each expected to
// be the bytes the effect made before either existed.
inline void ExpectPinnedBytes(const gfx::Image& src, const TEffectCase& c, uint64_t expected) {
  for (const bool lanes : {true, false}) {
    plat::EnableAvx2(lanes);
    EXPECT_EQ(Fingerprint(RunEffect(src, c)), expected) << (lanes ? "AVX2" : "plain");
  }
  plat::EnableAvx2(true);
}

// The bar's last value is 101 (hidden).
inline void ExpectTheBarHidden(const THeadlessEffectHost& h, int code) {
  const std::vector<int> bar = h.ProgressBarValues();
  ASSERT_FALSE(bar.empty()) << code;
  EXPECT_EQ(bar.back(), 101) << code;
}

// Full runs cancelled after each number of polls raise the abort and still hide
// the bar.
inline void ExpectCancelledRunsAbort(const gfx::Image& src, const TEffectCase& c,
                                     std::initializer_list<int> afterPolls) {
  for (int after : afterPolls) {
    TCueHost h;
    h.CancelAfterPolls = after;
    THostScope scope(&h);
    EXPECT_THROW(RunEffect(src, c), plat::EAbort) << c.Code << " after " << after;
    ExpectTheBarHidden(h, c.Code);
  }
}

// Previews superseded after each number of polls raise the abort.
inline void ExpectSupersededPreviewsAbort(const gfx::Image& src, const TEffectCase& c,
                                          std::initializer_list<int> afterPolls) {
  for (int after : afterPolls) {
    TCueHost p;
    p.SupersedeAfterPolls = after;
    THostScope scope(&p);
    EXPECT_THROW(RunEffect(src, c, true), plat::EAbort) << c.Code << " preview after " << after;
  }
}

// The same bytes on one worker, on eight, and on eight again.
inline void ExpectSameBytesOnAnyWorkerCount(const gfx::Image& src, const TEffectCase& c) {
  std::vector<uint32_t> one, eight, again;
  sketchtest::WithWorkers(1, [&] { one = RunEffect(src, c); });
  sketchtest::WithWorkers(8, [&] {
    eight = RunEffect(src, c);
    again = RunEffect(src, c);
  });
  EXPECT_EQ(one, eight) << c.Code;
  EXPECT_EQ(eight, again) << c.Code;
}

// run() draws the same twice on its own seed, and a fixed seed draws another
// picture, again the same twice; the fixed seed is switched off after.
template <typename Run>
void ExpectAFixedSeedRepeats(const Run& run, int seed) {
  const std::vector<uint32_t> free = run();
  EXPECT_EQ(run(), free);
  FixedSeed.store(seed);
  FixedSeedActive.store(true);
  const std::vector<uint32_t> fixed = run();
  EXPECT_NE(fixed, free);
  EXPECT_EQ(run(), fixed);
  FixedSeedActive.store(false);
}

// Register's effects run through the runner with host as the main window; no
// fixed seed is left behind.
template <void (*Register)(), class Host = TCueHost>
class TRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    SetEffectHost(nullptr);
    FixedSeedActive.store(false);
    Pump();
  }
  Host host;
};

}  // namespace runnertest
