/*
 * Starts an effect on its own thread and carries it from the source picture to the shown result.
 * ProcessEffect checks that a run may start, records it in a TEffectRun and hands that to a
 * TEffectWorker, which renders in Body and ends in Finish whether the run succeeds, aborts or
 * fails. The worker reaches the host's pictures and window state through plat::Synchronize. One
 * full run is allowed at a time, claimed by the current effect number and EffectRunning; previews
 * may overlap, and only the one with the host's latest generation is shown.
 */
#include "core/EffectRun.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

std::atomic<IEffectRunHost*> gRunHost{nullptr};

std::atomic<int> gWorkers{0};

// Filled before the thread starts and only read by the worker. PictureBefore and Before are set
// for full runs only, to put the display back after a failure.
struct TEffectRun {
  int Code = -1;
  int P[5] = {};
  bool Preview = false;
  int Generation = 0;
  gfx::Image PictureBefore;
  TDisplayedEffect Before;
};

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int Round(double v) { return int(std::nearbyint(v)); }

// The rectangle r relative to the corner of outer.
gfx::IRect RelativeTo(const gfx::IRect& r, const gfx::IRect& outer) {
  return {r.left - outer.left, r.top - outer.top, r.right - outer.left, r.bottom - outer.top};
}

class TEffectWorker {
 public:
  explicit TEffectWorker(std::shared_ptr<TEffectRun> run) : run_(std::move(run)) {}

  void Execute() {
    const TEffectRun& r = *run_;
    // Set before Body, because the progress and cancellation calls read them to tell a preview
    // from a full run.
    ThreadIsPreview = r.Preview;
    ThreadPreviewGeneration = r.Generation;
    ThreadResultCrop = {};
    try {
      Body();
    } catch (const plat::EAbort&) {
      // An aborted full run keeps its last intermediate picture as a history step; an aborted
      // preview stores nothing.
      if (!r.Preview) Guarded([&] { StoreDisplayedStep(false); });
      Finish();
      return;
    } catch (const std::exception& e) {
      Failed(e);
      return;
    } catch (...) {
      Failed(plat::Exception("unknown exception"));
      return;
    }
    Finish();
  }

 private:
  // For a preview: its generation is current; for either: not cancelled.
  bool Wanted() const {
    IEffectHost* host = EffectHost();
    if (run_->Preview && host && run_->Generation != host->PreviewGeneration()) return false;
    return !IsEffectCancelled();
  }

  void Body() {
    const TEffectRun& r = *run_;
    gfx::Image source = plat::Synchronize([] {
      IEffectHost* host = EffectHost();
      return host ? host->SourceImage() : gfx::Image();
    });
    if (!source || !Wanted()) return;
    if (!r.Preview) SafeUpdateProgress(1);

    if (r.Preview) {
      source = PreviewPart(source);
      if (!source || !Wanted()) return;
    }

    std::shared_ptr<gfx::Surface> dst = gfx::Surface::MakeRaster(source.width(), source.height());

    if (!Wanted()) return;
    PrepareBrushSet(r.Code);
    TEffectRoutine routine = FindEffectRoutine(r.Code);
    if (!routine) return;
    if (!r.Preview) CheckEffectPictureSize(r.Code, source.width(), source.height());

    // ProcessEffect clears this flag before starting the thread. The routine has not drawn yet, so
    // a full run stores the picture that is displayed now.
    if (EffectCancelPending()) {
      if (!r.Preview) Guarded([&] { StoreDisplayedStep(true); });
      return;
    }

    if (dst) {
      TRunningPreviewGuard counted(r.Preview);
      PrepareEffectRun(r.Preview);
      // Must be fetched before the routine runs, whose intermediate results can replace the
      // displayed picture.
      gfx::Image kept = KeptPictureFor(r.Code, r.Preview);
      gfx::Image src = AngularSource(r.Code, source);
      routine(src, *dst, r.P[0], r.P[1], r.P[2], r.P[3], r.P[4], r.Preview);
      MultiplyKeptPicture(kept, *dst);
    }

    if (r.Preview) {
      // A routine may also return normally after a cancel, so the wish for the result is tested
      // again before it is used.
      if (!Wanted()) return;
    } else if (IsEffectCancelled()) {
      Guarded([&] { StoreDisplayedStep(true); });
      return;
    }

    if (!dst) {
      if (r.Preview) return;
      throw plat::Exception("no surface");
    }
    dst->flush();
    gfx::Image result = dst->makeImageSnapshot();
    // PreviewPart enlarges the source for codes 505 and 510; this cuts the result back to the part
    // that was asked for.
    if (result && r.Preview && !ThreadResultCrop.isEmpty())
      result = result.makeSubset(ThreadResultCrop);
    if (!result) {
      if (r.Preview) return;
      throw plat::Exception("no result");
    }

    if (r.Preview) {
      if (!Wanted()) return;
    } else if (IsEffectCancelled()) {
      // Caught in Execute, which stores the displayed picture as a step and finishes the run.
      throw plat::EAbort();
    }

    // The table is prepared on the main thread, while the work of laying it over the result stays
    // on this one.
    TTextureStep texture = plat::Synchronize([] { return PrepareTextureStep(); });
    ApplyTextureStep(result, texture);

    plat::Synchronize([&] { Show(result); });
  }

  // The part of the source a preview renders; moves the window's corner back inside.
  gfx::Image PreviewPart(const gfx::Image& source) {
    const TEffectRun& r = *run_;
    const int sw = source.width(), sh = source.height();
    double zoom = 1.0;
    gfx::IPoint start;
    plat::Synchronize([&] {
      IEffectRunHost* rh = EffectRunHost();
      if (!rh) return;
      zoom = rh->PreviewZoomFactor();
      boxW_ = Round(rh->PreviewBoxWidth());
      boxH_ = Round(rh->PreviewBoxHeight());
      // A zoom of 0 or less would divide by zero.
      if (!(zoom > 0)) zoom = 1.0;
      // The source area that fills the box: a box 300 wide at zoom 2 shows 150 source pixels.
      const int vw = Round(boxW_ / zoom), vh = Round(boxH_ / zoom);
      start = rh->PreviewStart();
      // With a source 1000 wide and a view of 150, a start of 900 moves back to 850. A source
      // smaller than the view starts at 0.
      if (sw - vw < start.x) start.x = std::max(0, sw - vw);
      if (sh - vh < start.y) start.y = std::max(0, sh - vh);
      start.x = std::max(0, start.x);
      start.y = std::max(0, start.y);
      // Written back so that the stored corner agrees with the part rendered here.
      rh->SetPreviewStart(start);
    });
    if (!Wanted()) return {};

    int pw = std::min(Round(boxW_ / zoom), sw - start.x);
    int ph = std::min(Round(boxH_ / zoom), sh - start.y);
    // A small box at a high zoom can round to 0, as 1 / 4 does; the box size is used then, and the
    // next tests cut it to what is left of the source.
    if (pw <= 0) pw = std::min(boxW_, sw);
    if (ph <= 0) ph = std::min(boxH_, sh);
    if (start.x + pw > sw) pw = sw - start.x;
    if (start.y + ph > sh) ph = sh - start.y;
    if (pw <= 0 || ph <= 0) return {};

    gfx::IRect rect = gfx::IRect::MakeXYWH(start.x, start.y, pw, ph);
    ThreadResultCrop = {};
    const gfx::IRect whole = source.bounds();
    if (r.Code == 505) {
      // Adds up to 96 pixels of surroundings on each side, as far as the source reaches. A corner
      // at (50, 200) grows to (0, 104), so the crop starts at (50, 96).
      const gfx::IRect grown = gfx::IRect::Intersection(rect.makeOutset(96, 96), whole);
      ThreadResultCrop = RelativeTo(rect, grown);
      rect = grown;
    } else if (r.Code == 510) {
      // For a source 3072 long s is 0.5 and 420 / s is 840, so a part 300 long gets a margin of
      // 270 and spans 840 where the source allows. The margin never exceeds e and is 0 once the
      // part is 420 / s long.
      const double s = std::min(2.0, 1536.0 / std::max(1, std::max(sw, sh)));
      const int e = std::max(rect.width(), rect.height());
      const int m = std::clamp(Round((420.0 / s - e) / 2.0), 0, e);
      if (m > 0) {
        const gfx::IRect grown = gfx::IRect::Intersection(rect.makeOutset(m, m), whole);
        ThreadResultCrop = RelativeTo(rect, grown);
        rect = grown;
      }
    }
    // The enlarged rectangle, matching the picture that the routine receives.
    ThreadPreviewRect = rect;
    return source.makeSubset(rect);
  }

  // Main thread: the result goes into the preview box, or onto the canvas and into
  // the history.
  void Show(const gfx::Image& result) {
    const TEffectRun& r = *run_;
    IEffectHost* host = EffectHost();
    IEffectRunHost* rh = EffectRunHost();
    if (!host || !rh) return;
    if (r.Preview) {
      // Tested once more here, since a newer preview may have started while this step waited for
      // the main thread.
      if (r.Generation == host->PreviewGeneration()) rh->ShowPreviewResult(result, boxW_, boxH_);
      return;
    }
    if (host->GetCancel()) {
      // A cancel that came after the worker's last test drops the result and saves the displayed
      // picture instead.
      host->HistorySave(host->DisplayedImage(), host->SourceImage());
    } else {
      host->SetDisplayedImage(result);
      if (r.Code == 505 || rh->HasVectorResult()) rh->SetVectorOutputImage(result);
      if (r.Code == 309 || r.Code == 506 || r.Code == 507)
        rh->NotePaletteKnifeResult(r.Code, r.P[0], r.P[1], r.P[2], r.P[3], r.P[4]);
      // Must follow SetDisplayedImage, so that the step holds the new result.
      host->HistorySave(host->DisplayedImage(), host->SourceImage());
      host->RedrawCanvas();
    }
    rh->SetCurrentEffectNumber(-1);
  }

  // Main thread: the displayed picture (the last intermediate one) becomes a step.
  void StoreDisplayedStep(bool redraw) {
    plat::Synchronize([redraw] {
      IEffectHost* host = EffectHost();
      IEffectRunHost* rh = EffectRunHost();
      if (!host || !rh) return;
      host->HistorySave(host->DisplayedImage(), host->SourceImage());
      rh->SetCurrentEffectNumber(-1);
      if (redraw) host->RedrawCanvas();
    });
  }

  // Logs the error, and for a full run also restores the earlier picture and effect and tells the
  // host. A failed preview shows no message. Both go on to Finish, which releases the run.
  void Failed(const std::exception& e) {
    const TEffectRun& r = *run_;
    DebugLogException(plat::Format("EffectWorker effect=%d preview=%s generation=%d", r.Code,
                                   r.Preview ? "True" : "False", ThreadPreviewGeneration),
                      e);
    const std::string text = std::string(plat::ExceptionClassName(e)) + ": " + e.what();
    if (!r.Preview) {
      Guarded([&] {
        plat::Synchronize([&] {
          IEffectHost* host = EffectHost();
          IEffectRunHost* rh = EffectRunHost();
          if (!host || !rh) return;
          // While the mask brush frame is open, intermediate results do not replace the displayed
          // picture, and it is left alone here too.
          if (r.PictureBefore && !host->IsMaskBrushFrameOpen()) {
            host->SetDisplayedImage(r.PictureBefore);
            SetDisplayedEffect(r.Before);
            host->RedrawCanvas();
          }
          rh->SetCurrentEffectNumber(-1);
        });
      });
      // Queued, so the worker reaches Finish without waiting for the host to deal with the
      // message. The text is copied because the exception will be gone by then.
      plat::Queue([text] {
        if (IEffectHost* host = EffectHost()) host->EffectFailed(text);
      });
    }
    Finish();
  }

  // The end step of a full run and the preview percentage step of every run.
  void Finish() {
    const TEffectRun& r = *run_;
    if (!r.Preview) {
      Guarded([&] {
        plat::Synchronize([&] {
          // Cleared ahead of the host test, so that a missing host cannot leave the run marked as
          // active.
          EffectRunning.store(false);
          IEffectHost* host = EffectHost();
          IEffectRunHost* rh = EffectRunHost();
          if (!host || !rh) return;
          // Show or StoreDisplayedStep may have reset the number already. The value 101 hides the
          // bar.
          if (rh->CurrentEffectNumber() == r.Code) rh->SetCurrentEffectNumber(-1);
          if (rh->CurrentEffectNumber() == -1) host->UpdateProgressBar(101);
          if (rh->CloseRequested()) {
            // The request is taken back before it is carried out, so it is acted on once.
            rh->SetCloseRequested(false);
            rh->CloseMainWindow();
          } else if (r.Code == 204 && rh->SelectedEffectCode() == 204 && host->SourceImage()) {
            rh->SetPreviewTimerEnabled(false);
            rh->SetPreviewTimerEnabled(true);
          }
        });
      });
      // Whatever happened on the main thread, the run is over.
      EffectRunning.store(false);
    }
    Guarded([&] {
      plat::Synchronize([&] {
        IEffectHost* host = EffectHost();
        if (host && (!r.Preview || r.Generation == host->PreviewGeneration()))
          host->HidePreviewPercent();
      });
    });
  }

  // Main-thread steps of the endings must not keep the others from running.
  template <typename F>
  void Guarded(F&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      DebugLogException(plat::Format("EffectWorker ending effect=%d", run_->Code), e);
    } catch (...) {
    }
  }

  std::shared_ptr<TEffectRun> run_;
  int boxW_ = 0, boxH_ = 0;
};

}  // namespace

IEffectRunHost* EffectRunHost() { return gRunHost.load(std::memory_order_acquire); }
void SetEffectRunHost(IEffectRunHost* host) { gRunHost.store(host, std::memory_order_release); }

int RunningEffectWorkers() { return gWorkers.load(); }

void ProcessEffect(int code, int p1, int p2, int p3, int p4, int p5, bool preview) {
  IEffectHost* host = EffectHost();
  IEffectRunHost* rh = EffectRunHost();
  // A host that is going waits for its runs to end: it starts no new one.
  if (!host || !rh || host->IsBeingDestroyed()) return;
  auto run = std::make_shared<TEffectRun>();
  run->Code = code;
  run->P[0] = p1;
  run->P[1] = p2;
  run->P[2] = p3;
  run->P[3] = p4;
  run->P[4] = p5;
  run->Preview = preview;

  if (!host->DisplayedImage()) {
    rh->ShowMessage(TranslateText("No image loaded"));
    return;
  }
  if (preview && (rh->CurrentEffectNumber() != -1 || EffectRunning.load())) {
    // A preview gives way to a full run; the timer is switched on so that it can be tried again.
    rh->SetPreviewTimerEnabled(true);
    return;
  }
  // The cancel flag is shared, so a preview resets it only when no background work is running.
  if (preview && !rh->IsBackgroundWorkRunning()) host->SetCancel(false);

  if (!preview) {
    // Testing and claiming happen under one lock, or two callers could both find the runner free.
    // It is released before the message is shown.
    std::unique_lock<std::recursive_mutex> g(EffectLock);
    if (rh->CurrentEffectNumber() != -1 || EffectRunning.load()) {
      g.unlock();
      rh->ShowMessage(TranslateText("Please wait for the current effect to finish."));
      return;
    }
    rh->SetCurrentEffectNumber(code);
    EffectRunning.store(true);
    host->HistoryMakeRoomForEffect();
    // Both must be recorded before SetDisplayedEffect replaces the effect and the run changes the
    // picture.
    run->PictureBefore = host->DisplayedImage();
    run->Before = DisplayedEffect();
    SetDisplayedEffect(code, p1, p2, p3, p4, p5);
    host->SetCancel(false);
    FirstFeedbackShown.store(false);
    host->StoreAndClearVectorResult();
  }

  if (preview) {
    run->Generation = host->AdvancePreviewGeneration();
  } else {
    rh->SetPreviewTimerEnabled(false);
    // Makes running previews stale, so they abort at their next check. The full run itself is not
    // tied to a generation.
    host->AdvancePreviewGeneration();
    run->Generation = 0;
  }
  ClearEffectCancelPending();
  // Counted before the thread exists, so that RunningEffectWorkers does not miss one that is about
  // to start.
  gWorkers.fetch_add(1);
  try {
    plat::StartAnonymousThread([run] {
      // The destructor lowers the count however Execute is left.
      struct TCount {
        ~TCount() { gWorkers.fetch_sub(1); }
      } counted;
      TEffectWorker(run).Execute();
    });
  } catch (...) {
    // No thread runs, so nothing else would undo the count or the claim, and later effects would
    // be refused as if this one were still busy.
    gWorkers.fetch_sub(1);
    if (!preview) {
      rh->SetCurrentEffectNumber(-1);
      EffectRunning.store(false);
    }
    throw;
  }
}
