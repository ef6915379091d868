// The main bar's toolbar, the left panel's tools column and category pictograms, and
// the icons of the PARAMETERS caption row.
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/MenuIcons.h"
#include "app/TabNav.h"
#include "app/Theme.h"
#include "app/WindowChrome.h"
#include "app/WorkspaceBridge.h"
#include "brushes/Repository.h"
#include "core/Dictionary.h"
#include "effectpanel/ParamPanel.h"
#include "workspace/CanvasView.h"
#include "workspace/CropOverlay.h"
#include "workspace/FineRotateWindow.h"
#include "workspace/OpenPicture.h"
#include "workspace/PrintWindow.h"
#include "workspace/TextWindow.h"
#include "workspace/UndoCommands.h"

namespace {

// Builds and lays out the main bar's buttons, the tools column, the category icons and the four
// icons beside the parameter caption, and opens the print and text windows. Buttons keep their
// untranslated text in the properties mqHint and mqText, from which RetranslateToolbar makes the
// visible one after a language change. Icons are child widgets of their buttons and are found
// again by type when they need a new colour. Building has to come before layout, and several
// methods return early while their widgets do not exist yet.
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kBarButton = 36;  // main bar buttons, square
constexpr int kToolRowHeight = 24;
constexpr int kCaptionIcon = 16;

// A theme-coloured icon of the menu's icon set.
TSvgIcon* MakeIcon(QWidget* parent, const char* key, int size) {
  // The icon is owned by its parent. It lets mouse events through, since it lies on top of a
  // button that would otherwise miss clicks on its middle.
  auto* icon = new TSvgIcon(MenuIconSvg(QLatin1String(key)), parent);
  icon->setObjectName(QLatin1String(key) + QStringLiteral("Icon"));
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->SetOverrideColor(ThemeGrey(0xFFD5D5D5));
  icon->resize(size, size);
  return icon;
}

}  // namespace

// Picks the grey for unavailable icons from the theme, where ThemeMode 1 is the light one; subtle
// selects the fainter look that undo and redo use.
uint32_t MainWindow::DisabledIconColor(bool subtle) const {
  if (ThemeMode == 1) return subtle ? 0xFF5F6B7A : 0xFF9AA7B8;
  return subtle ? 0xFFAAAAAA : 0xFF737F91;
}

QToolButton* MainWindow::MakeBarButton(const char* name, const char* icon, const char* hint,
                                       std::function<void()> click) {
  auto* b = new QToolButton(ProgramBar);
  b->setObjectName(QLatin1String(name));
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::StrongFocus);
  // The English hint is kept as the key for later translations, as the tooltip holds the
  // translated text.
  b->setProperty("mqHint", QLatin1String(hint));
  b->setToolTip(Q(TranslateText(hint)));
  b->resize(kBarButton, kBarButton);
  TSvgIcon* i = MakeIcon(b, icon, 22);
  // Centres the icon: (36 - 22) / 2 leaves 7 pixels on each side.
  i->move((kBarButton - 22) / 2, (kBarButton - 22) / 2);
  connect(b, &QToolButton::clicked, this, std::move(click));
  // RetranslateToolbar walks this list, so a button that is not in it would keep its old tooltip.
  FBarButtons.push_back(b);
  return b;
}

void MainWindow::BuildToolbar() {
  SpeedButton1 = MakeBarButton("SpeedButton1", "OpenMI", "Open image", [this] {
    if (!IsEffectRunning()) OpenMIClick();
  });
  SpeedButton2 = MakeBarButton("SpeedButton2", "SaveMI", "Save", [this] { SaveMIClick(); });
  // The save dot blinks while a picture is being written.
  FSaveDot = new TShape(SpeedButton2, 0xFFE53935);
  FSaveDot->setObjectName(QStringLiteral("FSaveDot"));
  FSaveDot->SetRadius(3.5);
  // Sits in the lower right corner: it starts at 36 - 11 = 25 and is 7 wide, which leaves 4 pixels
  // to the edge.
  FSaveDot->setGeometry(kBarButton - 11, kBarButton - 11, 7, 7);
  FSaveDot->hide();
  SpeedButton3 = MakeBarButton("SpeedButton3", "CopyMI", "Copy", [this] { SpeedButton3Click(); });
  SpeedButton4 = MakeBarButton("SpeedButton4", "PasteMI", "Paste", [this] { SpeedButton4Click(); });
  SpeedButton5 = MakeBarButton("SpeedButton5", "UndoMI", "Undo", [this] { UndoMIClick(); });
  SpeedButton6 = MakeBarButton("SpeedButton6", "RedoMI", "Redo", [this] { RedoMIClick(); });
  SpeedButton7 = MakeBarButton("SpeedButton7", "PrintMI", "Print", [this] { SpeedButton7Click(); });
  ClearCanvasButton = MakeBarButton("ClearCanvasButton", "ClearCanvasMI", "Clear canvas", [this] {
    if (!IsEffectRunning()) ClearCanvasClick();
  });
  SpeedButton24 = MakeBarButton("SpeedButton24", "SplitViewMI", "Split view on", [this] {
    if (HasResultImage()) SplitViewMIClick();
    // Runs even when there was no picture to split, so the hint matches the view's actual state.
    UpdateSplitButtonHint();
  });
  SpeedButton8 = MakeBarButton("SpeedButton8", "HelpMI", "Help", [this] { SpeedButton8Click(); });
  SpeedButton9 = MakeBarButton("SpeedButton9", "CoffeeMI", "A cup of coffee?",
                               [this] { SpeedButton9Click(); });
  SpeedButton10 = MakeBarButton("SpeedButton10", "ZoomOut", "Zoom out", [this] {
    if (TCanvasView* v = FWorkspace->View()) v->ZoomOut();
  });
  SpeedButton11 = MakeBarButton("SpeedButton11", "Zoom100", "100% zoom", [this] {
    if (TCanvasView* v = FWorkspace->View()) v->FullSizeAndCenter();
  });
  SpeedButton12 = MakeBarButton("SpeedButton12", "ZoomIn", "Zoom in", [this] {
    if (TCanvasView* v = FWorkspace->View()) v->ZoomIn();
  });
  // Held down, the zoom buttons repeat; a right click on 100 % fits the picture.
  for (QToolButton* b : {SpeedButton10, SpeedButton12}) {
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(250);
    b->setAutoRepeatInterval(24);
  }
  // A custom policy makes Qt report the right click as a signal, which is connected below.
  SpeedButton11->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SpeedButton11, &QToolButton::customContextMenuRequested, this, [this] {
    if (TCanvasView* v = FWorkspace->View()) v->CalculateBestFitAndCenter();
  });
  ThemeButton = MakeBarButton("ThemeButton", "Moon", "Light or dark theme",
                              [this] { ApplyTheme(ThemeMode == 1 ? 0 : 1); });
  FZoomLabel = new QLabel(QStringLiteral("100%"), ProgramBar);
  FZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
  FZoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetFontSize(FZoomLabel, 13);
  SetFontColor(FZoomLabel, 0xFFB5B5B5);
  // Replaces the icon and the general hint given above with those that suit the current theme.
  UpdateThemeButtonIcon();
}

// Places the right-hand group from the window buttons leftwards, then fills the left-hand groups
// from the menu button up to the zoom label. The right side goes first because its left end
// decides whether the help group fits.
void MainWindow::LayoutToolbar() {
  if (!SpeedButton1) return;
  const int y = (ProgramBarHeight() - kBarButton) / 2;
  // Without its own window chrome the bar ends at SpeedButton23 instead of the minimise button.
  int r = (FChrome ? FChrome->MinButton()->x() : SpeedButton23->x()) - 8;
  for (QToolButton* b : {ThemeButton, SpeedButton12, SpeedButton11, SpeedButton10}) {
    r -= kBarButton;
    b->move(r, y);
    // The theme button stands 16 pixels apart from the zoom group, whose buttons are 4 apart. The
    // four buttons and their gaps take 4 * 36 + 16 + 3 * 4 = 172 pixels.
    r -= b == ThemeButton ? 16 : 4;
  }
  // r already includes the gap of 4, so the 52 pixel label starts 56 to the left and ends 4 before
  // it.
  FZoomLabel->setGeometry(r - 56, y, 52, kBarButton);
  FToolbarLeftOfRight = FZoomLabel->x();
  // Help and the coffee cup give way first in a narrow window (the menu and F1, C
  // still reach them).
  int x = bnMainMenu->geometry().right() + 18;
  // Two buttons of 36 with 4 after each, plus 12 after the group: 92.
  const int helpGroup = 2 * (kBarButton + 4) + 12;
  std::vector<std::vector<QToolButton*>> groups = {
      {SpeedButton1, SpeedButton2},
      {SpeedButton3, SpeedButton4},
      {SpeedButton5, SpeedButton6},
      {SpeedButton7, ClearCanvasButton, SpeedButton24}};
  int width = 0;
  // Three groups of two take 92 each and the group of three takes 132, together 408. With the help
  // group 500 pixels must fit between x and the zoom label.
  for (const auto& group : groups) width += int(group.size()) * (kBarButton + 4) + 12;
  const bool help = x + width + helpGroup <= FToolbarLeftOfRight;
  SpeedButton8->setVisible(help);
  SpeedButton9->setVisible(help);
  if (help) groups.push_back({SpeedButton8, SpeedButton9});
  for (const auto& group : groups) {
    for (QToolButton* b : group) {
      b->move(x, y);
      x += kBarButton + 4;
    }
    x += 12;
  }
  // Includes the gaps after the last button, 4 and 12, so this is where a next group would start.
  FToolbarRight = x;
}

void MainWindow::ShowZoomText(const QString& text) {
  if (FZoomLabel) FZoomLabel->setText(text);
}

void MainWindow::UpdateThemeButtonIcon() {
  if (!ThemeButton) return;
  // The icon is swapped for a new one, as the two themes use different drawings and not just
  // colours.
  if (auto* icon = ThemeButton->findChild<TSvgIcon*>()) {
    // The moon offers the dark theme, the sun the light one.
    const bool light = ThemeMode == 1;
    delete icon;
    TSvgIcon* i = MakeIcon(ThemeButton, light ? "Moon" : "Sun", 22);
    // Overrides the name that MakeIcon derived from the key.
    i->setObjectName(light ? QStringLiteral("moonsvg") : QStringLiteral("Sunsvg"));
    i->move((kBarButton - 22) / 2, (kBarButton - 22) / 2);
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    i->show();
  }
  ThemeButton->setToolTip(Q(TranslateText(ThemeMode == 1 ? "Dark theme" : "Light theme")));
}

void MainWindow::UpdateSplitButtonHint() {
  if (!SpeedButton24) return;
  const TCanvasView* v = FWorkspace ? FWorkspace->View() : nullptr;
  const bool on = v && v->SplitOn();
  // Property and tooltip change together; otherwise the next language change would bring back the
  // text for the other state.
  SpeedButton24->setProperty(
      "mqHint", on ? QStringLiteral("Split view off") : QStringLiteral("Split view on"));
  SpeedButton24->setToolTip(Q(TranslateText(on ? "Split view off" : "Split view on")));
}

// Enables each button and recolours its icon to match, because the icon's colour is set explicitly
// and does not follow the button's state.
void MainWindow::SetUndoRedoButtons(bool canUndo, bool canRedo) {
  if (!SpeedButton5) return;
  const std::pair<QToolButton*, bool> buttons[] = {{SpeedButton5, canUndo},
                                                   {SpeedButton6, canRedo}};
  for (const auto& [b, on] : buttons) {
    b->setEnabled(on);
    if (auto* icon = b->findChild<TSvgIcon*>())
      icon->SetOverrideColor(on ? ThemeGrey(0xFFD5D5D5) : DisabledIconColor(true));
  }
}

void MainWindow::ShowSaveDot(bool visible) {
  if (FSaveDot) FSaveDot->setVisible(visible);
}

// --- the tools column ---

void MainWindow::BuildToolsColumn(QWidget* leftContent) {
  LabelTools = new QLabel(QStringLiteral("TOOLS"), leftContent);
  LabelTools->setObjectName(QStringLiteral("LabelTools"));
  SetFontSize(LabelTools, 16);
  SetFontColor(LabelTools, 0xFFD5D5D5);
  // Name becomes the object name, Icon the key of the icon set, and Text both the label and the
  // key for its translation.
  struct TEntry {
    const char* Name;
    const char* Icon;
    const char* Text;
    std::function<void()> Click;
  };
  const TEntry entries[] = {
      {"Label5", "Crop", "Crop",
       [this] {
         if (!IsEffectRunning() && HasResultImage()) {
           // The editor is hidden first, so that it does not cover the canvas while cropping.
           CloseScriptEditorForDialog();
           FWorkspace->CropOverlay()->Toggle();
         }
       }},
      {"Label6", "Resize", "Resize",
       [this] {
         if (!IsEffectRunning() && HasResultImage()) ShowResizeFrame();
       }},
      {"LabelFineRotate", "Rotation", "Rotation",
       [this] {
         if (TFineRotateWindow* w = FWorkspace->FineRotateWindow()) {
           CloseScriptEditorForDialog();
           w->LabelFineRotateClick();
         }
       }},
      {"Label9", "Text", "Add text/watermark", [this] { Label9Click(); }},
      {"Label10", "Texture", "Add texture", [this] { Label10Click(); }},
      {"Label21", "Frame", "Add a frame", [this] { Label21Click(); }},
      {"LabelEnhance", "Enhance", "Auto-enhance", [this] { LabelEnhanceClick(); }},
  };
  for (const TEntry& e : entries) {
    auto* b = new QPushButton(leftContent);
    b->setObjectName(QLatin1String(e.Name));
    // Keeps the English text for RetranslateToolbar, since the button's own text is translated.
    b->setProperty("mqText", QLatin1String(e.Text));
    b->setText(Q(TranslateText(e.Text)));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    SetFontSize(b, 13);
    TSvgIcon* icon = MakeIcon(b, e.Icon, 16);
    // Lies within the 30 pixel left padding that the style sheet reserves: 8 before the icon, 16
    // for it, 6 before the text.
    icon->move(8, (kToolRowHeight - 16) / 2);
    connect(b, &QPushButton::clicked, this, e.Click);
    FToolEntries.push_back(b);
  }
  // Runs after the loop because it styles what has been collected in FToolEntries.
  StyleToolEntries();
}

// Needs to run again after a change of theme or of the enabled state. The sheet colours the text
// for both states, but the icons take one colour at a time and are set one by one.
void MainWindow::StyleToolEntries() {
  const bool light = ThemeMode == 1;
  const QString sheet =
      QStringLiteral(
          "QPushButton { background: transparent; color: %1; border: none; border-radius: 7px;"
          " text-align: left; padding-left: 30px; }"
          "QPushButton:hover { background: %2; color: %3; }"
          "QPushButton:disabled { color: %4; }")
          .arg(ToQColor(ThemeGrey(0xFFD5D5D5)).name(),
               light ? QStringLiteral("#D8E0EA") : QStringLiteral("#2D3B51"),
               light ? QStringLiteral("#1B2533") : QStringLiteral("#FFFFFF"),
               ToQColor(DisabledIconColor(false)).name());
  for (QPushButton* b : FToolEntries) {
    b->setStyleSheet(sheet);
    if (auto* icon = b->findChild<TSvgIcon*>())
      icon->SetOverrideColor(b->isEnabled() ? ThemeGrey(0xFFD5D5D5) : DisabledIconColor(false));
  }
}

// Two entries to a row where both fit, one where a text is long; the height taken.
int MainWindow::LayoutToolsColumn(int top, int width) {
  LabelTools->setGeometry(16, top, width - 20, 24);
  // For a width of 260 a column is 126 wide and its button 122.
  const int colW = (width - 8) / 2;
  const auto fits = [colW](QPushButton* b) {
    // Adds the style sheet's left padding of 30 and 10 to spare on the right. In the example of
    // 126 a text may be up to 82 pixels wide.
    return QFontMetrics(b->font()).horizontalAdvance(b->text()) + 30 + 10 <= colW - 4;
  };
  int y = top + 28;
  // The step is taken inside the loop, because a row uses up one entry or two.
  for (size_t i = 0; i < FToolEntries.size();) {
    QPushButton* a = FToolEntries[i];
    QPushButton* b = i + 1 < FToolEntries.size() ? FToolEntries[i + 1] : nullptr;
    if (fits(a) && (!b || fits(b))) {
      a->setGeometry(4, y, colW - 4, kToolRowHeight);
      if (b) b->setGeometry(4 + colW, y, colW - 4, kToolRowHeight);
      i += b ? 2 : 1;
    } else {
      // Just the first of the pair gets the full row; the second is tried again with its own
      // successor, so a long text does not force both onto single rows.
      a->setGeometry(4, y, width - 8, kToolRowHeight);
      i += 1;
    }
    y += kToolRowHeight + 2;
  }
  // Seven entries that all fit make four rows: 28 + 4 * 26 + 4 gives 136 pixels.
  return y - top + 4;
}

// Tools need a picture and an idle window.
void MainWindow::UpdateToolEntries() {
  const bool on = HasResultImage() && !IsEffectRunning();
  // Restyling all entries is left out while the state stays the same, so this can be called often.
  if (on == FToolsEnabled) return;
  FToolsEnabled = on;
  for (QPushButton* b : FToolEntries) b->setEnabled(on);
  // The icons read isEnabled, so the colours are renewed after the buttons have been switched.
  StyleToolEntries();
}

// --- category pictograms ---

void MainWindow::BuildPictograms() {
  const char* const icons[6] = {"PictoSketch",   "PictoPen",     "PictoPainting",
                                "PictoPhotoLab", "PictoStylize", "PictoClassic"};
  // Icon i belongs to Expanders[i], so the order of the names above has to follow that of the
  // expanders. The object names count from 1.
  for (int i = 0; i < 6; ++i) {
    TSvgIcon* p = MakeIcon(Expanders[i], icons[i], 18);
    p->setObjectName(QStringLiteral("CategoryPicto%1").arg(i + 1));
    p->move(14, (TExpander::kHeaderHeight - 18) / 2);
    FPictos[i] = p;
  }
}

void MainWindow::BuildFavouritesPicto() {
  // The favourites expander may be absent, in which case no icon is made.
  if (!FFavExpander) return;
  TSvgIcon* p = MakeIcon(FFavExpander, "PictoFavourites", 18);
  p->setObjectName(QStringLiteral("FFavPicto"));
  p->move(14, (TExpander::kHeaderHeight - 18) / 2);
  FFavPicto = p;
}

// --- the PARAMETERS caption row ---

void MainWindow::BuildParamCaptionIcons() {
  QLabel* caption = FParamPanel->ParamsLabel;
  QWidget* row = caption->parentWidget();
  struct TIconSpec {
    const char* Name;
    const char* Icon;
    const char* Hint;
    std::function<void()> Click;
  };
  // The order matters: PanelUpdateParamHistoryIcons takes the first two for undo and redo, and
  // LayoutParamIcons places them from left to right.
  const TIconSpec specs[4] = {
      {"SkSvgParamUndo", "UndoMI", "Undo parameter change", [this] { SkSvgParamUndoClick(); }},
      {"SkSvgParamRedo", "RedoMI", "Redo parameter change", [this] { SkSvgParamRedoClick(); }},
      {"SkSvg44", "OpenMI", "Load parameters", [this] { SkSvg44Click(); }},
      {"SkSvg45", "SaveMI", "Save parameters", [this] { SkSvg45Click(); }},
  };
  for (int i = 0; i < 4; ++i) {
    auto* b = new QToolButton(row);
    b->setObjectName(QLatin1String(specs[i].Name));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setProperty("mqHint", QLatin1String(specs[i].Hint));
    b->setToolTip(Q(TranslateText(specs[i].Hint)));
    // 22 pixels in all, which gives the 16 pixel icon a clickable margin of 3 on each side.
    b->resize(kCaptionIcon + 6, kCaptionIcon + 6);
    TSvgIcon* icon = MakeIcon(b, specs[i].Icon, kCaptionIcon);
    icon->move(3, 3);
    connect(b, &QToolButton::clicked, this, specs[i].Click);
    FParamIcons[i] = b;
  }
  // Makes sure that the next LayoutParamIcons places the new buttons and does not take them for
  // finished.
  FParamIconsLaidOutFor.clear();
}

void MainWindow::LayoutParamIcons() {
  if (!FParamIcons[0]) return;
  QLabel* caption = FParamPanel->ParamsLabel;
  // Text and font size decide how wide the caption is, and with it where the icons start.
  const QString key = caption->text() + QStringLiteral("|") + QString::number(FontSize(caption));
  const QPoint at = caption->pos();
  // The row's height is compared too, since the caption can move while its text stays the same.
  if (key == FParamIconsLaidOutFor && FParamIcons[0]->y() == at.y() + 2) return;
  FParamIconsLaidOutFor = key;
  const int w = kCaptionIcon;
  const int b = at.x() + QFontMetrics(caption->font()).horizontalAdvance(caption->text());
  // Shares what is left up to 232 among four gaps. A caption ending at 120 gives (232 - 120 - 64)
  // / 4 = 12; one ending at 180 would give -3 and gets the minimum of 4.
  const int gap = std::clamp((232 - b - 4 * w) / 4, 4, 14);
  int x = b;
  for (QToolButton* icon : FParamIcons) {
    x += gap;
    // Moved back by the button's margin, so that the drawing itself and not the button begins at
    // x.
    icon->move(x - 3, at.y() + 2);
    icon->raise();
    x += w;
  }
}

void MainWindow::PanelUpdateParamHistoryIcons() {
  if (!FParamIcons[0]) return;
  const uint32_t enabled = ThemeGrey(0xFFD5D5D5), disabled = DisabledIconColor(false);
  // Load and save count as available at all times. Undo and redo change colour only and stay
  // clickable; their handlers do nothing when no step is found.
  const bool can[4] = {FindParamHistStep(-1) >= 0, FindParamHistStep(+1) >= 0, true, true};
  for (int i = 0; i < 4; ++i)
    if (auto* icon = FParamIcons[i]->findChild<TSvgIcon*>())
      icon->SetOverrideColor(can[i] ? enabled : disabled);
}

// --- the left panel's buttons ---

void MainWindow::DefaultImageButtonClick() {
  if (IsEffectRunning()) return;
  FWorkspace->Opener().LoadExamplePicture(Repository().DefaultImage);
}

void MainWindow::RetranslateToolbar() {
  // The theme button gets its general hint here too, which UpdateThemeButtonIcon below replaces
  // with the one for the current theme.
  for (QToolButton* b : FBarButtons)
    b->setToolTip(Q(TranslateText(b->property("mqHint").toString().toStdString())));
  // The slots are empty until BuildParamCaptionIcons has run, hence the check.
  for (QToolButton* b : FParamIcons)
    if (b) b->setToolTip(Q(TranslateText(b->property("mqHint").toString().toStdString())));
  for (QPushButton* b : FToolEntries)
    b->setText(Q(TranslateText(b->property("mqText").toString().toStdString())));
  if (LabelTools) LabelTools->setText(Q(TranslateText("TOOLS")));
  UpdateThemeButtonIcon();
  // Clearing the key forces a fresh layout even if text and size compare equal.
  FParamIconsLaidOutFor.clear();
  LayoutParamIcons();
}

// --- printing ---

void MainWindow::SpeedButton7Click() {
  CloseMainMenu();
  if (IsEffectRunning() || !HasResultImage()) return;
  // The window is created on the first use and kept in FPrintWindow. The cast holds as long as
  // nothing but a TPrintWindow is stored there.
  auto* w = static_cast<TPrintWindow*>(FPrintWindow);
  if (!w) {
    w = new TPrintWindow(this);
    // A callback and not a stored image, so the window gets the picture as it is at the moment it
    // asks.
    w->Picture = [this] { return VOdImage().toQImage(); };
    w->ThemeColor = [](uint32_t c) { return ThemeColor(c); };
    FPrintWindow = w;
  }
  // A second click on the button closes the open window the way its cancel button does.
  if (w->isVisible()) {
    w->bnCancelClick();
    return;
  }
  CloseScriptEditorForDialog();
  // The window is kept between uses, so its texts are renewed for the current language on each
  // opening.
  w->Retranslate();
  // Over the workspace, inside the window also when the workspace is narrower.
  const QRect area = Layout2->geometry();
  // In a main window 1000 wide, a print window of 400 centred on 650 starts at 450, within the
  // limit of 600. If it is wider than the main window, the inner max makes the limit 0 and it
  // starts at the left edge.
  w->move(std::clamp(area.center().x() - w->width() / 2, 0, std::max(0, width() - w->width())),
          std::clamp(area.center().y() - w->height() / 2, 0, std::max(0, height() - w->height())));
  w->Open();
}

// --- the text and watermark tool ---

void MainWindow::Label9Click() {
  auto* w = static_cast<TTextWindow*>(FTextWindow);
  if (!w) {
    w = new TTextWindow(this, *FWorkspace, FWorkspace->TextTool());
    w->RedrawCanvas = [this] { FWorkspace->RedrawCanvas(); };
    w->SetCanvasCursor = [this](Qt::CursorShape c) { FWorkspace->SetCanvasCursor(c); };
    w->ThemeColor = [](uint32_t c) { return ThemeColor(c); };
    w->ChooseColor = [this](uint32_t& argb) { return FWorkspace->ChooseCanvasColor(argb); };
    FTextWindow = w;
    // These canvas hooks are set once, together with the window, and hold a plain pointer to it.
    // The window therefore has to exist for as long as the workspace may call them.
    FWorkspace->TextMouse = [w](int kind, QPointF pos, bool shift) {
      return w->CanvasMouse(kind, pos, shift);
    };
    FWorkspace->TextDoubleClick = [w](QPointF pos) { return w->CanvasDoubleClick(pos); };
    FWorkspace->TextOverlays = [w](gfx::Canvas& c, const gfx::Rect& dest) {
      w->DrawCanvasOverlays(c, dest);
    };
  }
  if (!w->isVisible()) {
    // Checked just for opening: when the window is already visible, the click goes straight to
    // Label9Click, which also handles that state.
    if (IsEffectRunning() || !HasResultImage()) return;
    CloseScriptEditorForDialog();
    w->Retranslate();
    const QRect area = Layout2->geometry();
    // Opens 20 pixels in from the top right of the workspace, but never left of the main window's
    // edge.
    w->move(std::max(0, area.right() - w->width() - 20), area.top() + 20);
  }
  w->Label9Click();
}
