/*
 * Drives the title bar's bar, percentage, effect name and pause button from a stream of
 * percentages. Each new value from 0 to 100 first settles whether the pause button shows, since
 * its position limits the bar, then computes a target width from which the percentage and the name
 * take their places. Any other value clears the display and its cached state. A click on the
 * button pauses the workers and loops on a dialog until the user interrupts or resumes. A periodic
 * tick ends the display when no effect runs.
 */
#include "effectpanel/ProgressPanel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

#include "core/Dictionary.h"
#include "core/EffectProgress.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/PauseForm.h"
#include "platform/Clock.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The owner is both parent and connection context, so the animation and its callback go when the
// owner is destroyed.
QVariantAnimation* MakeAnimation(QObject* owner, int ms, std::function<void(double)> apply) {
  auto* a = new QVariantAnimation(owner);
  a->setDuration(ms);
  a->setEasingCurve(QEasingCurve::Linear);
  QObject::connect(a, &QVariantAnimation::valueChanged, owner,
                   [apply](const QVariant& v) { apply(v.toDouble()); });
  return a;
}

// Callers pass the present position or width as the start, so a retargeted animation carries on
// from where the last one was cut off instead of jumping.
void AnimateTo(QVariantAnimation* a, double from, double to) {
  a->stop();
  a->setStartValue(from);
  a->setEndValue(to);
  a->start();
}

// The pause button: a rounded pill holding the pause icon and its caption.
class TPauseRect : public QWidget {
 public:
  // Hovering only swaps Fill between two alphas of white, 0x26 (about 15%) and 0x4D (about 30%),
  // passed through the host's theme.
  TPauseRect(QWidget* parent, IEffectPanelHost& host) : QWidget(parent), FHost(host) {
    setObjectName(QStringLiteral("PauseRect"));
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> OnClick;
  uint32_t Fill = 0x26FFFFFF;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // fromRgba keeps the alpha byte; building the QColor straight from the number would make the
    // fill opaque.
    p.setBrush(QColor::fromRgba(Fill));
    // 11.5 is half the button's height of 23, which makes the ends half circles.
    p.drawRoundedRect(QRectF(rect()), 11.5, 11.5);
  }
  void enterEvent(QEnterEvent*) override {
    Fill = FHost.PanelThemeColor(0x4DFFFFFF);
    update();
  }
  void leaveEvent(QEvent*) override {
    Fill = FHost.PanelThemeColor(0x26FFFFFF);
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && OnClick) OnClick();
  }

 private:
  IEffectPanelHost& FHost;
};

// Two rounded bars, 10 x 10.
class TPauseIcon : public QWidget {
 public:
  explicit TPauseIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PauseSvg"));
    // Lets the mouse through to the pill below, which handles both hover and click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(10, 10);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFFD5D5D5));
    p.drawRoundedRect(QRectF(1, 0, 3, 10), 1.2, 1.2);
    p.drawRoundedRect(QRectF(6, 0, 3, 10), 1.2, 1.2);
  }
};

// The pause window, made at the first question of a pause and shown again after a save.
TPauseAnswer AskPauseForm(std::unique_ptr<TPauseForm>& form) {
  // The caller owns the form, so it survives from one question to the next and is built only once
  // per pause.
  if (!form) form = CreatePauseForm();
  // Anything but mrAbort and mrYes, such as closing the window, counts as Resume.
  switch (form->ShowModal()) {
    case mrAbort:
      return TPauseAnswer::Interrupt;
    case mrYes:
      return TPauseAnswer::Save;
    default:
      return TPauseAnswer::Resume;
  }
}

}  // namespace

TProgressPanel::TProgressPanel(QWidget* bar, QLabel* percent, QLabel* name, IEffectPanelHost& host,
                               bool liveTimers)
    : QObject(bar), FBar(bar), FPercent(percent), FName(name), FHost(host) {
  // The pause button becomes a sibling of the bar, so both share the coordinates used in the width
  // calculations.
  QWidget* parent = FBar->parentWidget();
  auto* pause = new TPauseRect(parent, host);
  pause->OnClick = [this] { PauseRectClick(); };
  FPause = pause;
  FPause->setGeometry(0, 6, 80, 23);
  FPauseSvg = new TPauseIcon(FPause);
  FPauseSvg->move(9, 6);
  FPauseLabel = new QLabel(QStringLiteral("Pause"), FPause);
  FPauseLabel->setObjectName(QStringLiteral("PauseLabel"));
  FPauseLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  FPauseLabel->setWordWrap(false);
  QFont f = FPauseLabel->font();
  f.setPixelSize(13);
  FPauseLabel->setFont(f);
  QPalette pal = FPauseLabel->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFD5D5D5));
  FPauseLabel->setPalette(pal);
  FPauseLabel->setGeometry(24, 3, 40, 17);
  FPause->hide();

  FBar->hide();
  // The bar must not swallow mouse events meant for the title bar beneath it.
  FBar->setAttribute(Qt::WA_TransparentForMouseEvents);
  FPercent->hide();
  FPercent->setAlignment(Qt::AlignCenter);
  FName->hide();
  FName->setWordWrap(false);
  FName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Width, percentage and name all move linearly over 200 ms, so the two labels keep pace with the
  // end of the bar.
  FWidthAnim = MakeAnimation(
      this, 200, [this](double w) { FBar->resize(int(std::lround(w)), FBar->height()); });
  FPercentAnim = MakeAnimation(
      this, 200, [this](double x) { FPercent->move(int(std::lround(x)), FPercent->y()); });
  FNameAnim =
      MakeAnimation(this, 200, [this](double x) { FName->move(int(std::lround(x)), FName->y()); });
  auto* percentOpacity = new QGraphicsOpacityEffect(FPercent);
  // The label takes ownership of the effect; UpdateProgressBar later fetches it back through
  // graphicsEffect().
  FPercent->setGraphicsEffect(percentOpacity);
  FPercentFade =
      MakeAnimation(this, 1300, [percentOpacity](double o) { percentOpacity->setOpacity(o); });
  auto* nameOpacity = new QGraphicsOpacityEffect(FName);
  FName->setGraphicsEffect(nameOpacity);
  FNameFade = MakeAnimation(this, 600, [nameOpacity](double o) { nameOpacity->setOpacity(o); });

  if (liveTimers) {
    FCleanUp = std::make_unique<QTimer>();
    FCleanUp->setObjectName(QStringLiteral("CleanUpTimer"));
    FCleanUp->setInterval(kCleanUpInterval);
    connect(FCleanUp.get(), &QTimer::timeout, this, [this] { CleanUpTimerTimer(); });
    FCleanUp->start();
  }
}

// Defined here because destroying the unique_ptr needs the full QTimer type, which the header only
// declares.
TProgressPanel::~TProgressPanel() = default;

uint64_t TProgressPanel::Now() const { return Ticks ? Ticks() : plat::TickCount64(); }

// isHidden reports the widget's own state; isVisible would also be false while a parent window is
// not shown.
bool TProgressPanel::BarShown() const { return !FBar->isHidden(); }
bool TProgressPanel::PercentShown() const { return !FPercent->isHidden(); }
bool TProgressPanel::NameShown() const { return !FName->isHidden(); }
bool TProgressPanel::PauseShown() const { return !FPause->isHidden(); }

void TProgressPanel::UpdateProgressBar(int percent) {
  // While a script runs the display is frozen: even a value that would end it is ignored.
  if (FHost.PanelScriptRunning()) return;
  if (percent < 0 || percent > 100) {
    // Animations stop first, or a late step could resize or move what is being reset.
    FWidthAnim->stop();
    FPercentAnim->stop();
    FNameAnim->stop();
    FPercentFade->stop();
    FNameFade->stop();
    FName->hide();
    FProgressNameOf = -1;
    FBar->hide();
    FBar->resize(0, FBar->height());
    // With -1 stored, a following 0 counts as new and opens the bar again.
    FLastPercent = -1;
    FTarget = 0;
    FPercent->hide();
    // A fade cut off halfway would otherwise leave the label partly transparent.
    static_cast<QGraphicsOpacityEffect*>(FPercent->graphicsEffect())->setOpacity(1);
    FPercent->setText(QString());
    ShowPauseButton(false);
    return;
  }
  // A repeated percentage leaves running animations alone instead of restarting them.
  if (percent == FLastPercent) return;
  FLastPercent = percent;
  if (FBar->isHidden()) {
    FBar->resize(0, FBar->height());
    FBar->show();
  }
  // Comes before the width calculation, which reads the button's visibility and x position.
  ShowPauseButton(FHost.PanelRunningEffect() != -1 && !FHost.PanelBatchRunning() &&
                  !FHost.PanelMaskBrushOpen());
  double w;
  if (!FPause->isHidden()) {
    // The full width ends 8 pixels before the button. With the bar at 10 and the button at 500,
    // 50% gives 0.5 * (500 - 8 - 10) = 241.
    w = percent / 100.0 * (FPause->x() - 8 - FBar->x());
  } else if (PauseRightEdge) {
    w = percent / 100.0 * (PauseRightEdge() - FBar->x());
  } else {
    const QWidget* parent = FBar->parentWidget();
    const double p = parent ? parent->width() : FBar->window()->width();
    // With neither a button nor a known right edge, 170 pixels stay free: a parent 970 wide gives
    // 400 at 50%.
    w = (p - 170) * percent / 100.0;
  }
  // The right limit can lie left of the bar in a narrow window, which would give a negative width.
  if (w < 0) w = 0;
  FTarget = w;
  QWidget* barParent = FBar->parentWidget();
  if (w >= 50) {
    // setParent makes a widget invisible, so it has to precede the check that shows the label.
    if (FPercent->parentWidget() != barParent) FPercent->setParent(barParent);
    FPercent->setText(QStringLiteral("%1%").arg(percent));
    FPercent->resize(60, 25);
    FPercent->move(FPercent->x(), FBar->y() + (FBar->height() - FPercent->height()) / 2);
    if (FPercent->isHidden()) {
      // A label just appearing starts at the bar's present end, not at its target, and then slides
      // along with it.
      FPercent->move(FBar->x() + FBar->width() - FPercent->width(), FPercent->y());
      AnimateTo(FPercentFade, 0, 1);
      FPercent->show();
      FPercent->raise();
    }
    AnimateTo(FPercentAnim, FPercent->x(), FBar->x() + w - FPercent->width());
  } else {
    FPercentAnim->stop();
    FPercent->hide();
  }
  // Gets the target width, because FBar still has its old width until the animation advances.
  UpdateProgressName(w);
  AnimateTo(FWidthAnim, FBar->width(), w);
}

void TProgressPanel::UpdateProgressName(double targetWidth) {
  const int code = FHost.PanelRunningEffect();
  // Text and width are worked out only when the running effect changes; hiding the old name makes
  // the new one fade in.
  if (code != FProgressNameOf) {
    FProgressNameOf = code;
    FName->hide();
    std::string text = EffectName ? EffectName(code) : GetEffectName(code);
    // An effect without a known name shows no name at all, as empty text fails the test below.
    if (text == TranslateText("Unknown Effect")) text.clear();
    FName->setText(Q(text));
    const double tw = QFontMetricsF(FName->font()).horizontalAdvance(FName->text());
    FName->resize(int(std::ceil(tw)) + 2, 25);
  }
  // The name ends 54 pixels before the bar's end, leaving room for the percentage, and needs 12
  // more at the left. A name 100 wide appears from a target of 166, at 12 pixels into the bar.
  if (!FName->text().isEmpty() && targetWidth >= FName->width() + 66) {
    const double left = FBar->x() + targetWidth - 54 - FName->width();
    const int top = FBar->y() + (FBar->height() - FName->height()) / 2;
    if (FName->parentWidget() != FBar->parentWidget()) FName->setParent(FBar->parentWidget());
    if (!FName->isHidden()) {
      FName->move(FName->x(), top);
      AnimateTo(FNameAnim, FName->x(), left);
    } else {
      // A hidden name is put straight at its final place and fades in; only a visible one slides.
      FName->move(int(std::lround(left)), top);
      AnimateTo(FNameFade, 0, 1);
      FName->show();
      FName->raise();
    }
  } else {
    FNameAnim->stop();
    FName->hide();
  }
}

void TProgressPanel::ShowPauseButton(bool show) {
  // Caption, tooltip and place are refreshed only when the button goes from hidden to shown, so a
  // change of language is picked up at the next showing.
  if (show && FPause->isHidden()) {
    FPauseLabel->setText(Q(TranslateText("Pause")));
    FPause->setToolTip(Q(TranslateText("Pause processing (Esc)")));
    const double tw = QFontMetricsF(FPauseLabel->font()).horizontalAdvance(FPauseLabel->text());
    FPauseLabel->resize(int(std::ceil(tw)) + 2, FPauseLabel->height());
    // Needs the label's new width, so it follows the resize.
    PlacePauseButton();
    static_cast<TPauseRect*>(FPause)->Fill = FHost.PanelThemeColor(0x26FFFFFF);
  }
  FPause->setVisible(show);
  if (show) FPause->raise();
}

void TProgressPanel::PlacePauseButton() {
  const QWidget* parent = FPause->parentWidget();
  const int r = PauseRightEdge ? PauseRightEdge() : (parent ? parent->width() - 60 : 0) - 21;
  // Width of icon plus caption. The label always sits 15 pixels right of the icon, so s is 15 plus
  // the label's width, however often this runs.
  const int s = FPauseLabel->x() - FPauseSvg->x() + FPauseLabel->width();
  const int rightPanel = RightPanelLeft ? RightPanelLeft() : r - s - 19;
  // Stretches to the right-hand panel's left edge but never below the content plus 19. A label of
  // 38 gives s = 53 and a minimum width of 72.
  const int width = std::max(r - rightPanel, s + 19);
  FPause->setGeometry(r - width, FBar->y() + 1, width, 23);
  // Centres icon and caption together; nearbyint sends halves to the even number, so (72 - 53) / 2
  // = 9.5 becomes 10.
  const int svgLeft = int(std::nearbyint((width - s) / 2.0));
  FPauseSvg->move(svgLeft, (23 - FPauseSvg->height()) / 2);
  FPauseLabel->move(svgLeft + 15, (23 - FPauseLabel->height()) / 2);
}

void TProgressPanel::PauseRectClick() {
  // Checked again at the click, using the conditions that decide whether the button shows.
  if (FHost.PanelRunningEffect() != -1 && !FHost.PanelBatchRunning() && !FHost.PanelMaskBrushOpen())
    AskInterruptProcessing();
}

void TProgressPanel::AskInterruptProcessing() {
  SetEffectPause(true);
  // The guard resumes the workers on every way out, an exception included. It is destroyed after
  // the last statement, so a cancel is already set when they wake.
  struct TResume {
    ~TResume() { SetEffectPause(false); }
  } resume;
  TPauseAnswer answer;
  std::unique_ptr<TPauseForm> form;
  for (;;) {
    // Taken anew for each showing. Shown at 10000, a Resume at 10200 asks again, while one at
    // 10700 ends the pause; Interrupt is accepted at any time.
    const uint64_t shown = Now();
    answer = PauseDialog ? PauseDialog() : AskPauseForm(form);
    if (answer == TPauseAnswer::Save) {
      FHost.PanelSaveImage();
      continue;
    }
    // The key press that opened the dialog does not resume at once.
    if (answer == TPauseAnswer::Resume && Now() - shown < 500) continue;
    break;
  }
  // The run may have ended while the dialog was open, and then there is nothing to cancel.
  if (answer == TPauseAnswer::Interrupt && FHost.PanelRunningEffect() != -1)
    FHost.PanelSetCancel(true);
}

void TProgressPanel::CleanUpTimerTimer() {
  // 101 lies outside 0..100, so it means the end of the display. An open mask brush keeps its bar.
  if (FHost.PanelRunningEffect() == -1 && !FHost.PanelMaskBrushOpen())
    FHost.PanelUpdateProgressBar(101);
}
