/*
 * Implements IWorkspaceHost on public fields, so a test can set state directly, run workspace code
 * and read back the counters, flags and recorded texts. The history and the view reach the same
 * fields through callbacks that capture the host, and the view's time comes from the test clock.
 * Work queued for the main thread can be run with PumpUntil.
 */
#pragma once
// A main window stand-in for the workspace's commands: the pictures, a history, the
// view with its timers off, and the messages and questions it was given.
#include <QImage>
#include <QPointF>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/EffectRunState.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace ws_test {

// The value is stored as a raw premultiplied pixel, so colour parts must already be scaled by
// alpha: half-transparent white is 0x80808080, not 0x80ffffff.
inline gfx::Image Solid(int w, int h, uint32_t argb) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(argb);
  return gfx::Image::FromQImage(q);
}

// A clock the tests move.
struct TestClock {
  double Ms = 1000;
  // The returned function points at this clock and reads Ms at each call, so the clock must
  // outlive it and stay in place.
  std::function<double()> Fn() {
    return [this] { return Ms; };
  }
};

class FakeHost : public IWorkspaceHost {
 public:
  explicit FakeHost(THistoryEnvironment env = {}) {
    // Nothing here may reach the user's documents.
    plat::SetDocumentsFolderOverride(documents.path().toStdString());
    // Used only if the test supplied no function of its own. The cast comes before the shift
    // because 8 GiB does not fit in a 32-bit int.
    if (!env.AvailableMemory) env.AvailableMemory = [] { return uint64_t(8) << 30; };
    // Replaces any worker count the caller passed in.
    env.EncodeWorkers = 1;
    history = std::make_unique<TImageHistory>(std::move(env));
    history->SetOnImageSaved([this](const gfx::Image&, const gfx::Image&, bool) { dirty = true; });
    TCanvasViewEnv v;
    // These callbacks read the fields when called, so a picture replaced later is picked up
    // without rebuilding the view.
    v.Result = [this] { return result; };
    v.Source = [this] { return source; };
    v.Redraw = [this] { ++redraws; };
    v.NowMs = clock.Fn();
    v.LiveTimers = false;
    view = std::make_unique<TCanvasView>(zoom, pan, std::move(v));
    view->SetViewport({0, 0}, {800, 600});
  }
  // Detached workers must finish before the history goes away. The wait has no time limit and
  // pumps no main-thread work, so each BeginDetachedWorker needs an EndDetachedWorker that does
  // not depend on either.
  ~FakeHost() override {
    while (detached.load() > 0) std::this_thread::yield();
    history->Flush();
    history.reset();
    plat::SetDocumentsFolderOverride("");
  }

  gfx::Image ResultImage() const override { return result; }
  gfx::Image SourcePicture() const override { return source; }
  void SetResultImage(const gfx::Image& i) override { result = i; }
  void SetSourcePicture(const gfx::Image& i) override { source = i; }
  TImageHistory* History() override { return history.get(); }
  TCanvasView* View() override { return view.get(); }
  std::string& SourceFileName() override { return fileName; }
  bool& ImageDirty() override { return dirty; }
  bool& LoadPending() override { return loadPending; }
  bool IsEffectRunning() const override { return effectRunning || loadPending; }
  bool IsBackgroundWorkRunning() const override { return IsEffectRunning() || workers > 0; }
  bool IsBeingDestroyed() const override { return false; }
  bool BatchRunning() const override { return false; }
  void BeginBackgroundWorker() override { ++workers; }
  void EndBackgroundWorker() override { --workers; }
  void BeginToolEffect(int code) override { toolEffect = code; }
  // Only the matching code clears the effect: ending 3 while 5 is current leaves 5 in place.
  void EndToolEffect(int code) override {
    if (toolEffect == code) toolEffect = -1;
  }
  void BeginDetachedWorker() override { ++detached; }
  void EndDetachedWorker() override { --detached; }
  void SetDisplayedEffectNone() override { SetDisplayedEffect(-1, 0, 0, 0, 0, 0); }
  void SourceImageChanged() override { ++sourceChanges; }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  bool AskYesNo(const std::string& t) override {
    questions.push_back(t);
    return answer;
  }
  void SetBusyCursor(bool b) override { busy = b; }
  void ResetPreviewBox(int, int) override {}
  std::string EffectSuffix(int code, const std::array<int, 5>&) const override {
    return code < 0 ? "_MQ" : "_MQ_effect";
  }
  int SaveQuality() const override { return 90; }
  int SaveDpi() const override { return 300; }
  void ShowSaveDot(bool v) override { dot = v; }
  void SetUndoRedoEnabled(bool u, bool r) override {
    canUndo = u;
    canRedo = r;
  }

  // Runs queued main-thread work until pred holds (at most about 10 s).
  template <typename Pred>
  bool PumpUntil(Pred pred) {
    // Up to 1000 pumps of 10 ms each. The predicate is tested before each pump, so one that
    // already holds pumps nothing, and the final call counts work done by the last pump.
    for (int i = 0; i < 1000 && !pred(); ++i) plat::PumpMainThread(10);
    return pred();
  }

  QTemporaryDir documents;
  TestClock clock;
  float zoom = 1.0f;
  QPointF pan;
  gfx::Image result, source;
  std::unique_ptr<TImageHistory> history;
  // Declared after the clock and the pictures, so it is destroyed before the things its callbacks
  // read.
  std::unique_ptr<TCanvasView> view;
  std::string fileName;
  bool dirty = false, loadPending = false, effectRunning = false, busy = false;
  bool answer = true, dot = false, canUndo = false, canRedo = false;
  int workers = 0, redraws = 0, sourceChanges = 0, toolEffect = -1;
  // Atomic so that worker threads can lower it while the destructor polls; the plain counters
  // above have no such protection.
  std::atomic<int> detached{0};
  std::vector<std::string> messages, questions;
};

}  // namespace ws_test
