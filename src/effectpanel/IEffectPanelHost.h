#pragma once
// What the effect lists, the parameter panel, the preview scheduling and the progress
// display need of the main window. The main window implements it; every call is made
// on the main thread.
#include <array>
#include <cstdint>
#include <string>

#include "core/TParameters.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

class IEffectPanelHost {
 public:
  virtual ~IEffectPanelHost() = default;

  // --- selection and the parameter table ---
  virtual int PanelSelectedEffect() const = 0;
  virtual void PanelSetSelectedEffect(int code) = 0;
  virtual TParameters PanelParams(int slot) const = 0;
  virtual void PanelSetParams(int slot, const TParameters& p) = 0;

  // --- pictures and work ---
  // The current (displayed) picture and the source picture exist.
  virtual bool PanelHasPicture() const = 0;
  virtual bool PanelHasSourcePicture() const = 0;
  // Code of the full run in progress, -1 when none.
  virtual int PanelRunningEffect() const = 0;
  virtual bool PanelBatchRunning() const = 0;
  virtual bool PanelScriptRunning() const = 0;
  virtual bool PanelLoadPending() const = 0;
  virtual bool PanelMaskBrushOpen() const = 0;
  // The mask brush frame is open and applying an effect.
  virtual bool PanelMaskBrushApplying() const = 0;
  // Starts an effect run through the runner (which may refuse with a message).
  virtual void PanelRunEffect(int code, const std::array<int, 5>& values, bool preview) = 0;
  virtual void PanelAdvancePreviewGeneration() = 0;
  virtual void PanelSetCancel(bool cancel) = 0;
  // The progress bar (0..100 shows, anything else ends the display).
  virtual void PanelUpdateProgressBar(int percent) = 0;
  // The main window's save command.
  virtual void PanelSaveImage() = 0;

  // --- the preview timer (500 ms, one-shot use; enabling an enabled timer keeps its count) ---
  virtual void PanelSetPreviewTimer(bool on) = 0;
  virtual bool PanelPreviewTimerOn() const = 0;

  // --- the preview box's window onto the source picture ---
  virtual gfx::Image PanelSourceImage() const = 0;
  virtual float PanelPreviewZoom() const = 0;
  virtual void PanelSetPreviewZoom(float zoom) = 0;
  virtual gfx::IPoint PanelPreviewStartPoint() const = 0;
  virtual void PanelSetPreviewStartPoint(gfx::IPoint start) = 0;
  virtual void PanelSetPreviewBoxSize(double w, double h) = 0;
  // The running preview's percentage and its label ("N%", shown for 1..100).
  virtual int PanelPreviewPercent() const = 0;
  virtual bool PanelPreviewPercentVisible() const = 0;
  virtual std::string PanelPreviewPercentText() const = 0;

  // --- options the runner reads ---
  virtual bool PanelEraseBackground() const = 0;
  virtual void PanelSetEraseBackground(bool on) = 0;
  virtual bool PanelAddTexture() const = 0;
  virtual void PanelSetAddTexture(bool on) = 0;

  // --- the category expanders: 0..5 the six categories, 6 Favourites ---
  virtual bool PanelCategoryExpanded(int n) const = 0;
  virtual void PanelSetCategoryExpanded(int n, bool expanded) = 0;
  virtual void PanelScrollToOpenedCategory(int n) { (void)n; }

  // --- look ---
  virtual uint32_t PanelThemeColor(uint32_t dark) const { return dark; }
  virtual uint32_t PanelThemeGrey(uint32_t dark) const { return dark; }
  virtual bool PanelLightTheme() const { return false; }

  // --- steps of other parts of the panel and its pickers (nothing until they exist) ---
  virtual void PanelUseBuiltinMonteCarloPack() {}
  virtual void PanelInitEmbeddedLUTsIfNone() {}
  virtual void PanelLoadPaletteReferenceIfNone() {}
  virtual void PanelNoteRecentEffect(int code) { (void)code; }
  virtual void PanelRecordParamHistory() {}
  virtual void PanelUpdateParamHistoryIcons() {}
  virtual void PanelShowContourColorWindow() {}
  virtual void PanelHideContourColorWindow() {}
  virtual bool PanelContourColorWindowVisible() const { return false; }
  virtual void PanelSwapPaletteKnifeResult() {}
  virtual void PanelSetupLabelMarquee() {}
};
