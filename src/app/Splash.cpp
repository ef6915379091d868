/*
 * Paints a translucent frameless window from pictures rendered once and fades its parts by a
 * single clock. Showing the window starts a ticker that feeds elapsed seconds to SetAnimationTime,
 * which sets the label opacities and asks for a repaint. A separate one-shot timer passes the
 * main-form role to the main window and hides this one. The about view reuses the window with its
 * animations held at their end values. The font function at the end works on the widgets that
 * exist when it is called, so it belongs after the forms are built.
 */
#include "app/Splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Artwork.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/Paths.h"
#include "platform/WindowShape.h"

const char* const kVersionText = "4.80 alpha 1";
TSplashForm* TheSplash = nullptr;

// Linear between the two ends: Logo at 1.4 s is 1.3 s into its 2.6 s, so it gives 0.5. The test
// for a zero duration comes before the division.
double TSplashAnimation::At(double t) const {
  if (t <= Delay) return From;
  if (Duration <= 0 || t >= Delay + Duration) return To;
  return From + (To - From) * (t - Delay) / Duration;
}

namespace {

// Three box passes over an alpha plane approximate a Gaussian of about radius r.
void BlurAlpha(std::vector<float>& a, int w, int h, int r) {
  if (r <= 0) return;
  std::vector<float> tmp(a.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      const float* src = a.data() + static_cast<size_t>(y) * w;
      float* dst = tmp.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        float s = 0;
        int n = 0;
        // The window is clipped at the borders and n counts the samples really taken, so edge
        // pixels are a true average and do not fade towards zero.
        for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n) s += src[k];
        dst[x] = s / n;
      }
    }
    // The column pass reads tmp and writes back into a, so each round ends with its result in a,
    // ready for the next one.
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        float s = 0;
        int n = 0;
        for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n)
          s += tmp[static_cast<size_t>(k) * w + x];
        a[static_cast<size_t>(y) * w + x] = s / n;
      }
  }
}

// Rows are read as QRgb, so the picture must have a 32-bit format with alpha in the top byte.
std::vector<float> AlphaOf(const QImage& img) {
  std::vector<float> a(static_cast<size_t>(img.width()) * img.height());
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      a[static_cast<size_t>(y) * img.width() + x] = qAlpha(row[x]) / 255.f;
  }
  return a;
}

// A picture of one colour whose alpha is the plane.
QImage Tinted(const std::vector<float>& a, int w, int h, QRgb colour) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int al = std::clamp(
          static_cast<int>(std::lround(a[static_cast<size_t>(y) * w + x] * 255)), 0, 255);
      // The image format stores premultiplied colour; writing the plain colour with a low alpha
      // would break Qt's blending.
      row[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), al));
    }
  }
  return img;
}

}  // namespace

TSplashForm::TSplashForm(int splashDelayMs, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      FTimer1(new QTimer(this)),
      FAnimTicker(new QTimer(this)),
      FVersionShadow(new QLabel(this)),
      FVersionLabel(new QLabel(this)) {
  TheSplash = this;
  setObjectName(QStringLiteral("SplashForm"));
  MarkAsOwner(this);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(512, 512);
  FTimer1->setObjectName(QStringLiteral("Timer1"));
  FTimer1->setSingleShot(true);
  FTimer1->setInterval(splashDelayMs);
  connect(FTimer1, &QTimer::timeout, this, &TSplashForm::Timer1Timer);
  FAnimTicker->setInterval(33);
  // The time comes from the clock and not from counting ticks, so late or lost ticks make the
  // animation coarser but not slower.
  connect(FAnimTicker, &QTimer::timeout, this,
          [this] { SetAnimationTime((QDateTime::currentMSecsSinceEpoch() - FShownAt) / 1000.0); });

  FVersionShadow->setObjectName(QStringLiteral("VersionShadowLabel"));
  FVersionShadow->setGeometry(365, 353, 100, 17);
  FVersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  FVersionLabel->setGeometry(364, 352, 100, 17);
  for (QLabel* l : {FVersionShadow, FVersionLabel}) {
    QFont f = l->font();
    f.setPixelSize(16);
    l->setFont(f);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The labels are child widgets that paint themselves, so the painter opacity in paintEvent
    // does not reach them. Each gets its own effect, which ApplyLabelOpacities looks up later.
    l->setGraphicsEffect(new QGraphicsOpacityEffect(l));
  }
  SetFontColor(FVersionShadow, 0xFF000000);
  SetFontColor(FVersionLabel, 0xFF778899);  // light slate grey
  FVersionLabel->raise();
  // Needs both labels to exist, because it sets their texts.
  FormCreate();

  // Centred on the screen.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect g = s->geometry();
    move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
  }
  // Without a compositor the window is cut to the artwork's rounded panel.
  new plat::TWindowBodyMask(
      this, {{this, kPanelRadius, QMargins(kPanelInset, kPanelInset, kPanelInset, kPanelInset)}});
  ApplyLabelOpacities();
  // The delay counts from construction, not from the first show, and the timeout arrives only once
  // an event loop runs.
  FTimer1->start();
}

TSplashForm::~TSplashForm() {
  // The check keeps an older splash from clearing the pointer of a newer one.
  if (TheSplash == this) TheSplash = nullptr;
}

void TSplashForm::FormCreate() {
  // An interval that is not positive falls back to 5200 ms, which is also when the Content fade
  // ends (4.2 s + 1 s).
  FTimer1->setInterval(FTimer1->interval() > 0 ? FTimer1->interval() : kSplashDelayMs);
  FSplashPicture = RenderArtwork(TArtwork::Splash, 512, 512);
  // The logo comes as the product word in a 1500 x 220 picture.
  FLogo = RenderArtwork(TArtwork::Logo, 1500, 220);
  FEdition = RenderArtwork(TArtwork::Edition, 180, 52);
  FSwirl = RenderArtwork(TArtwork::Swirl, kSwirlW, kSwirlH);
  {
    const int w = FSwirl.width(), h = FSwirl.height();
    std::vector<float> a = AlphaOf(FSwirl);
    // A copy is blurred because the sharp plane is needed again for the glow.
    std::vector<float> shadow = a;
    BlurAlpha(shadow, w, h, 2);
    FSwirlShadow = Tinted(shadow, w, h, qRgb(0, 0, 0));
    // Inner glow: the blurred outside, kept inside the swirl.
    std::vector<float> outside(a.size());
    for (size_t i = 0; i < a.size(); ++i) outside[i] = 1.f - a[i];
    BlurAlpha(outside, w, h, 3);
    // At a straight edge the blurred outside is about 0.5, and doubling brings it to full
    // strength. Deep inside it is 0, and the factor a[i] removes whatever lies beyond the swirl.
    for (size_t i = 0; i < a.size(); ++i) outside[i] = std::min(1.f, outside[i] * 2.f) * a[i];
    FSwirlGlowMask = Tinted(outside, w, h, qRgb(0x33, 0x43, 0x56));
  }
  FVersionLabel->setText(QString::fromUtf8(kVersionText));
  FVersionShadow->setText(QString::fromUtf8(kVersionText));
}

void TSplashForm::SetAnimationTime(double seconds) {
  // The elapsed time can be negative if the system clock is set back while the splash is up.
  FAnimTime = std::max(0.0, seconds);
  ApplyLabelOpacities();
  update();
}

void TSplashForm::ApplyLabelOpacities() {
  const double content = ContentOpacity();
  // 1e9 seconds lies past the end of every animation, so At returns the final value.
  const double t = FAbout ? 1e9 : FAnimTime;
  if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(FVersionShadow->graphicsEffect()))
    e->setOpacity(TSplashAnimations::VersionShadow.At(t) * content);
  if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(FVersionLabel->graphicsEffect()))
    e->setOpacity(TSplashAnimations::Version.At(t) * content);
}

// A window cut to its panel cannot fade (it would turn black): it stays whole until hidden.
double TSplashForm::ContentOpacity() const {
  // The about view must not follow the clock, as the Content animation would leave it at 0.
  if (FAbout || !mask().isEmpty()) return 1.0;
  return TSplashAnimations::Content.At(FAnimTime);
}

void TSplashForm::SkPaintBox2Draw(QPainter& p) {
  if (FLogo.isNull()) return;
  // The height follows the picture's proportions: 1500 x 220 becomes 220 x 32.3, centred in the
  // 234 x 50 logo box.
  const double w = 220, h = 220.0 * FLogo.height() / FLogo.width();
  const QRectF r(kLogoX + (kLogoW - w) / 2, kLogoY + (kLogoH - h) / 2, w, h);
  p.drawImage(r, FLogo);
}

void TSplashForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = FAbout ? 1e9 : FAnimTime;
  const double content = ContentOpacity();
  if (content <= 0) return;
  p.setOpacity(content);
  p.drawImage(0, 0, FSplashPicture);
  // The logo paint box with the edition picture inside it.
  p.setOpacity(content * TSplashAnimations::Logo.At(t));
  SkPaintBox2Draw(p);
  p.drawImage(QRectF(kLogoX + 74, kLogoY + 47, 90, 26), FEdition);
  // Back swirl with its shadow (distance 5 at 45 degrees).
  const double d = 5 * std::sqrt(0.5);
  p.setOpacity(content * TSplashAnimations::BackSwirlShadow.At(t));
  p.drawImage(QPointF(kSwirlX + d, kSwirlY + d), FSwirlShadow);
  p.setOpacity(content * TSplashAnimations::BackSwirl.At(t));
  p.drawImage(QPointF(kSwirlX, kSwirlY), FSwirl);
  // Top swirl and its fading inner glow.
  p.setOpacity(content);
  p.drawImage(QPointF(kSwirlX, kSwirlY), FSwirl);
  const double softness = TSplashAnimations::TopSwirlGlow.At(t);
  if (softness > 0) {
    // Softness runs from 2 to 0, so halving it gives a share of the peak opacity 0.3; at 0.95 s
    // softness is 1 and the glow is drawn at 0.15.
    p.setOpacity(content * 0.3 * softness / 2);
    p.drawImage(QPointF(kSwirlX, kSwirlY), FSwirlGlowMask);
  }
}

// Only hides the window: Timer1 keeps running and still brings up the main window when it fires.
void TSplashForm::mousePressEvent(QMouseEvent*) { hide(); }

void TSplashForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    hide();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TSplashForm::closeEvent(QCloseEvent* e) {
  // Closing the application's main form ends the application.
  QWidget::closeEvent(e);
  // After the handover the main form is another window, so closing the about view does not end the
  // program.
  if (e->isAccepted() && MainForm() == this) QCoreApplication::quit();
}

void TSplashForm::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
  QWidget::changeEvent(e);
}

void TSplashForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!FAbout) {
    // Each show outside the about view restarts the animation from zero.
    FShownAt = QDateTime::currentMSecsSinceEpoch();
    FAnimTicker->start();
  }
}

void TSplashForm::hideEvent(QHideEvent* e) {
  FAnimTicker->stop();
  QWidget::hideEvent(e);
}

// The role changes hands before this window hides, so from then on closing the splash no longer
// quits. Without a main window the splash just disappears.
void TSplashForm::Timer1Timer() {
  FTimer1->stop();
  if (TheMainWindow != nullptr) {
    SetMainForm(TheMainWindow);
    TheMainWindow->show();
    TheMainWindow->raise();
    TheMainWindow->activateWindow();
  }
  hide();
}

void TSplashForm::FormDeactivate() {
  // Until there is a main window, losing the focus leaves the splash up, so that something stays
  // on the screen.
  if (TheMainWindow != nullptr && isVisible()) hide();
}

void TSplashForm::ShowAbout(QWidget* over) {
  // Must be set before show(), because showEvent would otherwise start the ticker. Nothing in the
  // class sets it back, so the window stays an about view from here on.
  FAbout = true;
  FAnimTicker->stop();
  ApplyLabelOpacities();
  if (over) {
    const QRect g = over->frameGeometry();
    move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
  }
  show();
  raise();
  activateWindow();
  update();
}

void ApplyInterFontToAllForms() {
  const QString path =
      QString::fromStdString(plat::JoinPath(plat::ProgramFolder(), "Inter-Regular.ttf"));
  if (QFile::exists(path)) {
    // Qt returns -1 for a font it cannot load. A missing file passes without a message, and an
    // installed Inter is still used below.
    if (QFontDatabase::addApplicationFont(path) < 0)
      ShowMessage("Failed to register font: the font file could not be read (" +
                  path.toStdString() + ")");
  }
  // Windows and dialogs made later take it from the application.
  if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
    QFont app = QApplication::font();
    app.setFamily(QStringLiteral("Inter"));
    QApplication::setFont(app);
  }
  for (QWidget* form : QApplication::topLevelWidgets()) {
    QList<QWidget*> all = form->findChildren<QWidget*>();
    for (QWidget* w : all) {
      if (TheSplash && (w == TheSplash->VersionLabel() || w == TheSplash->VersionShadowLabel()))
        continue;
      // Changing a copy of the widget's own font keeps its size and weight and replaces just the
      // family.
      QFont f = w->font();
      f.setFamily(QStringLiteral("Inter"));
      w->setFont(f);
    }
    form->update();
  }
}
