#pragma once
// Shared fixture of the runner tests: a headless host, a clock the test moves by
// hand, stand-in effects registered for real codes and a worker that runs them as an
// effect run's thread does while the test's main thread hands over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <thread>

#include "core/EffectClock.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace runner_test {

inline std::atomic<uint32_t> gNow{100000};
inline uint32_t FakeTick() { return gNow.load(); }
inline void FakeSleep(uint32_t ms) { gNow.fetch_add(ms); }

inline void Pump() {
  plat::PumpMainThread(0);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// A picture of one colour (premultiplied BGRA value).
inline gfx::Image SolidImage(int w, int h, uint32_t pm) {
  std::vector<uint32_t> px(size_t(w) * h, pm);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Runs fn on a thread of its own while the main thread handles the hand-overs.
inline void RunThread(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done.store(true);
  });
  while (!done.load()) {
    Pump();
    std::this_thread::yield();
  }
  t.join();
  Pump();
}

struct TWorkerRun {
  TEffectRunOutcome Outcome;
  std::shared_ptr<gfx::Surface> Dst;
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEffectHost(&host);
    SetEffectClock(&FakeTick, &FakeSleep);
    ResetProgressThrottle(gNow.load() - 1000);
    SetEffectPause(false);
  }
  void TearDown() override {
    SetEffectPause(false);
    for (int code : registered) RegisterEffectRoutine(code, {});
    SetAngularLabeller({});
    SetEffectHost(nullptr);
    SetEffectClock(nullptr, nullptr);
    Pump();
  }

  void Register(int code, TEffectRoutine routine) {
    RegisterEffectRoutine(code, std::move(routine));
    registered.push_back(code);
  }

  // Runs code on a worker thread with the thread state of an effect run while the
  // main thread handles the hand-overs; `during` runs on the main thread meanwhile,
  // once, after the worker started.
  TWorkerRun RunOnWorker(int code, const gfx::Image& src, bool preview, int generation,
                         const std::function<void()>& during = {}, int p1 = 0) {
    TWorkerRun run;
    run.Dst = gfx::Surface::MakeRaster(src.width(), src.height());
    std::atomic<bool> done{false};
    std::thread worker([&] {
      ThreadIsPreview = preview;
      ThreadPreviewGeneration = generation;
      run.Outcome = GuardEffectRun(code, preview, generation, [&] {
        ProcessEffectOnSurface(src, *run.Dst, code, p1, 0, 0, 0, 0, preview);
      });
      done.store(true);
    });
    if (during) during();
    while (!done.load()) {
      Pump();
      std::this_thread::yield();
    }
    worker.join();
    Pump();
    return run;
  }

  THeadlessEffectHost host;
  std::vector<int> registered;
};

}  // namespace runner_test
