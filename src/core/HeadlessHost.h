/*
 * Answers an effect run from stored values in place of a main window. Flags and counters are
 * separate atomics, read without waiting; pictures, parameters, brush choice and report lists
 * share one mutex. The two groups are not updated together, so a reader can see a new percentage
 * before the label record that goes with it. Set the inputs before the run and read the records
 * after it.
 */
#pragma once
// The effect host without a window: the headless render and the tests run the
// runner against it. Shared fields are atomics or guarded; the progress bar, preview
// box and percentage reports are recorded.
#include <atomic>
#include <mutex>
#include <vector>

#include "core/IEffectHost.h"
#include "platform/gfx/Image.h"

class THeadlessEffectHost : public IEffectHost {
 public:
  THeadlessEffectHost();

  bool GetCancel() const override { return cancel_.load(); }
  void SetCancel(bool cancel) override { cancel_.store(cancel); }
  int PreviewGeneration() const override { return generation_.load(); }
  // fetch_add returns the value before the addition, so 1 is added again to return the new
  // generation: the first call stores and returns 1.
  int AdvancePreviewGeneration() override { return generation_.fetch_add(1) + 1; }
  int ProgressPercent() const override { return percent_.load(); }
  void SetProgressPercent(int percent) override { percent_.store(percent); }
  bool IsBeingDestroyed() const override { return destroying_.load(); }
  TParameters EffectParameters(int slot) const override;
  bool EraseBackground() const override { return eraseBackground_.load(); }

  void UpdateProgressBar(int percent) override;
  void ShowPreviewBox(const gfx::Image& picture, int percent) override;
  void ShowPreviewPercent(int percent) override;
  void HidePreviewPercent() override;

  gfx::Image DisplayedImage() const override;
  void SetDisplayedImage(const gfx::Image& image) override;
  gfx::Image SourceImage() const override;
  void RedrawCanvas() override { redraws_.fetch_add(1); }
  bool IsMaskBrushFrameOpen() const override { return false; }

  gfx::Image CurrentFrameBitmap() const override;
  bool AddTextureOn() const override { return false; }
  gfx::Image StoredTextureBitmap() const override;
  double StoredTextureStrength() const override { return 0; }
  float StoredTextureScale() const override { return 1.0f; }

  TBrushChoice BrushChoice() const override;
  void CopyToWorkingBrushes(TBrushSheet sheet) override;
  void SetGlobalBrushCount(int count) override { brushCount_.store(count); }
  int BrushCount() const override { return brushCount_.load(); }

  // Only the call is counted, as this host holds no vector result.
  void StoreAndClearVectorResult() override { vectorClears_.fetch_add(1); }
  void HistoryMakeRoomForEffect() override {}
  void HistorySave(const gfx::Image&, const gfx::Image&) override {}
  void EffectFailed(const std::string& reason) override;

  // --- set-up and records ---
  void SetParameters(int slot, const TParameters& p);
  void SetEraseBackground(bool on) { eraseBackground_.store(on); }
  void SetSourceImage(const gfx::Image& image);
  void SetBrushChoice(const TBrushChoice& choice);
  void SetBeingDestroyed(bool on) { destroying_.store(on); }

  // The list getters return copies, so a caller can walk one while a run still appends.
  std::vector<int> ProgressBarValues() const;
  std::vector<int> PreviewBoxPercents() const;
  std::vector<int> PreviewLabelPercents() const;
  std::vector<std::string> Failures() const;
  std::vector<TBrushSheet> WorkingSheetCopies() const;
  int GlobalBrushCount() const { return brushCount_.load(); }
  int VectorClears() const { return vectorClears_.load(); }
  int Redraws() const { return redraws_.load(); }
  bool PreviewPercentHidden() const;

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<int> generation_{0};
  std::atomic<int> percent_{0};
  std::atomic<bool> destroying_{false};
  // On by default, which makes KeptPictureFor return a null image; call SetEraseBackground(false)
  // to have strokes drawn over the displayed picture.
  std::atomic<bool> eraseBackground_{true};
  std::atomic<int> brushCount_{0};
  std::atomic<int> vectorClears_{0};
  std::atomic<int> redraws_{0};

  // Guards every field below it; mutable because the const getters lock it too.
  mutable std::mutex lock_;
  TParameterTable params_;
  gfx::Image displayed_, source_;
  TBrushChoice brushChoice_;
  // Values stay in call order with repeats kept. Nothing empties the lists, so a host used for a
  // second run still holds the first run's values.
  std::vector<int> bar_, box_, label_;
  std::vector<std::string> failures_;
  std::vector<TBrushSheet> sheets_;
  bool labelHidden_ = true;
};
