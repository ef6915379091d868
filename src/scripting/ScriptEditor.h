#pragma once
// The script editor: a borderless floating window in which scripts are written,
// loaded, saved and handed to the main window to run. It never runs a script itself:
// Run checks the text for parse errors and raises OnRunScript; the owner answers with
// UpdateProgress / UpdateStepFraction calls and exactly one FinishRun. Main thread only.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/stylize/Truchet.h"
#include "scripting/EditorCube.h"
#include "scripting/ScriptFiles.h"
#include "scripting/ScriptReference.h"

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class THelpHighlighter;

// What the Insert buttons take from the main window.
struct TScriptEditorState {
  int EffectNumber = -1;
  std::array<double, 5> Sliders{};
  double TextureStrength = -1;
  float TextureScale = 1;
  int TextureNumber = -1;
  double FrameSize = -1;
  uint32_t FrameColor = 0xFFFFFFFF;
  int FrameNumber = -1;
  int FrameShadow = 0;
  bool TruchetValid = false;
  TTruchetTileSet TruchetTile;
  std::string LUTFilePath, LUTName, PaletteRefPath;
};

// The main window as the editor sees it.
class IScriptEditorOwner {
 public:
  virtual ~IScriptEditorOwner() = default;
  virtual TScriptEditorState ScriptEditorState() const = 0;
  virtual void CenterImageInPaintBox() {}
  // True when the file may be written (asks only when it exists).
  virtual bool ConfirmOverwrite(const std::string& fileName) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The cancel flag the running script checks.
  virtual void SetCancel(bool cancel) = 0;
  virtual bool LightTheme() const { return false; }
  virtual uint32_t ThemeGrey(uint32_t dark) const { return dark; }
  virtual uint32_t DimColor(uint32_t c) const { return c; }
  virtual void UnlinkScriptEditorWindow() {}
};

using TOnRunScript = std::function<void(QObject* sender, const std::string& scriptText)>;

class TFormScriptEditor : public QWidget {
  Q_OBJECT
 public:
  static constexpr uint32_t kStatusGrey = 0xFFAAAAAA;
  static constexpr uint32_t kErrorRed = 0xFFFF6666;
  static constexpr uint32_t kSuccessGreen = 0xFF34B45A;

  TFormScriptEditor(IScriptEditorOwner& owner, QWidget* parent = nullptr);
  ~TFormScriptEditor() override;

  TOnRunScript OnRunScript;
  bool Running() const { return FRunning; }

  // --- called by the main window ---
  // On a screen shorter than the form, the script, the insert list and the help give up
  // rows so that the buttons below stay on it (the whole form again on a tall one).
  void FitToHeight(int availableHeight);
  void SetCurrentState();
  void UpdateProgress(int step, int total, const std::string& stepName);
  void UpdateStepFraction(float percent);
  void FinishRun(const std::string& error);
  void ResetToDefaultScript();
  void ApplyEditorTheme();

  // --- run control and the mini panel ---
  void BtnRunClick();
  void btnCancelClick();
  void EnterMiniMode();
  void ExitMiniMode();
  bool MiniMode() const { return FMiniMode; }
  float ProgressShown() const { return FProgShown; }

  // --- script list, files and Insert buttons ---
  void CboScriptsChange(int index);
  void BtnOpenClick();
  // The Open button's work on chosen files, in order.
  void ImportScripts(const std::vector<std::string>& files);
  void BtnSaveClick();
  void InsertScriptLine(const std::string& text);
  void BtnInsEffectClick();
  void BtnInsTextureClick();
  void BtnInsFrameClick();
  void BtnInsBrushFrameClick();
  void BtnInsWatermarkClick();
  const std::vector<TScriptEntry>& Scripts() const { return FScripts; }
  const std::string& CurrentFilePath() const { return FCurrentFilePath; }

  // --- the reference pane ---
  void SkSvg1Click();
  void BtnCloseScriptHelpClick();
  // Scrolls the reference so that the line comes to the top when the text allows.
  void JumpToHelpLine(int line);
  // The index keyword under a point of the help memo's viewport; -1 when none.
  int IndexHotspotAt(QPoint viewportPoint) const;
  void BtnScrollTopClick();
  const std::vector<THelpIndexHotspot>& IndexHotspots() const { return FIndexHotspots; }

  // --- the idle cube ---
  void StartCubeAnimation();
  void StopCubeAnimation();
  void HideCubeAnimation() { StopCubeAnimation(); }
  // One frame at the millisecond tick (the timer passes the system's).
  void CubeTimerTimer(uint32_t nowMs);
  QWidget* CubePaintBox() const { return FCubePaintBox; }
  bool CubeRunning() const;
  TEditorCubePhases& CubePhases() { return FPhases; }

  // --- closing ---
  void BtnCloseClick();
  std::string StatusText() const;
  uint32_t StatusColor() const { return FStatusColor; }

  // The editor's two built-in scripts: the first text and the full reset's text.
  static std::vector<std::string> CreationScriptLines();
  static std::vector<std::string> ResetScriptLines();

  QFrame* BackgroundRect = nullptr;
  QLabel* LblTitle = nullptr;
  QPushButton* SkSvg1 = nullptr;
  QPushButton* SkSvgClose = nullptr;
  QPushButton* BtnOpen = nullptr;
  QPushButton* BtnSave = nullptr;
  QLabel* LblStatus = nullptr;
  QFrame* ProgressFill = nullptr;
  QPushButton* BtnClose = nullptr;
  QPushButton* BtnRun = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* BtnMinimize = nullptr;
  QLabel* LblInsert = nullptr;
  QScrollArea* InsertScroll = nullptr;
  QPlainTextEdit* MemoScript = nullptr;
  QLabel* LblScripts = nullptr;
  QComboBox* CboScripts = nullptr;
  std::array<QLabel*, 4> GroupCaptions{};
  std::vector<QPushButton*> InsertButtons;
  QFrame* MiniPanel = nullptr;
  QFrame* MiniProgressFill = nullptr;
  QLabel* MiniStatus = nullptr;
  QPushButton* MiniCancel = nullptr;
  QPushButton* MiniRestore = nullptr;
  QFrame* FCtxMenu = nullptr;
  QFrame* MemoScriptHelp = nullptr;
  QPlainTextEdit* MemoHelp = nullptr;
  QPushButton* BtnCloseScriptHelp = nullptr;
  QPushButton* BtnScrollTop = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The help pane at the form's full height: its height, its memo's, and the tops of its
  // Close and back-to-top buttons.
  static constexpr int kHelpH = 672, kHelpMemoH = 585, kHelpCloseY = 617, kHelpTopY = 540;
  void FormCreate();
  void BuildBottomBar(QWidget* parent);
  void BuildInsertPanel(QWidget* parent);
  void BuildScriptPopupMenu();
  void UpdateContextMenuColors();
  void ShowContextMenu(QPoint formPoint);
  void ContextRowClick(int command);
  void CreateMiniUI();
  void ColorMiniPanel();
  void SetProgressWidth(float percent);
  void SetStatus(const std::string& text, uint32_t color);
  void SetStatusText(const std::string& text);
  void SetStatusColor(uint32_t color);
  void ApplyWindowBounds(int left, int top, int width, int height);
  void SetMemoLines(const std::vector<std::string>& lines);
  void LoadEmbeddedScripts();
  void RebuildScriptCombo();
  std::string ScriptsFolder(bool create) const;
  void BuildHelpPane();
  void InitializeCubePreview();
  // Tab and Shift+Tab among the controls of the pane, the mini panel or the window.
  void MoveFocus(bool backwards);
  void ColorHelpPane();

  IScriptEditorOwner& owner_;
  std::string FCurrentFilePath;
  bool FRunning = false;
  int FProgStep = 0, FProgTotal = 0;
  float FProgShown = 0;
  bool FMiniMode = false;
  float FSavedW = 0, FSavedH = 0;
  int FSavedLeft = 0;
  bool FClosing = false;
  bool FApplyingEditorTheme = false, FEditorThemeInitialized = false;
  bool FEditorThemeWasLight = false, FEditorThemeFailed = false;
  uint32_t FStatusColor = kStatusGrey;
  uint32_t FCtxRowNormal = 0, FCtxRowHover = 0;
  std::vector<TScriptEntry> FScripts;
  TScriptEditorState FState;
  bool FComboSignals = true;
  QFrame* BackgroundRectShadow = nullptr;
  std::string FHelpText;
  std::vector<THelpIndexHotspot> FIndexHotspots;
  THelpHighlighter* FHelpHighlighter = nullptr;
  QWidget* FCubePaintBox = nullptr;
  QTimer* FCubeTimer = nullptr;
  TEditorCubePhases FPhases;
  uint32_t FAnimLastMs = 0;
  bool FCubeReady = false;
};
