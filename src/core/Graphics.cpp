/*
 * Keeps the table of effect routines and runs one of them on the calling thread.
 * ProcessEffectOnSurface looks the routine up, checks the picture size for a full run, prepares
 * brushes and seed, then calls the routine between the two steps for the kept picture.
 * GuardEffectRun wraps a body and turns its exceptions into an outcome. A mutex guards the table,
 * while running previews are counted in an atomic that full runs wait on.
 */
#include "core/Graphics.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "core/DebugLog.h"
#include "core/EffectClock.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "core/WorkerTeam.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

thread_local bool VectorPatchMode = false;
std::atomic<int> RunningPreviewCount{0};

namespace {

// Guards both maps, which gain and lose a code together.
std::mutex gTableLock;
std::map<int, TEffectRoutine>& Table() {
  static std::map<int, TEffectRoutine> table;
  return table;
}

// Smallest width and height each routine paints; 1 when absent.
std::map<int, int>& MinimumSides() {
  static std::map<int, int> sides;
  return sides;
}

}  // namespace

void StartEffectRunner() { OPPauseHook.store(&WaitWhilePaused, std::memory_order_release); }

const std::vector<int>& EffectCodes() {
  // Must stay in ascending order, because IsEffectCode does a binary search on it.
  static const std::vector<int> codes = [] {
    std::vector<int> c = {100, 101, 102, 103, 104, 105, 200, 201, 202, 203, 204};
    for (int k = 300; k <= 313; ++k) c.push_back(k);
    for (int k = 400; k <= 406; ++k) c.push_back(k);
    for (int k = 500; k <= 510; ++k) c.push_back(k);
    for (int k = 600; k <= 615; ++k) c.push_back(k);
    c.push_back(701);
    return c;
  }();
  return codes;
}

bool IsEffectCode(int code) {
  const auto& c = EffectCodes();
  return std::binary_search(c.begin(), c.end(), code);
}

void RegisterEffectRoutine(int code, TEffectRoutine routine, int minimumSide) {
  if (!IsEffectCode(code))
    throw plat::EArgumentException(plat::Format("Unknown effect code %d", code));
  std::lock_guard<std::mutex> g(gTableLock);
  if (routine) {
    Table()[code] = std::move(routine);
    // A minimum of 0 or less is stored as 1.
    MinimumSides()[code] = std::max(1, minimumSide);
  } else {
    Table().erase(code);
    MinimumSides().erase(code);
  }
}

int EffectMinimumSide(int code) {
  std::lock_guard<std::mutex> g(gTableLock);
  auto it = MinimumSides().find(code);
  return it == MinimumSides().end() ? 1 : it->second;
}

// Both sides must reach the minimum: with 64, a 200x50 picture is refused and a 64x64 one passes.
void CheckEffectPictureSize(int code, int width, int height) {
  const int side = EffectMinimumSide(code);
  // An empty picture is left to the routine, which paints nothing.
  if (width > 0 && height > 0 && (width < side || height < side))
    throw plat::Exception(plat::Format(
        "The picture (%dx%d) is too small for this effect: it needs at least %dx%d pixels.", width,
        height, side, side));
}

bool HasEffectRoutine(int code) {
  std::lock_guard<std::mutex> g(gTableLock);
  return Table().count(code) != 0;
}

// Returns a copy, so the lock is released before the routine runs and the routine may use the
// table itself.
TEffectRoutine FindEffectRoutine(int code) {
  std::lock_guard<std::mutex> g(gTableLock);
  auto it = Table().find(code);
  return it == Table().end() ? TEffectRoutine() : it->second;
}

TRunningPreviewGuard::TRunningPreviewGuard(bool preview) : preview_(preview) {
  if (preview_) RunningPreviewCount.fetch_add(1);
}
// Runs on an exception too, so a preview that aborts or fails does not leave the count raised and
// hold up later full runs.
TRunningPreviewGuard::~TRunningPreviewGuard() {
  if (preview_) RunningPreviewCount.fetch_sub(1);
}

void PrepareEffectRun(bool preview) {
  if (!preview) {
    const uint32_t start = EffectTick();
    while (RunningPreviewCount.load() > 0 && EffectTick() - start < 3000) EffectSleep(1);
  }
  // Without a fixed seed the current random state is set back unchanged, and LastEffectSeed still
  // records it.
  plat::SetRandSeed(
      static_cast<uint32_t>(ResolveEffectSeed(static_cast<int32_t>(plat::RandSeed()))));
}

void PrepareBrushSet(int code) {
  if (code != 302 && code != 303 && code != 304 && code != 307) return;
  // The brush choice is read in the same main-thread step that copies the sheet it selects.
  plat::Synchronize([code] {
    IEffectHost* host = EffectHost();
    if (!host) return;
    TBrushChoice b = host->BrushChoice();
    switch (code) {
      case 302:
        host->CopyToWorkingBrushes(b.CustomBrushesOn302 ? TBrushSheet::Custom302
                                                        : TBrushSheet::Pastel);
        break;
      case 303:
        host->CopyToWorkingBrushes(b.CustomBrushesOn303 ? TBrushSheet::Custom303
                                                        : TBrushSheet::Watercolor);
        break;
      case 304:
        if (b.CustomBrushesOn304) {
          host->SetGlobalBrushCount(b.CustomBrushCount304);
          host->CopyToWorkingBrushes(TBrushSheet::Custom304);
        } else {
          host->SetGlobalBrushCount(40);
          host->CopyToWorkingBrushes(TBrushSheet::Default);
        }
        break;
      case 307:
        // With the custom brushes of 304 on, the working sheet stays as it is.
        if (!b.CustomBrushesOn304) host->CopyToWorkingBrushes(TBrushSheet::Default);
        break;
    }
  });
}

void ProcessEffectOnSurface(const gfx::Image& src, gfx::Surface& dst, int code, int p1, int p2,
                            int p3, int p4, int p5, bool preview) {
  // Set before the other steps, because code called further down on this thread reads it. It is
  // not restored on return.
  ThreadIsPreview = preview;
  if (!preview && !VectorPatchMode) {
    if (IEffectHost* host = EffectHost()) host->StoreAndClearVectorResult();
  }
  TEffectRoutine routine = FindEffectRoutine(code);
  if (!routine) return;
  // A picture that is too small throws here, before the working brushes or the random state are
  // touched.
  if (!preview) CheckEffectPictureSize(code, src.width(), src.height());
  PrepareBrushSet(code);
  // Counted before PrepareEffectRun and until the function ends. A full run is not counted, so it
  // does not wait for itself.
  TRunningPreviewGuard counted(preview);
  PrepareEffectRun(preview);
  // Taken before the routine paints and multiplied into dst after it returns; an exception from
  // the routine skips that last step.
  gfx::Image kept = KeptPictureFor(code, preview);
  gfx::Image src2 = AngularSource(code, src);
  routine(src2, dst, p1, p2, p3, p4, p5, preview);
  MultiplyKeptPicture(kept, dst);
}

TEffectRunOutcome GuardEffectRun(int code, bool preview, int generation,
                                 const std::function<void()>& body) {
  TEffectRunOutcome result;
  try {
    body();
  } catch (const plat::EAbort&) {
    // The abort has its own handler ahead of the general one, so a cancelled run is neither logged
    // nor reported to the host.
    result.Outcome = TEffectOutcome::Cancelled;
  } catch (const std::exception& e) {
    DebugLogException(plat::Format("EffectWorker effect=%d preview=%s generation=%d", code,
                                   preview ? "True" : "False", generation),
                      e);
    result.Outcome = TEffectOutcome::Failed;
    result.FailureText = std::string(plat::ExceptionClassName(e)) + ": " + e.what();
  } catch (...) {
    // Gives the log an exception object when the thrown value is not a std::exception.
    plat::Exception unknown("unknown exception");
    DebugLogException(plat::Format("EffectWorker effect=%d preview=%s generation=%d", code,
                                   preview ? "True" : "False", generation),
                      unknown);
    result.Outcome = TEffectOutcome::Failed;
    result.FailureText = "Exception: unknown exception";
  }
  if (result.Outcome == TEffectOutcome::Failed && !preview) {
    // The queued call keeps its own copy of the text and looks up the host when it runs, as this
    // function may have returned by then.
    std::string text = result.FailureText;
    plat::Queue([text] {
      if (IEffectHost* host = EffectHost()) host->EffectFailed(text);
    });
  }
  return result;
}
