#pragma once
// A batch run: every source of the batch panel in turn is opened as the current
// picture, given the selected effect with the current sliders (or the batch script),
// and its result written to a file. A 200 ms timer on the main thread advances one
// step at a time and waits while a picture opens, an effect or script runs or a file
// is being written. Main thread.
#include <QObject>
#include <memory>
#include <string>

#include "effectpanel/BatchNames.h"
#include "platform/gfx/Image.h"

class IBatchHost;
class QTimer;
class TBatchPanel;

class TBatchRun : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimerInterval = 200;

  // liveTimer false leaves the step timer a flag that tests fire (OnBatchTimer).
  TBatchRun(IBatchHost& host, TBatchPanel& panel, bool liveTimer = true);
  ~TBatchRun() override;

  void BatchStartClick();
  void OnBatchTimer();
  void BatchStartCurrent();
  void BatchProcessLoaded();
  void BatchSaveCurrentImage();
  void BatchCancelClick() { FBatchCancel = true; }
  void BatchFinished();
  // The opening's completion: whether it continues the batch (read and cleared).
  bool TakeBatchLoading();
  // The teardown: the run stops and the timer goes.
  void Stop();

  // folder + name + suffix + extension of the source's result.
  std::string BatchOutputPath(const std::string& source) const;
  std::string BatchResultPath(const std::string& path) { return FBatchWritten.Unique(path); }

  // --- state ---
  int FBatchIndex = 0;
  bool FBatchCancel = false;
  bool FBatchLoading = false;
  bool FBatchLoadFailed = false;
  bool FBatchSaved = false;
  std::string FBatchDestDir;
  bool TimerEnabled() const { return FTimerOn; }

 private:
  void SetTimer(bool on);
  // Not one of: script, opening, save, effect.
  bool Busy() const;
  std::string ProgressText() const;

  IBatchHost& FHost;
  TBatchPanel& FPanel;
  gfx::Image FBatchPrevSource;
  TBatchNames FBatchWritten;
  bool FLiveTimer;
  bool FTimerOn = false;
  std::unique_ptr<QTimer> FBatchTimer;
};
