#pragma once
// The main window's shared state: the current pictures, the undo history, the effect
// codes, the parameter table, the cancel flag, the preview generation and the
// operations the effect runner and the history call. It holds no widgets: the main
// window adds them and overrides the hooks that show something (message boxes, the
// canvas, the progress bar, the preview box). Constructed, it installs itself as the
// effect host of the process; one instance at a time.
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/TParameters.h"
#include "core/WorkerTeam.h"
#include "platform/gfx/Image.h"
#include "workspace/ImageHistory.h"

struct TMainStateOptions {
  THistoryEnvironment History;
  // False leaves the preview timer a flag that only tests fire (UpdatePreviewTimerTimer).
  bool LiveTimers = true;
};

class TMainState : public IEffectHost, public IEffectRunHost {
 public:
  static constexpr int kPreviewTimerInterval = 500;

  explicit TMainState(TMainStateOptions options = {});
  // Stops the effect runs, then uninstalls itself and frees the history.
  ~TMainState() override;
  TMainState(const TMainState&) = delete;
  TMainState& operator=(const TMainState&) = delete;

  // Marks the state as going, cancels every effect run (full runs and previews) and
  // handles their main-thread steps until the last has ended. A class built on this
  // one calls it first in its destructor: the runs call back into the whole object.
  void StopEffectRuns();

  // --- fields shared with the rest of the program (main thread unless noted) ---
  std::string FSourceFileName;
  bool FImageDirty = false;
  std::unique_ptr<TImageHistory> FHistory;
  int SelectedEffectNumber = 300;
  std::atomic<int> FCurrentEffectNumber{-1};
  std::atomic<bool> FCancel{false};
  bool FCloseRequested = false;
  std::atomic<int> FPreviewGeneration{0};
  int PreviewStartX = 0, PreviewStartY = 0;
  float FPreviewZoomFactor = 1.0f;
  bool FLoadPending = false;
  int FBackgroundWorkers = 0;
  bool FScriptRunning = false, FBatchRunning = false;
  std::atomic<bool> FEraseBdChecked{true};
  bool FManualBrushFrameOpen = false;
  bool FAddTextureChecked = false;
  std::string StoredTextureName;
  int StoredTextureNumber = -1;
  bool StoredTextureIsCustom = false;
  bool StoredTextureSettingsValid = false;
  TBrushChoice FBrushChoice;
  std::atomic<int> GlobalBrushCount{40};
  // Custom brushes, kept until reset or replaced (not saved): the sheets of 302, 303 and
  // 304 and the shapes of 309 and 312.
  gfx::Image CustomBrushBitmap302, CustomBrushBitmap303, CustomBrushBitmap304;
  bool CustomBrushesOn309 = false;
  std::vector<TOPBrush> CustomBrushes309, CustomBrushes312;
  // The Monte Carlo pack in use before loaded brushes replaced it.
  std::string FMCPackBefore;
  // The full reset's part for brushes.
  void ResetCustomBrushes();
  // The preview box (Image1): its size in pixels and its bitmap.
  double Image1Width = 0, Image1Height = 0;

  // --- pictures (guarded: effect code reads them through the runner) ---
  gfx::Image VOdImage() const;
  gfx::Image VOdSourceImage() const;
  void SetVOdImage(const gfx::Image& image);
  void SetVOdSourceImage(const gfx::Image& image);
  // The vector output picture and its stamp (the vector result's own state lives with
  // the vector output).
  gfx::Image VectorOutputImage() const;
  int CurrentVectorStamp() const;
  void SetCurrentVectorStamp(int stamp);

  // The current paper texture and frame picture.
  void SetStoredTexture(const gfx::Image& bitmap, float strength, float scale);
  void SetCurrentFrameBitmap(const gfx::Image& bitmap) { frameBitmap_ = bitmap; }

  // --- parameter table ---
  TParameters Params(int slot) const;
  void SetParams(int slot, const TParameters& p);

  // --- work tracking ---
  bool IsEffectRunning() const;
  bool IsBackgroundWorkRunning() const override;
  void BeginBackgroundWorker();
  void EndBackgroundWorker();
  void HonorDeferredClose();

  // --- the runner's hooks into the window ---
  void SourceImageChanged();
  // Redraws the preview box from the source picture.
  virtual void DrawZoomedPreview() { OnPreviewBoxChanged(); }
  void RequestEffectPreview() override;
  // The preview timer's handler.
  virtual void UpdatePreviewTimerTimer();
  // The history's saved-event handler.
  virtual void HistoryImageSaved(const gfx::Image& display, const gfx::Image& source,
                                 bool isSourceChange);
  // Whether the gallery strip holds the picture (the history keeps such pictures).
  virtual bool GalleryHolds(const gfx::Image& image) const {
    (void)image;
    return false;
  }

  // --- what the widgets show, recorded for the window and for tests ---
  bool ProgressBarVisible() const { return progressVisible_; }
  int ProgressBarValue() const { return progressValue_; }
  bool PauseButtonVisible() const { return pauseVisible_; }
  bool PreviewPercentVisible() const { return percentVisible_; }
  std::string PreviewPercentText() const { return percentText_; }
  gfx::Image PreviewBitmap() const { return previewBitmap_; }
  std::vector<std::string> Messages() const;
  int CanvasRedraws() const { return redraws_; }
  int CloseCount() const { return closes_; }

  // --- IEffectHost ---
  bool GetCancel() const override { return FCancel.load(); }
  void SetCancel(bool cancel) override { FCancel.store(cancel); }
  int PreviewGeneration() const override { return FPreviewGeneration.load(); }
  int AdvancePreviewGeneration() override { return FPreviewGeneration.fetch_add(1) + 1; }
  int ProgressPercent() const override { return progressPercent_.load(); }
  void SetProgressPercent(int percent) override { progressPercent_.store(percent); }
  bool IsBeingDestroyed() const override { return destroying_.load(); }
  TParameters EffectParameters(int slot) const override { return Params(slot); }
  bool EraseBackground() const override { return FEraseBdChecked.load(); }
  void UpdateProgressBar(int percent) override;
  void ShowPreviewBox(const gfx::Image& picture, int percent) override;
  void ShowPreviewPercent(int percent) override;
  void HidePreviewPercent() override;
  gfx::Image DisplayedImage() const override { return VOdImage(); }
  void SetDisplayedImage(const gfx::Image& image) override { SetVOdImage(image); }
  gfx::Image SourceImage() const override { return VOdSourceImage(); }
  void RedrawCanvas() override;
  bool IsMaskBrushFrameOpen() const override { return FManualBrushFrameOpen; }
  gfx::Image CurrentFrameBitmap() const override { return frameBitmap_; }
  bool AddTextureOn() const override { return FAddTextureChecked; }
  gfx::Image StoredTextureBitmap() const override { return textureBitmap_; }
  double StoredTextureStrength() const override { return textureStrength_; }
  float StoredTextureScale() const override { return textureScale_; }
  TBrushChoice BrushChoice() const override { return FBrushChoice; }
  void CopyToWorkingBrushes(TBrushSheet sheet) override;
  void SetGlobalBrushCount(int count) override { GlobalBrushCount.store(count); }
  int BrushCount() const override { return GlobalBrushCount.load(); }
  void StoreAndClearVectorResult() override;
  void HistoryMakeRoomForEffect() override;
  void HistorySave(const gfx::Image& result, const gfx::Image& source) override;
  void EffectFailed(const std::string& reason) override;

  // --- IEffectRunHost ---
  int CurrentEffectNumber() const override { return FCurrentEffectNumber.load(); }
  void SetCurrentEffectNumber(int code) override { FCurrentEffectNumber.store(code); }
  int SelectedEffectCode() const override { return SelectedEffectNumber; }
  void ShowMessage(const std::string& text) override;
  void SetPreviewTimerEnabled(bool on) override;
  bool PreviewTimerEnabled() const override { return previewTimerOn_; }
  double PreviewZoomFactor() const override { return FPreviewZoomFactor; }
  double PreviewBoxWidth() const override { return Image1Width; }
  double PreviewBoxHeight() const override { return Image1Height; }
  gfx::IPoint PreviewStart() const override { return {PreviewStartX, PreviewStartY}; }
  void SetPreviewStart(gfx::IPoint start) override;
  void ShowPreviewResult(const gfx::Image& result, int boxW, int boxH) override;
  bool HasVectorResult() const override;
  void SetVectorOutputImage(const gfx::Image& image) override;
  void NotePaletteKnifeResult(int code, int p1, int p2, int p3, int p4, int p5) override;
  bool CloseRequested() const override { return FCloseRequested; }
  void SetCloseRequested(bool on) override { FCloseRequested = on; }
  void CloseMainWindow() override;

 protected:
  // Hooks the window overrides; the state alone records.
  virtual void OnMessage(const std::string& text) { (void)text; }
  virtual void OnCanvasChanged() {}
  virtual void OnPreviewBoxChanged() {}
  virtual void OnProgressBarChanged() {}
  virtual void OnClose() {}
  // An effect's percentage while a script runs (main thread).
  virtual void OnScriptEffectPercent(int percent) { (void)percent; }

 private:
  mutable std::mutex lock_;
  gfx::Image image_, source_;
  gfx::Image vectorOutput_;
  TParameterTable params_;

  std::atomic<int> progressPercent_{0};
  gfx::Image textureBitmap_, frameBitmap_;
  float textureStrength_ = 50.0f, textureScale_ = 1.0f;

  std::atomic<bool> destroying_{false};
  bool liveTimers_ = true;
  bool previewTimerOn_ = false;
  std::unique_ptr<QTimer> previewTimer_;

  bool progressVisible_ = false, pauseVisible_ = false;
  int progressValue_ = 0;
  bool percentVisible_ = false;
  std::string percentText_;
  gfx::Image previewBitmap_;
  std::vector<std::string> messages_;
  int redraws_ = 0;
  int closes_ = 0;
};
