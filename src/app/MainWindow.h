#pragma once
// The main window: its controls, life cycle (creation, showing, the one-shot
// initialisation step, closing and the ordered teardown), theme and language.
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainState.h"
#include "core/TParameters.h"
#include "effectpanel/EmbeddedLUTs.h"
#include "effectpanel/Favourites.h"
#include "effectpanel/IBatchHost.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/ParamUndo.h"
#include "effects/stylize/TruchetChoice.h"
#include "platform/Http.h"
#include "scripting/ScriptEngine.h"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QToolButton;
class TExpander;
class TShape;
class TSvgIcon;
class TEffectLists;
class TParamPanel;
class TPreviewControl;
class TProgressPanel;
class TPreviewBox;
class TPickerWindows;
class TContourColorWindow;
class TFavouritesList;
class TFavouritesMenu;
class TFavouriteStars;
class TWorkspaceBridge;
class TMainMenu;
class TAdvWindowBridge;
class TBatchPanel;
class TBatchRun;
class TWindowKeyFilter;
class TFormScriptEditor;
class TWindowScriptHost;
class TMaskBrushHost;
class THistoryGallery;
class TWindowChrome;
class QKeyEvent;
class QGraphicsOpacityEffect;
class QAbstractAnimation;
struct TUpdateOutcome;
enum class TKeyCommand;

class MainWindow : public QWidget, public TMainState, public IEffectPanelHost, public IBatchHost {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr, TMainStateOptions options = {});
  ~MainWindow() override;

  // --- life cycle ---
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormDeactivate();
  void InitializationTimerTimer();
  // True when the close may go on.
  bool FormCloseQuery();
  // True when the window closes; false when the close was refused and remembered.
  bool FormClose();
  // The ordered teardown; runs once (the destructor runs it when nobody did).
  void FormDestroy();
  void FullReset();
  // The end of the program without the closing questions (the developer test modes);
  // the teardown runs when the window is destroyed.
  void TerminateApplication();
  void AppException(const std::exception& e);
  bool IsBeingDestroyed() const override { return FDestroying || TMainState::IsBeingDestroyed(); }
  bool IsClosed() const { return FClosed; }

  // --- work tracking (the counted work is the state's) ---
  // Workers that closing does not wait for (zoom previews, the resize worker, the
  // fine rotation's apply, auto-enhance) still report to this window: the teardown
  // waits for them, so none outlives it. Any thread.
  void BeginDetachedWorker();
  void EndDetachedWorker();
  int DetachedWorkers() const { return FDetachedWorkers.load(); }

  // --- theme ---
  void ApplyTheme(uint8_t mode);
  void ApplyStyle();
  void ApplyThemeColors();
  void ThemeWalk(QWidget* o, bool toLight);
  void MacThemeButton(QPushButton* btn, bool toLight);
  void UpdateEmptyPreviewBg();

  // --- layout and language ---
  void SyncExpanderHeaders();
  void FitMainButtons();
  void SwitchLanguage(const std::string& code);
  void DetectAndSetSystemLanguage();
  // The picture named on the command line (first showing).
  virtual void OpenStartupImage(const std::string& path);
  // The canvas, opening, undo and redo, saving.
  TWorkspaceBridge* Workspace() const { return FWorkspace.get(); }
  // The guided tour's start check, 1200 ms after a start without arguments.
  virtual void QuickStartCheck();
  // "Quick start": the tour again (also the Q key).
  void QuickStartMIClick();
  // A newer version asked for on a worker; quietly (no message when none) unless manual.
  virtual void Check4Update(bool manual);
  int FQuietUpdateChecks = 0;
  int FUpdateOutcomes = 0;  // outcomes shown (also "nothing")
  plat::THttpLimits FUpdateLimits;
  QLabel* DebugLabel = nullptr;
  QGraphicsOpacityEffect* FDebugLabelOpacity = nullptr;
  QAbstractAnimation* FStatusFade = nullptr;
  TShape* Check4UpdateRect = nullptr;
  QLabel* Check4UpdateText = nullptr;
  QPushButton *CancelUpdate = nullptr, *BtnUpdate = nullptr;
  void ShowUpdateOutcome(const TUpdateOutcome& outcome, bool manual);
  void OnAnimFinished();
  void CancelUpdateClick();
  void BtnUpdateClick();
  static std::string WebSiteUrl();

  // --- help, the about page and the donation panel ---
  QToolButton *SpeedButton8 = nullptr, *SpeedButton9 = nullptr;
  TShape* CoffeeRectangle = nullptr;
  QLabel *Text1 = nullptr, *signature = nullptr, *CoffeeCloseBtn = nullptr;
  QPushButton *BuyCoffeeButton = nullptr, *CancelCoffeeButton = nullptr;
  QWidget* FSteam = nullptr;
  uint64_t FSteamEnd = 0;
  // Every web page and help page opens here (the desktop's handler).
  void OpenWebPage(const std::string& url);
  void SpeedButton8Click();
  void HelpMIClick() { SpeedButton8Click(); }
  void SpeedButton9Click();
  void CoffeeMIClick();
  void BuyCoffeeButtonClick();
  void CancelCoffeeButtonClick();
  bool DonationPanelVisible() const;
  void CenterDonationPanel();
  // Each save the user confirmed: counts it, steams every 20th, asks once from the 10th.
  void NoteImageSaved();
  void StartSteam(int ms);
  bool SteamRunning() const;
  int FQuickStartDelayMs = 1200;
  std::string FStartupImage;
  bool FQuickStartChecked = false;
  // The logo: the splash as the about view.
  void FSLogoClick();

  // --- injection points (tests) ---
  // The millisecond clock of the teardown's bounded wait.
  void SetTickSource(std::function<uint64_t()> ticks) { FTicks = std::move(ticks); }
  void SetSleep(std::function<void(int)> sleep) { FSleep = std::move(sleep); }
  // The command line's arguments 1..n (the image to open, developer modes).
  void SetArguments(std::vector<std::string> args) { FArguments = std::move(args); }
  std::function<void()> OnInitialised;

  // --- the borderless window's own frame (WindowChrome.cpp, MainWindowChrome.cpp) ---
  TWindowChrome* FChrome = nullptr;
  void MinButtonClick();
  // Toggles between the program's own maximised state (the work area) and the
  // restore bounds.
  void MaxButtonClick();
  void MaximizeToPhysicalWorkArea();
  void SetWindowButtonHover(QToolButton* button, bool in, bool close);
  // Rounded corners (a window mask, which needs no compositor) unless the window fills
  // the work area or the screen.
  void UpdateWindowShape();

  // --- window state (main thread) ---
  bool HasResultImage() const { return static_cast<bool>(VOdImage()); }
  bool FStartupFullScreenDone = false;
  bool FIsCustomMaximized = false;
  QRect FRestoreBounds;
  float FUIZoom = 1.0f;
  float FZoomFactor = 1.0f;
  QPointF FPanOffset;
  bool FReopenManualBrushAfterLUT = false;
  bool FReopenScriptEditorAfterLUT = false;
  std::string FLUTName, FLUTFilePath;
  std::vector<uint8_t> FLUTData;
  // Frame and texture choices.
  std::string StoredFrameName;
  int StoredFrameNumber = -1;
  float StoredFrameSize = 20.0f;
  uint32_t StoredFrameColor = 0xFFFFFFFF;
  int StoredFrameShadow = 25;
  bool StoredSettingsValid = false;
  bool StoredFrameIsCustom = false;
  // The Truchet tile choice: written by the tile selector and the scripts, read by the
  // "Truchet tiles" effect through the window's choice host.
  bool StoredTruchetValid = false;
  TTruchetTileSet StoredTruchetTile;
  std::vector<TTruchetTileSet> StoredTruchetCustom;
  // The palette transfer's reference picture chosen by a script (empty: the built-in one).
  QImage FDefaultPreviewBitmap;

  // --- the contour colour window of "Draw shape contours" ---
  TContourColorWindow* ContourColorWindow = nullptr;
  void PanelShowContourColorWindow() override;
  void PanelHideContourColorWindow() override;
  bool PanelContourColorWindowVisible() const override;

  // --- favourites: the pinned effects and the recently applied ones ---
  TFavourites FFavourites;
  TExpander* FFavExpander = nullptr;
  QListWidget* FFavList = nullptr;
  TFavouritesList* FFavouritesList = nullptr;
  TFavouritesMenu* FFavMenu = nullptr;
  TFavouriteStars* FFavStars = nullptr;
  void UpdateStarButtons();
  void BuildFavouritesExpander();
  void LoadFavourites() { FFavourites.Load(); }
  void RebuildFavouritesList();
  // Pins or unpins; the list is rebuilt after the current event.
  void ToggleFavourite(int effect);
  void ToggleFavouriteEffect(int effect) { ToggleFavourite(effect); }
  bool IsFavouriteEffect(int effect) const { return FFavourites.IsPinned(effect); }
  void NoteRecentEffect(int effect);
  void FavouritesExpanderClick();
  void FavExpanderExpandedChanged();
  void PanelNoteRecentEffect(int code) override { NoteRecentEffect(code); }

  // --- resource pickers: the LUT, the Truchet tiles and the palette reference ---
  TPickerWindows* FPickerWindows = nullptr;
  // The palette reference (at most 512 px on its long side), its file (empty for the
  // built-in picture) and the palette of the last palette transfer.
  gfx::Image FPaletteRefImage;
  std::string FPaletteRefPath;
  std::vector<uint32_t> FPaletteSwatches;
  // The built-in LUT archive (tests install their own).
  TEmbeddedLUTArchive FEmbeddedLUTs = BuiltInLUTArchive;
  void SelectLUTButtonClick();
  void ShowLUTSelector();
  void OnLUTApplied(const std::string& name, const std::vector<uint8_t>& data,
                    const std::string& filePath);
  void InitEmbeddedLUTs();
  bool LoadEmbeddedLUT(const std::string& name);
  void SelectTruchetButtonClick();
  void ShowTruchetSelector();
  void OnTruchetTilesSelected();
  void SelectPaletteRefButtonClick();
  bool LoadPaletteReference(const std::string& path);
  void ShowPaletteSwatches(const std::vector<uint32_t>& colours);
  // "PaintLike test": the paintings menu of the PaintLike painter (701).
  void PaintLikeTestButtonClick();
  void PaintLikeMenuClick(const std::string& tag);
  void SelectPaintLike();
  // The picker of the selected effect, below the parameter panel.
  void SyncPickerWindows();
  // "Haverlund 2" paints with the built-in object pack unless the picker chose one
  // (FMCTest); the menu lists the built-in pack, the packs found and "Choose...".
  bool FMCTest = false;
  struct TMCPackEntry {
    std::string Caption, Path;  // empty path: the built-in pack
    bool Checked = false;
  };
  std::vector<TMCPackEntry> MonteCarloPackEntries() const;
  void SelectMCPackButtonClick();
  // Paints with the pack (a "pack.ini" or ".aop" path, empty for the built-in one).
  void UseMonteCarloPack(const std::string& path);
  void MonteCarloTestButtonClick();
  void SelectMonteCarlo();
  void RunMonteCarloTest();
  void UseBuiltinMonteCarloPack();
  void PanelUseBuiltinMonteCarloPack() override { UseBuiltinMonteCarloPack(); }
  // Builds a pack from paintings on a worker (shown as effect 902 running), then
  // paints with it. The name comes from PackNameQuery (an input box unless a test
  // installs its own; empty optional: cancelled).
  bool FMCBuilding = false;
  std::function<std::optional<std::string>(const std::string& proposed)> PackNameQuery;
  void BuildMonteCarloPack(const std::vector<std::string>& files);
  // The "Add texture" tool: the texture selector frame lays a paper texture over the
  // shown picture.
  void Label10Click();
  void ShowTextureSelectorFrame();
  void OnTextureSelectorFrameSelected(const gfx::Image& texture, int strength, float scale);
  // Creates, fills and hosts the texture selector frame, whose choice comes back through
  // OnTextureSelectorFrameSelected.
  std::function<void(MainWindow&)> TextureSelectorFrame;
  // TextureSelectorFrame := the program's own texture selector.
  void InstallTextureSelector();
  // Dialog texts.
  QString OpenDialog1Filter, OpenDialog1Title, SaveDialog1Title;

  // --- controls ---
  TShape* MainFormRect = nullptr;
  TShape* ProgramBar = nullptr;
  TSvgIcon* FSLogo = nullptr;
  QToolButton* SpeedButton23 = nullptr;
  QScrollArea* PresentedScrollBox2 = nullptr;
  QWidget* EffectsLayout = nullptr;
  QLabel* Label4 = nullptr;
  // Beside "ARTISTIC FILTERS": opens the effect gallery; faint until the pointer is over it.
  TSvgIcon* EffectGalleryIcon = nullptr;
  QGraphicsOpacityEffect* FGalleryIconOpacity = nullptr;
  // Centres the icon between the end of the caption's text and the panel's right edge.
  void PlaceEffectGalleryIcon();
  void FadeEffectGalleryIcon(bool in);
  std::array<TExpander*, 6> Expanders{};
  std::array<QListWidget*, 6> ListBoxes{};
  QPushButton* Button3 = nullptr;
  QPushButton* DefaultImageButton = nullptr;
  QScrollArea* PresentedScrollBox3 = nullptr;
  TShape* RightPanelRect = nullptr;
  TShape* LeftPanelRect = nullptr;
  std::array<QLabel*, 5> ParamLabels{};
  std::array<QSlider*, 5> TrackBars{};
  std::array<QLabel*, 5> PercentLabels{};
  QWidget* Layout2 = nullptr;
  TShape* WorskpaceRect = nullptr;
  QWidget* SkPaintBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* DropZoneLabel = nullptr;
  TShape* HistoryRect = nullptr;
  QLabel* HistoryToggle = nullptr;
  TShape* ProgressBarRect = nullptr;
  QLabel* ProgressLabel = nullptr;
  QLabel* ProgressNameLabel = nullptr;
  QMenu* FGalleryContextMenu = nullptr;

  // --- the history gallery strip ---
  QWidget* LeftButtonLayout = nullptr;
  QPushButton* BtnAddToGallery = nullptr;
  QScrollArea* ScrollBoxGallery = nullptr;
  QWidget* FlowLayoutGallery = nullptr;
  std::unique_ptr<THistoryGallery> FGallery;
  THistoryGallery* Gallery() const { return FGallery.get(); }
  void HistoryImageSaved(const gfx::Image& display, const gfx::Image& source,
                         bool isSourceChange) override;
  bool GalleryHolds(const gfx::Image& image) const override;
  void HistoryToggleClick();
  void HistoryToggleLabelClick();
  void FitHistoryToggle();
  void RepositionGalleryToggle();
  void BtnAddToGalleryClick();

  // --- the main bar's toolbar ---
  static constexpr int ProgramBarHeight() { return 56; }
  QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr,
              *SpeedButton4 = nullptr, *SpeedButton5 = nullptr, *SpeedButton6 = nullptr,
              *SpeedButton7 = nullptr, *ClearCanvasButton = nullptr, *SpeedButton24 = nullptr,
              *SpeedButton10 = nullptr, *SpeedButton11 = nullptr, *SpeedButton12 = nullptr,
              *ThemeButton = nullptr;
  TShape* FSaveDot = nullptr;
  QLabel* FZoomLabel = nullptr;
  std::vector<QToolButton*> FBarButtons;
  int FToolbarRight = 0;        // right end of the left button groups
  int FToolbarLeftOfRight = 0;  // left end of the zoom group
  // Undo and redo enabled as the history allows; disabled icons in the subtle grey.
  void SetUndoRedoButtons(bool canUndo, bool canRedo);
  void ShowSaveDot(bool visible);
  void ShowZoomText(const QString& text);
  void UpdateSplitButtonHint();
  void UpdateThemeButtonIcon();
  uint32_t DisabledIconColor(bool subtle) const;
  // "Print": opens or closes the print window.
  void SpeedButton7Click();
  void PrintMIClick() { SpeedButton7Click(); }
  QWidget* PrintWindow() const { return FPrintWindow; }

  // --- the left panel's tools column, pictograms and buttons ---
  QLabel* LabelTools = nullptr;
  std::vector<QPushButton*> FToolEntries;
  std::array<TSvgIcon*, 6> FPictos{};
  TSvgIcon* FFavPicto = nullptr;
  void UpdateToolEntries();
  // "Default Image": the built-in example picture.
  void DefaultImageButtonClick();
  // "Add text/watermark": opens the text tool's window, or cancels it when it shows.
  void Label9Click();
  QWidget* TextToolWindow() const { return FTextWindow; }

  // --- the PARAMETERS caption row: parameter undo, redo, load and save ---
  std::array<QToolButton*, 4> FParamIcons{};
  QString FParamIconsLaidOutFor;
  void LayoutParamIcons();
  void PanelUpdateParamHistoryIcons() override;

  // --- main menu (the commands not built yet have no entry here and stay disabled) ---
  QToolButton* bnMainMenu = nullptr;
  TMainMenu* FMainMenu = nullptr;
  void bnMainMenuClick();
  int CloseMainMenu();
  void OpenMIClick();
  void SaveMIClick();
  void QuitMIClick();
  void UndoMIClick();
  void RedoMIClick();
  void SwapMIClick();
  void LabelEnhanceClick();
  void ClearCanvasClick();
  void AdvancedMIClick();
  void EffectGalleryClick();
  void LanguageMIClick();
  void LangOptionClick(int language);
  void InfoMIClick();
  void UpdateMIClick();
  void UpdateUIZoomMenuLabel();
  // --- monitor scaling and the interface zoom (MainWindowZoom.cpp) ---
  // Below this the canvas between the two panels gets too narrow and the toolbar crowds.
  static constexpr int kMinimumWindowWidth = 1024, kMinimumWindowHeight = 600;
  float ComputeAutoUIZoom() const;
  // "uizoom" as a zoom, or the automatic one when it is empty.
  float ZoomFromSettings() const;
  // 0.5 to 1.5, and no lower than the screen can draw.
  float ClampUIZoom(float zoom) const;
  bool UpdateScaleForCurrentMonitor();
  void ApplyUIZoom(float zoom, bool save);
  void UpdateMinConstraintsForWorkArea();
  void MonitorCheckTimerTimer();
  void UIZoomMIClick();
  void ShowUIZoomWindow();
  void BuildUIZoomWindow();
  void CenterUIZoomWindow();
  void UIZoomApplyFromTrackBar();
  void UIZoomOKClick();
  void UIZoomCloseClick();
  bool UIZoomWindowVisible() const;
  TShape* UIZoomWindow = nullptr;
  QLabel *UIZoomValueLabel = nullptr, *UIZoomCloseX = nullptr;
  QSlider* UIZoomTrackBar = nullptr;
  QPushButton* UIZoomOKBtn = nullptr;
  QTimer* FUIZoomApplyTimer = nullptr;
  int FUIZoomPctAtOpen = 100;
  std::string FUIZoomSettingAtOpen;
  void BatchMIClick();

  // --- batch mode: the panel of sources and the run ---
  std::unique_ptr<TBatchPanel> FBatchPanel;
  std::unique_ptr<TBatchRun> FBatch;
  void StartBatchMode();
  bool BatchRunning() const override { return FBatchRunning; }
  void SetBatchRunning(bool on) override { FBatchRunning = on; }
  // A masked application counts as a run of the selected effect.
  int BatchRunningEffect() const override {
    return FCurrentEffectNumber.load() != -1 || !MaskBrushApplying() ? FCurrentEffectNumber.load()
                                                                     : SelectedEffectNumber;
  }
  bool BatchScriptRunning() const override { return FScriptRunning; }
  bool BatchLoadPending() const override { return FLoadPending; }
  int BatchSavesPending() const override;
  int BatchSelectedEffect() const override { return SelectedEffectNumber; }
  std::array<int, 5> BatchSliderValues() const override;
  std::string BatchEffectSuffix(int code, const std::array<int, 5>& values) const override;
  void BatchRunEffect(int code, const std::array<int, 5>& values) override;
  gfx::Image BatchSourceImage() const override { return VOdSourceImage(); }
  gfx::Image BatchResultImage() const override { return VOdImage(); }
  void BatchLoadLargeImage(const std::string& fileName) override;
  void BatchSaveInBackground(const gfx::Image& image, const std::string& fileName,
                             std::function<void(const std::string&)> onFail) override;
  void BatchHistorySave(const gfx::Image& result, const gfx::Image& source) override {
    HistorySave(result, source);
  }
  void BatchRedrawCanvas() override { RedrawCanvas(); }
  void BatchRunEnded() override { RequestEffectPreview(); }
  bool BatchVectorResultShown() const override;
  void BatchShowMessage(const std::string& text) override { ShowMessage(text); }
  uint32_t BatchThemeColor(uint32_t dark) const override { return PanelThemeColor(dark); }
  uint32_t BatchThemeGrey(uint32_t dark) const override { return PanelThemeGrey(dark); }
  void BatchFitControlText(QWidget* control) override;

  // Clipboard, resize and combine.
  void SpeedButton3Click();
  void SpeedButton4Click();
  void ShowResizeFrame();
  void CombineMIClick();
  // "Add a frame": the frame selector, its result and the framing of the pictures.
  void ShowFrameSelectorFrame();
  // The tools panel's "Add a frame": only with a result and while no effect runs.
  void Label21Click();
  void OnFrameSelectorFrameSelected(const gfx::Image& frame, int margin, uint32_t color);
  void ApplySelectedFrame(int margin, uint32_t color);
  // Custom brushes of the brush-painting effects: the brush panel's two buttons, the
  // picker and optimiser they may open, and the panel's look.
  void TestBrushButtonClick();
  void ApplyLoadedBrushes(const std::vector<gfx::Image>& brushes);
  void ShowBrushPickerFrame(const std::vector<std::string>& files);
  void ShowBrushOptimizer(std::vector<std::vector<uint8_t>> masks);
  void ResetBrushesButtonClick();
  void UpdateBrushButtons();
  bool CustomBrushesInUse(int code) const;
  void InstallBrushHooks();
  // The overlay layer of the tool frames.
  void CloseOverlay();
  QWidget* ActiveOverlayFrame() const;

  // --- the mask brush ("Manual brush", MainWindowMaskBrush.cpp) ---
  TMaskBrushHost& MaskBrush();
  bool MaskBrushApplying() const;
  // "-brushbench": once the picture is loaded, runs the benchmark and closes the window.
  void StartBrushBench();
  // "-vectsvg": once the picture is loaded, vectorizes it, writes the SVG and closes.
  void StartVectorizeCli();
  void VectCliTimerTick();
  QTimer* FVectCliTimer = nullptr;
  int FVectCliState = 0, FVectCliTicks = 0;
  // Ends the process at once with the code (the time-out of the test modes).
  std::function<void(int)> FHalt = [](int code) { std::_Exit(code); };

  // --- the script editor and script runs ---
  QPointer<TFormScriptEditor> FormScriptEditor;
  void ShowScriptEditor();
  void ScriptMIClick();
  void SplitViewMIClick();
  void LinkScriptEditorWindow();
  void UnlinkScriptEditorWindow();
  // Hides the editor before a tool frame or dialog opens.
  void CloseScriptEditorForDialog();
  void OnScriptEditorRun(QObject* sender, const std::string& scriptText);
  // Runs the text on the current picture on a worker thread; the editor hears of the
  // steps and of the end.
  void RunScriptOnCurrentImage(const std::string& scriptText);
  TScriptContext BuildScriptContext() const;
  TWindowScriptHost& ScriptHost() { return *FScriptHost; }

  // --- keyboard: every key of the window passes KeyDown first ---
  // True when the key was taken; key and character are cleared then.
  bool KeyDown(int& key, char32_t& ch, Qt::KeyboardModifiers shift);
  // The open menu, then the shortcut table.
  bool FormKeyDown(int& key, char32_t& ch, Qt::KeyboardModifiers shift);
  // The focused control of this window, nullptr when none.
  QWidget* FocusedControl() const;
  // Where Tab moves: the overlay layer while a tool frame shows, else the window.
  QWidget* ActiveTabRoot() const;
  void FocusRingUpdate();
  QPointer<QWidget> FFocusRing;
  QMetaObject::Connection FFocusRingConnection;  // cut first on destruction
  // The focus is in a text edit, memo or number box.
  bool Typing() const;

  // --- parameter files ---
  // Writes every effect's values (the sliders' current ones for the selected effect);
  // raises on a write error.
  void SaveParameters(const std::string& fileName);
  // Reads a file into the table and refreshes the panel; nothing when it does not
  // exist; raises when it cannot be read or its version is not supported.
  void LoadParameters(const std::string& fileName);
  // The save and load commands with their dialogs and messages.
  void SkSvg45Click();
  void SkSvg44Click();

  // --- parameter undo: one list of previewed slider settings per effect ---
  using TParamHistoryEntry = ::TParamHistoryEntry;
  using TParamHistory = ::TParamHistory;
  TParamHistories FParamUndo;
  bool CurrentParamSlot(int& category, int& index) const;
  void RecordParamHistory();
  int FindParamHistStep(int direction) const;
  void ApplyParamHistory(int position);
  void SkSvgParamUndoClick();
  void SkSvgParamRedoClick();
  void PanelRecordParamHistory() override { RecordParamHistory(); }
  void PanelInitEmbeddedLUTsIfNone() override {
    if (FLUTFilePath.empty() && FLUTData.empty()) InitEmbeddedLUTs();
  }
  void PanelLoadPaletteReferenceIfNone() override {
    if (FPaletteRefImage.isNull()) LoadPaletteReference(std::string());
  }

  // --- the effect navigator and its parameter panel ---
  TParamPanel* FParamPanel = nullptr;
  int FPKEffect = -1;
  gfx::Image FPKResult;
  std::array<int, 5> FPKParams{};
  bool FPKShownVector = false;  // the form last shown
  std::unique_ptr<TEffectLists> FEffectLists;
  std::unique_ptr<TPreviewControl> FPreviewControl;
  TProgressPanel* FProgressPanel = nullptr;
  TPreviewBox* FPreviewBox = nullptr;
  void UpdatePreviewTimerTimer() override;
  void DrawZoomedPreview() override;

  // --- IEffectPanelHost ---
  int PanelSelectedEffect() const override { return SelectedEffectNumber; }
  void PanelSetSelectedEffect(int code) override { SelectedEffectNumber = code; }
  TParameters PanelParams(int slot) const override { return Params(slot); }
  void PanelSetParams(int slot, const TParameters& p) override { SetParams(slot, p); }
  bool PanelHasPicture() const override { return static_cast<bool>(VOdImage()); }
  bool PanelHasSourcePicture() const override { return static_cast<bool>(VOdSourceImage()); }
  int PanelRunningEffect() const override { return FCurrentEffectNumber.load(); }
  bool PanelBatchRunning() const override { return FBatchRunning; }
  bool PanelScriptRunning() const override { return FScriptRunning; }
  bool PanelLoadPending() const override { return FLoadPending; }
  bool PanelMaskBrushOpen() const override { return FManualBrushFrameOpen; }
  bool PanelMaskBrushApplying() const override { return MaskBrushApplying(); }
  void PanelRunEffect(int code, const std::array<int, 5>& v, bool preview) override;
  void PanelAdvancePreviewGeneration() override { AdvancePreviewGeneration(); }
  void PanelSetCancel(bool cancel) override { FCancel = cancel; }
  void PanelUpdateProgressBar(int percent) override { UpdateProgressBar(percent); }
  void PanelSaveImage() override;
  void PanelSwapPaletteKnifeResult() override { SwapPaletteKnifeResult(); }
  // The last full run of 309, 506 or 507 and the form (raster or vector) it shows.
  void NotePaletteKnifeResult(int code, int p1, int p2, int p3, int p4, int p5) override;
  bool SwapPaletteKnifeResult();
  bool ShowPaletteKnifeForm();
  void AdoptPaletteKnifeForm(gfx::Image image);
  void PanelSetPreviewTimer(bool on) override { SetPreviewTimerEnabled(on); }
  bool PanelPreviewTimerOn() const override { return PreviewTimerEnabled(); }
  bool PanelEraseBackground() const override { return FEraseBdChecked.load(); }
  void PanelSetEraseBackground(bool on) override { FEraseBdChecked = on; }
  bool PanelAddTexture() const override { return FAddTextureChecked; }
  void PanelSetAddTexture(bool on) override { FAddTextureChecked = on; }
  bool PanelCategoryExpanded(int n) const override;
  void PanelSetCategoryExpanded(int n, bool expanded) override;
  void PanelScrollToOpenedCategory(int n) override;
  gfx::Image PanelSourceImage() const override { return VOdSourceImage(); }
  float PanelPreviewZoom() const override { return FPreviewZoomFactor; }
  void PanelSetPreviewZoom(float zoom) override { FPreviewZoomFactor = zoom; }
  gfx::IPoint PanelPreviewStartPoint() const override { return PreviewStart(); }
  void PanelSetPreviewStartPoint(gfx::IPoint start) override { SetPreviewStart(start); }
  void PanelSetPreviewBoxSize(double w, double h) override {
    Image1Width = w;
    Image1Height = h;
  }
  int PanelPreviewPercent() const override { return ProgressPercent(); }
  bool PanelPreviewPercentVisible() const override { return PreviewPercentVisible(); }
  std::string PanelPreviewPercentText() const override { return PreviewPercentText(); }
  uint32_t PanelThemeColor(uint32_t dark) const override;
  uint32_t PanelThemeGrey(uint32_t dark) const override;
  bool PanelLightTheme() const override;

  // --- timers ---
  QTimer* InitializationTimer = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* UpdatePreviewTimer = nullptr;
  QTimer* FZoomOutTimer = nullptr;
  QTimer* FZoomInTimer = nullptr;
  QTimer* FWindowMoveTimer = nullptr;
  QTimer* FFontColorTimer = nullptr;
  QTimer* FZoomDebounceTimer = nullptr;
  QTimer* FZoomCoalesceTimer = nullptr;
  QTimer* FZoomPreviewTimer = nullptr;
  QTimer* FVectorViewTimer = nullptr;
  QTimer* FMonitorCheckTimer = nullptr;
  QTimer* FGalleryContextTimer = nullptr;
  QTimer* FSteamTimer = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  // The state's hooks.
  void OnMessage(const std::string& text) override;
  void OnCanvasChanged() override;
  void OnPreviewBoxChanged() override;
  void OnProgressBarChanged() override;
  void OnClose() override;
  void OnScriptEffectPercent(int percent) override;

 private:
  std::unique_ptr<TWindowScriptHost> FScriptHost;
  TMaskBrushHost* FMaskBrush = nullptr;  // a child object, made on first use
  QWidget* FPrintWindow = nullptr;
  QWidget* FTextWindow = nullptr;
  bool FToolsEnabled = true;
  QToolButton* MakeBarButton(const char* name, const char* icon, const char* hint,
                             std::function<void()> click);
  void BuildToolbar();
  void LayoutToolbar();
  void BuildToolsColumn(QWidget* leftContent);
  void StyleToolEntries();
  int LayoutToolsColumn(int top, int width);
  void BuildPictograms();
  void BuildFavouritesPicto();
  void BuildParamCaptionIcons();
  void RetranslateToolbar();
  void BuildControls();
  void BuildUpdateControls();
  void BuildDonationPanel();
  void BuildGallery();
  void LayoutGallery();
  bool GalleryEvent(QObject* watched, QEvent* e);
  void BuildMainMenu();
  bool RunKeyCommand(TKeyCommand command);
  bool EscapeIdle();
  void BuildEffectPanel(QWidget* rightContent);
  void LayoutControls();
  void Maximize();
  void ShowSelectedParameters();
  void FillParameterTable();
  void TeardownMenuMarquee();
  void TeardownCoffeeBtnMarquee();
  void TeardownUILabelMarquee();
  void TeardownExpanderMarquee();
  uint64_t Ticks() const;
  // The hooks the effects read the window's choices through.
  void InstallEffectHooks();
  void RemoveEffectHooks();

  class TTruchetHost : public ITruchetChoiceHost {
   public:
    explicit TTruchetHost(const MainWindow& form) : form_(form) {}
    bool StoredTruchetValid() const override { return form_.StoredTruchetValid; }
    TTruchetTileSet StoredTruchetTile() const override { return form_.StoredTruchetTile; }

   private:
    const MainWindow& form_;
  };
  TTruchetHost FTruchetHost{*this};
  bool FEffectHooksInstalled = false;

  bool FCreated = false;
  std::unique_ptr<TWorkspaceBridge> FWorkspace;
  std::unique_ptr<TAdvWindowBridge> FAdvWindows;
  std::atomic<bool> FDestroying{false};  // read by effect workers
  bool FDestroyed = false;
  bool FClosed = false;
  std::atomic<int> FDetachedWorkers{0};
  std::vector<std::string> FArguments;
  std::function<uint64_t()> FTicks;
  std::function<void(int)> FSleep;
};

extern MainWindow* TheMainWindow;

// The interface language of a locale name ("pt_BR" -> "pt"): its first two letters
// when a language has that code, else "en".
std::string InterfaceLanguageFor(const std::string& localeName);
// Waits (at most 30 s) until no update check is running.
void WaitForUpdateChecks();
