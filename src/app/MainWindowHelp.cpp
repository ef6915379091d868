// The help pages, the about page, the donation panel and the save counter that
// brings it up.
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/TabNav.h"
#include "app/Theme.h"
#include "core/Dictionary.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/MainThread.h"
#include "workspace/HelpPages.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Reads a setting as a whole number. Spaces around it are ignored, and a missing or unreadable
// value counts as 0, so " 12 " gives 12 and "abc" gives 0.
int SettingAsInt(const char* name) {
  bool ok = false;
  const int v = QString::fromStdString(GetSetting(name, "0")).trimmed().toInt(&ok);
  return ok ? v : 0;
}

// Three wisps rising from the coffee cup while the steam runs.
class TSteam : public QWidget {
 public:
  explicit TSteam(QWidget* parent) : QWidget(parent) {
    // The wisps lie over SpeedButton9; without this attribute they would take the clicks meant for
    // the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Position in the animation cycle, from 0 up to but not including 1. The timer set up in
  // BuildDonationPanel advances it.
  double Phase = 0;
  uint32_t Colour = 0xFFD5D5D5;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    for (int i = 0; i < 3; ++i) {
      // The wisps are a third of a cycle apart: at Phase 0.5 their t values are 0.5, 0.83 and
      // 0.17.
      const double t = std::fmod(Phase + i / 3.0, 1.0);
      QColor c = ToQColor(Colour);
      // The sine is 0 at both ends of the cycle and 1 in the middle, so a wisp has faded out by
      // the time it jumps back to the bottom.
      c.setAlphaF(c.alphaF() * std::sin(t * M_PI));
      p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
      // The foot of a wisp climbs from the bottom edge to half height. The curve rises another
      // 0.45 of the height, so even at the end of the cycle its tip stays inside the widget, at
      // 0.05 of the height.
      const double x = w * (0.3 + 0.2 * i), y0 = h * (1 - t * 0.5);
      QPainterPath path(QPointF(x, y0));
      path.cubicTo(x - 3, y0 - h * 0.15, x + 3, y0 - h * 0.3, x, y0 - h * 0.45);
      p.drawPath(path);
    }
  }
};

}  // namespace

// Builds the panel and the steam once. SpeedButton9Click fills in the text and the final positions
// each time the panel is shown. Layout2, SpeedButton9 and FSteamTimer must already exist.
void MainWindow::BuildDonationPanel() {
  CoffeeRectangle = MakeCardPanel(Layout2, "CoffeeRectangle", 15, 480, 400);
  Text1 = new QLabel(CoffeeRectangle);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setWordWrap(true);
  Text1->move(24, 30);
  SetFontSize(Text1, 15);
  SetFontColor(Text1, 0xFFD5D5D5);
  signature = new QLabel(QStringLiteral("Marquevellin"), CoffeeRectangle);
  signature->setObjectName(QStringLiteral("signature"));
  {
    QFont f = signature->font();
    f.setItalic(true);
    f.setFamily(QStringLiteral("serif"));
    signature->setFont(f);
  }
  SetFontSize(signature, 22);
  SetFontColor(signature, 0xFF61B9D2);
  signature->resize(220, 34);
  const auto button = [this](const char* name, const char* text) {
    TButton* b = MakeStyledButton(CoffeeRectangle, name, QString::fromLatin1(text));
    b->setProperty("mqText", QLatin1String(text));
    b->resize(190, 36);
    return b;
  };
  BuyCoffeeButton = button("BuyCoffeeButton", "Buy me a coffee");
  CancelCoffeeButton = button("CancelCoffeeButton", "Maybe later");
  connect(BuyCoffeeButton, &QPushButton::clicked, this, [this] { BuyCoffeeButtonClick(); });
  connect(CancelCoffeeButton, &QPushButton::clicked, this, [this] { CancelCoffeeButtonClick(); });
  CoffeeCloseBtn = new QLabel(QStringLiteral("×"), CoffeeRectangle);
  CoffeeCloseBtn->setObjectName(QStringLiteral("CoffeeCloseBtn"));
  CoffeeCloseBtn->setAlignment(Qt::AlignCenter);
  CoffeeCloseBtn->setCursor(Qt::PointingHandCursor);
  SetFontSize(CoffeeCloseBtn, 20);
  SetFontColor(CoffeeCloseBtn, ThemeGrey(0xFFFFFFFF));
  // The cross does the same as the "Maybe later" button.
  SetClickHandler(CoffeeCloseBtn, [this](QWidget*) { CancelCoffeeButtonClick(); });

  FSteam = new TSteam(SpeedButton9);
  // The steam takes the upper half of the button, 6 pixels in from either side. The size is taken
  // once, here.
  FSteam->setGeometry(6, 0, SpeedButton9->width() - 12, SpeedButton9->height() / 2);
  FSteam->hide();
  // The run ends at a point in time and not after a number of ticks, so late ticks do not prolong
  // it. A step of 0.02 makes one cycle last 50 ticks.
  connect(FSteamTimer, &QTimer::timeout, this, [this] {
    auto* steam = static_cast<TSteam*>(FSteam);
    if (plat::TickCount64() >= FSteamEnd) {
      FSteamTimer->stop();
      steam->hide();
      return;
    }
    steam->Phase = std::fmod(steam->Phase + 0.02, 1.0);
    // The colour is looked up on each tick, so a change of theme shows while the steam is running.
    steam->Colour = ThemeGrey(0xFFD5D5D5);
    steam->update();
  });
}

// Starts the steam or, if it is already running, sets a new end counted from now. Before
// BuildDonationPanel has run it does nothing.
void MainWindow::StartSteam(int ms) {
  if (!FSteam) return;
  FSteamEnd = plat::TickCount64() + static_cast<uint64_t>(ms);
  FSteam->show();
  FSteam->raise();
  FSteamTimer->start();
}

bool MainWindow::SteamRunning() const { return FSteamTimer && FSteamTimer->isActive(); }

// --- help and the about page ---

void MainWindow::OpenWebPage(const std::string& url) { plat::OpenUrlWithDesktop(url); }

void MainWindow::SpeedButton8Click() {
  CloseMainMenu();
  OpenWebPage(HelpPageUrl(EmbeddedHelpArchive(), HelpFolder()));
}

void MainWindow::InfoMIClick() {
  CloseMainMenu();
  OpenWebPage(AboutPageUrl());
}

// --- the donation panel ---

void MainWindow::SpeedButton9Click() {
  // The panel stays closed while the manual brush frame is open. NoteImageSaved relies on this
  // refusal being visible through DonationPanelVisible.
  if (FManualBrushFrameOpen) return;
  const int saves = SettingAsInt("saves");
  QString text;
  // The line with the count appears from the tenth save on; at 9 or fewer the text starts with the
  // first paragraph.
  if (saves > 9)
    text = Q(TranslateText("You have saved %d images with Marquevellin."))
               .replace(QStringLiteral("%d"), QString::number(saves)) +
           QStringLiteral("\n\n");
  const char* const paragraphs[] = {
      "Marquevellin Orbis is free for personal and commercial work: no watermark, no "
      "attribution.",
      "It stays that way thanks to the users who have bought me a coffee over the years. I am "
      "truly grateful to them.",
      "If you would like to join them, the button below takes you to a payment page: no account "
      "needed, and any amount helps. A coffee of around 3 dollars is already a great help.",
      "Have fun!"};
  // Each paragraph is translated as one whole string and joined to the next by an empty line.
  for (size_t i = 0; i < std::size(paragraphs); ++i) {
    if (i > 0) text += QStringLiteral("\n\n");
    text += Q(TranslateText(paragraphs[i]));
  }
  Text1->setText(text);
  const int left = Text1->x();
  // The width has to be fixed first, because the height follows from how the text wraps at that
  // width. A panel 480 wide with a margin of 24 gives a label 432 wide.
  Text1->setFixedWidth(CoffeeRectangle->width() - 2 * left);
  Text1->setFixedHeight(Text1->heightForWidth(Text1->width()));
  signature->move(CoffeeRectangle->width() - left - signature->width(),
                  Text1->y() + Text1->height() + 2);
  // From here down the panel is stacked on the text's height. With the text at y 30 and 300 high,
  // the signature sits at 332, the buttons at 380, and the panel becomes 432 high.
  const int by = signature->y() + signature->height() + 14;
  CancelCoffeeButton->move(left, by);
  BuyCoffeeButton->move(CoffeeRectangle->width() - left - BuyCoffeeButton->width(), by);
  CoffeeCloseBtn->setGeometry(CoffeeRectangle->width() - 34, 8, 26, 26);
  CoffeeRectangle->resize(CoffeeRectangle->width(), by + BuyCoffeeButton->height() + 16);
  ThemeCardPanel(CoffeeRectangle);
  // Centring uses the panel's size, so it has to follow the resize above.
  CenterDonationPanel();
  CoffeeRectangle->show();
  CoffeeRectangle->raise();
  BuyCoffeeButton->setFocus();
}

// Does nothing until the panel and Layout2 exist. A panel of 480 by 432 in an area of 1000 by 700
// goes to 260, 134.
void MainWindow::CenterDonationPanel() {
  if (CoffeeRectangle && Layout2)
    CoffeeRectangle->move((Layout2->width() - CoffeeRectangle->width()) / 2,
                          (Layout2->height() - CoffeeRectangle->height()) / 2);
}

bool MainWindow::DonationPanelVisible() const {
  return CoffeeRectangle && CoffeeRectangle->isVisible();
}

void MainWindow::CoffeeMIClick() {
  CloseMainMenu();
  SpeedButton9Click();
}

// Following the link also sets "coffeeasked", after which NoteImageSaved no longer brings the
// panel up.
void MainWindow::BuyCoffeeButtonClick() {
  OpenWebPage(DonationUrl());
  SetSetting("coffeeasked", "1");
  CoffeeRectangle->hide();
}

// Only hides the panel; "coffeeasked" is left as it is.
void MainWindow::CancelCoffeeButtonClick() { CoffeeRectangle->hide(); }

// Counts a saved image in the settings. Every twentieth save starts 30 seconds of steam, and from
// the tenth save on the donation panel is brought up until it has been shown once.
void MainWindow::NoteImageSaved() {
  const int saves = SettingAsInt("saves") + 1;
  SetSetting("saves", std::to_string(saves));
  if (saves % 20 == 0) StartSteam(30000);
  if (saves > 9 && GetSetting("coffeeasked", "0") != "1") {
    // The queued call may run after the window is gone; the QPointer is null by then, and the call
    // returns.
    QPointer<MainWindow> self(this);
    plat::ForceQueue([self] {
      if (!self || self->IsBeingDestroyed()) return;
      if (!self->DonationPanelVisible()) self->SpeedButton9Click();
      // The flag is set only if the panel is really showing. When SpeedButton9Click refused
      // because of the open brush frame, the next save tries again.
      if (self->DonationPanelVisible()) SetSetting("coffeeasked", "1");
    });
  }
}
