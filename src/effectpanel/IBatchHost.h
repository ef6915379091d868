#pragma once
// What the batch panel and the batch run need of the main window. The main window
// implements it; every call is made on the main thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/Image.h"

class QComboBox;
class QWidget;

class IBatchHost {
 public:
  virtual ~IBatchHost() = default;

  // --- the window's work ---
  virtual bool BatchRunning() const = 0;
  virtual void SetBatchRunning(bool on) = 0;
  // Code of the full effect run in progress, -1 when none.
  virtual int BatchRunningEffect() const = 0;
  virtual bool BatchScriptRunning() const = 0;
  virtual bool BatchLoadPending() const = 0;
  virtual int BatchSavesPending() const = 0;

  // --- the effect the batch applies ---
  virtual int BatchSelectedEffect() const = 0;
  virtual std::array<int, 5> BatchSliderValues() const = 0;
  virtual std::string BatchEffectSuffix(int code, const std::array<int, 5>& values) const = 0;
  // A full (not preview) run through the effect runner.
  virtual void BatchRunEffect(int code, const std::array<int, 5>& values) = 0;

  // --- pictures ---
  virtual gfx::Image BatchSourceImage() const = 0;
  virtual gfx::Image BatchResultImage() const = 0;
  // The workspace's opening; a later completion calls the run's BatchProcessLoaded.
  virtual void BatchLoadLargeImage(const std::string& fileName) = 0;
  // The background writer; onFail gets the writer's message.
  virtual void BatchSaveInBackground(const gfx::Image& image, const std::string& fileName,
                                     std::function<void(const std::string&)> onFail) = 0;
  virtual void BatchHistorySave(const gfx::Image& result, const gfx::Image& source) = 0;
  virtual void BatchRedrawCanvas() = 0;
  // The displayed picture is the current vector result, written with BatchWriteVectorSvg.
  virtual bool BatchVectorResultShown() const { return false; }
  virtual void BatchWriteVectorSvg(const std::string& fileName) { (void)fileName; }

  // --- scripts instead of the effect (nothing until the script language exists) ---
  virtual bool BatchScriptsAvailable() const { return false; }
  // The batch applies its script instead of the effect (a script of at least one command).
  virtual bool BatchScriptMode() const { return false; }
  // Fills the combo with the embedded example scripts (once, when the panel is built).
  virtual void LoadBatchEmbeddedScripts(QComboBox* combo) { (void)combo; }
  virtual void BatchRunScript() {}
  virtual void BatchLoadScriptClick() {}
  virtual void BatchScriptComboChange(int index) { (void)index; }
  virtual void BatchSwitchScriptOff() {}
  // The run is over: the preview box shows the selected effect on the shown picture again.
  virtual void BatchRunEnded() {}
  virtual void StopScriptEditorAnimation() {}
  virtual void RestartScriptEditorAnimation() {}

  // --- the HEIF add-on offer (modal) for a source that needs it ---
  virtual bool BatchHeifAddOnNeeded(const std::string& fileName) const {
    (void)fileName;
    return false;
  }
  virtual void BatchOfferHeifAddOn(const std::string& fileName) { (void)fileName; }

  // --- look and messages ---
  virtual void BatchShowMessage(const std::string& text) = 0;
  virtual uint32_t BatchThemeColor(uint32_t dark) const { return dark; }
  virtual uint32_t BatchThemeGrey(uint32_t dark) const { return dark; }
  // Shrinks or wraps a translated caption that does not fit its control.
  virtual void BatchFitControlText(QWidget* control) { (void)control; }
};
