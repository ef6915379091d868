/*
 * Builds the frameless main window and joins its panels, menu, canvas and effect hooks to the
 * shared state in TMainState. The constructor creates the controls, then sets defaults and theme,
 * then installs the hooks; the first show sizes the window and starts a short timer that fills the
 * parameters and picks the language. LayoutControls places nearly everything by hand and runs
 * again on each resize or expander change. Panels call back through the Panel methods, and the
 * state through its On hooks. Teardown runs in the reverse spirit: effect runs and workers end
 * first, then hooks, timers and pictures go.
 */
#include "app/MainWindow.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <thread>
#include <typeinfo>

#include "app/AdvWindowBridge.h"
#include "app/Artwork.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/DictionaryForms.h"
#include "app/MainMenu.h"
#include "app/MainWindowMaskBrush.h"
#include "app/MenuIcons.h"
#include "app/QtTranslations.h"
#include "app/QuickStart.h"
#include "app/Splash.h"
#include "app/Startup.h"
#include "app/TabNav.h"
#include "app/Theme.h"
#include "app/ThemeStyle.h"
#include "app/WindowChrome.h"
#include "app/WindowScriptHost.h"
#include "app/WorkspaceBridge.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/EffectRun.h"
#include "core/EffectRunState.h"
#include "core/LanguageTable.h"
#include "core/PendingVectorView.h"
#include "core/Settings.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/BatchPanel.h"
#include "effectpanel/BatchRun.h"
#include "effectpanel/ColorPanel.h"
#include "effectpanel/ContourColorWindow.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/FavouritesList.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/ParameterTable.h"
#include "effectpanel/PickerWindows.h"
#include "effectpanel/PreviewBox.h"
#include "effectpanel/PreviewControl.h"
#include "effectpanel/ProgressPanel.h"
#include "effects/photolab/LUT.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "effects/stylize/ShapeContours.h"
#include "effects/vector/VectorView.h"
#include "effects/vector/VectorizeEffect.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/ScreenScale.h"
#include "workspace/CanvasView.h"
#include "workspace/CombineImages.h"
#include "workspace/HistoryGallery.h"
#include "workspace/SaveDialogs.h"
#include "workspace/ScreenPipette.h"
#include "workspace/UndoCommands.h"

MainWindow* TheMainWindow = nullptr;

namespace {

const char* const kCaption = "  Marquevellin 4.80 alpha 1";
const char* const kLogoHint = "Marquevellin 4.80 alpha 1";
constexpr int kProgramBarHeight = 56;
constexpr int kLeftPanelWidth = 290;
constexpr int kRightPanelWidth = 310;
constexpr int kGalleryCollapsedHeight = 20;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The argument is a reference to a polymorphic type, so typeid gives the class actually thrown.
// __cxa_demangle returns malloc memory that the caller has to free; if it fails, the raw type name
// is used and free(nullptr) does nothing.
std::string ClassNameOf(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string r = (status == 0 && name) ? name : typeid(e).name();
  std::free(name);
  return r;
}

// Looks up the address of this very function, so the result is the load address of the module that
// contains it. dladdr returns 0 on failure, which gives nullptr here.
void* ModuleBase() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleBase), &info) != 0) return info.dli_fbase;
  return nullptr;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, double size,
                  uint32_t colour) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  SetFontSize(l, size);
  SetFontColor(l, colour);
  return l;
}

// The timer comes back stopped and owned by parent; it repeats unless singleShot is set. Whoever
// needs it connects and starts it.
QTimer* MakeTimer(QObject* parent, const char* name, int ms, bool singleShot = false) {
  auto* t = new QTimer(parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setInterval(ms);
  t->setSingleShot(singleShot);
  return t;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, TMainStateOptions options)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), TMainState(std::move(options)) {
  // The order matters: FormCreate uses the menu, labels and panels that BuildControls makes, and
  // the hooks read FParamPanel. The global pointer is set first, so code called during the build
  // can already find the window.
  TheMainWindow = this;
  setObjectName(QStringLiteral("MainWindow"));
  MarkAsOwner(this);
  BuildControls();
  FormCreate();
  InstallEffectHooks();
}

namespace {
// The installed functions cannot be compared with one another, so this pointer remembers which
// window installed them last. RemoveEffectHooks takes them away only when it still names its own
// window.
const MainWindow* gContourSourceOwner = nullptr;  // main thread
}

void MainWindow::InstallEffectHooks() {
  gContourSourceOwner = this;
  // The source is asked each time contours are needed, so it follows the panel's switches without
  // being installed again. Once FDestroyed is set it returns the default contours and no longer
  // touches the panel. The vector look and path options below work the same way.
  SetShapeContourSource([this] {
    TShapeContours c;
    if (FParamPanel && !FDestroyed) {
      c.On = FParamPanel->FDrawContourChecked;
      c.Color = FParamPanel->FContourColor;
    }
    return c;
  });
  SetVectorLookSource(
      [this] { return FParamPanel && !FDestroyed && FParamPanel->FPaletteKnifeVector; });
  SetVectorizePathOptionsSource([this] {
    TVectorizePathOptions o;
    if (FParamPanel && !FDestroyed) {
      o.PathsOnly = FParamPanel->FSvgPathsOnly;
      o.PathColor = FParamPanel->FSvgPathColor;
      o.PathWidth = FParamPanel->FSvgPathWidth;
    }
    return o;
  });
  SetTruchetChoiceHost(&FTruchetHost);
  SetLUTSourceProvider([this] {
    TLUTSource s;
    s.Name = FLUTName;
    s.FilePath = FLUTFilePath;
    // The effect receives its own copy of the table behind a shared pointer. FLUTData can
    // therefore be cleared or replaced, as FullReset does, while a run still reads the old bytes.
    if (!FLUTData.empty()) s.Data = std::make_shared<const std::vector<uint8_t>>(FLUTData);
    // Nothing chosen yet (the effect was never selected): the first built-in table.
    if (!s.Data && s.FilePath.empty())
      if (std::optional<TEmbeddedLUT> lut = FirstEmbeddedLUT(FEmbeddedLUTs)) {
        s.Name = lut->Name;
        s.Data = std::make_shared<const std::vector<uint8_t>>(std::move(lut->Data));
      }
    return s;
  });
  SetPaletteReferenceProvider([this] {
    // The reference picture is loaded the first time it is asked for and then kept. While the
    // window is being destroyed nothing is loaded and the picture may be null.
    if (FPaletteRefImage.isNull() && !IsBeingDestroyed()) LoadPaletteReference(std::string());
    return FPaletteRefImage;
  });
  // The receiver holds a QPointer and not the bare window, so a palette delivered after the window
  // has gone is dropped.
  SetPaletteSwatchReceiver(
      [form = QPointer<MainWindow>(this)](const std::vector<uint32_t>& palette) {
        if (form) form->ShowPaletteSwatches(palette);
      });
  FEffectHooksInstalled = true;
}

// A later window may have installed its own hooks; those stay.
void MainWindow::RemoveEffectHooks() {
  // Makes a second call harmless, and skips a window whose constructor never reached the
  // installation.
  if (!FEffectHooksInstalled) return;
  FEffectHooksInstalled = false;
  // This host is a plain pointer and can be compared directly, so it has its own test; the
  // remaining hooks share the owner test below.
  if (TruchetChoiceHost() == &FTruchetHost) SetTruchetChoiceHost(nullptr);
  if (gContourSourceOwner == this) {
    gContourSourceOwner = nullptr;
    SetShapeContourSource(nullptr);
    SetVectorLookSource(nullptr);
    // Back to the program's own choices.
    SetLUTSourceProvider([] { return BuiltInLUT(); });
    SetPaletteReferenceProvider([] { return BuiltInPaletteReference(); });
    SetPaletteSwatchReceiver(nullptr);
    SetVectorizePathOptionsSource(nullptr);
  }
}

MainWindow::~MainWindow() {
  disconnect(FFocusRingConnection);
  // A destructor must not let an exception out, and FormDestroy rethrows what it logs, so it ends
  // here. The effect runs stop inside FormDestroy while the window's own members still exist;
  // leaving that to ~TMainState would let runs call into a window already half gone.
  try {
    FormDestroy();
  } catch (...) {
  }
  // With a newer window in place, the global pointer and the application's style sheet belong to
  // that one and are left alone.
  if (TheMainWindow == this) {
    TheMainWindow = nullptr;
    qApp->setStyleSheet(QString());
  }
  if (MainForm() == this) SetMainForm(nullptr);
}

// FTicks, when set, replaces the system clock, so the waiting time in FormDestroy can be driven
// from outside.
uint64_t MainWindow::Ticks() const { return FTicks ? FTicks() : plat::TickCount64(); }

// --- controls ---

void MainWindow::BuildControls() {
  // Sibling widgets stack in the order they are made, later ones on top, so the background
  // rectangles come before the controls that lie over them. Positions are mostly left to
  // LayoutControls.
  setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
  MainFormRect = new TShape(this, 0xF0314158);
  MainFormRect->setObjectName(QStringLiteral("MainFormRect"));

  ProgramBar = new TShape(this, 0xFF1E2A3C);
  ProgramBar->setObjectName(QStringLiteral("ProgramBar"));
  ProgramBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  FSLogo = new TSvgIcon(ArtworkSvg(TArtwork::Logo), ProgramBar);
  FSLogo->setObjectName(QStringLiteral("FSLogo"));
  FSLogo->setCursor(Qt::PointingHandCursor);
  FSLogo->SetOverrideColor(0xFFD5D5D5);
  connect(FSLogo, &TSvgIcon::Clicked, this, &MainWindow::FSLogoClick);
  SpeedButton23 = new QToolButton(ProgramBar);
  SpeedButton23->setObjectName(QStringLiteral("SpeedButton23"));
  SpeedButton23->setToolTip(QStringLiteral("Close Marquevellin (right-click: reset to defaults)"));
  SpeedButton23->setCursor(Qt::PointingHandCursor);
  auto* closeIcon = new TSvgIcon(ArtworkSvg(TArtwork::Close), SpeedButton23);
  closeIcon->setObjectName(QStringLiteral("SkSvgClose23"));
  // The icon covers the middle of the button and would take its clicks, so the pointer passes
  // through it. At 24 pixels with a margin of 8 it fills the 40 pixel button that LayoutControls
  // sets: 8 + 24 + 8 = 40.
  closeIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  closeIcon->SetOverrideColor(0xFFD5D5D5);
  closeIcon->setGeometry(8, 8, 24, 24);
  connect(SpeedButton23, &QToolButton::clicked, this, [this] { close(); });
  // clicked is sent for the left button only; the right click that asks for a full reset is caught
  // in eventFilter.
  SpeedButton23->installEventFilter(this);

  // Left panel: the effect categories.
  LeftPanelRect = new TShape(this, 0xFF1E2A3C);
  LeftPanelRect->setObjectName(QStringLiteral("LeftPanelRect"));
  LeftPanelRect->SetRadius(14);
  PresentedScrollBox2 = new QScrollArea(this);
  PresentedScrollBox2->setObjectName(QStringLiteral("PresentedScrollBox2"));
  PresentedScrollBox2->setFrameShape(QFrame::NoFrame);
  PresentedScrollBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* leftContent = new QWidget;
  leftContent->setObjectName(QStringLiteral("LeftPanelContent"));
  PresentedScrollBox2->setWidget(leftContent);
  // The scroll area does not resize its content, so LayoutControls has to set the content's size,
  // and that size decides whether the panel scrolls.
  PresentedScrollBox2->setWidgetResizable(false);
  Label4 = MakeLabel(leftContent, "Label4", QStringLiteral("ARTISTIC FILTERS"), 16, 0xFFD5D5D5);
  Label4->setCursor(Qt::PointingHandCursor);
  Label4->installEventFilter(this);
  EffectGalleryIcon = new TSvgIcon(MenuIconSvg(QStringLiteral("EffectGalleryMI")), leftContent);
  EffectGalleryIcon->setObjectName(QStringLiteral("EffectGalleryIcon"));
  EffectGalleryIcon->setToolTip(QStringLiteral("Effect gallery"));
  EffectGalleryIcon->setCursor(Qt::PointingHandCursor);
  EffectGalleryIcon->SetOverrideColor(0xFFD5D5D5);
  EffectGalleryIcon->resize(20, 20);
  FGalleryIconOpacity = new QGraphicsOpacityEffect(EffectGalleryIcon);
  // 0.3 is the resting level that FadeEffectGalleryIcon returns to when the pointer leaves. The
  // icon takes ownership of the effect.
  FGalleryIconOpacity->setOpacity(0.3);
  EffectGalleryIcon->setGraphicsEffect(FGalleryIconOpacity);
  EffectGalleryIcon->installEventFilter(this);
  connect(EffectGalleryIcon, &TSvgIcon::Clicked, this, &MainWindow::EffectGalleryClick);
  EffectsLayout = new QWidget(leftContent);
  EffectsLayout->setObjectName(QStringLiteral("EffectsLayout"));
  const char* const captions[6] = {"Sketch & Drawing", "Pen & Ink", "Painting",
                                   "Photo lab",        "Stylize",   "Classic Painters"};
  for (int i = 0; i < 6; ++i) {
    auto* e = new TExpander(EffectsLayout);
    e->setObjectName(QStringLiteral("Expander%1").arg(i + 1));
    e->SetText(QString::fromLatin1(captions[i]));
    // The English caption is kept beside the shown text. SwitchLanguage translates from this
    // property, so changing from one foreign language to another does not depend on the words on
    // screen.
    e->setProperty("mqText", QString::fromLatin1(captions[i]));
    SetFontSize(e, 16);
    SetFontColor(e, 0xFFD5D5D5);
    auto* lb = new QListWidget(e->Content());
    lb->setObjectName(QStringLiteral("ListBox%1").arg(i + 1));
    lb->setFocusPolicy(Qt::StrongFocus);
    lb->setCursor(Qt::PointingHandCursor);
    lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetFontColor(lb, 0xFFD5D5D5);
    e->installEventFilter(this);
    SetClickHandler(e, [e](QWidget*) { e->SetExpanded(!e->IsExpanded()); });
    // The lists hear of the change first, and then everything is placed again, because a taller or
    // shorter category moves all that stands below it.
    connect(e, &TExpander::ExpandedChanged, this, [this, i](bool on) {
      if (FEffectLists) FEffectLists->ExpanderChanged(i, on);
      LayoutControls();
    });
    Expanders[i] = e;
    ListBoxes[i] = lb;
  }
  Button3 = MakeStyledButton(leftContent, "Button3", QStringLiteral("Manual brush"));
  connect(Button3, &QPushButton::clicked, this, [this] { MaskBrush().Button3Click(); });
  DefaultImageButton =
      MakeStyledButton(leftContent, "DefaultImageButton", QStringLiteral("Default Image"));
  connect(DefaultImageButton, &QPushButton::clicked, this, [this] { DefaultImageButtonClick(); });
  BuildToolsColumn(leftContent);
  BuildPictograms();

  // Right panel: the selected effect's parameters.
  RightPanelRect = new TShape(this, 0xFF1E2A3C);
  RightPanelRect->setObjectName(QStringLiteral("RightPanelRect"));
  RightPanelRect->SetRadius(14);
  PresentedScrollBox3 = new QScrollArea(this);
  PresentedScrollBox3->setObjectName(QStringLiteral("PresentedScrollBox3"));
  PresentedScrollBox3->setFrameShape(QFrame::NoFrame);
  PresentedScrollBox3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* rightContent = new QWidget;
  rightContent->setObjectName(QStringLiteral("RightPanelContent"));
  PresentedScrollBox3->setWidget(rightContent);

  // The workspace: canvas, empty preview and the gallery strip.
  Layout2 = new QWidget(this);
  Layout2->setObjectName(QStringLiteral("Layout2"));
  WorskpaceRect = new TShape(Layout2, 0xFF111827);
  WorskpaceRect->setObjectName(QStringLiteral("WorskpaceRect"));
  WorskpaceRect->SetRadius(15);
  // The bridge has to exist before the next lines, as it creates the canvas.
  FWorkspace = std::make_unique<TWorkspaceBridge>(*this);
  FAdvWindows = std::make_unique<TAdvWindowBridge>(*this);
  SkPaintBox1 = FWorkspace->CreateCanvas(Layout2);
  Image1 = new QLabel(Layout2);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setScaledContents(true);
  // The preview picture and the drop label lie over the canvas; letting the pointer through keeps
  // mouse events going to what is beneath them.
  Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
  DropZoneLabel =
      MakeLabel(Layout2, "DropZoneLabel", QStringLiteral("Drop an image here"), 18, 0xFFB5B5B5);
  DropZoneLabel->setAlignment(Qt::AlignCenter);
  DropZoneLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  HistoryRect = new TShape(Layout2, 0xFF111827);
  HistoryRect->setObjectName(QStringLiteral("HistoryRect"));
  HistoryRect->SetRadius(10);
  HistoryRect->SetOpacity(0.9);
  // The strip, its toggle, "+" and thumbnails take the pointer.
  HistoryRect->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  HistoryToggle =
      MakeLabel(HistoryRect, "HistoryToggle", QStringLiteral("Show gallery  ▲"), 13, 0xFFB5B5B5);
  HistoryToggle->setAlignment(Qt::AlignCenter);
  HistoryRect->SetFill(0xFF111827);
  // Dark in both themes: its light text stays readable over a light workspace too.
  HistoryToggle->setStyleSheet(QStringLiteral("background-color: #D0111827; border-radius: 10px;"));
  ProgressBarRect = new TShape(ProgramBar, 0xFFFFFFFF);
  ProgressBarRect->setObjectName(QStringLiteral("ProgressBarRect"));
  ProgressBarRect->SetRadius(12.5);
  ProgressBarRect->SetOpacity(0.5);
  ProgressBarRect->hide();
  ProgressLabel = MakeLabel(ProgramBar, "ProgressLabel", QString(), 13, 0xFF2A3744);
  ProgressNameLabel = MakeLabel(ProgramBar, "ProgressNameLabel", QString(), 13, 0xFF2A3744);

  // Timers.
  InitializationTimer = MakeTimer(this, "InitializationTimer", 10, true);
  connect(InitializationTimer, &QTimer::timeout, this, &MainWindow::InitializationTimerTimer);
  Timer1 = MakeTimer(this, "Timer1", 100);
  UpdatePreviewTimer = MakeTimer(this, "UpdatePreviewTimer", 300, true);
  FZoomOutTimer = MakeTimer(this, "ZoomOutTimer", 50);
  FZoomInTimer = MakeTimer(this, "ZoomInTimer", 50);
  FWindowMoveTimer = MakeTimer(this, "WindowMoveTimer", 16);
  FFontColorTimer = MakeTimer(this, "FontColorTimer", 50);
  FSteamTimer = MakeTimer(this, "SteamTimer", 40);
  // The panel builder needs the list boxes and the progress controls made above, so it cannot move
  // up. The menu has to be ready before FormCreate adds its start-up items.
  BuildEffectPanel(rightContent);
  FBatchPanel = std::make_unique<TBatchPanel>(this, *this);
  FBatch = std::make_unique<TBatchRun>(*this, *FBatchPanel);
  BuildMainMenu();
  BuildToolbar();
  BuildGallery();
  BuildUpdateControls();
  BuildDonationPanel();
  FChrome = new TWindowChrome(*this);
}

void MainWindow::BuildEffectPanel(QWidget* rightContent) {
  // Made first, because the lists, the preview control and the contour window below all take a
  // reference to it. The label and track bar arrays filled next are second pointers to the panel's
  // own widgets.
  FParamPanel = new TParamPanel(rightContent, *this);
  for (int i = 0; i < 5; ++i) {
    ParamLabels[i] = FParamPanel->ParamLabels[i];
    TrackBars[i] = FParamPanel->TrackBars[i];
    PercentLabels[i] = FParamPanel->ValueLabels[i];
  }
  FEffectLists = std::make_unique<TEffectLists>(ListBoxes, *this, *FParamPanel);
  FPreviewControl = std::make_unique<TPreviewControl>(*this, *FParamPanel);
  FPreviewBox = new TPreviewBox(rightContent, *this, *FPreviewControl);
  FPickerWindows = new TPickerWindows(rightContent);
  FPickerWindows->SelectLUTClicked = [this] { SelectLUTButtonClick(); };
  FPickerWindows->SelectTruchetClicked = [this] { SelectTruchetButtonClick(); };
  FPickerWindows->SelectPaletteRefClicked = [this] { SelectPaletteRefButtonClick(); };
  FPickerWindows->SelectMCPackClicked = [this] { SelectMCPackButtonClick(); };
  FPickerWindows->PaintLikeTestClicked = [this] { PaintLikeTestButtonClick(); };
  FParamPanel->LaidOut = [this] { SyncPickerWindows(); };
  InstallBrushHooks();
  ContourColorWindow = new TContourColorWindow(this, *this, *FParamPanel);
  {
    // The contour colour from the screen: 30 units left of the close button.
    TColorPanel* panel = ContourColorWindow->ContourColorPanel;
    auto* pipette = new TPipetteButton(
        ContourColorWindow, 26, [panel] { return panel->Color(); },
        [this, panel](uint32_t c) {
          // The pipette supplies only the red, green and blue bits; the alpha stays as set in the
          // panel. With the panel at 0x80FF0000 and a picked 0xFF12AB34, the new colour is
          // 0x8012AB34.
          panel->SetColor((panel->Color() & 0xFF000000u) | (c & 0x00FFFFFFu));
          ContourColorWindow->ContourColorPanelChange();
        });
    pipette->setObjectName(QStringLiteral("ContourPipette"));
    // The 26 pixel pipette is placed 64 pixels in from the window's right edge, so it ends 38
    // pixels from it, which leaves the corner to the close button.
    pipette->move(TContourColorWindow::kWidth - 26 - 8 - 30, 8);
    pipette->SetColors(0xFFD5D5D5, 0xFF545F72);
    ContourColorWindow->PipettePicking = [pipette] { return pipette->Picking(); };
  }
  BuildFavouritesExpander();
  BuildFavouritesPicto();
  BuildParamCaptionIcons();
  FProgressPanel = new TProgressPanel(ProgressBarRect, ProgressLabel, ProgressNameLabel, *this);
  // Left of the zoom group: the bar and its pause button cover no control of the bar.
  FProgressPanel->PauseRightEdge = [this] {
    // Until the toolbar has reported where its right group begins, the value is not above 0 and
    // the close button marks the edge instead. The position is read at each call, so it follows a
    // resize.
    return (FToolbarLeftOfRight > 0 ? FToolbarLeftOfRight : SpeedButton23->x()) - 21;
  };
  // The panel's x is in window coordinates and the progress controls live in the program bar, so
  // the bar's own x is taken off.
  FProgressPanel->RightPanelLeft = [this] { return RightPanelRect->x() - ProgramBar->x(); };
}

// Places the controls from the current window size. It depends only on sizes and contents, so it
// can be called again whenever one of them changes; the order inside matters where a later block
// reads a geometry set earlier.
void MainWindow::LayoutControls() {
  const int W = width(), H = height();
  MainFormRect->setGeometry(0, 0, W, H);
  UpdateWindowShape();
  ProgramBar->setGeometry(0, 0, W, kProgramBarHeight);
  // Multiplied before dividing to keep the proportion in whole numbers: 24 * 1500 / 220 gives 163.
  // Dividing first would give 6 and a logo only 144 wide. The menu button then starts at 18 + 163
  // + 14 = 195.
  const int logoH = 24, logoW = logoH * 1500 / 220;
  FSLogo->setGeometry(18, (kProgramBarHeight - logoH) / 2, logoW, logoH);
  bnMainMenu->setGeometry(18 + logoW + 14, (kProgramBarHeight - 40) / 2, 40, 40);
  SpeedButton23->setGeometry(W - 48, (kProgramBarHeight - 40) / 2, 40, 40);
  if (FChrome) FChrome->Layout();
  LayoutToolbar();

  const int top = kProgramBarHeight + 8, bottom = H - 10;
  LeftPanelRect->setGeometry(10, top, kLeftPanelWidth, bottom - top);
  PresentedScrollBox2->setGeometry(14, top + 8, kLeftPanelWidth - 8, bottom - top - 16);
  const int innerW = PresentedScrollBox2->width() - 10;
  const int toolsH = LayoutToolsColumn(6, innerW);
  Label4->setGeometry(16, 6 + toolsH, innerW - 20, 24);
  PlaceEffectGalleryIcon();
  const int filtersTop = 40 + toolsH;
  // y runs down the categories inside EffectsLayout, starting below the favourites when that
  // expander exists; its final value is the height of the whole column.
  int y = 0;
  if (FFavExpander) {
    FFavExpander->SetContentHeight(std::max(25, FFavouritesList->FavouritesListHeight()));
    FFavExpander->setGeometry(0, 0, innerW, FFavExpander->height());
    FFavList->setGeometry(25, 0, innerW - 25, FFavExpander->Content()->height());
    y = FFavExpander->height();
  }
  for (int i = 0; i < 6; ++i) {
    TExpander* e = Expanders[i];
    // The gap above each category: 10 before the first one when favourites stand above it,
    // otherwise 0; 10 before the second to fourth, and 9 before the last two.
    const int margin = i == 0 ? (FFavExpander ? 20 / 2 : 0) : (i < 4 ? 20 : 18) / 2;
    y += margin;
    const int rows = ListBoxes[i]->count();
    // The list boxes have no scroll bars, so each gets the height of all its rows at 25 pixels: 8
    // rows make 200. An empty list still keeps one row's height.
    e->SetContentHeight(std::max(25, rows * 25));
    e->setGeometry(0, y, innerW, e->height());
    ListBoxes[i]->setGeometry(25, 0, innerW - 25, e->Content()->height());
    y += e->height();
  }
  EffectsLayout->setGeometry(0, filtersTop, innerW, y);
  UpdateStarButtons();
  // a puts the two buttons 48 pixels below the categories, b puts them at the bottom of the
  // visible panel, and the larger wins. With short lists and a viewport 900 high, b is 803 and the
  // content becomes 803 + 97 = 900, so nothing scrolls; with long lists a wins and the panel
  // scrolls.
  const int a = filtersTop + y + 48;
  const int b = PresentedScrollBox2->height() - 36 - 36 - 25;
  const int b3 = std::max(a, b);
  Button3->setGeometry(20, b3, innerW - 40, 36);
  DefaultImageButton->setGeometry(20, b3 + 36 + 10, innerW - 40, 36);
  PresentedScrollBox2->widget()->resize(innerW, b3 + 36 + 10 + 36 + 15);

  const int rx = W - kRightPanelWidth - 10;
  RightPanelRect->setGeometry(rx, top, kRightPanelWidth, bottom - top);
  PresentedScrollBox3->setGeometry(rx + 4, top + 8, kRightPanelWidth - 8, bottom - top - 16);
  const int rw = PresentedScrollBox3->width() - 10;
  // Centres a 243 pixel column. The scroll area is 302 wide, so rw is 292 and px is (292 - 243) /
  // 2 = 24, which puts the preview box at x 33.
  const int px = std::max(0, (rw - 243) / 2);
  FPreviewBox->move(px + 9, 50);
  FParamPanel->Layout(px, 305);
  LayoutParamIcons();
  SyncPickerWindows();
  // Room for the tallest panel (all three switch rows) and a picker below it.
  PresentedScrollBox3->widget()->resize(rw, FParamPanel->ParamsRect->y() + 435 + 3 * 34 + 8 +
                                                TPickerWindows::kPaletteHeightLoaded + 16);

  const int lx = 10 + kLeftPanelWidth + 10;
  // The workspace takes what the side panels leave. At a window width of 1600, rx is 1280 and lx
  // 310, so it is 960 wide; the lower limit of 0 covers a window too narrow for both panels.
  Layout2->setGeometry(lx, top, std::max(0, rx - 10 - lx), bottom - top);
  const int lw = Layout2->width(), lh = Layout2->height();
  WorskpaceRect->setGeometry(0, 0, lw, lh);
  SkPaintBox1->setGeometry(0, 0, lw, lh);
  // The empty preview is at most 640 by 420. In a workspace less than 80 wide or 120 high these
  // values turn negative, so the next line cuts them off at 0.
  const int pw = std::min(lw - 80, 640), ph = std::min(lh - 120, 420);
  Image1->setGeometry((lw - pw) / 2, (lh - ph) / 2 - 10, std::max(0, pw), std::max(0, ph));
  DropZoneLabel->setGeometry(Image1->geometry());
  // The strip keeps its present height, open or collapsed, and stays attached to the bottom edge;
  // the collapsed height is used when it has none.
  const int gh = HistoryRect->height() > 0 ? HistoryRect->height() : kGalleryCollapsedHeight;
  HistoryRect->setGeometry(0, lh - gh, std::max(0, lw - 1), gh);
  LayoutGallery();
  // The progress bar runs between the toolbar and the zoom group, over no control.
  ProgressBarRect->setGeometry(FToolbarRight + 8, 5 + (kProgramBarHeight - 35) / 2,
                               ProgressBarRect->width(), 25);
  FProgressPanel->PlacePauseButton();
  // The placeholder is drawn at the exact size of Image1, so it has to be drawn again after a
  // resize. Once there is a result picture this is skipped.
  if (!HasResultImage()) UpdateEmptyPreviewBg();
  if (DonationPanelVisible()) CenterDonationPanel();
  if (FChrome) FChrome->Layout();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutControls();
}

void MainWindow::PlaceEffectGalleryIcon() {
  if (!EffectGalleryIcon) return;
  // The label is wider than its words, so the end of the text is measured from the font and
  // limited to the label's width. With text ending at 166 and the panel at 272, the 20 pixel icon
  // goes to (166 + 272 - 20) / 2 + 2 = 211, about the middle of the gap.
  const int textEnd =
      Label4->x() +
      std::min(Label4->fontMetrics().horizontalAdvance(Label4->text()), Label4->width());
  const int panelEnd = EffectsLayout->x() + EffectsLayout->width();
  const int x = (textEnd + panelEnd - EffectGalleryIcon->width()) / 2 + 2;
  EffectGalleryIcon->move(x, Label4->y() + (Label4->height() - EffectGalleryIcon->height()) / 2);
  EffectGalleryIcon->raise();
}

void MainWindow::FadeEffectGalleryIcon(bool in) {
  // No start value is set, so the fade begins at the opacity of the moment and a pointer that
  // leaves early causes no jump. The animation deletes itself when it stops, and as a child of the
  // effect it cannot outlive it.
  auto* fade = new QPropertyAnimation(FGalleryIconOpacity, "opacity", FGalleryIconOpacity);
  fade->setDuration(150);
  fade->setEndValue(in ? 1.0 : 0.3);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  // The gallery sees each event first, and an event it takes goes no further. Below, returning
  // true consumes the event, while the hover branches only change colours and let the widget
  // handle the event as usual.
  if (GalleryEvent(watched, e)) return true;
  if (auto* ex = qobject_cast<TExpander*>(watched)) {
    // Hover: the header text in the theme's grey of white, then back to D5D5D5.
    if (e->type() == QEvent::Enter) SetFontColor(ex, ThemeGrey(0xFFFFFFFF));
    if (e->type() == QEvent::Leave) SetFontColor(ex, ThemeGrey(0xFFD5D5D5));
  } else if (watched == EffectGalleryIcon &&
             (e->type() == QEvent::Enter || e->type() == QEvent::Leave)) {
    FadeEffectGalleryIcon(e->type() == QEvent::Enter);
  } else if (watched == Label4 && e->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    EffectGalleryClick();
    return true;
  } else if (watched == SpeedButton23 && e->type() == QEvent::MouseButtonRelease) {
    // Only the right button is taken here. A left release falls through to the tool button, which
    // turns it into the click that closes the window.
    if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
      FullReset();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// --- creation and showing ---

void MainWindow::FormCreate() {
  DebugLog(">>> FormCreate begin");
  // The handler keeps a pointer to this window and passes exceptions on to AppException, which
  // logs and shows them.
  SetApplicationExceptionHandler([this](const std::exception& e) { AppException(e); });
  setWindowTitle(Q(kCaption));
  FSLogo->setToolTip(Q(kLogoHint));
  setWindowState(Qt::WindowNoState);
  FStartupFullScreenDone = false;
  FLUTData.clear();
  FLUTName.clear();
  FReopenManualBrushAfterLUT = false;
  FReopenScriptEditorAfterLUT = false;
  FCloseRequested = false;
  FUIZoom = 1.0f;
  // The item has to exist before its command and its label can be set; the advanced and quick
  // start items further down follow the same order.
  FMainMenu->CreateUIZoomMenuItem();
  FMainMenu->SetCommand(QStringLiteral("UIZoomMI"), [this] { UIZoomMIClick(); });
  UpdateUIZoomMenuLabel();
  // Brush, frame and option defaults.
  StoredFrameShadow = 25;
  StoredFrameSize = 20.0f;
  StoredFrameNumber = -1;
  StoredFrameColor = 0xFFFFFFFF;
  FCurrentEffectNumber = -1;
  StoredTextureNumber = -1;
  FPreviewGeneration = 0;
  FEraseBdChecked = true;
  FAddTextureChecked = true;
  LoadAdvancedSettings();

  // Window size: 98 % of the screen, centred in the work area.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect screen = s->geometry();
    const QRect work = s->availableGeometry();
    // On a 1920 by 1080 screen this gives 1882 by 1058. The size comes from the whole screen but
    // the centring from the work area, so with a task bar the top can lie slightly above it: (1040
    // - 1058) / 2 = -9.
    const int w = static_cast<int>(std::lrint(screen.width() * 0.98));
    const int h = static_cast<int>(std::lrint(screen.height() * 0.98));
    resize(w, h);
    move(work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2);
  }
  FIsCustomMaximized = false;
  FRestoreBounds = QRect();
  FMonitorCheckTimer = MakeTimer(this, "MonitorCheckTimer", 500);
  connect(FMonitorCheckTimer, &QTimer::timeout, this, &MainWindow::MonitorCheckTimerTimer);
  FMonitorCheckTimer->start();

  // Texture defaults and the empty canvas picture.
  SetStoredTexture(gfx::Image(), 50.0f, 1.0f);
  InstallTextureSelector();
  SetProgressPercent(0);
  // Has to run before the next line: the layout draws the empty placeholder into Image1, and that
  // picture is then kept for FullReset to put back.
  LayoutControls();
  FDefaultPreviewBitmap = Image1->pixmap().toImage();

  // The filter is a list of pairs, a description and its patterns, with a bar between all parts.
  // Only the descriptions are translated.
  OpenDialog1Filter =
      Q(TranslateText("Image files")) +
      QStringLiteral("|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.avif;*.heic;*.heif;*.svg|") +
      Q(TranslateText("All files")) + QStringLiteral("|*.*");
  OpenDialog1Title = Q(TranslateText("Select image file"));
  SaveDialog1Title = Q(TranslateText("Save image file"));

  FZoomFactor = 1.0f;
  FPanOffset = QPointF(0, 0);
  FCancel = false;
  MainFormRect->SetFill(ThemeSurfaceColor(0xF0314158));
  SelectedEffectNumber = 300;
  ShowSelectedParameters();

  // Canvas timers.
  FZoomDebounceTimer = MakeTimer(this, "ZoomDebounceTimer", 60, true);
  FZoomCoalesceTimer = MakeTimer(this, "ZoomCoalesceTimer", 16, true);
  FZoomPreviewTimer = MakeTimer(this, "ZoomPreviewTimer", 250, true);
  FVectorViewTimer = MakeTimer(this, "VectorViewTimer", 150, true);
  connect(FVectorViewTimer, &QTimer::timeout, this, [this] {
    // FormDestroy does not stop this timer, so the handler itself checks that the window is not
    // going away.
    if (FDestroying) return;
    // A zoom gesture lets the view wait for the next tick.
    if (FWorkspace && FWorkspace->View() && FWorkspace->View()->Zooming()) {
      // The timer is a single shot, so it has to be started again by hand; while the zoom gesture
      // lasts, the build is put off by another 150 ms each time.
      FVectorViewTimer->start();
      return;
    }
    // The build finishes later, when the window may be gone. The QPointer then reads as null and
    // no repaint is asked for.
    QPointer<MainWindow> self(this);
    if (!BuildPendingVectorizeViewAsync([self] {
          if (self) self->SkPaintBox1->update();
        }))
      DebugLog("VectorView: no build started");
  });

  // The gallery strip's timers.
  FGalleryContextTimer = MakeTimer(this, "GalleryContextTimer", 150, true);

  FMainMenu->CreateAdvancedMenuItem();
  FMainMenu->SetCommand(QStringLiteral("AdvancedMI"), [this] { AdvancedMIClick(); });
  FMainMenu->CreateQuickStartMenuItem();
  FMainMenu->SetCommand(QStringLiteral("QuickStartMI"), [this] { QuickStartMIClick(); });
  // Follows the last added item, so that the start-up entries are there to be paired with their
  // icons as well.
  FMainMenu->PairMenuIcons();

  if (TheSplash != nullptr) ApplyInterFontToAllForms();

  LoadTheme();
  // The controls are built in dark colours, so the dark theme needs only its style. Mode 1, the
  // light theme, needs the full ApplyTheme, which recolours the existing widgets too.
  if (ThemeMode == 1)
    ApplyTheme(1);
  else
    ApplyStyle();
  UpdateToolEntries();
  FCreated = true;
  DebugLog("<<< FormCreate done");
}

void MainWindow::Maximize() {
  FIsCustomMaximized = false;
  MaxButtonClick();
}

void MainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A spontaneous show event comes from the window system, for example when a minimised window is
  // restored. Only a show asked for by the program runs the start-up steps.
  if (!e->spontaneous()) FormShow();
}

void MainWindow::FormShow() {
  DebugLogFmt(">>> FormShow begin (Transparency=%s)",
              testAttribute(Qt::WA_TranslucentBackground) ? "True" : "False");
  // Zoom, scale and maximising are done at the first show only. What follows this block, including
  // the initialisation timer, runs at each show the program asks for.
  if (!FStartupFullScreenDone) {
    FStartupFullScreenDone = true;
    // The zoom is read first, so that the menu label and the scale are worked out with the saved
    // value and not with the 1.0 set in FormCreate.
    FUIZoom = ZoomFromSettings();
    UpdateUIZoomMenuLabel();
    UpdateScaleForCurrentMonitor();
    UpdateMinConstraintsForWorkArea();
    FIsCustomMaximized = false;
    Maximize();
  }
  InitializationTimer->start();
  if (!FArguments.empty()) {
    const std::string& a = FArguments[0];
    const QString lower = Q(a).toLower();
    // The two developer switches need three arguments, the second being an existing file. With
    // fewer, the switch is still recognised but nothing is opened or started, and the argument is
    // not searched for a picture.
    const bool devArgs = FArguments.size() >= 3 && QFileInfo(Q(FArguments[1])).isFile();
    const bool devMode =
        lower == QLatin1String("-vectsvg") || lower == QLatin1String("-brushbench");
    if (devMode) {
      if (devArgs) OpenStartupImage(FArguments[1]);
      if (devArgs && lower == QLatin1String("-brushbench")) StartBrushBench();
      if (devArgs && lower == QLatin1String("-vectsvg")) StartVectorizeCli();
    } else {
      // Switches (--debug-log, -psn_...) may stand before the picture. It is opened
      // once the window is up, so that a failure is reported over the window.
      for (const std::string& arg : FArguments)
        if (!arg.starts_with('-') && QFileInfo(Q(arg)).isFile()) {
          // The first argument that does not begin with a dash and names an existing file wins;
          // later ones are ignored. For "--debug-log a.png b.png" that is a.png, if it exists.
          FStartupImage = arg;
          QPointer<MainWindow> self(this);
          plat::QueueAfter(0, [self, arg] {
            if (self && !self->IsBeingDestroyed()) self->FWorkspace->OpenStartupPicture(arg);
          });
          break;
        }
    }
  }
  if (TheSplash != nullptr) TheSplash->hide();
  // Any argument at all, even a lone switch, suppresses the quick start. The check is delayed and
  // guarded, since the window may close before it is due.
  if (FArguments.empty()) {
    QPointer<MainWindow> self(this);
    plat::QueueAfter(FQuickStartDelayMs, [self] {
      if (self) self->QuickStartCheck();
    });
  }
  DebugLog("<<< FormShow done");
}

void MainWindow::OpenStartupImage(const std::string& path) {
  FStartupImage = path;
  FWorkspace->OpenStartupPicture(path);
}

void MainWindow::QuickStartCheck() {
  FQuickStartChecked = true;
  if (!IsBeingDestroyed() && isVisible()) MaybeStartQuickStart(*this);
}

void MainWindow::QuickStartMIClick() {
  if (FMainMenu && FMainMenu->IsOpen()) CloseMainMenu();
  StartQuickStart(*this);
}

void MainWindow::changeEvent(QEvent* e) {
  // Qt sends the same event for gaining and for losing activation, so isActiveWindow tells the two
  // apart.
  if (e->type() == QEvent::ActivationChange) {
    if (isActiveWindow())
      FormActivate();
    else
      FormDeactivate();
  }
  QWidget::changeEvent(e);
}

void MainWindow::FormActivate() {
  // The value labels are read again from the track bars, which hold the true values, so the two
  // agree whenever the window comes to the front.
  for (int i = 0; i < 5; ++i) PercentLabels[i]->setNum(TrackBars[i]->value());
  if (Layout2 && HistoryRect)
    HistoryRect->setGeometry(0, Layout2->height() - HistoryRect->height(), Layout2->width(),
                             HistoryRect->height());
}

void MainWindow::FormDeactivate() {
  // These timers repeat until someone stops them; without this they would go on ticking after the
  // window has lost the focus.
  if (FZoomInTimer) FZoomInTimer->stop();
  if (FZoomOutTimer) FZoomOutTimer->stop();
  if (FSteamTimer) FSteamTimer->stop();
}

void MainWindow::InitializationTimerTimer() {
  DebugLog(">>> InitializationTimerTimer begin");
  InitializationTimer->stop();
  // The table has to be filled before the selected effect is shown, because the panel takes its
  // values from it.
  FillParameterTable();
  ShowSelectedParameters();
  GlobalBrushCount = 40;
  TeardownUILabelMarquee();
  TeardownExpanderMarquee();
  SyncExpanderHeaders();
  FitMainButtons();
  ProgramBar->show();
  ProgramBar->raise();
  {
    QScreen* s = screen();
    const int dpi = s ? static_cast<int>(std::lrint(s->logicalDotsPerInch())) : 96;
    const double formScale = devicePixelRatioF();
    const double dispScale = s ? s->devicePixelRatio() : 1.0;
    const QRect work = s ? s->availableGeometry() : QRect();
    DebugLogFmt("Startup: winDPI=%d formScale=%.2f dispScale=%.2f workAreaDp=%.0fx%.0f", dpi,
                formScale, dispScale, static_cast<double>(work.width()),
                static_cast<double>(work.height()));
    // Restore bounds: 90 % of the work area, at least the minimum size, centred.
    const int w = std::min(
        work.width(), std::max(minimumWidth(), static_cast<int>(std::lrint(work.width() * 0.9))));
    // On a work area of 1920 by 1040 the bounds are 1728 by 936 at an offset of 96 and 52. The
    // outer limit is the work area, so on a very small screen it wins over the window's minimum
    // size.
    const int h =
        std::min(work.height(),
                 std::max(minimumHeight(), static_cast<int>(std::lrint(work.height() * 0.9))));
    const QRect bounds(work.left() + static_cast<int>(std::lrint((work.width() - w) / 2.0)),
                       work.top() + static_cast<int>(std::lrint((work.height() - h) / 2.0)), w, h);
    Maximize();
    LayoutControls();
    // Stored after maximising and laying out, so that the value worked out here is the one that
    // remains as the size to restore.
    FRestoreBounds = bounds;
  }
  HistoryRect->setGeometry(0, Layout2->height() - HistoryRect->height(), Layout2->width() - 1,
                           HistoryRect->height());
  HistoryRect->raise();

  // A saved language goes before the system's. Either way SwitchLanguage runs, English included,
  // so the texts and widths it fits are set in every start.
  const std::string language = GetSetting("language", "");
  if (!language.empty())
    SwitchLanguage(language);
  else
    DetectAndSetSystemLanguage();

  // Opens the third category. Its ExpandedChanged signal brings the layout up to date, and the
  // headers are then matched to the new state.
  Expanders[2]->SetExpanded(true);
  SyncExpanderHeaders();
  FMainMenu->StoreFullHeight();

  // A quiet update check once in ten starts, when update checks are on.
  if (plat::Random(100) > 89 && AdvancedSettings.CheckForUpdates) Check4Update(false);
  DebugLog("<<< InitializationTimerTimer done");
  // Called as the last step, so the callback finds parameters, language and layout finished.
  if (OnInitialised) OnInitialised();
}

void MainWindow::ShowSelectedParameters() {
  int list = 0, index = -1;
  // FindEffectListItem counts lists from 1 and UpdateListboxes from 0, hence the subtraction. An
  // effect found in no list, such as a code of -1, clears the selection with -1, -1.
  if (FindEffectListItem(SelectedEffectNumber, list, index))
    FEffectLists->UpdateListboxes(list - 1, index);
  else
    FEffectLists->UpdateListboxes(-1, -1);
}

void MainWindow::UpdatePreviewTimerTimer() { FPreviewControl->UpdatePreviewTimerTimer(); }

void MainWindow::DrawZoomedPreview() {
  if (FPreviewBox) FPreviewBox->DrawZoomedPreview();
}

void MainWindow::PanelRunEffect(int code, const std::array<int, 5>& v, bool preview) {
  // A full run waits while a mask brush stroke is still being applied and tells the user so; a
  // preview is let through.
  if (!preview && MaskBrushApplying()) {
    ShowMessage(TranslateText("Please wait for the current effect to finish."));
    return;
  }
  ProcessEffect(code, v[0], v[1], v[2], v[3], v[4], preview);
}

void MainWindow::PanelSaveImage() {
  if (FWorkspace) FWorkspace->Saver().SaveImageFile(this);
}

bool MainWindow::PanelCategoryExpanded(int n) const {
  // Categories 0 to 5 are the built-in expanders and 6 is the favourites, which may not exist. Any
  // other number reads as collapsed and is ignored when set.
  if (n == 6) return FFavExpander && FFavExpander->IsExpanded();
  return n >= 0 && n < 6 && Expanders[n]->IsExpanded();
}

void MainWindow::PanelSetCategoryExpanded(int n, bool expanded) {
  if (n == 6 && FFavExpander) FFavExpander->SetExpanded(expanded);
  if (n >= 0 && n < 6) Expanders[n]->SetExpanded(expanded);
}

void MainWindow::PanelScrollToOpenedCategory(int n) {
  if (n < 0 || n > 6 || (n == 6 && !FFavExpander)) return;
  QPointer<MainWindow> self(this);
  // Scrolling is put off to the next turn of the event loop, when the opened category has its new
  // height and place; scrolled at once, the area would aim at the old geometry.
  QTimer::singleShot(0, this, [self, n] {
    if (self)
      self->PresentedScrollBox2->ensureWidgetVisible(
          n == 6 ? self->FFavExpander : self->Expanders[n], 0, 0);
  });
}

uint32_t MainWindow::PanelThemeColor(uint32_t dark) const { return ThemeColor(dark); }
uint32_t MainWindow::PanelThemeGrey(uint32_t dark) const { return ThemeGrey(dark); }
bool MainWindow::PanelLightTheme() const { return ThemeMode == 1; }

void MainWindow::FillParameterTable() {
  TParameterTable table;
  // The defaults are worked out on a local copy, and each slot is read and written under the
  // state's lock. An effect thread can meet old and new slots side by side, but not a half-written
  // one.
  for (int slot = 0; slot < kParameterSlots; ++slot) table[slot] = Params(slot);
  InitializeParameters(table);
  for (int slot = 0; slot < kParameterSlots; ++slot) SetParams(slot, table[slot]);
}

void MainWindow::SyncExpanderHeaders() {
  // The header's background shows while collapsed and hides while expanded.
  for (TExpander* e : Expanders)
    if (e) e->SetHeaderBackgroundOpacity(e->IsExpanded() ? 0.0 : 1.0);
}

void MainWindow::FitMainButtons() {
  static const char* const names[] = {"DefaultImageButton",
                                      "MonteCarloTestButton",
                                      "PaintLikeTestButton",
                                      "Button3",
                                      "TestBrushButton",
                                      "ResetBrushesButton",
                                      "SelectLUTButton",
                                      "SelectPaletteRefButton",
                                      "Button1",
                                      "CancelCoffeeButton",
                                      "CancelUpdate",
                                      "CancelTextButton",
                                      "ApplyTextButton",
                                      "bnCancel",
                                      "bnPrint"};
  // The names are looked up at each call, and a name with no widget at the time is passed over, so
  // the list may hold controls that are made later.
  for (const char* n : names)
    if (auto* w = findChild<QWidget*>(QString::fromLatin1(n))) FitControlText(w);
}

// --- language ---

void MainWindow::TeardownMenuMarquee() { DebugLog("  TeardownMenuMarquee: 0 states"); }

void MainWindow::TeardownCoffeeBtnMarquee() {
  DebugLogFmt("  TeardownCoffeeBtnMarquee: Timer=%p Clip=%p Label=%p OrigText=\"%s\"",
              static_cast<const void*>(nullptr), static_cast<const void*>(nullptr),
              static_cast<const void*>(nullptr), "");
}

void MainWindow::TeardownUILabelMarquee() { DebugLog("  TeardownUILabelMarquee: 0 states"); }

void MainWindow::TeardownExpanderMarquee() {}

void MainWindow::SwitchLanguage(const std::string& code) {
  DebugLog(">>> SwitchLanguage(" + code + ") begin. Current=" + GetCurrentLanguage());
  try {
    DebugLog("  A: TeardownMenuMarquee");
    TeardownMenuMarquee();
    DebugLog("  B: TeardownCoffeeBtnMarquee");
    TeardownCoffeeBtnMarquee();
    DebugLog("  C: TeardownUILabelMarquee");
    TeardownUILabelMarquee();
    DebugLog("  D: TeardownExpanderMarquee");
    TeardownExpanderMarquee();
    // Translations are looked up by the English text. The widgets therefore go back to English
    // first; going straight from one foreign language to another would look up words that are not
    // in the table.
    if (GetCurrentLanguage() != "en") {
      DebugLog("  E: RevertComponent(Self)");
      RevertComponent(this);
      if (TheSplash != nullptr) {
        DebugLog("  F: RevertComponent(TheSplash)");
        RevertComponent(TheSplash);
      }
      if (FormScriptEditor) {
        DebugLog("  G: RevertComponent(FormScriptEditor)");
        RevertComponent(FormScriptEditor);
      }
    }
    DebugLog("  H: ClearTranslations + SetCurrentLanguage");
    // Comes after the reverting above, which still needs the old language's table. A code without
    // a text list leaves the forms with the English texts just restored.
    ClearTranslations();
    SetCurrentLanguage(code);
    InstallQtTranslations(code);
    if (code != "en") {
      DebugLog("  I: select TargetMemo for " + code);
      if (const std::vector<std::string>* list = LanguageTexts(code)) {
        DebugLog("  J: BuildTranslations");
        BuildTranslations(EnglishTexts(), *list);
        DebugLog("  K: TranslateComponent(Self)");
        TranslateComponent(this);
        if (TheSplash != nullptr) {
          DebugLog("  L: TranslateComponent(TheSplash)");
          TranslateComponent(TheSplash);
        }
        if (FormScriptEditor) {
          DebugLog("  M: TranslateComponent(FormScriptEditor)");
          TranslateComponent(FormScriptEditor);
        }
        DebugLog("  N: SetupUILabelMarquee");
        TeardownUILabelMarquee();
        DebugLog("  O: SetupExpanderMarquee");
        TeardownExpanderMarquee();
      }
    }
    UpdateUIZoomMenuLabel();
    // Widths are fitted only after the new words are in place, as they are measured from the text
    // shown.
    FMainMenu->FitWidth();
    FitMainButtons();
    if (TheSplash != nullptr) FitTranslatedTexts(TheSplash);
    if (FormScriptEditor) FitTranslatedTexts(FormScriptEditor);
    DebugLog("  P: ListBox text updates");
    // The lists, the parameter panel, the expanders and the toolbar set their own texts, so the
    // general walk over the components is not enough and each is told separately.
    FEffectLists->Retranslate();
    FParamPanel->Retranslate();
    // The switch captions beside their switches, fitted in their new words.
    for (const char* n : {"Label23", "Label38", "LabelContour", "LabelPathsOnly",
                          "LabelVectorStrokes", "LabelSmoothEdges", "LabelAngular"})
      if (auto* w = findChild<QWidget*>(QString::fromLatin1(n))) FitControlText(w);
    for (TExpander* e : Expanders)
      e->SetText(Q(TranslateText(e->property("mqText").toString().toStdString())));
    Label4->setText(Q(TranslateText("ARTISTIC FILTERS")));
    PlaceEffectGalleryIcon();
    RetranslateToolbar();
    if (FPickerWindows) FPickerWindows->Retranslate();
    if (FFavExpander) {
      FFavExpander->SetText(Q(TranslateText("Favourites")));
      RebuildFavouritesList();
    }
    DebugLog("  Q: gallery toggle");
    // The toggle's caption depends on its state, so it is rebuilt from the property and not
    // translated as it stands; the arrow is added after the translation.
    const bool open = HistoryToggle->property("galleryOpen").toBool();
    HistoryToggle->setText(open ? Q(TranslateText("Hide gallery")) + QStringLiteral("  ▼")
                                : Q(TranslateText("Show gallery")) + QStringLiteral("  ▲"));
    FitHistoryToggle();
    if (FGallery) FGallery->RefreshGalleryHints();
    DebugLog("  R: cbScaleMode + Param labels");
    ShowSelectedParameters();
    DebugLog("  R2: SetupUILabelMarquee (param labels)");
    TeardownUILabelMarquee();
    DebugLog("  S: TextToolEdit prompt");
    if (FMainMenu->IsOpen()) DebugLog("  T: SetupMenuMarquee (menu visible)");
    DebugLog("  U: re-apply selection highlight");
    DebugLog("  V: Favourites");
    DebugLog("<<< SwitchLanguage done");
  } catch (const std::exception& e) {
    DebugLogException("SwitchLanguage(" + code + ")", e);
    throw;
  }
}

std::string InterfaceLanguageFor(const std::string& localeName) {
  // Takes the first two letters in lower case, so "de_DE" becomes "de". An empty name, or a code
  // the language table does not have, gives "en".
  std::string code = localeName.empty() ? std::string("en") : localeName.substr(0, 2);
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return LanguageIndex(code) >= 0 ? code : "en";
}

void MainWindow::DetectAndSetSystemLanguage() {
  SwitchLanguage(InterfaceLanguageFor(QLocale::system().name().toStdString()));
}

void MainWindow::FSLogoClick() {
  if (TheSplash != nullptr) TheSplash->ShowAbout(this);
}

// --- theme ---

void MainWindow::ApplyTheme(uint8_t mode) {
  // Set before all else, since the style, the colour mapping and the saved setting that follow
  // read it.
  ThemeMode = mode;
  ApplyStyle();
  ApplyThemeColors();
  SyncExpanderHeaders();
  if (FormScriptEditor) FormScriptEditor->ApplyEditorTheme();
  SaveTheme();
  update();
  SkPaintBox1->update();
}

void MainWindow::ApplyStyle() {
  const std::string name = ThemeStyleResourceName();
  const QPalette palette = ThemePalette(name);
  const QString sheet = ThemeStyleSheet(name);
  // The palette goes to the whole application, while the main sheet is set on this window only.
  // The stock boxes get a smaller sheet of their own through qApp.
  QApplication::setPalette(palette);
  // Qt's own boxes follow the theme wherever they open (a box without an owner too).
  qApp->setStyleSheet(StockDialogStyleSheet(name, QApplication::font().family()));
  // Per-button looks of the light walk go with the style they were made for.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->property("mqMacThemed").toBool()) {
      // These sheets were set by MacThemeButton and would cover the new style. The mark is removed
      // with them; for the light theme, the colour walk that follows in ApplyTheme sets both
      // again.
      b->setStyleSheet(QString());
      b->setProperty("mqMacThemed", false);
    }
  setStyleSheet(QString());
  setStyleSheet(sheet);
}

void MainWindow::ApplyThemeColors() {
  const bool L = ThemeMode == 1;
  MainFormRect->SetFill(MapThemeColor(MainFormRect->Fill(), L));
  // The walk converts the colours the widgets have now. The lines after it set fixed values for
  // the parts that must not follow the mapping, such as the progress bar, which stays white with
  // dark text in both themes, so they have to come later.
  ThemeWalk(this, L);
  WorskpaceRect->SetFill(L ? DimColor(0xFFE8ECF2) : 0xFF111827);
  ProgressBarRect->SetOpacity(0.8);
  ProgressBarRect->SetFill(0xFFFFFFFF);
  SetFontColor(ProgressLabel, 0xFF2A3744);
  SetFontColor(ProgressNameLabel, 0xFF2A3744);
  MainFormRect->SetFill(ThemeSurfaceColor(0xF0314158));
  UpdateEmptyPreviewBg();
  if (FEffectLists) FEffectLists->RefreshAvailability();
  if (FMainMenu) FMainMenu->RefreshColors();
  StyleToolEntries();
  UpdateThemeButtonIcon();
  if (FWorkspace) FWorkspace->Undo().UpdateUndoRedoIcons();
  PanelUpdateParamHistoryIcons();
}

void MainWindow::ThemeWalk(QWidget* o, bool toLight) {
  if (!o) return;
  static const char* const skipped[] = {
      "EraseBdThumb",     "ContourThumb", "AddTextureThumb", "ShadowThumb", "AngularThumb",
      "SmoothEdgesThumb", "EraserThumb",  "moonsvg",         "Sunsvg",      "HistoryToggle"};
  const QString name = o->objectName();
  // Returns before the children are visited, so a named widget keeps its colours together with
  // everything inside it.
  for (const char* s : skipped)
    if (name == QLatin1String(s)) return;
  // The window's background is left out because ApplyThemeColors sets it itself, before and after
  // the walk.
  if (auto* shape = qobject_cast<TShape*>(o); shape && o != MainFormRect) {
    shape->SetFill(MapThemeColor(shape->Fill(), toLight));
    if (shape->HasStroke()) shape->SetStroke(MapThemeColor(shape->Stroke(), toLight));
  }
  const uint32_t styledText = MapThemeGrey(0xFFD5D5D5, toLight);
  if (qobject_cast<QLabel*>(o)) {
    // A label has its own colour converted, so differently coloured labels stay different. Lists,
    // expanders, buttons and boxes all receive the one standard text colour.
    SetFontColor(o, MapThemeGrey(FontColor(o), toLight));
  } else if (qobject_cast<QListWidget*>(o) || qobject_cast<TExpander*>(o)) {
    SetFontColor(o, styledText);
  } else if (auto* b = qobject_cast<QPushButton*>(o);
             b &&
             (StyleLookup(b).compare(QLatin1String("mybuttonstyle"), Qt::CaseInsensitive) == 0 ||
              StyleLookup(b).compare(QLatin1String("ghostbuttonstyle"), Qt::CaseInsensitive) ==
                  0)) {
    SetFontColor(o, styledText);
    if (toLight) MacThemeButton(b, true);
  } else if (qobject_cast<QCheckBox*>(o)) {
    SetFontColor(o, styledText);
  } else if (qobject_cast<QComboBox*>(o)) {
    SetFontColor(o, styledText);
  }
  // Only icons drawn in the standard grey of either theme are converted; one with a colour of its
  // own keeps it in both.
  if (auto* svg = qobject_cast<TSvgIcon*>(o);
      svg && (svg->OverrideColor() == 0xFFD5D5D5 || svg->OverrideColor() == 0xFF2A3744))
    svg->SetOverrideColor(MapThemeGrey(svg->OverrideColor(), toLight));
  for (QObject* c : o->children())
    if (auto* w = qobject_cast<QWidget*>(c)) ThemeWalk(w, toLight);
}

void MainWindow::MacThemeButton(QPushButton* btn, bool toLight) {
  if (!btn || !toLight) return;
  try {
    SetFontColor(btn, 0xFF2A3744);
    // A ghost button gets only the dark text colour set above. The filled button also gets a
    // sheet, and with it the mark by which ApplyStyle finds and clears it later.
    if (StyleLookup(btn).compare(QLatin1String("mybuttonstyle"), Qt::CaseInsensitive) == 0) {
      // The text colour goes into the sheet too: a sheet set later replaces the palette's.
      btn->setStyleSheet(QStringLiteral(
          "QPushButton { background: #B9C1CC; color: #2A3744; border: none; border-radius: 8px; "
          "padding: 4px 10px; } QPushButton:hover { background: #D8E0EA; }"
          "QPushButton:disabled { background: #CDD3DB; color: #8A95A5; }"));
      btn->setProperty("mqMacThemed", true);
    }
  } catch (const std::exception& e) {
    DebugLogException("MacThemeButton", e);
  }
}

void MainWindow::UpdateEmptyPreviewBg() {
  if (HasResultImage() || !Image1 || Image1->width() <= 0 || Image1->height() <= 0) return;
  const qreal dpr = devicePixelRatioF();
  // Drawn in device pixels so that it stays sharp on a scaled screen: 640 by 420 at a ratio of 1.5
  // makes 960 by 630. The corner radius grows alike, 960 * 16 / 640 = 24, and looks like 16 once
  // the label scales the picture to its size.
  QImage bmp(std::max(1, static_cast<int>(std::lrint(Image1->width() * dpr))),
             std::max(1, static_cast<int>(std::lrint(Image1->height() * dpr))),
             QImage::Format_ARGB32_Premultiplied);
  bmp.fill(Qt::transparent);
  QPainter p(&bmp);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ToQColor(ThemeColor(0xFF314158)));
  const double rx = bmp.width() * 16.0 / Image1->width();
  const double ry = bmp.height() * 16.0 / Image1->height();
  p.drawRoundedRect(QRectF(0, 0, bmp.width(), bmp.height()), rx, ry);
  p.end();
  Image1->setPixmap(QPixmap::fromImage(bmp));
}

// --- work tracking ---

void MainWindow::BeginDetachedWorker() { ++FDetachedWorkers; }
void MainWindow::EndDetachedWorker() {
  // Lowers the count without ever going below 0, even when several workers end at once. A failed
  // exchange reloads n with the current count, so the loop tries again or leaves at 0.
  int n = FDetachedWorkers.load();
  while (n > 0 && !FDetachedWorkers.compare_exchange_weak(n, n - 1)) {
  }
}

// --- closing and teardown ---

void MainWindow::closeEvent(QCloseEvent* e) {
  // The window is already being taken apart, so no question is asked and nothing can hold the
  // close up.
  if (FDestroying) {
    e->accept();
    return;
  }
  // The user is asked first, and only a yes reaches FormClose, which cancels the running work. If
  // either says no the window stays open.
  if (!FormCloseQuery() || !FormClose()) {
    e->ignore();
    return;
  }
  e->accept();
  FClosed = true;
  // Only the main form, or a window running without one, ends the application; any other window
  // just closes.
  if (MainForm() == this || MainForm() == nullptr) QCoreApplication::quit();
}

void MainWindow::TerminateApplication() {
  // Ends the program without the question about unsaved changes and without waiting for running
  // work; FormDestroy does that waiting later.
  FCancel = true;
  FClosed = true;
  hide();
  if (MainForm() == this || MainForm() == nullptr) QCoreApplication::quit();
}

bool MainWindow::FormCloseQuery() {
  // Asks only when there is a result picture that has not been saved; otherwise closing goes ahead
  // at once.
  if (FImageDirty && HasResultImage())
    return AskYesNo(
        TranslateText("There are unsaved changes.") + "\r\n" + TranslateText("Exit anyway?"), this);
  return true;
}

bool MainWindow::FormClose() {
  FCancel = true;
  if (IsBackgroundWorkRunning()) {
    // The work has been told to cancel but has not ended yet. The wish to close is remembered, and
    // HonorDeferredClose repeats the close when the last work is done.
    FCloseRequested = true;
    return false;
  }
  return true;
}

void MainWindow::FormDestroy() {
  // Runs once, however often it is called. With FDestroyed set at the start, the effect hooks
  // already answer with defaults while the rest is taken down.
  if (FDestroyed) return;
  FDestroyed = true;
  FDestroying = true;
  setProperty("mqDestroying", true);
  if (FSteamTimer) FSteamTimer->stop();
  // The chrome filters the events of controls about to go: it goes first.
  delete FChrome;
  FChrome = nullptr;
  WaitForUpdateChecks();
  // Effect runs call back into the whole window: they end before any of it goes.
  StopEffectRuns();
  // Waits at most 5 seconds for the counted work, handling main-thread steps meanwhile, as the
  // workers need them to finish. The wait for detached workers after it has no time limit, because
  // their results still refer to this window.
  const uint64_t waitStart = Ticks();
  while (IsBackgroundWorkRunning() && Ticks() - waitStart < 5000) plat::PumpMainThread(10);
  // Workers that closing does not count still hand their results to this window.
  while (FDetachedWorkers.load() > 0) plat::PumpMainThread(10);

  // Removed only now, after the runs have ended, so that no run loses its contour or table source
  // halfway.
  RemoveEffectHooks();
  // The screen goes back to the monitor's own scale.
  plat::SetScreenZoom(screen(), 1.0, windowHandle());
  DebugLog(">>> FormDestroy begin");
  try {
    DebugLog("  FormDestroy: disable timers");
    for (QTimer* t : {FZoomOutTimer, FZoomInTimer, FWindowMoveTimer, Timer1, UpdatePreviewTimer,
                      InitializationTimer, FFontColorTimer, FZoomDebounceTimer, FZoomPreviewTimer,
                      FZoomCoalesceTimer, FMonitorCheckTimer, FGalleryContextTimer})
      if (t) t->stop();
    DebugLog("  FormDestroy: TeardownMenuMarquee");
    TeardownMenuMarquee();
    DebugLog("  FormDestroy: TeardownCoffeeBtnMarquee");
    TeardownCoffeeBtnMarquee();
    DebugLog("  FormDestroy: TeardownUILabelMarquee");
    TeardownUILabelMarquee();
    DebugLog("  FormDestroy: TeardownExpanderMarquee");
    TeardownExpanderMarquee();
    DebugLog("  FormDestroy: AbortProcessing + Sleep");
    CancelPendingEffect();
    FCancel = true;
    // FSleep, when set, takes the place of the real pause.
    if (FSleep)
      FSleep(250);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    DebugLog("  FormDestroy: batch cleanup");
    if (FBatch) FBatch->Stop();
    FBatchRunning = false;
    if (FBatchPanel) FBatchPanel->Sources().Clear();
    DebugLog("  FormDestroy: script cleanup");
    FScriptRunning = false;
    // The QPointer becomes null by itself when the editor is deleted, so later tests of
    // FormScriptEditor stay valid. With no editor open this deletes nullptr, which does nothing.
    delete FormScriptEditor.data();
    DebugLog("  FormDestroy: zoom timers");
    delete FZoomPreviewTimer;
    delete FZoomCoalesceTimer;
    delete FZoomDebounceTimer;
    // They are children of the window and would be deleted with it; having been deleted here, they
    // are set to null so that no later test meets a dangling pointer.
    FZoomPreviewTimer = FZoomCoalesceTimer = FZoomDebounceTimer = nullptr;
    DebugLog("  FormDestroy: text tool cleanup");
    DebugLog("  FormDestroy: history + bitmaps");
    // The history goes while the state it calls back into is still whole; the reset in ~TMainState
    // then finds it empty.
    FHistory.reset();
    // Only the bitmap is let go; strength and scale are written back as they were.
    SetStoredTexture(gfx::Image(), StoredTextureStrength(), StoredTextureScale());
    FDefaultPreviewBitmap = QImage();
    DebugLog("  FormDestroy: effects cleanup");
    DebugLog("  FormDestroy: nil Skia images");
    SetVOdImage(gfx::Image());
    SetVOdSourceImage(gfx::Image());
    DebugLog("<<< FormDestroy done");
  } catch (const std::exception& e) {
    DebugLogException("FormDestroy", e);
    throw;
  }
}

void MainWindow::FullReset() {
  // Refused during a run or while a picture is loading, as the pictures and parameters below would
  // change under it.
  if (IsEffectRunning()) return;
  if (!AskYesNo(TranslateText("Do you wish to do a full reset?"), this)) return;
  // Stays set while the state is cleared and is taken back at the end; left on, it would cancel
  // the next effect.
  FCancel = true;
  if (FHistory) FHistory->Clear();
  if (FGallery) {
    FGallery->Reset();
    // The handler works as a toggle, so it is called only while the strip is open; on a collapsed
    // one it would open it.
    if (FGallery->Expanded()) HistoryToggleLabelClick();
  }
  FImageDirty = false;
  SetVOdImage(gfx::Image());
  SetVOdSourceImage(gfx::Image());
  FSourceFileName.clear();
  SetDisplayedEffect(-1, 0, 0, 0, 0, 0);
  // The stored placeholder is put back first, and then drawn anew for the present size and theme,
  // since the stored one dates from start-up.
  Image1->setPixmap(QPixmap::fromImage(FDefaultPreviewBitmap));
  UpdateEmptyPreviewBg();
  // The table is refilled before the effect is selected, so that the panel shows default values
  // and not those of the last session's work.
  FillParameterTable();
  SelectedEffectNumber = 300;
  ShowSelectedParameters();
  FParamPanel->FSvgPathsOnly = false;
  FParamPanel->FPaletteKnifeVector = false;
  FParamPanel->UpdatePathsOnlySwitchVisual();
  FParamPanel->UpdateVectorStrokesSwitchVisual();
  FParamPanel->ShowEffectSwitches();
  FParamPanel->SetAddTextureChecked(true);
  StoredFrameNumber = -1;
  StoredFrameName.clear();
  StoredFrameShadow = 25;
  StoredFrameSize = 20.0f;
  StoredFrameColor = 0xFFFFFFFF;
  StoredTextureNumber = -1;
  SetStoredTexture(gfx::Image(), 50.0f, 1.0f);
  FLUTData.clear();
  FLUTName.clear();
  FLUTFilePath.clear();
  FPaletteRefImage = gfx::Image();
  FPaletteRefPath.clear();
  FPaletteSwatches.clear();
  if (FPickerWindows) FPickerWindows->ShowPaletteReference(FPaletteRefImage, FPaletteSwatches);
  ResetCombineSettings();
  ResetCustomBrushes();
  FZoomFactor = 1.0f;
  FPanOffset = QPointF(0, 0);
  DropZoneLabel->show();
  Image1->show();
  if (FormScriptEditor) {
    FormScriptEditor->ResetToDefaultScript();
    FormScriptEditor->close();
  }
  FCancel = false;
  SkPaintBox1->update();
}

void MainWindow::AppException(const std::exception& e) {
  if (FormScriptEditor) FormScriptEditor->HideCubeAnimation();
  // Writing the log has its own guard: a failure there is swallowed, and the user still gets the
  // message.
  try {
    void* base = ModuleBase();
    DebugLogFmt("!!! UNHANDLED %s: %s | addr=%p base=%p offset=%.8x", ClassNameOf(e), e.what(),
                static_cast<const void*>(nullptr), static_cast<const void*>(base), 0u);
  } catch (...) {
  }
  ::ShowMessage(e.what(), this);
}

// --- the state's hooks ---

void MainWindow::OnMessage(const std::string& text) { ::ShowMessage(text, this); }

void MainWindow::OnCanvasChanged() {
  if (SkPaintBox1) SkPaintBox1->update();
  // A redraw often follows a new or removed result, so the tool entries are checked against the
  // present picture at the same time.
  UpdateToolEntries();
}

void MainWindow::OnPreviewBoxChanged() {
  if (FPreviewBox) FPreviewBox->ShowPreviewPicture(PreviewBitmap());
}

void MainWindow::OnProgressBarChanged() {
  // A hidden bar is passed on as 101, a value outside 0 to 100, the same way a finished run is
  // reported to the state. The test for null covers calls that arrive before the panel is built.
  if (FProgressPanel)
    FProgressPanel->UpdateProgressBar(ProgressBarVisible() ? ProgressBarValue() : 101);
}

void MainWindow::OnClose() {
  // Reached from the state when a postponed close is due. close() goes through closeEvent again
  // with all its checks; during teardown it is left out.
  if (!FDestroying) close();
}
