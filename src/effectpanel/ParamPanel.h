#pragma once
// The PARAMETERS panel of the right-hand column: the selected effect's five sliders
// with captions and values, the option switches it offers, the Angularity level, the
// resets, the seed prompt and the "Apply effect" button. Values live in the main
// window's parameter table; the panel shows them and asks for previews.
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class IEffectPanelHost;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class TBrushPanel;
class TPanelSwitch;

// Which optional switch rows a code offers.
bool OffersContourSwitch(int code);        // "Draw shape contours"
bool OffersPathsOnlySwitch(int code);      // "Contours only (SVG)"
bool OffersVectorStrokesSwitch(int code);  // "SVG format"
bool OffersSmoothEdgesSwitch(int code);    // "Smooth edges"
// "Erase background" is always shown but only these codes honour it.
bool EraseBackgroundApplies(int code);

// A caption prompt: true with the answer in text, false when cancelled.
using TInputQuery =
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& text)>;

class TParamPanel : public QObject {
  Q_OBJECT
 public:
  // Builds the panel's controls into parent at (x, top).
  TParamPanel(QWidget* parent, IEffectPanelHost& host);
  ~TParamPanel() override;

  // Places the caption and the body with its left edge at x and the caption at top.
  void Layout(int x, int top);
  // Bottom of the body in the parent's coordinates.
  int Bottom() const;

  // Shows the selected effect: captions, values, switch rows, layout; arms the preview.
  void ShowSelectedEffect();
  void ShowEffectSwitches();
  void LayoutParamsRect();
  // Shows the brush panel for the shown effect, with its look for custom brushes.
  void UpdateBrushPanel();
  // False when no valid effect is selected.
  bool SelectedSlot(int& category, int& index) const;

  // Sets the five sliders and their value labels without arming a preview.
  void SetSliders(const std::array<int, 5>& values);
  // The sliders' values rounded to integers.
  std::array<int, 5> SliderValues() const;
  // A slider (the Angularity level's too) is being dragged.
  bool AnySliderDragged() const;

  // Handlers (public for the window's wiring and for tests).
  void TrackBarTracking(int i);  // 0..4
  void AngularTrackBarTracking();
  void ParamsLabelDblClick();
  void ParamLabelDblClick(int i);  // 0..4
  void ParamsLabelRightClick();
  void EraseBdSwitchClick();
  void AddTextureSwitchClick();
  void ContourSwitchClick();
  void PathsOnlySwitchClick();
  void VectorStrokesSwitchClick();
  void SmoothEdgesSwitchClick();
  void AngularSwitchClick();
  void SetAddTextureChecked(bool on);
  void UpdateSmoothEdgesSwitchVisual();
  void UpdateAngularSwitchVisual();
  void UpdatePathsOnlySwitchVisual();
  void UpdateVectorStrokesSwitchVisual();
  // Re-applies the translated texts of the panel.
  void Retranslate();

  // Asks for a new preview (advances the generation and arms the timer).
  std::function<void()> RequestPreview;
  // "Apply effect".
  std::function<void()> ApplyClicked;
  // The body has been laid out (the pickers below it follow).
  std::function<void()> LaidOut;
  // The brush panel of the brush-painting effects; Refresh asks whether custom brushes
  // are in use for the shown effect.
  TBrushPanel* BrushPanel = nullptr;
  std::function<bool(int code)> CustomBrushesInUse;
  // Whether the shown effect gets the brush panel; none: the brush-painting effects.
  std::function<bool(int code)> ShowsBrushPanel;
  // The seed prompt; empty: a text input box.
  TInputQuery InputQuery;
  // The contours-only output's colour and width come from the advanced settings.
  std::function<uint32_t()> ContourColorSetting;
  std::function<float()> ContourWidthSetting;

  // --- option state read by the effects ---
  bool FDrawContourChecked = false;
  uint32_t FContourColor = 0xFF000000;
  bool FSvgPathsOnly = false;
  uint32_t FSvgPathColor = 0;
  float FSvgPathWidth = 1.0f;
  bool FPaletteKnifeVector = false;
  bool FAngular = false;

  // --- controls ---
  QLabel* ParamsLabel = nullptr;
  QWidget* ParamsRect = nullptr;
  std::array<QLabel*, 5> ParamLabels{};
  std::array<QSlider*, 5> TrackBars{};
  std::array<QLabel*, 5> ValueLabels{};
  QLabel* Label23 = nullptr;  // "Erase background"
  TPanelSwitch* EraseBdSwitch = nullptr;
  QLabel* Label38 = nullptr;  // "Add texture"
  TPanelSwitch* AddTextureSwitch = nullptr;
  QLabel* LabelContour = nullptr;
  TPanelSwitch* ContourSwitch = nullptr;
  QLabel* LabelPathsOnly = nullptr;
  TPanelSwitch* PathsOnlySwitch = nullptr;
  QLabel* LabelVectorStrokes = nullptr;
  TPanelSwitch* VectorStrokesSwitch = nullptr;
  QLabel* LabelSmoothEdges = nullptr;
  TPanelSwitch* SmoothEdgesSwitch = nullptr;
  QLabel* LabelAngular = nullptr;
  TPanelSwitch* AngularSwitch = nullptr;
  QSlider* AngularTrackBar = nullptr;
  QLabel* AngularLabelpc = nullptr;
  QPushButton* Button1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Request();
  // The default record of the selected effect.
  bool DefaultRecord(int slot, struct TParameters& out) const;
  void SetRowVisible(QLabel* label, TPanelSwitch* sw, bool on);
  bool RowShown(const TPanelSwitch* sw) const;

  IEffectPanelHost& FHost;
  bool FSetting = false;  // programmatic slider changes
  bool FPressed = false;  // "Apply effect" held down
  int FCode = -1;         // the effect shown
};
