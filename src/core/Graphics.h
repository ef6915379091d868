#pragma once
// The effect routine contract, the dispatch table by effect code and the synchronous
// entry ProcessEffectOnSurface.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// An effect: reads Src, leaves its result in Dst (the size of Src, BGRA 8888
// premultiplied, transparent on entry). P1 to P5 are the slider values unchecked.
// It ends by returning, by letting plat::EAbort pass (cancelled or superseded), or by
// raising anything else (the run fails).
using TEffectRoutine = std::function<void(const gfx::Image& src, gfx::Surface& dst, int p1, int p2,
                                          int p3, int p4, int p5, bool preview)>;

// At program start, after the effect services: the worker team's participants wait
// while effects are paused.
void StartEffectRunner();

// Effect code = category * 100 + index. Every code that can hold a routine.
const std::vector<int>& EffectCodes();
bool IsEffectCode(int code);

// Effect units register their routines at start-up by an explicit call. Raises
// plat::EArgumentException for a code outside the table; an empty routine removes it.
// minimumSide: the smallest width and height the routine paints; full runs on a
// smaller picture are refused (CheckEffectPictureSize) rather than left blank.
void RegisterEffectRoutine(int code, TEffectRoutine routine, int minimumSide = 1);
int EffectMinimumSide(int code);
// Raises plat::Exception, naming the sizes, when a picture is below the minimum.
void CheckEffectPictureSize(int code, int width, int height);
bool HasEffectRoutine(int code);
// An empty function for a code without a routine.
TEffectRoutine FindEffectRoutine(int code);

// Set by the masked brush engine on its thread while it applies an effect to a vector
// result: the current vector result is then kept.
extern thread_local bool VectorPatchMode;

// Previews inside their effect routine right now.
extern std::atomic<int> RunningPreviewCount;

// Counts a preview in RunningPreviewCount for its lifetime (nothing for a full run).
class TRunningPreviewGuard {
 public:
  explicit TRunningPreviewGuard(bool preview);
  ~TRunningPreviewGuard();
  TRunningPreviewGuard(const TRunningPreviewGuard&) = delete;
  TRunningPreviewGuard& operator=(const TRunningPreviewGuard&) = delete;

 private:
  bool preview_;
};

// Just before every routine: a full run waits for running previews (at most
// 3000 ms), then the global random state is resolved through the fixed seed.
void PrepareEffectRun(bool preview);

// Copies the sheet that 302, 303, 304 and 307 paint with into the working sheet
// (main thread; nothing for other codes or without a main window).
void PrepareBrushSet(int code);

// Runs the routine of code on the calling thread with the runner's options around
// it (kept picture, angularity pre-pass). Codes without a routine leave dst
// untouched. Exceptions of the routine reach the caller.
void ProcessEffectOnSurface(const gfx::Image& src, gfx::Surface& dst, int code, int p1, int p2,
                            int p3, int p4, int p5, bool preview);

// How a worker's run ended.
enum class TEffectOutcome { Done, Cancelled, Failed };
struct TEffectRunOutcome {
  TEffectOutcome Outcome = TEffectOutcome::Done;
  std::string FailureText;  // "ClassName: message" when failed
};

// Runs body as a worker does: the abort exception is a quiet end; any other
// exception goes to the debug log as "EffectWorker effect=%d preview=%s
// generation=%d" and becomes the failure text. Failed full runs are queued to the
// host's EffectFailed.
TEffectRunOutcome GuardEffectRun(int code, bool preview, int generation,
                                 const std::function<void()>& body);
