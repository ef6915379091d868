/*
 * Drives a batch one picture at a time from timer ticks on the main thread. BatchStartClick checks
 * the destination, raises the running flag and opens the first source; after that OnBatchTimer
 * does nothing while Busy reports work. The first idle tick saves the result and sets FBatchSaved,
 * and the next one moves to the following source or ends the run. A source that failed to open
 * skips the save. The flags FBatchLoading, FBatchLoadFailed and FBatchSaved carry the state
 * between ticks.
 */
#include "effectpanel/BatchRun.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "core/Dictionary.h"
#include "core/EffectRunState.h"
#include "core/Settings.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/BatchPanel.h"
#include "effectpanel/IBatchHost.h"
#include "platform/Format.h"
#include "workspace/SavePicture.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string FileNameOf(const std::string& path) {
  return QFileInfo(Q(path)).fileName().toStdString();
}

// A rooted path whose folder exists or could be made with all missing levels.
bool MakeFolder(const std::string& path) {
  // Relative paths are refused because they would be created under whatever the current directory
  // is.
  try {
    if (!QDir::isAbsolutePath(Q(path))) return false;
    return QDir().mkpath(Q(path)) && QFileInfo(Q(path)).isDir();
  } catch (...) {
    return false;
  }
}

}  // namespace

TBatchRun::TBatchRun(IBatchHost& host, TBatchPanel& panel, bool liveTimer)
    : FHost(host), FPanel(panel), FLiveTimer(liveTimer) {
  FPanel.StartClicked = [this] { BatchStartClick(); };
  FPanel.CancelClicked = [this] { BatchCancelClick(); };
}

// The callbacks capture this, so they are cleared here; the panel has to outlive the run.
TBatchRun::~TBatchRun() {
  FPanel.StartClicked = nullptr;
  FPanel.CancelClicked = nullptr;
}

// FTimerOn follows the requested state even when no QTimer exists, so TimerEnabled also answers
// for a run built with liveTimer false.
void TBatchRun::SetTimer(bool on) {
  FTimerOn = on;
  if (!FBatchTimer) return;
  if (on)
    FBatchTimer->start();
  else
    FBatchTimer->stop();
}

std::string TBatchRun::ProgressText() const {
  return plat::Format(TranslateText("Processing image %d of %d..."), FBatchIndex + 1,
                      FPanel.Sources().Count());
}

void TBatchRun::BatchStartClick() {
  FBatchDestDir.clear();
  const std::string text = FPanel.DestText();
  const bool toFolder = FPanel.SaveToFolder();
  if (toFolder) {
    if (text.empty()) {
      FHost.BatchShowMessage(TranslateText("Choose the folder for the results."));
      return;
    }
    if (!MakeFolder(text)) {
      FHost.BatchShowMessage(TranslateText("This folder could not be created:") + "\n" + text);
      return;
    }
    FBatchDestDir = text;
    // Text is not empty at this point, so back() is valid. "/out" becomes "/out/", while "/out/"
    // stays as it is.
    const char sep = QDir::separator().toLatin1();
    if (FBatchDestDir.back() != '/' && FBatchDestDir.back() != sep) FBatchDestDir += sep;
  }
  // Stored only once the destination has passed its checks, but also when the source list turns
  // out to be empty.
  SetSetting("batchfolder", text);
  SetSetting("batchtofolder", toFolder ? "1" : "0");

  FPanel.HidePanel();
  const std::vector<std::string>& files = FPanel.Sources().Files();
  if (files.empty()) return;
  // The loop stops at the first match, so the offer appears at most once per batch however many
  // sources need the add-on.
  for (const std::string& f : files) {
    if (FHost.BatchHeifAddOnNeeded(f)) {
      FHost.BatchOfferHeifAddOn(f);
      break;
    }
  }

  FBatchWritten.Reset(files);
  FBatchIndex = 0;
  FBatchCancel = false;
  FBatchSaved = false;
  FHost.SetBatchRunning(true);
  FHost.StopScriptEditorAnimation();
  FPanel.ShowOverlay(ProgressText());

  BatchStartCurrent();
  // Created on the first start and reused by later runs until Stop destroys it.
  if (FLiveTimer && !FBatchTimer) {
    FBatchTimer = std::make_unique<QTimer>();
    FBatchTimer->setObjectName(QStringLiteral("FBatchTimer"));
    FBatchTimer->setInterval(kTimerInterval);
    connect(FBatchTimer.get(), &QTimer::timeout, this, [this] { OnBatchTimer(); });
  }
  SetTimer(true);
}

void TBatchRun::BatchStartCurrent() {
  const std::string file = FPanel.Sources().Files().at(FBatchIndex);
  // Kept so that BatchProcessLoaded can tell whether the opening replaced the current picture.
  FBatchPrevSource = FHost.BatchSourceImage();
  // Raised before the call because the opening may complete inside it, and its completion learns
  // through TakeBatchLoading whether to continue the batch.
  FBatchLoading = true;
  FHost.BatchLoadLargeImage(file);
  // If the flag is still up and nothing is pending, the opening ended within the call and no
  // completion took the flag, so the batch continues here. For ".svg" the flag stays up, and Busy
  // holds the timer until it is taken.
  if (FBatchLoading && !FHost.BatchLoadPending() && LowerExtension(file) != ".svg") {
    FBatchLoading = false;
    BatchProcessLoaded();
  }
}

bool TBatchRun::TakeBatchLoading() {
  // Clearing on read makes a second call return false, so one opening continues the batch once.
  const bool was = FBatchLoading;
  FBatchLoading = false;
  return was;
}

void TBatchRun::BatchProcessLoaded() {
  // The same source image as before the opening means that nothing new was loaded. No effect is
  // run then, and the next idle tick goes on to the next source.
  FBatchLoadFailed = FHost.BatchSourceImage() == FBatchPrevSource;
  FBatchPrevSource = gfx::Image();
  if (FBatchLoadFailed) return;
  if (FHost.BatchScriptMode()) {
    FHost.BatchRunScript();
    return;
  }
  FHost.BatchRunEffect(FHost.BatchSelectedEffect(), FHost.BatchSliderValues());
}

bool TBatchRun::Busy() const {
  // The effect checks count only outside script mode; -1 stands for no running effect. Pending
  // background saves also hold the batch, so the next picture is not opened before the last one is
  // written.
  return FHost.BatchScriptRunning() || FBatchLoading || FHost.BatchSavesPending() > 0 ||
         (!FHost.BatchScriptMode() && (FHost.BatchRunningEffect() != -1 || EffectRunning.load()));
}

void TBatchRun::OnBatchTimer() {
  // The running flag can be lowered outside this method, for example by Stop; a late tick then
  // just switches the timer off.
  if (!FHost.BatchRunning()) {
    SetTimer(false);
    return;
  }
  if (Busy()) return;
  if (FBatchLoadFailed || FBatchSaved) {
    FBatchSaved = false;
    FBatchLoadFailed = false;
    // Off while the next source is opened, so no tick can act on half-changed state.
    SetTimer(false);
    // Cancelling takes effect only here, after the current picture has been saved or has failed to
    // open.
    if (FBatchCancel) {
      BatchFinished();
      return;
    }
    ++FBatchIndex;
    if (FBatchIndex < FPanel.Sources().Count()) {
      FPanel.SetOverlayText(ProgressText());
      BatchStartCurrent();
      SetTimer(true);
    } else {
      BatchFinished();
    }
    return;
  }
  // Set before saving, so a picture without a result or with a failed write still lets the batch
  // move on.
  FBatchSaved = true;
  BatchSaveCurrentImage();
  // An effect run stored its own step; a script run leaves that to the batch.
  const gfx::Image result = FHost.BatchResultImage();
  if (result && FHost.BatchScriptMode()) {
    FHost.BatchHistorySave(result, FHost.BatchSourceImage());
    FHost.BatchRedrawCanvas();
  }
}

std::string TBatchRun::BatchOutputPath(const std::string& source) const {
  const TDisplayedEffect shown = DisplayedEffect();
  // The leading :: selects the free function; the bare name would find this one-parameter member
  // instead.
  return ::BatchOutputPath(source, FBatchDestDir, FHost.BatchEffectSuffix(shown.Code, shown.Values),
                           AdvancedSettings.BatchFormat, FHost.BatchVectorResultShown());
}

void TBatchRun::BatchSaveCurrentImage() {
  const gfx::Image result = FHost.BatchResultImage();
  if (!result) return;
  const std::string source = FPanel.Sources().Files().at(FBatchIndex);
  const std::string path = BatchResultPath(BatchOutputPath(source));
  const std::string name = FileNameOf(source);
  if (FHost.BatchVectorResultShown()) {
    // The vector file is written within this call, so a failure arrives as an exception; it is
    // shown and the batch continues.
    try {
      FHost.BatchWriteVectorSvg(path);
    } catch (const std::exception& e) {
      FHost.BatchShowMessage(
          plat::Format(TranslateText("Error saving image \"%s\": %s"), name, e.what()));
    }
    return;
  }
  // The callback may run later, so it holds the host pointer and a copy of the name rather than
  // this.
  IBatchHost* host = &FHost;
  FHost.BatchSaveInBackground(result, path, [host, name](const std::string& message) {
    host->BatchShowMessage(
        plat::Format(TranslateText("Error saving image \"%s\": %s"), name, message));
  });
}

void TBatchRun::BatchFinished() {
  SetTimer(false);
  const int count = FPanel.Sources().Count();
  // A cancelled run counts the current picture as handled: cancelled at index 2 of 10, it reports
  // 3 of 10.
  const int handled = FBatchCancel ? std::min(FBatchIndex + 1, count) : count;
  FHost.SetBatchRunning(false);
  FPanel.HideOverlay();
  FHost.BatchRunEnded();
  FHost.RestartScriptEditorAnimation();
  FHost.BatchShowMessage(
      plat::Format(TranslateText("Batch complete: %d of %d images processed."), handled, count));
  FPanel.Sources().Clear();
}

// Unlike BatchFinished, this shows no message and leaves the overlay and the source list
// untouched.
void TBatchRun::Stop() {
  SetTimer(false);
  FBatchTimer.reset();
  FBatchLoading = false;
  FHost.SetBatchRunning(false);
}
