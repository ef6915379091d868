/*
 * Lets the effect panel's tests run without a main window. The fake host keeps the window's state
 * in public fields: a test sets them to stage a situation, drives the widgets, and reads back what
 * was stored, counted or listed. No effect is computed here, so an admitted full run stays
 * "running" until the test resets the field. The rig builds the real panel, lists and preview
 * control on that host and takes them down in the reverse order.
 */
#pragma once
// A main window stand-in for the effect panel's tests: it records what the panel
// asks of it and plays the runner's admission of full runs.
#include <QListWidget>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/TParameters.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/ParameterTable.h"
#include "effectpanel/PreviewControl.h"

namespace panel_test {

// One admitted run. A refused one leaves only a message, so the list of runs shows exactly what
// got through.
struct TRun {
  int Code;
  std::array<int, 5> Values;
  bool Preview;
};

class TFakeHost : public IEffectPanelHost {
 public:
  // Fills the table first, so that the panel finds initialised parameters as soon as it is built.
  TFakeHost() { InitializeParameters(Table); }

  int Selected = 300;
  TParameterTable Table;
  bool Picture = true, Source = true;
  // The code of the full run in progress, or -1 for none.
  int Running = -1;
  bool Batch = false, Script = false, Load = false, MaskOpen = false, MaskApplying = false;
  std::vector<TRun> Runs;
  std::vector<std::string> Messages;
  int Generation = 0;
  bool Cancel = false;
  int Saves = 0;
  bool Timer = false;
  int TimerStarts = 0;  // disabled -> enabled
  bool Erase = true, Texture = true;
  // Indexed directly by the category number, so 0 to 6 are the valid ones.
  std::array<bool, 7> Expanded{};
  std::vector<int> Recent;
  int MonteCarlo = 0, Luts = 0, Palettes = 0;
  bool ContourWindow = false;
  std::vector<int> Progress;
  gfx::Image SourcePicture;
  float Zoom = 1.0f;
  gfx::IPoint Start;
  double BoxW = 0, BoxH = 0;
  int Percent = 0;

  int PanelSelectedEffect() const override { return Selected; }
  void PanelSetSelectedEffect(int code) override { Selected = code; }
  // Hands out a copy; a change to it reaches the table only through PanelSetParams().
  TParameters PanelParams(int slot) const override { return Table[slot]; }
  void PanelSetParams(int slot, const TParameters& p) override { Table[slot] = p; }
  bool PanelHasPicture() const override { return Picture; }
  bool PanelHasSourcePicture() const override { return Source; }
  int PanelRunningEffect() const override { return Running; }
  bool PanelBatchRunning() const override { return Batch; }
  bool PanelScriptRunning() const override { return Script; }
  bool PanelLoadPending() const override { return Load; }
  bool PanelMaskBrushOpen() const override { return MaskOpen; }
  bool PanelMaskBrushApplying() const override { return MaskApplying; }
  // Like the runner: no picture or a full run going refuses a full run.
  void PanelRunEffect(int code, const std::array<int, 5>& v, bool preview) override {
    if (!Picture) {
      Messages.push_back("No image loaded");
      return;
    }
    // A preview is admitted even while a full run is going, and it leaves Running alone. The
    // missing picture is tested first, so that message wins when both reasons apply.
    if (!preview && Running != -1) {
      Messages.push_back("Please wait for the current effect to finish.");
      return;
    }
    if (!preview) Running = code;
    Runs.push_back({code, v, preview});
  }
  void PanelAdvancePreviewGeneration() override { ++Generation; }
  void PanelSetCancel(bool cancel) override { Cancel = cancel; }
  void PanelUpdateProgressBar(int percent) override { Progress.push_back(percent); }
  void PanelSaveImage() override { ++Saves; }
  void PanelSetPreviewTimer(bool on) override {
    // Switching on a timer that is already on is not counted, so a test can tell a fresh start
    // from a repeated request.
    if (on && !Timer) ++TimerStarts;
    Timer = on;
  }
  bool PanelPreviewTimerOn() const override { return Timer; }
  gfx::Image PanelSourceImage() const override { return SourcePicture; }
  float PanelPreviewZoom() const override { return Zoom; }
  void PanelSetPreviewZoom(float zoom) override { Zoom = zoom; }
  gfx::IPoint PanelPreviewStartPoint() const override { return Start; }
  void PanelSetPreviewStartPoint(gfx::IPoint start) override { Start = start; }
  void PanelSetPreviewBoxSize(double w, double h) override {
    BoxW = w;
    BoxH = h;
  }
  int PanelPreviewPercent() const override { return Percent; }
  // 0 and anything above 100 count as hidden; 1 to 100 are shown.
  bool PanelPreviewPercentVisible() const override { return Percent > 0 && Percent <= 100; }
  std::string PanelPreviewPercentText() const override { return std::to_string(Percent) + "%"; }
  bool PanelEraseBackground() const override { return Erase; }
  void PanelSetEraseBackground(bool on) override { Erase = on; }
  bool PanelAddTexture() const override { return Texture; }
  void PanelSetAddTexture(bool on) override { Texture = on; }
  bool PanelCategoryExpanded(int n) const override { return Expanded[n]; }
  void PanelSetCategoryExpanded(int n, bool on) override { Expanded[n] = on; }
  void PanelUseBuiltinMonteCarloPack() override { ++MonteCarlo; }
  void PanelInitEmbeddedLUTsIfNone() override { ++Luts; }
  void PanelLoadPaletteReferenceIfNone() override { ++Palettes; }
  // Repeated codes are kept, in the order of the calls.
  void PanelNoteRecentEffect(int code) override { Recent.push_back(code); }
  void PanelShowContourColorWindow() override { ContourWindow = true; }
  void PanelHideContourColorWindow() override { ContourWindow = false; }
  bool PanelContourColorWindowVisible() const override { return ContourWindow; }

  // Lets a test address a record by effect code; the panel's own calls above use the table slot.
  const TParameters& Record(int code) const { return Table[ParameterSlot(code)]; }
  TParameters& Record(int code) { return Table[ParameterSlot(code)]; }
};

// The panel, the lists and the preview scheduling around a fake main window.
struct TPanelRig {
  // The order matters: the lists need root as their parent, and the navigator and the preview
  // control are given the finished panel.
  TPanelRig() {
    root = std::make_unique<QWidget>();
    root->resize(600, 900);
    // Root owns the lists as its Qt children, so the rig keeps plain pointers and does not delete
    // them.
    for (int n = 0; n < 6; ++n) lists[n] = new QListWidget(root.get());
    panel = new TParamPanel(root.get(), host);
    navigator = std::make_unique<TEffectLists>(lists, host, *panel);
    // Reports every effect as available, so no list entry depends on the machine.
    navigator->SetAvailability([](int) { return true; });
    preview = std::make_unique<TPreviewControl>(host, *panel, false);
  }
  // The navigator and the preview control were given the panel, so they go while it and the lists
  // still exist. Root goes last and takes its child widgets with it.
  ~TPanelRig() {
    preview.reset();
    navigator.reset();
    root.reset();
  }
  // Writes the host's field directly and then has the lists catch up, as if the selection had been
  // changed from outside them.
  void Select(int code) {
    host.Selected = code;
    navigator->UpdateListboxes(-1, -1);
  }
  // Root is never shown by the rig, so isVisible() would be false throughout; isHidden() tells
  // what was hidden explicitly.
  bool Shown(const QWidget* w) const { return !w->isHidden(); }

  // Declared first and so destroyed last, after the objects that were given a reference to it.
  TFakeHost host;
  std::unique_ptr<QWidget> root;
  std::array<QListWidget*, 6> lists{};
  TParamPanel* panel = nullptr;
  std::unique_ptr<TEffectLists> navigator;
  std::unique_ptr<TPreviewControl> preview;
};

}  // namespace panel_test
