// The update check: the version text on the update server, asked on a worker; a
// newer version shows the update panel, otherwise a fading status message.
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QUrl>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "core/Dictionary.h"
#include "core/Settings.h"
#include "platform/Desktop.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/UpdateCheck.h"

namespace {

// Brings the std::string results of the settings, dictionary and update code into Qt text, reading
// the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* const kDefaultWebSite = "https://www.marquevellin.app/";

}  // namespace

std::string MainWindow::WebSiteUrl() { return GetSetting("websiteurl", kDefaultWebSite); }

void MainWindow::BuildUpdateControls() {
  DebugLabel = new QLabel(Layout2);
  DebugLabel->setObjectName(QStringLiteral("DebugLabel"));
  DebugLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // After a message the label is emptied, not hidden, so it has to let clicks through to whatever
  // lies beneath it.
  DebugLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetFontSize(DebugLabel, 14);
  SetFontColor(DebugLabel, ThemeGrey(0xFFD5D5D5));
  // setGraphicsEffect hands the effect over to the label, which deletes it; the member is a handle
  // for resetting the opacity and for the fade to animate.
  FDebugLabelOpacity = new QGraphicsOpacityEffect(DebugLabel);
  FDebugLabelOpacity->setOpacity(1.0);
  DebugLabel->setGraphicsEffect(FDebugLabelOpacity);

  Check4UpdateRect = MakeCardPanel(Layout2, "Check4UpdateRect", 15, 440, 210);
  Check4UpdateText = new QLabel(Check4UpdateRect);
  Check4UpdateText->setObjectName(QStringLiteral("Check4UpdateText"));
  Check4UpdateText->setWordWrap(true);
  Check4UpdateText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Check4UpdateText->setGeometry(20, 20, 400, 120);
  SetFontSize(Check4UpdateText, 15);
  SetFontColor(Check4UpdateText, 0xFFD5D5D5);
  CancelUpdate = MakeStyledButton(Check4UpdateRect, "CancelUpdate", QStringLiteral("Cancel"));
  CancelUpdate->setProperty("mqText", QStringLiteral("Cancel"));
  CancelUpdate->setGeometry(40, 156, 160, 36);
  connect(CancelUpdate, &QPushButton::clicked, this, [this] { CancelUpdateClick(); });
  BtnUpdate = MakeStyledButton(Check4UpdateRect, "BtnUpdate",
                               QUrl(Q(WebSiteUrl())).host().remove(QStringLiteral("www.")));
  BtnUpdate->setGeometry(240, 156, 160, 36);
  connect(BtnUpdate, &QPushButton::clicked, this, [this] { BtnUpdateClick(); });
}

// The address and limits are copied into locals here so that the worker doesn't read window
// members from its own thread. The worker carries the QPointer along but doesn't look through it;
// only the queued step does.
void MainWindow::Check4Update(bool manual) {
  FQuietUpdateChecks += manual ? 0 : 1;
  const std::string url = UpdateUrl();
  const plat::THttpLimits limits = FUpdateLimits;
  QPointer<MainWindow> self(this);
  plat::StartAnonymousThread([self, url, limits, manual] {
    const TUpdateOutcome o = CheckForUpdateNow(url, manual, limits);
    plat::Queue([self, o, manual] {
      // The window may have gone, or be on its way out, while the request ran. The QPointer covers
      // the first case and IsBeingDestroyed the second; in both the outcome is dropped.
      if (self && !self->IsBeingDestroyed()) self->ShowUpdateOutcome(o, manual);
    });
  });
}

void MainWindow::ShowUpdateOutcome(const TUpdateOutcome& o, bool manual) {
  ++FUpdateOutcomes;
  switch (o.Kind) {
    case TUpdateOutcome::ukNothing:
      return;
    case TUpdateOutcome::ukNewer: {
      // Each sentence gets its own version before the two are joined, because replace fills every
      // %s it finds. Remote 2.1 and Local 2.0 give "Version 2.1 is available." and "You are
      // currently using 2.0."
      const QString text =
          Q(TranslateText("Version %s is available.")).replace(QStringLiteral("%s"), Q(o.Remote)) +
          QStringLiteral("\n") +
          Q(TranslateText("You are currently using %s."))
              .replace(QStringLiteral("%s"), Q(o.Local)) +
          QStringLiteral("\n\n") +
          Q(TranslateText("Would you like to visit the Marquevellin web site to download it?"));
      Check4UpdateText->setText(text);
      ThemeCardPanel(Check4UpdateRect);
      Check4UpdateRect->move((Layout2->width() - Check4UpdateRect->width()) / 2,
                             (Layout2->height() - Check4UpdateRect->height()) / 2);
      Check4UpdateRect->show();
      Check4UpdateRect->raise();
      return;
    }
    case TUpdateOutcome::ukFailed:
    case TUpdateOutcome::ukUpToDate:
      break;
  }
  const bool failed = o.Kind == TUpdateOutcome::ukFailed;
  // Stopping a fade halfway doesn't emit finished, so OnAnimFinished can't run late and wipe the
  // text set below.
  if (FStatusFade) {
    FStatusFade->stop();
    delete FStatusFade;
  }
  DebugLabel->setText(
      Q(TranslateText(failed ? "Could not check for updates. Check the Internet connection."
                             : "Marquevellin Orbis is up to date")));
  FDebugLabelOpacity->setOpacity(1.0);
  // The label sits 12 above the history panel: with a layer 800 high and a panel of 100, it runs
  // from y 654 to 688.
  DebugLabel->setGeometry(16, Layout2->height() - HistoryRect->height() - 46,
                          std::max(0, Layout2->width() - 32), 34);
  DebugLabel->show();
  DebugLabel->raise();
  auto* group = new QSequentialAnimationGroup(this);
  int delay = 3000;
  if (manual) {
    SetFontColor(DebugLabel, ThemeMode == 1 ? 0xFF0E7490 : 0xFF61B9D2);
    QFont f = DebugLabel->font();
    f.setBold(true);
    DebugLabel->setFont(f);
    // The emphasis: the text starts 1.8 times larger and springs back.
    auto* grow = new QPropertyAnimation(this);
    // This animation has no target property; its value is a factor read through valueChanged. The
    // font goes from 14 * 1.8 = 25.2 to 14, and the elastic curve swings past 14 before it
    // settles. It ends after 1.2 seconds, well inside the 5 second pause, and deletes itself.
    grow->setDuration(1200);
    grow->setStartValue(1.8);
    grow->setEndValue(1.0);
    grow->setEasingCurve(QEasingCurve::OutElastic);
    connect(grow, &QVariantAnimation::valueChanged, DebugLabel,
            [this](const QVariant& v) { SetFontSize(DebugLabel, 14 * v.toDouble()); });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    delay = 5000;
  }
  // The pause and the 2 second fade run one after the other, so a quiet message lasts 5 seconds
  // and a manual one 7.
  group->addPause(delay);
  auto* fade = new QPropertyAnimation(FDebugLabelOpacity, "opacity", group);
  fade->setDuration(2000);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  group->addAnimation(fade);
  connect(group, &QAbstractAnimation::finished, this, [this] { OnAnimFinished(); });
  FStatusFade = group;
  group->start();
}

void MainWindow::OnAnimFinished() {
  // This runs inside the group's own finished signal, so the group can't be deleted on the spot.
  if (FStatusFade) FStatusFade->deleteLater();
  FStatusFade = nullptr;
  DebugLabel->clear();
  // Full opacity is harmless now that the text is empty, and the colour, weight and size go back
  // to the look of a quiet message.
  FDebugLabelOpacity->setOpacity(1.0);
  SetFontColor(DebugLabel, ThemeGrey(0xFFD5D5D5));
  QFont f = DebugLabel->font();
  f.setBold(false);
  DebugLabel->setFont(f);
  SetFontSize(DebugLabel, 14);
}

void MainWindow::CancelUpdateClick() { Check4UpdateRect->hide(); }

void MainWindow::BtnUpdateClick() {
  Check4UpdateRect->hide();
  plat::OpenUrlWithDesktop(WebSiteUrl());
}
