// The script editor's window: controls, showing and closing, keys, context menu, theme.
#include "scripting/ScriptEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "platform/MainThread.h"
#include "platform/WindowShape.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(const char* s) { return Q(TranslateText(s)); }
// Captions are written in English; the owner translates the window as a whole.
QString E(const char* s) { return QString::fromUtf8(s); }

// Qt style sheets take the alpha of rgba() as a fraction here, so the top byte is divided by 255:
// 0xFFB9C4D2 becomes rgba(185,196,210,1.000).
QString Css(uint32_t argb) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg((argb >> 16) & 0xFF)
      .arg((argb >> 8) & 0xFF)
      .arg(argb & 0xFF)
      .arg(((argb >> 24) & 0xFF) / 255.0, 0, 'f', 3);
}

// The parent owns the button, and r is in the parent's coordinates. The style name is merely
// stored as a property; nothing here applies it.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* style,
                        QRect r) {
  auto* b = new QPushButton(E(caption), parent);
  b->setObjectName(QLatin1String(name));
  b->setProperty("styleLookup", QLatin1String(style));
  b->setCursor(Qt::PointingHandCursor);
  b->setGeometry(r);
  return b;
}

QGraphicsDropShadowEffect* Shadow(QWidget* parent) {
  auto* s = new QGraphicsDropShadowEffect(parent);
  // A shadow 5 pixels long at 45 degrees: about 3.5 right and 3.5 down.
  s->setOffset(5 * 0.7071, 5 * 0.7071);
  s->setBlurRadius(8);
  s->setColor(QColor(0, 0, 0, 178));
  return s;
}

// Four rows of 28 and a margin of 6 on each side: 4 * 28 + 12 = 124 high, 160 + 12 = 172 wide.
constexpr int kCtxW = 172, kCtxH = 124;
// The form at full height, its panel, and the least height its script keeps.
constexpr int kFormW = 829, kFormH = 777, kRectW = 804, kRectH = 750, kMinMemoH = 200;
constexpr int kTopH = 45, kBottomH = 90, kRightW = 220;

}  // namespace

// Builds the controls by hand at full size, then lets FormCreate fill and theme them. FormCreate
// has to come after the memo and both side panels, because it writes to them, and before the
// window mask, which is handed MiniPanel.
TFormScriptEditor::TFormScriptEditor(IScriptEditorOwner& owner, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), owner_(owner) {
  setObjectName(QStringLiteral("FormScriptEditor"));
  setAttribute(Qt::WA_TranslucentBackground);
  // A form of its own: the owner's translation walks leave it to its own.
  setProperty("mqOwner", true);
  resize(kFormW, kFormH);

  // The shadow sits on a frame of its own, made first so that it lies beneath the panel. Put on
  // BackgroundRect, the effect would take in all the controls inside and redraw them with it.
  BackgroundRectShadow = new QFrame(this);
  BackgroundRectShadow->setObjectName(QStringLiteral("BackgroundRectShadow"));
  BackgroundRectShadow->setGeometry(10, 10, kRectW, kRectH);
  BackgroundRectShadow->setAttribute(Qt::WA_TransparentForMouseEvents);
  BackgroundRectShadow->setGraphicsEffect(Shadow(BackgroundRectShadow));
  BackgroundRect = new QFrame(this);
  BackgroundRect->setObjectName(QStringLiteral("BackgroundRect"));
  BackgroundRect->setGeometry(10, 10, kRectW, kRectH);

  auto* topBar = new QWidget(BackgroundRect);
  topBar->setObjectName(QStringLiteral("TopBar"));
  topBar->setGeometry(0, 0, kRectW, kTopH);
  topBar->setCursor(Qt::SizeAllCursor);
  // Dragging the window starts in eventFilter, which knows this bar by its object name "TopBar";
  // renaming it would stop the dragging.
  topBar->installEventFilter(this);
  LblTitle = new QLabel(E("Script Editor"), topBar);
  LblTitle->setObjectName(QStringLiteral("LblTitle"));
  LblTitle->setGeometry(15, 0, 700, 45);
  // Presses on the title fall through to the bar, so the window can be dragged by its text too.
  LblTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  SkSvg1 =
      MakeButton(topBar, "SkSvg1", "?", "iconstyle", QRect(804 - 14 - 19 - 12 - 25, 10, 25, 25));
  SkSvg1->setToolTip(T("Show Script Help"));
  SkSvgClose =
      MakeButton(topBar, "SkSvgClose", "\u2715", "iconstyle", QRect(804 - 14 - 19, 10, 19, 25));
  SkSvgClose->setToolTip(T("Close"));
  connect(SkSvgClose, &QPushButton::clicked, this, &TFormScriptEditor::BtnCloseClick);
  connect(SkSvg1, &QPushButton::clicked, this, &TFormScriptEditor::SkSvg1Click);

  auto* bottom = new QWidget(BackgroundRect);
  bottom->setObjectName(QStringLiteral("BottomBar"));
  bottom->setGeometry(0, kRectH - kBottomH, kRectW, kBottomH);
  BuildBottomBar(bottom);

  auto* right = new QWidget(BackgroundRect);
  right->setObjectName(QStringLiteral("RightPanel"));
  right->setGeometry(kRectW - kRightW, kTopH, kRightW, kRectH - kTopH - kBottomH);
  BuildInsertPanel(right);

  MemoScript = new QPlainTextEdit(BackgroundRect);
  MemoScript->setObjectName(QStringLiteral("MemoScript"));
  MemoScript->setGeometry(5, kTopH, kRectW - kRightW - 10, kRectH - kTopH - kBottomH);
  QFont mono(QStringLiteral("Consolas"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(14);
  MemoScript->setFont(mono);
  MemoScript->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Keeps Qt's standard menu away and leaves the right click as a plain mouse press, which the
  // event filter on the viewport answers with ShowContextMenu.
  MemoScript->setContextMenuPolicy(Qt::PreventContextMenu);
  MemoScript->viewport()->installEventFilter(this);
  MemoScript->setTabChangesFocus(true);

  FormCreate();
  // Without a compositor the shadow margin would show black: the window is cut to its
  // panel (the editor's or, while a run is minimised, the small one).
  new plat::TWindowBodyMask(this, {{BackgroundRect, 15}, {MiniPanel, 8}},
                            {BackgroundRectShadow, MiniPanel});
}

TFormScriptEditor::~TFormScriptEditor() = default;

void TFormScriptEditor::FitToHeight(int availableHeight) {
  // At most 750 - 45 - 90 - 200 = 415 pixels can go, so the form stays at least 362 high even on a
  // smaller screen. With 700 available the cut is 77, the panel 673 and the middle part 538. Sizes
  // are worked out from the full-height constants, not the present ones, so repeated calls don't
  // add up and a larger height restores the form.
  const int cut = std::clamp(kFormH - availableHeight, 0, kRectH - kTopH - kBottomH - kMinMemoH);
  const int rectH = kRectH - cut, middleH = rectH - kTopH - kBottomH;
  BackgroundRectShadow->setGeometry(10, 10, kRectW, rectH);
  BackgroundRect->setGeometry(10, 10, kRectW, rectH);
  if (auto* bottom = BackgroundRect->findChild<QWidget*>(QStringLiteral("BottomBar")))
    bottom->move(0, rectH - kBottomH);
  if (auto* right = BackgroundRect->findChild<QWidget*>(QStringLiteral("RightPanel")))
    right->resize(kRightW, middleH);
  InsertScroll->resize(InsertScroll->width(), middleH - 35);
  MemoScript->resize(MemoScript->width(), middleH);
  // The border exists only if the light theme was on at creation. It is a separate widget, so it
  // has to follow the memo's new size by hand.
  if (auto* border = BackgroundRect->findChild<QFrame*>(QStringLiteral("MemoBorder")))
    border->setGeometry(MemoScript->geometry());
  MemoScriptHelp->resize(MemoScriptHelp->width(), kHelpH - cut);
  MemoHelp->resize(MemoHelp->width(), kHelpMemoH - cut);
  BtnCloseScriptHelp->move(BtnCloseScriptHelp->x(), kHelpCloseY - cut);
  BtnScrollTop->move(BtnScrollTop->x(), kHelpTopY - cut);
  // While minimised the window has another size, so the new full height is noted rather than
  // applied.
  if (FMiniMode)
    FSavedH = float(kFormH - cut);
  else
    resize(kFormW, kFormH - cut);
}

void TFormScriptEditor::BuildBottomBar(QWidget* bar) {
  LblScripts = new QLabel(E("Script"), bar);
  LblScripts->setObjectName(QStringLiteral("LblScripts"));
  LblScripts->setGeometry(15, 12, 95, 22);
  LblScripts->setStyleSheet(QStringLiteral("color:%1;").arg(Css(kStatusGrey)));
  CboScripts = new QComboBox(bar);
  CboScripts->setObjectName(QStringLiteral("CboScripts"));
  CboScripts->setGeometry(102, 10, 477, 26);
  CboScripts->setCursor(Qt::PointingHandCursor);
  int visible = 8;
  // Rows of 24 pixels may fill half the screen's free height, within 8 to 24 rows: 1080 pixels
  // give 22. Without a screen it stays at 8.
  if (const QScreen* s = QGuiApplication::primaryScreen())
    visible = std::clamp(int(s->availableGeometry().height() * 0.5 / 24), 8, 24);
  CboScripts->setMaxVisibleItems(visible);
  // A scrolling list of that many rows, not a menu of all 45 as tall as the screen.
  CboScripts->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  // Qt emits this signal for changes made by code as well as by the user; FComboSignals lets code
  // alter the list without setting off CboScriptsChange.
  connect(CboScripts, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (FComboSignals) CboScriptsChange(i);
  });

  BtnOpen = MakeButton(bar, "BtnOpen", "Open...", "mybuttonstyle", QRect(15, 45, 120, 34));
  BtnSave = MakeButton(bar, "BtnSave", "Save as...", "mybuttonstyle", QRect(147, 45, 166, 34));
  // Starts with no width and is made before LblStatus, so the status text is drawn over the bar.
  ProgressFill = new QFrame(bar);
  ProgressFill->setObjectName(QStringLiteral("ProgressFill"));
  ProgressFill->setGeometry(318, 45, 0, 33);
  ProgressFill->setAttribute(Qt::WA_TransparentForMouseEvents);
  ProgressFill->hide();
  LblStatus = new QLabel(bar);
  LblStatus->setObjectName(QStringLiteral("LblStatus"));
  LblStatus->setGeometry(315, 45, 178, 33);
  LblStatus->setAlignment(Qt::AlignCenter);
  LblStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
  BtnClose = MakeButton(bar, "BtnClose", "Close", "ghostbuttonstyle", QRect(507, 45, 120, 34));
  BtnRun = MakeButton(bar, "BtnRun", "Run", "primarybuttonstyle", QRect(639, 45, 150, 34));
  // Shares BtnRun's rectangle, so the two must be shown in turn, not together.
  btnCancel = MakeButton(bar, "btnCancel", "Cancel", "ghostbuttonstyle", QRect(639, 45, 150, 34));
  btnCancel->hide();
  connect(BtnOpen, &QPushButton::clicked, this, &TFormScriptEditor::BtnOpenClick);
  connect(BtnSave, &QPushButton::clicked, this, &TFormScriptEditor::BtnSaveClick);
  connect(BtnClose, &QPushButton::clicked, this, &TFormScriptEditor::BtnCloseClick);
  connect(BtnRun, &QPushButton::clicked, this, &TFormScriptEditor::BtnRunClick);
  connect(btnCancel, &QPushButton::clicked, this, &TFormScriptEditor::btnCancelClick);
}

void TFormScriptEditor::FormCreate() {
  DebugLog("SE.FormCreate: enter");
  // ApplyEditorTheme returns at once when the applying or failed flag is set, so both are cleared
  // before it is called below.
  FRunning = FClosing = FApplyingEditorTheme = FEditorThemeInitialized = false;
  FEditorThemeFailed = false;
  FEditorThemeWasLight = owner_.LightTheme();
  FState.EffectNumber = -1;
  FCurrentFilePath.clear();
  if (FEditorThemeWasLight) {
    // Made only here; a later switch to the dark theme leaves it.
    auto* border = new QFrame(MemoScript->parentWidget());
    border->setObjectName(QStringLiteral("MemoBorder"));
    border->setGeometry(MemoScript->geometry());
    // The frame is raised over the memo and covers it whole; without this it would swallow the
    // clicks meant for the text.
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setStyleSheet(
        QStringLiteral("border:1px solid %1;border-radius:4px;background:transparent;")
            .arg(Css(0xFFB9C4D2)));
    border->raise();
  }
  SetMemoLines(CreationScriptLines());
  DebugLog("SE.FormCreate: InitializeCubePreview (pre)");
  InitializeCubePreview();
  DebugLog("SE.FormCreate: InitializeCubePreview (post)");
  BuildHelpPane();
  DebugLog("SE.FormCreate: LoadEmbeddedScripts (pre)");
  LoadEmbeddedScripts();
  DebugLog("SE.FormCreate: RebuildScriptCombo");
  RebuildScriptCombo();
  DebugLog("SE.FormCreate: BuildScriptPopupMenu");
  BuildScriptPopupMenu();
  DebugLog("SE.FormCreate: CreateMiniUI");
  CreateMiniUI();
  SetStatus("", kStatusGrey);
  LblStatus->raise();
  // Comes last because it styles controls that the steps above create, several of them without a
  // null check.
  ApplyEditorTheme();
  DebugLog("SE.FormCreate: done");
}

void TFormScriptEditor::SetMemoLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& l : lines) list << Q(l);
  MemoScript->setPlainText(list.join(QLatin1Char('\n')));
  // The caret goes to the start of the last line. Even an empty list is fine, since a text
  // document has at least one block.
  QTextCursor c(MemoScript->document()->lastBlock());
  c.movePosition(QTextCursor::StartOfBlock);
  MemoScript->setTextCursor(c);
}

// The tool tip is read because the label itself may show a shortened text.
std::string TFormScriptEditor::StatusText() const { return LblStatus->toolTip().toStdString(); }

void TFormScriptEditor::SetStatusColor(uint32_t color) {
  // The colour is kept in a field as well, as it can't easily be read back from the style sheet.
  FStatusColor = color;
  LblStatus->setStyleSheet(QStringLiteral("color:%1;").arg(Css(color)));
}

void TFormScriptEditor::SetStatusText(const std::string& text) {
  // Elided so that a long status keeps clear of the buttons beside it; the tip holds it whole.
  const QString whole = Q(text);
  LblStatus->setText(
      LblStatus->fontMetrics().elidedText(whole, Qt::ElideRight, LblStatus->width() - 16));
  LblStatus->setToolTip(whole);
}

void TFormScriptEditor::SetStatus(const std::string& text, uint32_t color) {
  SetStatusText(text);
  SetStatusColor(color);
}

// --- showing and closing ---

void TFormScriptEditor::showEvent(QShowEvent* e) {
  DebugLog("SE.FormShow: enter");
  // A closed window may be shown again, so the mark set by closeEvent is taken back here.
  FClosing = false;
  ApplyEditorTheme();
  static const char* const groups[] = {"EFFECT", "SLOTS", "CANVAS", "FINALIZE"};
  // Captions are translated anew at each showing, which picks up a language changed in between.
  // GroupCaptions must not hold more entries than the four names above.
  for (size_t i = 0; i < GroupCaptions.size(); ++i)
    if (GroupCaptions[i]) GroupCaptions[i]->setText(T(groups[i]));
  DebugLog("SE.FormShow: queueing deferred StartCubeAnimation/ApplyEditorTheme");
  // The queued call may run after the window is gone; the guarded pointer is then null and the
  // call does nothing. The animation and the second theming wait for it, so they run outside this
  // event.
  QPointer<TFormScriptEditor> self(this);
  plat::ForceQueue([self] {
    if (!self) return;
    DebugLog("SE.FormShow.deferred: enter");
    self->StartCubeAnimation();
    DebugLog("SE.FormShow.deferred: ApplyEditorTheme");
    self->ApplyEditorTheme();
    DebugLog("SE.FormShow.deferred: done");
  });
  DebugLog("SE.FormShow: done");
  QWidget::showEvent(e);
}

void TFormScriptEditor::closeEvent(QCloseEvent* e) {
  // The flag is set and the animation stopped before the owner is told to let go of the window, so
  // the cube is no longer being driven by then.
  FClosing = true;
  StopCubeAnimation();
  owner_.UnlinkScriptEditorWindow();
  QWidget::closeEvent(e);
}

void TFormScriptEditor::BtnCloseClick() {
  // A running script holds the window open, for this button as for Escape; it has to end or be
  // cancelled first.
  if (!FRunning) close();
}

// --- keys and dragging ---

void TFormScriptEditor::keyPressEvent(QKeyEvent* e) {
  // Keys get here when the focused control leaves them unhandled, as Qt then passes them up to the
  // parent.
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  switch (e->key()) {
    case Qt::Key_Escape:
      if (FRunning) {
        e->ignore();
        return;
      }
      close();
      e->accept();
      return;
    case Qt::Key_F5:
      BtnRunClick();
      e->accept();
      return;
    case Qt::Key_S:
      if (ctrl) {
        BtnSaveClick();
        e->accept();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(e);
}

void TFormScriptEditor::MoveFocus(bool backwards) {
  // Tab stays within whatever lies on top: the open help pane, else the small panel of a minimised
  // run, else the whole form. Otherwise focus could land on a covered control.
  QWidget* root = this;
  if (MemoScriptHelp && MemoScriptHelp->isVisible())
    root = MemoScriptHelp;
  else if (FMiniMode && MiniPanel && MiniPanel->isVisible())
    root = MiniPanel;
  std::vector<QWidget*> stops;
  for (QWidget* w : root->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() &&
        !w->isWindow() && !w->focusProxy())
      stops.push_back(w);
  if (stops.empty()) return;
  QWidget* now = focusWidget();
  const auto at = std::find(stops.begin(), stops.end(), now);
  // Start values for when no stop has the focus: forwards -1 + 1 gives the first, backwards 0 - 1
  // + n gives the last. Adding the size before the remainder keeps the index from going negative;
  // with 5 stops, going back from 0 gives 4.
  int i = at == stops.end() ? (backwards ? 0 : -1) : int(at - stops.begin());
  i = (i + (backwards ? -1 : 1) + int(stops.size())) % int(stops.size());
  stops[size_t(i)]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

bool TFormScriptEditor::focusNextPrevChild(bool next) {
  MoveFocus(!next);
  // Answering true even when nothing could take the focus stops Qt from looking for a target
  // itself.
  return true;
}

bool TFormScriptEditor::eventFilter(QObject* watched, QEvent* e) {
  // One filter serves the memo, the title bar, the small panel, the help text and the menu rows,
  // telling them apart by pointer, name or parent. True swallows the event; whatever falls through
  // goes on to the base class. The help text's test comes before the general release test, so its
  // releases don't reach the menu branch.
  if (e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (watched == MemoScript->viewport()) {
      if (m->button() == Qt::RightButton) {
        // The menu is a child of the form, so the global position is turned into the form's
        // coordinates.
        ShowContextMenu(mapFromGlobal(m->globalPosition().toPoint()));
        return true;
      }
      if (FCtxMenu) FCtxMenu->hide();
      if (MemoScriptHelp) MemoScriptHelp->hide();
    } else if (m->button() == Qt::LeftButton &&
               (watched->objectName() == QLatin1String("TopBar") || watched == MiniPanel)) {
      // The system carries out the move from here on. There is no window handle until the native
      // window exists.
      if (QWindow* w = windowHandle()) w->startSystemMove();
      return true;
    }
  } else if (MemoHelp && watched == MemoHelp->viewport() &&
             (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::MouseMove)) {
    auto* m = static_cast<QMouseEvent*>(e);
    const int hit = IndexHotspotAt(m->position().toPoint());
    // The cursor is set on each move as well as on release, so it turns into a hand over an index
    // entry and back into a text cursor beside it.
    MemoHelp->viewport()->setCursor(hit >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
    if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton && hit >= 0) {
      JumpToHelpLine(FIndexHotspots[size_t(hit)].TargetLine);
      return true;
    }
  } else if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
    if (auto* row = qobject_cast<QFrame*>(watched); row && row->parentWidget() == FCtxMenu) {
      const uint32_t c = e->type() == QEvent::Enter ? FCtxRowHover : FCtxRowNormal;
      row->setStyleSheet(QStringLiteral("QFrame{background:%1;border-radius:4px;}").arg(Css(c)));
    }
  } else if (e->type() == QEvent::MouseButtonRelease) {
    if (auto* row = qobject_cast<QFrame*>(watched); row && row->parentWidget() == FCtxMenu) {
      ContextRowClick(row->property("command").toInt());
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// --- context menu ---

void TFormScriptEditor::BuildScriptPopupMenu() {
  // The menu is a plain child frame, not a popup window, so it takes no focus from the memo. It
  // doesn't close by itself either: a press in the memo or a chosen row hides it.
  FCtxMenu = new QFrame(this);
  FCtxMenu->setObjectName(QStringLiteral("FCtxMenu"));
  FCtxMenu->resize(kCtxW, kCtxH);
  FCtxMenu->hide();
  static const char* const captions[] = {"Cut", "Copy", "Paste", "Select all"};
  for (int i = 0; i < 4; ++i) {
    auto* row = new QFrame(FCtxMenu);
    row->setObjectName(QStringLiteral("CtxRow%1").arg(i));
    row->setGeometry(6, 6 + 28 * i, 160, 28);
    row->setCursor(Qt::PointingHandCursor);
    // Commands count from 1, since a missing property reads as 0, which ContextRowClick ignores.
    row->setProperty("command", i + 1);
    row->installEventFilter(this);
    auto* label = new QLabel(E(captions[i]), row);
    label->setGeometry(12, 0, 148, 28);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The row has to receive the release itself; the filter sits on the row, not on its label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  UpdateContextMenuColors();
}

void TFormScriptEditor::UpdateContextMenuColors() {
  if (!FCtxMenu) return;
  const bool light = owner_.LightTheme();
  const uint32_t fill = light ? 0xFFFFFFFF : 0xFF314158;
  const uint32_t stroke = light ? 0xFFC8CDD6 : 0xFF42526A;
  const uint32_t text = light ? 0xFF1E2A38 : 0xFFE6E8EC;
  // Both row colours are kept for eventFilter, which repaints a row when the mouse enters or
  // leaves it.
  FCtxRowNormal = fill;
  FCtxRowHover = light ? 0xFFE9EEF6 : 0xFF3D506B;
  FCtxMenu->setStyleSheet(QStringLiteral("#FCtxMenu{background:%1;border:1px solid %2;"
                                         "border-radius:6px;}")
                              .arg(Css(fill), Css(stroke)));
  // QLabel derives from QFrame, so a deeper search would take the captions for rows as well. The
  // row's QFrame rule reaches its label for the same reason, hence the label's own transparent
  // background.
  for (QFrame* row : FCtxMenu->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
    row->setStyleSheet(
        QStringLiteral("QFrame{background:%1;border-radius:4px;}").arg(Css(FCtxRowNormal)));
    for (QLabel* l : row->findChildren<QLabel*>())
      l->setStyleSheet(
          QStringLiteral("color:%1;font-size:13px;background:transparent;").arg(Css(text)));
  }
}

void TFormScriptEditor::ShowContextMenu(QPoint p) {
  int x = p.x(), y = p.y();
  // Near the right or lower edge the menu is pushed back inside by 2 pixels, as a child frame
  // would be cut off there: a click at x = 700 in a form 829 wide puts it at 655.
  if (x + kCtxW > width()) x = width() - kCtxW - 2;
  if (y + kCtxH > height()) y = height() - kCtxH - 2;
  FCtxMenu->move(x, y);
  FCtxMenu->raise();
  FCtxMenu->show();
}

void TFormScriptEditor::ContextRowClick(int command) {
  // Hidden first, so the menu is gone whatever the command does.
  FCtxMenu->hide();
  switch (command) {
    case 1:
      MemoScript->cut();
      break;
    case 2:
      MemoScript->copy();
      break;
    case 3:
      MemoScript->paste();
      break;
    case 4:
      MemoScript->selectAll();
      break;
    default:
      break;
  }
}

// --- theme ---

void TFormScriptEditor::ApplyEditorTheme() {
  DebugLog("SE.ApplyEditorTheme: enter");
  // Setting style sheets can set off events that lead back here; the flag ends such a nested call.
  if (FApplyingEditorTheme) {
    DebugLog("SE.ApplyEditorTheme: nested call ignored");
    return;
  }
  // After one failure the theme stays as it is for this window's life, which keeps a repeated
  // error from returning at each showing.
  if (FEditorThemeFailed) {
    DebugLog("SE.ApplyEditorTheme: disabled after earlier exception");
    return;
  }
  FApplyingEditorTheme = true;
  try {
    const bool light = owner_.LightTheme();
    const uint32_t panel = light ? owner_.DimColor(0xFFF4F6FA) : 0xFF111827;
    const uint32_t memoText = light ? 0xFF1E2A38 : 0xFFAAFFAA;
    // In the light theme the memo has no fill of its own and lets the panel's colour show through.
    const uint32_t memoBack = light ? 0x00000000 : 0xFF1E293B;
    const uint32_t titleText = light ? 0xFF2A3744 : 0xFFFFFFFF;
    BackgroundRect->setStyleSheet(
        QStringLiteral("#BackgroundRect{background:%1;border-radius:15px;}").arg(Css(panel)));
    BackgroundRectShadow->setStyleSheet(
        QStringLiteral("#BackgroundRectShadow{background:%1;border-radius:15px;}").arg(Css(panel)));
    MemoScript->setStyleSheet(QStringLiteral("QPlainTextEdit{color:%1;background:%2;}")
                                  .arg(Css(memoText), Css(memoBack)));
    LblTitle->setStyleSheet(QStringLiteral("color:%1;font-size:16px;").arg(Css(titleText)));
    for (QPushButton* icon : {SkSvg1, SkSvgClose})
      icon->setStyleSheet(
          QStringLiteral("QPushButton{color:%1;background:transparent;border:none;font-size:16px;}")
              .arg(Css(titleText)));
    LblInsert->setStyleSheet(QStringLiteral("color:%1;").arg(Css(owner_.ThemeGrey(0xFFCCCCCC))));
    LblScripts->setStyleSheet(QStringLiteral("color:%1;").arg(Css(owner_.ThemeGrey(kStatusGrey))));
    ColorMiniPanel();
    // The theme's alpha is replaced by 0xCC, which is 204 of 255.
    const uint32_t bar = (owner_.ThemeGrey(0xFFFFFFFF) & 0x00FFFFFFu) | 0xCC000000u;  // opacity 0.8
    for (QFrame* f : {ProgressFill, MiniProgressFill})
      if (f) f->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;").arg(Css(bar)));
    ColorHelpPane();
    UpdateContextMenuColors();
    FEditorThemeWasLight = light;
    FEditorThemeInitialized = true;
    DebugLog("SE.ApplyEditorTheme: done");
  } catch (const std::exception& ex) {
    FEditorThemeFailed = true;
    DebugLogException("SE.ApplyEditorTheme", ex);
    DebugLog("SE.ApplyEditorTheme: disabled after exception");
  }
  // Reached after a caught exception too, so that later calls aren't mistaken for nested ones.
  FApplyingEditorTheme = false;
}
