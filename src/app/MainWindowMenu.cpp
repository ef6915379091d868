// The main window's menu, its commands and the key routing.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "app/Controls.h"
#include "app/KeyRouting.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MenuIcons.h"
#include "app/OverlayHost.h"
#include "app/QuickStart.h"
#include "app/Splash.h"
#include "app/TabNav.h"
#include "app/Theme.h"
#include "app/TruchetSelector.h"
#include "app/WorkspaceBridge.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/LanguageTable.h"
#include "core/Settings.h"
#include "effectpanel/AdvParamsForm.h"
#include "effectpanel/EffectGalleryForm.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/FrameSelector.h"
#include "effectpanel/ProgressPanel.h"
#include "workspace/CanvasView.h"
#include "workspace/Clipboard.h"
#include "workspace/CombineImages.h"
#include "workspace/CropOverlay.h"
#include "workspace/FineRotateWindow.h"
#include "workspace/OpenPicture.h"
#include "workspace/OverlayFrame.h"
#include "workspace/PictureCommands.h"
#include "workspace/QuarterTurns.h"
#include "workspace/ResizeTool.h"
#include "workspace/SaveDialogs.h"
#include "workspace/TextWindow.h"
#include "workspace/UndoCommands.h"

// Builds the main menu, carries out its commands and routes keyboard and wheel input. A menu entry
// calls a click handler through the table built here, and most handlers hand the work to a
// workspace tool. A key press goes from the window filter to KeyDown, which offers it to focus,
// text tool and gallery handling first, then to FormKeyDown. That turns it into a TKeyCommand for
// RunKeyCommand, which often calls the same click handlers. Whoever takes a key returns true, and
// KeyDown then clears key and ch.
void MainWindow::BuildMainMenu() {
  bnMainMenu = new QToolButton(ProgramBar);
  bnMainMenu->setObjectName(QStringLiteral("bnMainMenu"));
  bnMainMenu->setCursor(Qt::PointingHandCursor);
  bnMainMenu->setFocusPolicy(Qt::StrongFocus);
  auto* icon = new TSvgIcon(MenuIconSvg(QStringLiteral("bnMainMenu")), bnMainMenu);
  icon->setObjectName(QStringLiteral("bnMainMenuIcon"));
  // The icon covers the middle of the button; without this attribute it would take the clicks
  // meant for the button underneath.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->SetOverrideColor(0xFFD5D5D5);
  icon->setGeometry(8, 8, 24, 24);
  connect(bnMainMenu, &QToolButton::clicked, this, &MainWindow::bnMainMenuClick);

  FMainMenu = new TMainMenu(this);
  FMainMenu->OnLanguageChosen = [this](int language) { LangOptionClick(language); };
  const std::pair<const char*, void (MainWindow::*)()> commands[] = {
      {"OpenMI", &MainWindow::OpenMIClick},
      {"SaveMI", &MainWindow::SaveMIClick},
      {"QuitMI", &MainWindow::QuitMIClick},
      {"UndoMI", &MainWindow::UndoMIClick},
      {"RedoMI", &MainWindow::RedoMIClick},
      {"SwapMI", &MainWindow::SwapMIClick},
      {"BatchMI", &MainWindow::BatchMIClick},
      {"CopyMI", &MainWindow::SpeedButton3Click},
      {"PasteMI", &MainWindow::SpeedButton4Click},
      {"CombineMI", &MainWindow::CombineMIClick},
      {"AutoEnhanceMI", &MainWindow::LabelEnhanceClick},
      {"ClearCanvasMI", &MainWindow::ClearCanvasClick},
      {"EffectGalleryMI", &MainWindow::EffectGalleryClick},
      {"InfoMI", &MainWindow::InfoMIClick},
      {"UpdateMI", &MainWindow::UpdateMIClick},
      {"ScriptMI", &MainWindow::ScriptMIClick},
      {"SplitViewMI", &MainWindow::SplitViewMIClick},
      {"PrintMI", &MainWindow::PrintMIClick},
      {"HelpMI", &MainWindow::HelpMIClick},
      {"CoffeeMI", &MainWindow::CoffeeMIClick},
  };
  // The handler pointer is copied into each lambda because the table is a local array that is gone
  // when a command runs.
  for (const auto& [name, handler] : commands)
    FMainMenu->SetCommand(QLatin1String(name), [this, h = handler] { (this->*h)(); });

  FFocusRing = CreateFocusRing(this);
  FWorkspace->Overlay().OnClearing = [this] { HideFocusRing(FFocusRing, this); };
  // The signal comes from the application, not from this window, so focus changes still arrive
  // while the window is being torn down; hence the check.
  FFocusRingConnection = connect(qApp, &QApplication::focusChanged, this, [this] {
    if (!IsBeingDestroyed()) FocusRingUpdate();
  });
  for (QWidget* w : {static_cast<QWidget*>(HistoryRect)}) SetTabNavTag(w, TabNavSkipTag);

  auto* keys = new TWindowKeyFilter(this);
  keys->OnKey = [this](QKeyEvent* e) {
    if (IsBeingDestroyed()) return false;
    // KeyDown clears key and ch through references, but these are local copies; the event's
    // receiver learns the outcome from the returned bool.
    int key = e->key();
    const QList<uint> text = e->text().toUcs4();
    // Control characters count as no character: Ctrl+A may deliver U+0001, which is below 0x20 and
    // becomes 0, so such a shortcut has to be recognised by its key code. UCS-4 keeps a character
    // beyond 16 bits in one piece.
    char32_t ch = !text.isEmpty() && text[0] >= 0x20 ? static_cast<char32_t>(text[0]) : 0;
    return KeyDown(key, ch, e->modifiers());
  };
  keys->OnWheel = [this](QWheelEvent* e) {
    return FMainMenu && FMainMenu->MouseWheel(e->angleDelta().y());
  };
}

// --- the menu ---

void MainWindow::bnMainMenuClick() { FMainMenu->Toggle(); }

// Callable before the menu is built; -1 then stands for having no menu.
int MainWindow::CloseMainMenu() { return FMainMenu ? FMainMenu->CloseMainMenu() : -1; }

void MainWindow::OpenMIClick() { FWorkspace->Opener().LoadImageFile(this); }
void MainWindow::SaveMIClick() { FWorkspace->Saver().SaveImageFile(this); }
void MainWindow::QuitMIClick() { close(); }
void MainWindow::UndoMIClick() { FWorkspace->Undo().SpeedButton5Click(); }
void MainWindow::RedoMIClick() { FWorkspace->Undo().SpeedButton6Click(); }
void MainWindow::SwapMIClick() { FWorkspace->PictureCommands().SwapMIClick(); }
void MainWindow::LabelEnhanceClick() { FWorkspace->PictureCommands().LabelEnhanceClick(); }
void MainWindow::SplitViewMIClick() {
  if (TCanvasView* view = FWorkspace->View()) view->ToggleSplitView();
  UpdateSplitButtonHint();
}
void MainWindow::ClearCanvasClick() { FWorkspace->PictureCommands().ClearCanvasClick(); }
void MainWindow::EffectGalleryClick() {
  CloseMainMenu();
  // A negative code leaves the current effect selected.
  const int code = PickEffectFromGallery(SelectedEffectNumber);
  if (code >= 0 && FEffectLists) FEffectLists->SelectEffectByNumber(code);
}
void MainWindow::AdvancedMIClick() {
  CloseMainMenu();
  ShowAdvancedSettings();
}
void MainWindow::SpeedButton3Click() { FWorkspace->Clipboard().SpeedButton3Click(); }
void MainWindow::SpeedButton4Click() { FWorkspace->Clipboard().SpeedButton4Click(); }

void MainWindow::ShowResizeFrame() { FWorkspace->ResizeTool().ShowResizeFrame(); }

void MainWindow::CombineMIClick() {
  TCombineTool& tool = FWorkspace->CombineTool();
  // The theme is handed over on each call, before the tool runs, since it may have been switched
  // since the last one.
  tool.LightTheme = ThemeMode == 1;
  tool.CombineMIClick();
}

void MainWindow::CloseOverlay() { FWorkspace->CloseOverlay(); }

QWidget* MainWindow::ActiveOverlayFrame() const {
  return FWorkspace->Overlay().ActiveOverlayFrame();
}

void MainWindow::LanguageMIClick() { FMainMenu->LanguageMIClick(); }
void MainWindow::BatchMIClick() { StartBatchMode(); }

void MainWindow::LangOptionClick(int language) {
  // The index comes from the menu and goes straight into InterfaceLanguages, so anything outside
  // the table is dropped before the language or the stored setting changes.
  if (language < 0 || language >= static_cast<int>(InterfaceLanguages.size())) return;
  const std::string code = InterfaceLanguages[language].Code;
  SwitchLanguage(code);
  SetSetting("language", code);
  if (FMainMenu->LanguagePopup()) FMainMenu->LanguagePopup()->hide();
  TeardownMenuMarquee();
  FMainMenu->MenuContainer()->hide();
}

void MainWindow::UpdateMIClick() {
  CloseMainMenu();
  Check4Update(true);
}

void MainWindow::UpdateUIZoomMenuLabel() {
  QLabel* l = FMainMenu ? FMainMenu->Item(QStringLiteral("UIZoomMI")) : nullptr;
  if (!l) return;
  // Rounded before the cast, which would cut off the fraction: a product of 114.9999 would read
  // 114% instead of 115%. A zoom of 1.25 gives 125%.
  l->setText(QString::fromStdString(TranslateText("Interface size")) + QStringLiteral(": ") +
             QString::number(static_cast<int>(std::nearbyint(FUIZoom * 100))) +
             QStringLiteral("%"));
}

// --- keys ---

QWidget* MainWindow::FocusedControl() const {
  // Focus in another window, or on the main window itself, counts as no focused control. Typing
  // and the focus ring both rely on this.
  QWidget* f = QApplication::focusWidget();
  return f && f->window() == this && f != this ? f : nullptr;
}

// While the overlay layer is visible it is the root for Tab, which keeps the focus from being
// moved to controls outside it. The cast is needed because this const method returns a widget that
// callers change.
QWidget* MainWindow::ActiveTabRoot() const {
  QWidget* layer = FWorkspace->Overlay().Layer();
  return layer && layer->isVisible() ? layer : const_cast<MainWindow*>(this);
}

void MainWindow::FocusRingUpdate() {
  if (!FFocusRing) return;
  UpdateFocusRing(FFocusRing, FocusedControl(), ActiveTabRoot(), this);
}

// Tells ShortcutCommand whether the focus is in a text field. A combo box counts only when it is
// editable, as a plain one takes no text.
bool MainWindow::Typing() const {
  QWidget* f = FocusedControl();
  if (!f) return false;
  if (qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) ||
      qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QAbstractSpinBox*>(f))
    return true;
  auto* combo = qobject_cast<QComboBox*>(f);
  return combo && combo->isEditable();
}

// The order of the steps decides who wins a key: the tour, Tab, the ringed control, the text tool,
// gallery arrows, menu and shortcuts, and last the hosted frame. A step that declines lets the key
// fall through to the next; false at the end means nobody took it.
bool MainWindow::KeyDown(int& key, char32_t& ch, Qt::KeyboardModifiers shift) {
  // The guided tour takes every key while it runs.
  if (QuickStartKeyDown(key)) {
    key = 0;
    ch = 0;
    return true;
  }
  // Shift is left out on purpose, so Shift+Tab still moves backward and Shift with an arrow still
  // reaches the text tool.
  const bool command = shift & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !command) {
    const bool backward = key == Qt::Key_Backtab || (shift & Qt::ShiftModifier);
    QWidget* root = ActiveTabRoot();
    QWidget* current = FocusedControl();
    // Armed before the focus moves, because the move itself emits focusChanged and so runs
    // FocusRingUpdate.
    ArmFocusRing();
    // Only a forward Tab with nothing focused and no overlay starts at the menu button. Backward,
    // or inside an overlay, TabNavMoveFocus is called even with a null current control.
    if (current || root != this || backward)
      TabNavMoveFocus(root, current, backward);
    else
      bnMainMenu->setFocus(Qt::TabFocusReason);
    key = 0;
    ch = 0;
    return true;
  }
  // Enter or Space on the ringed control activates it.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && FFocusRing &&
      FFocusRing->isVisible()) {
    if (QWidget* c = FocusedControl()) {
      if (HasClickHandler(c)) {
        CallClickHandler(c);
        HideFocusRing(FFocusRing, this);
        key = 0;
        ch = 0;
        return true;
      }
      auto* button = qobject_cast<QAbstractButton*>(c);
      // Space is left to the button, since QAbstractButton already clicks on it by itself; Enter
      // is not handled that way for ordinary buttons, so it is turned into a click here.
      if (button && key != Qt::Key_Space) {
        HideFocusRing(FFocusRing, this);
        button->click();
        key = 0;
        ch = 0;
        return true;
      }
    }
  }
  // Reached when the ringed control did not take the key. The ring goes, but the key travels on to
  // the shortcuts and the hosted frame.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
    HideFocusRing(FFocusRing, this);
  // Arrows move through the gallery of a hosted selector unless an edit has the focus.
  const bool arrow =
      key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  auto* textTool = static_cast<TTextWindow*>(TextToolWindow());
  if (textTool && textTool->isVisible()) {
    // A nudge that is refused does not end the routing: the arrow can still move through a gallery
    // below.
    if (arrow && !command && textTool->NudgeOverlay(key, shift & Qt::ShiftModifier)) {
      key = 0;
      ch = 0;
      return true;
    }
    const bool modifier =
        key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
    // Any other key drops the picked overlay. Modifiers are spared because pressing Shift arrives
    // as a key of its own, and forgetting the overlay then would defeat Shift with an arrow.
    if (!arrow && !modifier) textTool->ForgetPickedOverlay();
  }
  if (arrow && !command) {
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    // Left and Up step back, Right and Down forward; Up, for example, gives direction -1 with
    // vertical true.
    const int direction = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
    if (auto* tiles = dynamic_cast<TFrameTruchetSelector*>(ActiveOverlayFrame())) {
      tiles->NavigateGallery(direction, vertical);
      tiles->ScrollBoxTiles->setFocus();
      key = 0;
      ch = 0;
      return true;
    }
    auto* selector = dynamic_cast<TFrameSelector*>(ActiveOverlayFrame());
    bool editing = false;
    // Climbs the parents because the focus may sit on an inner part of an edit or combo box. One
    // match on the way up is enough to leave the arrows to it.
    for (QWidget* w = QApplication::focusWidget(); w && !editing; w = w->parentWidget())
      editing = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                qobject_cast<QComboBox*>(w);
    if (selector && !editing) {
      selector->NavigateGallery(direction, vertical);
      if (!selector->ScrollBoxFrames->hasFocus()) selector->ScrollBoxFrames->setFocus();
      key = 0;
      ch = 0;
      return true;
    }
  }
  if (FormKeyDown(key, ch, shift)) {
    key = 0;
    ch = 0;
    return true;
  }
  // Enter and Escape go to the hosted tool frame.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    // Asked after the shortcuts, so the frame sees Enter or Escape only when FormKeyDown declined
    // it. With no overlay the cast yields null and the key stays unhandled.
    auto* frame = dynamic_cast<IOverlayFrame*>(ActiveOverlayFrame());
    if (frame && frame->DialogKey(key, shift)) {
      key = 0;
      ch = 0;
      return true;
    }
  }
  return false;
}

// The menu has the first claim. Otherwise the key and a snapshot of the window's state go to
// ShortcutCommand, which picks the command. False means no command matched or the command
// declined, as EscapeIdle can, and KeyDown goes on.
bool MainWindow::FormKeyDown(int& key, char32_t& ch, Qt::KeyboardModifiers shift) {
  if (FMainMenu && FMainMenu->MenuHandleKey(key)) {
    ch = 0;
    return true;
  }
  TKeyPress k;
  k.Key = key;
  k.Char = ch;
  k.Shift = shift & Qt::ShiftModifier;
  k.Ctrl = shift & Qt::ControlModifier;
  k.Alt = shift & Qt::AltModifier;
  k.Meta = shift & Qt::MetaModifier;
  TKeyContext c;
  c.Typing = Typing();
  c.CropSelectionVisible = FWorkspace->CropTool().Active();
  c.TextToolVisible = TextToolWindow() && TextToolWindow()->isVisible();
  c.MaskBrushOpen = FManualBrushFrameOpen;
  c.DonationPanelVisible = DonationPanelVisible();
  c.UIZoomWindowVisible = UIZoomWindowVisible();
  // -1 means that no effect is running. The object-pack builder stores 902 here, so a build counts
  // as a running effect when it is set.
  c.EffectRunning = FCurrentEffectNumber.load() != -1;
  c.BatchRunning = FBatchRunning;
  const TKeyCommand command = ShortcutCommand(k, c);
  if (command == TKeyCommand::None || !RunKeyCommand(command)) return false;
  key = 0;
  ch = 0;
  return true;
}

// Closes one thing per press, the first that is open in this order, so with both the donation
// panel and the crop selection visible the crop needs a second Escape. The cancel flag is set in
// every case, even if nothing is open.
bool MainWindow::EscapeIdle() {
  FCancel = true;
  // The key is taken but nothing is closed here, which also keeps it from reaching the hosted
  // frame's DialogKey.
  if (FManualBrushFrameOpen) return true;
  if (DonationPanelVisible()) {
    CancelCoffeeButtonClick();
    return true;
  }
  if (UIZoomWindowVisible()) {
    UIZoomCloseClick();
    return true;
  }
  if (auto* text = static_cast<TTextWindow*>(TextToolWindow()); text && text->isVisible()) {
    text->CancelTextButtonClick();
    return true;
  }
  if (PrintWindow() && PrintWindow()->isVisible()) {
    PrintWindow()->hide();
    return true;
  }
  if (FWorkspace->CropTool().Active()) {
    CloseMainMenu();
    FWorkspace->CropOverlay()->Cancel();
    return true;
  }
  // Declining lets KeyDown pass Escape to the hosted frame.
  return false;
}

bool MainWindow::RunKeyCommand(TKeyCommand command) {
  using C = TKeyCommand;
  // These commands are handled apart because they open or close the menu themselves, or close it
  // only in one case; the CloseMainMenu below would undo the first two.
  switch (command) {
    case C::MainMenu:
      bnMainMenuClick();
      return true;
    case C::LanguageMenu:
      if (FMainMenu->LanguagePopupVisible()) {
        CloseMainMenu();
      } else {
        // The language submenu hangs on the main menu, so that is opened first unless it already
        // is.
        if (!FMainMenu->IsOpen()) bnMainMenuClick();
        FMainMenu->OpenLanguageSubmenuByKey();
      }
      return true;
    case C::EscapeIdle:
      return EscapeIdle();
    default:
      break;
  }
  CloseMainMenu();
  TCanvasView* view = FWorkspace->View();
  switch (command) {
    // One key serves two tools; an active crop selection goes before the donation panel.
    case C::EnterCropOrDonation:
      if (FWorkspace->CropTool().Active())
        FWorkspace->CropOverlay()->Confirm();
      else if (DonationPanelVisible())
        BuyCoffeeButtonClick();
      break;
    case C::Help:
      SpeedButton8Click();
      break;
    case C::Donation:
      SpeedButton9Click();
      break;
    case C::InterfaceSize:
      ShowUIZoomWindow();
      break;
    case C::QuickStart:
      QuickStartMIClick();
      break;
    case C::UIZoomOK:
      UIZoomOKClick();
      break;
    // Unlike EscapeIdle, this sets no cancel flag here but leaves the question to the progress
    // panel.
    case C::EscapeInterrupt:
      FProgressPanel->AskInterruptProcessing();
      break;
    case C::SplitView:
      SplitViewMIClick();
      break;
    case C::CenterView:
      view->CenterView();
      break;
    case C::Zoom100:
      view->FullSizeAndCenter();
      break;
    case C::ZoomOut:
      view->ZoomOut();
      break;
    case C::ZoomIn:
      view->ZoomIn();
      break;
    case C::AutoEnhance:
      LabelEnhanceClick();
      break;
    case C::FitToWindow:
      view->CalculateBestFitAndCenter();
      break;
    case C::FineRotation:
      if (TFineRotateWindow* w = FWorkspace->FineRotateWindow()) {
        CloseScriptEditorForDialog();
        w->LabelFineRotateClick();
      }
      break;
    case C::SelectEffect613:
    case C::SelectEffect612:
      // Both shortcuts share this case and differ only in the number they select; the parameters
      // are then shown for it.
      SelectedEffectNumber = command == C::SelectEffect613 ? 613 : 612;
      ShowSelectedParameters();
      break;
    case C::RotateLeft:
      FWorkspace->QuarterTurns().Label7Click();
      break;
    case C::RotateRight:
      FWorkspace->QuarterTurns().Label8Click();
      break;
    case C::ToggleTheme:
      // Theme 1 switches to 0, and any other value to 1.
      ApplyTheme(ThemeMode == 1 ? 0 : 1);
      break;
    case C::FullReset:
      FullReset();
      break;
    case C::EffectGallery:
      EffectGalleryClick();
      break;
    case C::AdvancedSettings:
      AdvancedMIClick();
      break;
    case C::ClearCanvas:
      ClearCanvasClick();
      break;
    case C::Open:
      OpenMIClick();
      break;
    case C::Quit:
      QuitMIClick();
      break;
    case C::Save:
      SaveMIClick();
      break;
    case C::CheckForUpdate:
      UpdateMIClick();
      break;
    case C::Undo:
      UndoMIClick();
      break;
    case C::Redo:
      RedoMIClick();
      break;
    case C::About:
      InfoMIClick();
      break;
    case C::Swap:
      SwapMIClick();
      break;
    case C::BatchMode:
      StartBatchMode();
      break;
    case C::Copy:
      SpeedButton3Click();
      break;
    case C::Paste:
      SpeedButton4Click();
      break;
    case C::Resize:
      // Without a picture, or while an effect runs, nothing opens, yet the key still counts as
      // handled.
      if (!IsEffectRunning() && VOdImage()) ShowResizeFrame();
      break;
    case C::Combine:
      CombineMIClick();
      break;
    case C::ScriptMenu:
      ScriptMIClick();
      break;
    case C::ScriptEditorWindow:
      ShowScriptEditor();
      break;
    case C::Print:
      SpeedButton7Click();
      break;
    case C::CommitText:
      if (auto* text = static_cast<TTextWindow*>(TextToolWindow())) text->ApplyTextButtonClick();
      break;
    default:
      // Commands whose tools are not built yet take their key and do nothing.
      break;
  }
  // True even if the chosen action did nothing, so a recognised shortcut is not offered to the
  // hosted frame as well.
  return true;
}
