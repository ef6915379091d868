/*
 * Runs a guided tour as a child widget laid over the main window. BuildSteps fills a table of
 * targets, texts and callbacks; GoToStep enters a row, NextClick runs its actions before moving
 * on, and LeaveStep undoes them. A timer calls Frame, which runs the apply handshake, moves the
 * spotlight hole and the card towards their goals and ages the confetti; paintEvent draws from
 * that state. gActive marks the running tour, and it is checked again after a callback before the
 * timer is restarted, because the tour may have ended meanwhile.
 */
#include "app/QuickStart.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/Controls.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/QuickStartGeometry.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "core/Dictionary.h"
#include "core/Settings.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/PreviewBox.h"
#include "platform/Random.h"
#include "workspace/CanvasView.h"
#include "workspace/HistoryGallery.h"

namespace {

// Becomes null by itself when the main window deletes the tour as its child.
QPointer<TQuickStart> gActive;

constexpr uint32_t kAccent = 0xFF56B9DE, kAccent2 = 0xFFF2B05E;

QString Tr(const char* s) { return QString::fromStdString(TranslateText(s)); }

// Filled turns the strokes off, so it suits closed shapes such as the star; a bare line would not
// show.
QByteArray IconSvg(const char* body, bool filled = false) {
  return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' ") +
         (filled ? "fill='currentColor' stroke='none'>"
                 : "fill='none' stroke='currentColor' stroke-width='1.8' "
                   "stroke-linecap='round' stroke-linejoin='round'>") +
         body + "</svg>";
}

// Indexed by step number: BuildSteps gives entry i to step i, so order and count must match its
// rows.
const char* const kIcons[17] = {
    "<path d='M12 2l3 7 7 1-5 5 1 7-6-3-6 3 1-7-5-5 7-1z'/>",
    "<rect x='3' y='4' width='18' height='16' rx='2'/><circle cx='9' cy='9' r='2'/>"
    "<path d='M3 18l6-6 4 4 3-3 5 5'/>",
    "<path d='M12 3a9 9 0 1 0 0 18c1.5 0 2-1 2-2s-1-2 0-3 3 0 4-1 3-3 3-5c0-4-4-7-9-7z'/>"
    "<circle cx='7.5' cy='11' r='1'/><circle cx='10' cy='7' r='1'/><circle cx='14.5' cy='7' "
    "r='1'/><circle cx='17' cy='11' r='1'/>",
    "<path d='M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z'/><circle cx='12' cy='12' r='3'/>",
    "<path d='M4 6h16M4 12h16M4 18h16'/><circle cx='9' cy='6' r='2'/><circle cx='15' cy='12' "
    "r='2'/><circle cx='7' cy='18' r='2'/>",
    "<circle cx='12' cy='12' r='9'/><path d='M8 12l3 3 5-6'/>",
    "<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M12 4v16M8 12l-2 0M6 12l2-2M6 "
    "12l2 2M16 12h2M18 12l-2-2M18 12l-2 2'/>",
    "<rect x='3' y='14' width='5' height='6' rx='1'/><rect x='9.5' y='14' width='5' height='6' "
    "rx='1'/><rect x='16' y='14' width='5' height='6' rx='1'/><path d='M12 11V3M9 6l3-3 3 3'/>",
    "<rect x='3' y='3' width='12' height='12' rx='2'/><rect x='9' y='9' width='12' height='12' "
    "rx='2'/>",
    "<path d='M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/><path d='M7 3v5h8V3"
    "M7 21v-7h10v7'/>",
    "<rect x='3' y='3' width='8' height='8' rx='2'/><rect x='13' y='3' width='8' height='8' "
    "rx='2'/><rect x='3' y='13' width='8' height='8' rx='2'/><rect x='13' y='13' width='8' "
    "height='8' rx='2'/>",
    "<path d='M12 2l3 7 7 1-5 5 1 7-6-3-6 3 1-7-5-5 7-1z'/>",
    "<path d='M8 6l-6 6 6 6M16 6l6 6-6 6M14 4l-4 16'/>",
    "<rect x='6' y='2' width='14' height='14' rx='2'/><rect x='3' y='6' width='14' height='14' "
    "rx='2'/><path d='M7 13l3 3 5-6'/>",
    "<circle cx='12' cy='12' r='9'/><path d='M15.5 8.5l-2 5-5 2 2-5z'/>",
    "<circle cx='12' cy='12' r='9'/><path d='M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.7v.5'/>"
    "<circle cx='12' cy='17' r='.6'/>",
    "<path d='M3 21l5-14 9 9z'/><path d='M14 3l1 2M19 5l-2 1M20 10l-2-.5M11 4l.5 2'/>",
};

// StartConfetti picks an entry with int(r * 6), so the length and that factor must change
// together.
const uint32_t kConfetti[6] = {0xFF56B9DE, 0xFFF2B05E, 0xFFE86A8E,
                               0xFF7BD389, 0xFFB58CF0, 0xFFFFFFFF};

QColor WithAlpha(uint32_t argb, int alpha) {
  QColor c = ToQColor(argb);
  c.setAlpha(std::clamp(alpha, 0, 255));
  return c;
}

// A null pointer passes as shown, so callers test for null first.
bool Shown(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (!p->isVisible()) return false;
  return true;
}

// A fill of 0 means a transparent background. The icon keeps a margin of 24 percent on each side:
// size 38 gives a margin of 9 and an icon 20 wide.
QToolButton* MakeRoundButton(QWidget* parent, const char* name, const char* path, int size,
                             double stroke, uint32_t fill, uint32_t tint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->resize(size, size);
  b->setCursor(Qt::PointingHandCursor);
  const QString base =
      QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }")
          .arg(size / 2)
          .arg(fill ? ToQColor(fill).name(QColor::HexArgb) : QStringLiteral("transparent"));
  b->setStyleSheet(base);
  const QByteArray svg = QByteArray(
                             "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 "
                             "24' fill='none' stroke='currentColor' stroke-width='") +
                         QByteArray::number(stroke) +
                         "' stroke-linecap='round' stroke-linejoin='round'><path d='" + path +
                         "'/></svg>";
  auto* icon = new TSvgIcon(svg, b);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->SetOverrideColor(tint);
  const int m = static_cast<int>(std::lround(0.24 * size));
  icon->setGeometry(m, m, size - 2 * m, size - 2 * m);
  return b;
}

}  // namespace

TQuickStart* ActiveQuickStart() { return gActive.data(); }

void StartQuickStart(MainWindow& form) {
  if (gActive) return;
  // The constructor sets gActive too, because it enters the first step before this assignment
  // happens.
  gActive = new TQuickStart(form);
}

// Finish stores "1" even when the tour is closed early, so it starts by itself only until it has
// been ended once.
void MaybeStartQuickStart(MainWindow& form) {
  if (GetSetting("QuickStartSeen", "0") != "1") StartQuickStart(form);
}

bool QuickStartKeyDown(int key) {
  TQuickStart* t = ActiveQuickStart();
  return t && t->KeyDown(key);
}

TQuickStart::TQuickStart(MainWindow& form) : QWidget(&form), form_(form) {
  setObjectName(QStringLiteral("QuickStartSurface"));
  setGeometry(form.rect());
  setAttribute(Qt::WA_NoSystemBackground);
  BuildSteps();
  BuildCard();
  show();
  raise();
  FTimer = new QTimer(this);
  FTimer->setInterval(8);
  connect(FTimer, &QTimer::timeout, this, [this] { Frame(Clock()); });
  FClock.start();
  FLast = 0;
  // The clock must run before GoToStep, which stamps the step with it, and gActive must be set
  // because Active() guards the handlers and Frame.
  gActive = this;
  GoToStep(0, 1);
  FTimer->start();
}

TQuickStart::~TQuickStart() {
  if (FTimer) FTimer->stop();
}

bool TQuickStart::Active() const { return gActive.data() == this; }

double TQuickStart::Clock() const { return FClock.elapsed() / 1000.0; }

QString TQuickStart::TitleText() const { return FTitle->text(); }
QString TQuickStart::BodyText() const { return FBody->isVisible() ? FBody->text() : QString(); }
QString TQuickStart::CounterText() const { return FCount->text(); }

void TQuickStart::BuildSteps() {
  MainWindow& f = form_;
  // Holds the widget weakly: once it is deleted the target gives null and the step is skipped.
  const auto ctl = [](QWidget* w) {
    return TQSTarget([p = QPointer<QWidget>(w)] { return p.data(); });
  };
  // Looks the item up by name at each call, and gives null while there is no menu.
  const auto menuItem = [&f](const char* name) {
    return TQSTarget([&f, n = QString::fromLatin1(name)]() -> QWidget* {
      return f.FMainMenu ? f.FMainMenu->Item(n) : nullptr;
    });
  };
  // The texts stay untranslated here; GoToStep translates them when the step is shown.
  auto Step = [](TQSTarget target, const char* title, const char* body) {
    TQSStep s;
    s.Target = std::move(target);
    s.Title = title;
    s.Body = body;
    return s;
  };
  FSteps.resize(17);
  FSteps[0] = Step(nullptr, "Welcome to Marquevellin", "A one-minute tour of the basics.");
  FSteps[1] = Step(ctl(f.SpeedButton1), "Open image", "Or drop it onto the canvas.");
  // A picture that is already open is kept.
  FSteps[1].Action = [&f] {
    if (!f.VOdSourceImage()) f.DefaultImageButtonClick();
  };
  // With Passing, one press of Next both acts and moves on; otherwise the first press acts and a
  // later one moves on.
  FSteps[1].Passing = true;
  FSteps[2] = Step(ctl(f.EffectsLayout), "Pick an effect", "Open a category, click an effect.");
  FSteps[2].Action = [&f] {
    const gfx::Image src = f.VOdSourceImage();
    if (src) {
      // Box size divided by zoom is the part of the picture the preview covers. A box 400 wide at
      // zoom 0.5 covers 800, so in a picture 2000 wide it starts at 1000 - 400 = 600. The clamps
      // keep the start inside, and at 0 when the picture is smaller than the view. The floor of
      // 0.01 prevents a division by zero.
      const double z = std::max<double>(f.FPreviewZoomFactor, 0.01);
      const double w = f.Image1Width / z, h = f.Image1Height / z;
      const int W = src.width(), H = src.height();
      double cx = W / 2.0, cy = H / 2.0;
      // A picture of this exact size is centred on another point than its middle: a view covering
      // 400 by 400 starts at 260, 300 instead of 280, 520.
      if (W == 960 && H == 1440) cx = 460, cy = 500;
      f.SetPreviewStart(
          {static_cast<int>(std::nearbyint(std::clamp(cx - w / 2, 0.0, std::max(0.0, W - w)))),
           static_cast<int>(std::nearbyint(std::clamp(cy - h / 2, 0.0, std::max(0.0, H - h))))});
    }
    if (f.FEffectLists) f.FEffectLists->SelectEffectByNumber(200);
    f.RequestEffectPreview();
  };
  FSteps[2].Passing = true;
  FSteps[3] = Step(ctl(f.FPreviewBox), "Preview", "A quick look at the result, zoomable.");
  FSteps[4] = Step(ctl(f.FParamPanel ? f.FParamPanel->ParamsRect : nullptr), "Adjust",
                   "The preview follows the sliders.");
  FSteps[5] = Step(ctl(f.FParamPanel ? f.FParamPanel->Button1 : nullptr), "Apply effect",
                   "The whole picture is drawn.");
  // Only asks for the run; Frame presses the button later, when the hole has been put on the
  // canvas.
  FSteps[5].Action = [this] { FApplyPending = true; };
  FSteps[5].Target2 = ctl(f.WorskpaceRect);
  // Once drops the action when the step is reached with Back, so the effect is not run again. Wait
  // keeps Next disabled until the run is over.
  FSteps[5].Once = true;
  FSteps[5].Wait = true;
  FSteps[6] = Step(ctl(f.SpeedButton24), "Compare", "Before and after, side by side.");
  FSteps[6].Action = [this, &f] {
    TCanvasView* v = f.Workspace()->View();
    // FSplitOn records that the tour switched the split on, so a split the user already had
    // survives Undo.
    if (v && !v->SplitOn()) {
      f.SplitViewMIClick();
      FSplitOn = v->SplitOn();
    }
    if (v && v->SplitOn()) v->CenterDivider();
    f.SkPaintBox1->update();
  };
  FSteps[6].Undo = [this, &f] {
    TCanvasView* v = f.Workspace()->View();
    // The click is a toggle, so the live state is tested as well; otherwise it could switch the
    // split on.
    if (FSplitOn && v && v->SplitOn()) f.SplitViewMIClick();
    FSplitOn = false;
  };
  FSteps[6].Target2 = ctl(f.WorskpaceRect);
  FSteps[7] = Step(ctl(f.HistoryToggle), "Show gallery", "");
  // Replaces the body once the action has run. SetBodyText splits it at the line break and
  // translates each line by itself.
  FSteps[7].Body2 = "Right-click: set as source or result\r\nDrag & drop: blend with current";
  FSteps[7].Action = [this, &f] {
    // This step has no Undo: the gallery stays open for the steps that follow, and Finish folds it
    // again if FHistoryOpened is set.
    if (!(f.Gallery() && f.Gallery()->Expanded())) {
      f.HistoryToggleClick();
      FHistoryOpened = true;
    }
  };
  // Evaluated at each use, so the hole can move to a newer thumbnail, or cover the whole strip
  // when there is none.
  FSteps[7].Target2 = [this, &f]() -> QWidget* {
    if (QWidget* t = RightmostThumbnail()) return t;
    return f.HistoryRect;
  };
  FSteps[7].Ghost = true;
  FSteps[8] =
      Step(menuItem("CombineMI"), "Combine source/result", "Blend the photo with the drawing.");
  FSteps[8].OpenMenu = true;
  FSteps[8].Action = [this, &f] {
    // Needs both images and no tool already open. FCombineOpen is set only if a frame really
    // appeared, and Undo and Action2 rely on it to leave other frames alone.
    if (f.VOdImage() && f.VOdSourceImage() && !f.ActiveOverlayFrame()) {
      f.CombineMIClick();
      FCombineOpen = f.ActiveOverlayFrame() != nullptr;
    }
  };
  FSteps[8].Undo = [this, &f] {
    if (FCombineOpen && f.ActiveOverlayFrame()) f.CloseOverlay();
    FCombineOpen = false;
  };
  FSteps[8].Target2 = [&f]() -> QWidget* { return f.ActiveOverlayFrame(); };
  // Runs on the second press of Next. If no frame was opened it does nothing, but the press still
  // counts, so the step takes three presses either way.
  FSteps[8].Action2 = [this, &f] {
    if (!FCombineOpen) return;
    if (QWidget* frame = f.ActiveOverlayFrame())
      for (QPushButton* b : frame->findChildren<QPushButton*>())
        if (b->objectName() == QLatin1String("Button1")) {
          // The loop must end here: the click may close the frame and delete buttons that are
          // still in the list.
          b->click();
          break;
        }
  };
  FSteps[8].Target3 = ctl(f.WorskpaceRect);
  FSteps[9] = Step(ctl(f.SpeedButton2), "Save", "Keep your artwork.");
  FSteps[10] =
      Step(ctl(f.EffectGalleryIcon), "Effect gallery", "Every effect on one page (Ctrl+G).");
  FSteps[10].Action = [&f] { f.EffectGalleryClick(); };
  FSteps[11] = Step([&f]() -> QWidget* { return static_cast<QWidget*>(f.FFavExpander); },
                    "Favourites", "Click the star next to an effect to keep it here");
  FSteps[12] = Step(menuItem("ScriptMI"), "Script Editor", "Chain effects into your own recipes.");
  FSteps[12].OpenMenu = true;
  FSteps[13] = Step(menuItem("BatchMI"), "Batch mode", "Process a whole folder at once.");
  FSteps[13].OpenMenu = true;
  FSteps[14] = Step(menuItem("QuickStartMI"), "Quick start", "Replay this tour from the menu.");
  FSteps[14].OpenMenu = true;
  FSteps[15] = Step(ctl(f.SpeedButton8), "Help", "The full manual, a click away.");
  FSteps[16] = Step(nullptr, "Have fun!", "Now try it with your own photos.");
  for (int i = 0; i < 17; ++i) FSteps[size_t(i)].Icon = kIcons[i];
}

// Creates the controls once; whatever depends on the length of the text is placed by SetBodyText.
void TQuickStart::BuildCard() {
  FCard = MakeCardPanel(this, "QuickStartCard", 16, 330, 150);
  FCard->show();
  FIcon = new TSvgIcon(IconSvg(kIcons[0], true), FCard);
  FIcon->setGeometry(20, 20, 40, 40);
  FIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  FIcon->SetOverrideColor(kAccent);
  FTitle = new QLabel(FCard);
  FTitle->setObjectName(QStringLiteral("QuickStartTitle"));
  FTitle->setWordWrap(true);
  FTitle->move(74, 18);
  SetFontSize(FTitle, 18);
  QFont bold = FTitle->font();
  bold.setBold(true);
  FTitle->setFont(bold);
  SetFontColor(FTitle, ThemeGrey(0xFFD5D5D5));
  FBody = new QLabel(FCard);
  FBody->setObjectName(QStringLiteral("QuickStartBody"));
  FBody->setWordWrap(true);
  SetFontSize(FBody, 14);
  SetFontColor(FBody, ThemeGrey(0xFFB5B5B5));
  FCount = new QLabel(FCard);
  FCount->setObjectName(QStringLiteral("QuickStartCount"));
  FCount->resize(80, 20);
  SetFontSize(FCount, 12);
  SetFontColor(FCount, ThemeGrey(0xFFB5B5B5));
  FClose = MakeRoundButton(FCard, "QuickStartClose", "M6 6l12 12M18 6L6 18", 28, 2.2, 0,
                           ThemeGrey(0xFFB5B5B5));
  FBack = MakeRoundButton(FCard, "QuickStartBack", "M15 5l-7 7 7 7", 38, 2.4, 0, kAccent);
  FNext = MakeRoundButton(FCard, "QuickStartNext", "M9 5l7 7-7 7", 38, 2.4, kAccent, 0xFFFFFFFF);
  connect(FClose, &QToolButton::clicked, this, [this] { CloseClick(); });
  connect(FBack, &QToolButton::clicked, this, [this] { BackClick(); });
  connect(FNext, &QToolButton::clicked, this, [this] { NextClick(); });
}

// Lays the card out from top to bottom. The title text must be set before the call, because its
// height decides where the body starts.
void TQuickStart::SetBodyText(const QString& text) {
  QStringList lines = text.split(QStringLiteral("\r\n"));
  for (QString& l : lines) l = QString::fromStdString(TranslateText(l.toStdString()));
  const QString body = lines.join(QStringLiteral("\n"));
  FTitle->setFixedWidth(212);
  FTitle->setFixedHeight(FTitle->heightForWidth(212));
  FBody->setText(body);
  FBody->setVisible(!text.isEmpty());
  FBody->setGeometry(74, FTitle->y() + FTitle->height() + 6, 236, FBody->heightForWidth(236));
  // QRect::bottom() is one less than y plus height, hence the + 1. isVisibleTo gives the right
  // answer even while the card itself is hidden.
  const int bottom =
      FBody->isVisibleTo(FCard) ? FBody->geometry().bottom() + 1 : FTitle->geometry().bottom() + 1;
  // 60 is the lower edge of the icon, so the card is at least 130 high. A title 30 high puts the
  // body at 54; a body 40 high then ends at 94 and the card becomes 164 high.
  const int h = std::max(60, bottom) + 70;
  FCard->resize(330, h);
  FClose->move(292, 10);
  FNext->move(272, h - 58);
  FBack->move(226, h - 58);
  FCount->move(22, h - 50);
}

// Chooses the target by progress: Target first, Target2 after the first action, Target3 after the
// second, falling back to an earlier one where none is set. False means no usable widget: missing,
// hidden, under 2 pixels or outside the tour. Note that r may have been written even then.
bool TQuickStart::TargetRect(QRectF& r) const {
  if (FIndex < 0 || FIndex >= StepCount()) return false;
  const TQSStep& s = FSteps[size_t(FIndex)];
  TQSTarget t = s.Target;
  if (FActed2 && s.Target3)
    t = s.Target3;
  else if (FActed && s.Target2)
    t = s.Target2;
  QWidget* w = t ? t() : nullptr;
  if (!w || w->width() < 2 || w->height() < 2 || !Shown(w)) return false;
  // Goes through global coordinates because the target is not a child of the tour.
  const QPoint a = mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
  // A widget at 100, 50 of 40 by 20 gives a hole at 94, 44 of 52 by 32.
  r = QRectF(a, QSizeF(w->size())).normalized().adjusted(-6, -6, 6, 6);
  return r.intersects(QRectF(rect())) && r.width() > 4;
}

// The menu click is a toggle, so it is skipped when the state already fits. FMenuOpened ends up
// true only if this call opened the menu, which tells Finish to close it. The tour is then raised
// above the menu again.
void TQuickStart::SetMenuOpen(bool open) {
  if (!form_.FMainMenu || form_.FMainMenu->IsOpen() == open) return;
  form_.bnMainMenuClick();
  FMenuOpened = form_.FMainMenu->IsOpen();
  raise();
}

// Enters the step at index or, if its target cannot be shown, the next usable one in direction
// dir. The first and last steps have no target, so the walk stops there at the latest.
void TQuickStart::GoToStep(int index, int dir) {
  if (FIndex >= 0) LeaveStep();
  FDir = dir;
  // Must be reset before TargetRect runs, or it would choose the new step's Target2 or Target3.
  FActed = FActed2 = false;
  FStepT = Clock();
  while (index >= 0 && index < StepCount()) {
    FIndex = index;
    // The menu is set before the target is tested, because a menu item is not visible while its
    // menu is closed.
    SetMenuOpen(FSteps[size_t(index)].OpenMenu);
    QRectF r;
    if (!FSteps[size_t(index)].Target || TargetRect(r)) break;
    index += dir;
  }
  if (index < 0 || index >= StepCount()) {
    if (dir > 0) Finish();
    return;
  }
  const TQSStep& s = FSteps[size_t(FIndex)];
  FIcon->deleteLater();
  FIcon = new TSvgIcon(IconSvg(s.Icon, FIndex == 0), FCard);
  FIcon->setGeometry(20, 20, 40, 40);
  FIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  FIcon->SetOverrideColor(kAccent);
  // Qt does not show a child by itself when it is added to a parent that is already visible.
  FIcon->show();
  FTitle->setText(Tr(s.Title));
  SetBodyText(QString::fromLatin1(s.Body));
  // Counts steps whose widget exists, even if hidden. With the widget of step 3 missing, step 4
  // reads "4 / 16" instead of "5 / 17".
  int counted = 0, position = 0;
  for (int i = 0; i < StepCount(); ++i) {
    const TQSStep& x = FSteps[size_t(i)];
    if (!x.Target || x.Target()) {
      ++counted;
      if (i == FIndex) position = counted;
    }
  }
  FCount->setText(QStringLiteral("%1 / %2").arg(position).arg(counted));
  FBack->setVisible(FIndex > 0);
  FCardIn = 0;
  FHasHole = TargetRect(FHoleGoal);
  // The first hole grows from a point in the middle of its goal; later ones glide over from the
  // previous place.
  if (FHasHole && !FHoleShown) {
    FHole = QRectF(FHoleGoal.center(), QSizeF(0, 0));
    FHoleShown = true;
  }
  PlaceCard();
  // Without this the card would glide in from the corner at 0, 0 when the tour starts.
  if (FIndex == 0) FCardPos = FCardGoal;
  if (FIndex == StepCount() - 1) StartConfetti();
  raise();
  update();
}

// Clearing the flags keeps a pending press of the apply button from firing in another step.
void TQuickStart::LeaveStep() {
  FApplyPending = FStill = FSawRun = FSnapped = false;
  if (FIndex < 0 || FIndex >= StepCount()) return;
  const TQSStep& s = FSteps[size_t(FIndex)];
  if (s.Undo) {
    // The timer rests during Undo, so no frame runs if Undo spins an event loop. It restarts only
    // if it was running before, which it is not when Finish calls.
    const bool on = FTimer && FTimer->isActive();
    if (FTimer) FTimer->stop();
    RunGuarded(s.Undo);
    if (on && Active()) FTimer->start();
  }
}

// At step 5 reached with Back, Once makes this false and Next goes straight to step 6.
bool TQuickStart::StepWantsAction() const {
  const TQSStep& s = FSteps[size_t(FIndex)];
  if (s.Once && FDir < 0) return false;
  return (s.Action && !FActed) || (FActed && s.Action2 && !FActed2);
}

// While FBusy is set, Next, Back and Close return at once, so events handled inside fn cannot
// change the step under it. Exceptions stop here, so FBusy is cleared and the caller can restart
// the timer.
void TQuickStart::RunGuarded(const std::function<void()>& fn) {
  FBusy = true;
  try {
    fn();
  } catch (...) {
  }
  FBusy = false;
}

void TQuickStart::NextClick() {
  if (FBusy || !FNextEnabled || !Active()) return;
  if (StepWantsAction()) {
    const TQSStep& s = FSteps[size_t(FIndex)];
    FTimer->stop();
    // The flag is set before the callback, so an action that throws is not tried again on the next
    // press.
    if (FActed) {
      FActed2 = true;
      RunGuarded(s.Action2);
    } else {
      FActed = true;
      RunGuarded(s.Action);
    }
    if (!Active()) return;
    FTimer->start();
    if (*s.Body2) SetBodyText(QString::fromLatin1(s.Body2));
    raise();
    update();
    if (!s.Passing) return;
  }
  if (FIndex + 1 < StepCount())
    GoToStep(FIndex + 1, 1);
  else
    Finish();
}

// Does not look at FNextEnabled, so the user can leave a waiting step while an effect still runs.
void TQuickStart::BackClick() {
  if (FBusy || !Active()) return;
  if (FIndex > 0) GoToStep(FIndex - 1, -1);
}

void TQuickStart::CloseClick() {
  if (FBusy || !Active()) return;
  Finish();
}

// The current step is undone first, then the gallery and the menu are closed, but only if the tour
// opened them. FFinished stops a second call that arrives during this.
void TQuickStart::Finish() {
  if (!Active() || FFinished) return;
  FFinished = true;
  try {
    FTimer->stop();
    LeaveStep();
    if (FHistoryOpened && form_.Gallery() && form_.Gallery()->Expanded())
      form_.HistoryToggleClick();
    SetSetting("QuickStartSeen", "1");
    if (FMenuOpened && form_.FMainMenu && form_.FMainMenu->IsOpen()) form_.CloseMainMenu();
  } catch (...) {
  }
  // Outside the try, so that an exception cannot leave the tour registered; it would then go on
  // taking the keys and block a new tour.
  gActive = nullptr;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Hidden rather than deleted, since this may run inside a click handler of the tour's own
  // button. The main window deletes it as its child.
  hide();
}

bool TQuickStart::KeyDown(int key) {
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
      BackClick();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Right:
      NextClick();
      break;
    case Qt::Key_Escape:
      CloseClick();
      break;
    default:
      break;
  }
  return true;
}

// Sets only the goal; Frame moves the card there. It needs the card's final size, so it comes
// after SetBodyText.
void TQuickStart::PlaceCard() {
  FCardGoal = PlaceTourCard(QSizeF(size()), QSizeF(FCard->size()), FHasHole ? &FHoleGoal : nullptr);
}

// Recognises a thumbnail by its traits: shown, wider than 16 pixels and with a line break in its
// tooltip. Positions are compared globally because candidates may have different parents.
QWidget* TQuickStart::RightmostThumbnail() const {
  QWidget* best = nullptr;
  if (!form_.HistoryRect) return nullptr;
  for (QWidget* w : form_.HistoryRect->findChildren<QWidget*>()) {
    if (!Shown(w) || w->width() <= 16 || !w->toolTip().contains(QLatin1Char('\n'))) continue;
    if (!best || w->mapToGlobal(QPoint(0, 0)).x() > best->mapToGlobal(QPoint(0, 0)).x()) best = w;
  }
  return best;
}

void TQuickStart::StartConfetti() {
  FParticles.clear();
  for (int i = 0; i < 140; ++i) {
    const auto r = [] { return plat::RandomReal(); };
    TParticle p{};
    // Uses the goal, because the card may still be gliding; PlaceCard must therefore have run.
    p.X = FCardGoal.x() + FCard->width() / 2.0 + 120 * (r() - 0.5);
    p.Y = FCardGoal.y() + 10;
    // For r() from 0 to 1 the angle runs from -145 to -35 degrees, which is upwards since y grows
    // downwards. Speeds run from 380 to 900 pixels a second and lives from 2.2 to 3.4 seconds.
    const double a = (110 * (r() - 0.5) - 90) * M_PI / 180;
    const double speed = 520 * r() + 380;
    p.VX = speed * std::cos(a);
    p.VY = speed * std::sin(a);
    p.Rot = 360 * r();
    p.VRot = 720 * (r() - 0.5);
    p.Life = 1.2 * r() + 2.2;
    // The min keeps the index valid should r() give exactly 1.
    p.Color = kConfetti[std::min(5, static_cast<int>(r() * 6))];
    FParticles.push_back(p);
  }
}

// Brings the tour to the time now, in seconds. The handshake comes first because FStill decides
// below whether hole and card glide or jump.
void TQuickStart::Frame(double now) {
  if (!Active()) {
    if (FTimer) FTimer->stop();
    return;
  }
  if (geometry() != form_.rect()) setGeometry(form_.rect());
  // Time spent with the timer stopped counts for little: after a 2 second action dt is 0.05, so
  // nothing leaps across the window.
  const double dt = std::min(0.05, std::max(0.0, now - FLast));
  FLast = now;
  const TQSStep& s = FSteps[size_t(FIndex)];
  const bool running = form_.IsEffectRunning() || form_.FCurrentEffectNumber.load() != -1;
  // The apply handshake: snap onto the canvas, press "Apply effect" 0.15 s later, then
  // wait for the run (at most 5 s when none shows).
  if (FApplyPending || FStill) {
    // The goal is still the one the last frame left. Edges off by 1 pixel each add up to 4 and
    // pass, off by 2 they add up to 8 and wait. With the hole at rest on the button the test
    // passes at once, and the new goal found below is reached in this same frame.
    const double dist = std::fabs(FHole.left() - FHoleGoal.left()) +
                        std::fabs(FHole.top() - FHoleGoal.top()) +
                        std::fabs(FHole.right() - FHoleGoal.right()) +
                        std::fabs(FHole.bottom() - FHoleGoal.bottom());
    if (FApplyPending && !FStill && FHasHole && dist < 6) {
      FHole = FHoleGoal;
      FStill = true;
      FStillT = now;
      FSnapT = now;
    }
    // A run already in progress holds the press back. The pause lets the hole be painted on the
    // canvas before the button is clicked.
    if (FApplyPending && FStill && now - FSnapT >= 0.15 && !running) {
      FApplyPending = false;
      FTimer->stop();
      RunGuarded([this] {
        if (form_.FParamPanel && form_.FParamPanel->Button1) form_.FParamPanel->Button1->click();
      });
      if (Active()) FTimer->start();
    }
    // FSawRun tells a run that has ended from one that has not begun yet; both look like "not
    // running".
    if (FStill && !FApplyPending) {
      if (running) FSawRun = true;
      if (!running && (FSawRun || now - FSnapT > 5)) FStill = FSawRun = false;
    }
  }
  // NextClick tests FNextEnabled too, so the keyboard is held back along with the button.
  FNextEnabled = !(s.Wait && FActed && (FApplyPending || FStill || running));
  FNext->setAttribute(Qt::WA_TransparentForMouseEvents, !FNextEnabled);
  FNext->setWindowOpacity(FNextEnabled ? 1.0 : 0.35);
  FNext->setEnabled(FNextEnabled);
  // Measured anew in each frame, so the hole follows a target that moves or a window that is
  // resized.
  FHasHole = TargetRect(FHoleGoal);
  PlaceCard();
  // The share of the remaining way covered now. With k at 0.1 an edge at 100 bound for 200 moves
  // to 110; with 1 it arrives at once.
  const double k = FStill ? 1.0 : TourEase(dt);
  if (FHasHole) {
    FHole.setLeft(FHole.left() + (FHoleGoal.left() - FHole.left()) * k);
    FHole.setTop(FHole.top() + (FHoleGoal.top() - FHole.top()) * k);
    FHole.setRight(FHole.right() + (FHoleGoal.right() - FHole.right()) * k);
    FHole.setBottom(FHole.bottom() + (FHoleGoal.bottom() - FHole.bottom()) * k);
  }
  FCardPos += (FCardGoal - FCardPos) * k;
  // Easing by shares only creeps up on the goal, so the last 0.3 pixel is closed here.
  if (std::fabs(FCardPos.x() - FCardGoal.x()) < 0.3 &&
      std::fabs(FCardPos.y() - FCardGoal.y()) < 0.3)
    FCardPos = FCardGoal;
  // The slide-in takes a quarter of a second, starting 14 pixels too low; halfway through, the
  // card is still 7 too low.
  FCardIn = std::min(1.0, FCardIn + 4 * dt);
  FCard->move(static_cast<int>(std::lround(FCardPos.x())),
              static_cast<int>(std::lround(FCardPos.y() + (1 - FCardIn) * 14)));
  // Spent particles stay in the list and are skipped. With dt at most 0.05 the drag factor is at
  // least 0.96, so it cannot reverse a direction.
  for (TParticle& p : FParticles) {
    if (p.Life <= 0) continue;
    p.VY += 900 * dt;
    p.VX *= 1 - 0.8 * dt;
    p.X += p.VX * dt;
    p.Y += p.VY * dt;
    p.Rot += p.VRot * dt;
    p.Life -= dt;
  }
  FFrameT = now;
  update();
}

// False without a hole, or when card and hole are 30 pixels or less apart and leave no room for an
// arrow.
bool TQuickStart::ArrowPoints(double t, QPointF& from, QPointF& to, QPointF& control) const {
  if (!FHasHole) return false;
  const QRectF card(FCard->geometry());
  from = TourEdgePoint(card, FHole.center());
  to = TourEdgePoint(FHole.adjusted(-10, -10, 10, 10), card.center());
  const QPointF d = to - from;
  const double L = std::hypot(d.x(), d.y());
  if (L <= 30) return false;
  const QPointF u = d / L;
  // Pulls the tip back by 0 to 10 pixels in a swing, so the arrow seems to tap at the hole.
  to -= u * (5 * std::sin(7 * t) + 5);
  // Bends the curve sideways by 18 percent of the length: for 200 pixels the control point lies 36
  // off the middle.
  control = (from + to) / 2 + QPointF(-u.y(), u.x()) * (0.18 * L);
  return true;
}

// Gives the place of the dragged picture in a loop of 2.8 seconds, counted from half a second
// after the step was entered, not from the action. It waits until 0.35, glides until 1.75, then
// rests on the target. At 1.55 seconds into the step the phase is 1.05, so e and g are 0.5:
// halfway across and lifted by the full 60 pixels.
bool TQuickStart::GhostPosition(double t, QPointF& target, QPointF& pos, double& phase) const {
  QWidget* thumb = RightmostThumbnail();
  if (!thumb || !form_.WorskpaceRect) return false;
  const QPointF start =
      QRectF(mapFromGlobal(thumb->mapToGlobal(QPoint(0, 0))), thumb->size()).center();
  target = QRectF(mapFromGlobal(form_.WorskpaceRect->mapToGlobal(QPoint(0, 0))),
                  form_.WorskpaceRect->size())
               .center();
  const double s = t - FStepT;
  const double q = std::fmod(std::max(0.0, s - 0.5) / 2.8, 1.0) * 2.8;
  const double e = q < 0.35 ? 0 : q < 1.75 ? (q - 0.35) / 1.4 : 1;
  const double g = e * e * (3 - 2 * e);
  pos = start + (target - start) * g - QPointF(0, 60 * std::sin(M_PI * g));
  phase = q;
  return true;
}

void TQuickStart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // During the handshake the time stands still, which freezes the ring, the arrow and the ghost.
  const double t = FStill ? FStillT : FFrameT;
  QPainterPath veil;
  // With the odd-even rule the area inside both shapes stays unpainted, which cuts the hole out of
  // the veil.
  veil.setFillRule(Qt::OddEvenFill);
  veil.addRect(QRectF(rect()));
  if (FHasHole) veil.addRoundedRect(FHole, 12, 12);
  p.fillPath(veil, ToQColor(0xA0000000));
  if (FHasHole) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ToQColor(kAccent), 2));
    p.drawRoundedRect(FHole, 12, 12);
    // One pulse lasts 1.25 seconds. Halfway through, the ring is 13 pixels outside the hole, with
    // alpha 100 and a width of 2.
    const double pulse = std::fmod(0.8 * t, 1.0);
    const double g = 18 * pulse + 4;
    p.setPen(QPen(WithAlpha(kAccent, static_cast<int>(std::lround(200 * (1 - pulse)))),
                  3 * (1 - pulse) + 0.5));
    p.drawRoundedRect(FHole.adjusted(-g, -g, g, g), 18 * pulse + 12, 18 * pulse + 12);
    QPointF from, to, control;
    if (ArrowPoints(t, from, to, control)) {
      QPainterPath curve(from);
      curve.quadTo(control, to);
      QPen dash(ToQColor(kAccent2), 3, Qt::CustomDashLine, Qt::RoundCap);
      // Qt measures dashes in pen widths, so dividing by 3 gives 10 pixels on and 8 off. The
      // falling offset moves them towards the tip at 40 pixels a second.
      dash.setDashPattern({10 / 3.0, 8 / 3.0});
      dash.setDashOffset(-40 * t / 3.0);
      p.setPen(dash);
      p.drawPath(curve);
      // A quadratic curve ends in the direction from its control point to its end point, so the
      // head lines up with it.
      const double a = std::atan2(to.y() - control.y(), to.x() - control.x());
      const QPointF head[3] = {to, to - 16 * QPointF(std::cos(a - 0.5), std::sin(a - 0.5)),
                               to - 16 * QPointF(std::cos(a + 0.5), std::sin(a + 0.5))};
      p.setPen(QPen(ToQColor(kAccent2), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(ToQColor(kAccent2));
      p.drawPolygon(head, 3);
    }
  }
  const TQSStep* s = FIndex >= 0 && FIndex < StepCount() ? &FSteps[size_t(FIndex)] : nullptr;
  QPointF target, pos;
  double q = 0;
  // The picture and pointer vanish at phase 2.1, and the drop ring spreads from 1.75 to 2.6, so
  // both overlap briefly and the loop ends with a short pause.
  if (s && s->Ghost && FActed && GhostPosition(t, target, pos, q)) {
    if (q < 2.1) {
      p.setPen(QPen(ToQColor(kAccent), 2));
      p.setBrush(WithAlpha(kAccent, 0x55));
      p.drawRoundedRect(QRectF(pos.x() - 40, pos.y() - 28, 80, 56), 6, 6);
      const QPointF arrow[7] = {{0, 0},   {0, 22},    {6, 17},   {10, 26},
                                {14, 24}, {10, 15.5}, {17, 15.5}};
      QPolygonF pointer;
      for (const QPointF& a : arrow) pointer << pos + QPointF(18, 14) + a;
      p.setPen(QPen(Qt::black, 1.5));
      p.setBrush(Qt::white);
      p.drawPolygon(pointer);
    }
    if (q >= 1.75 && q < 2.6) {
      // Halfway, at phase 2.175, the ring has a radius of 45 and alpha 115.
      const double r = (q - 1.75) / 0.85;
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(WithAlpha(kAccent2, static_cast<int>(std::lround(230 * (1 - r)))),
                    3 * (1 - r) + 0.5));
      p.drawEllipse(target, 70 * r + 10, 70 * r + 10);
    }
  }
  p.setPen(Qt::NoPen);
  for (const TParticle& c : FParticles) {
    if (c.Life <= 0) continue;
    p.save();
    p.translate(c.X, c.Y);
    p.rotate(c.Rot);
    // Fades only in the last second of life: 0.4 seconds left gives alpha 102.
    p.setBrush(WithAlpha(c.Color, static_cast<int>(std::lround(255 * std::min(1.0, c.Life)))));
    p.drawRect(QRectF(-5, -3, 10, 6));
    p.restore();
  }
}
