/*
 * Draws a rounded picture over a blurred shadow and brings it in with two animations that run side
 * by side, one on opacity and one on position. Start resets both and sets them going; each step of
 * the slide passes through PlaceAt, which turns a picture position into a widget position.
 * Painting reads only the cached shadow and the picture last set.
 */
#include "effectpanel/GalleryPopup.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/MaskFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// Side of the whole widget: 400 + 2 * 48 = 496 pixels.
constexpr int kBox = TGalleryPopup::kSide + 2 * TGalleryPopup::kMargin;

// The blurred shadow under the picture: its rounded rectangle moved by (8, 12).
QImage ShadowImage() {
  // Drawn once, on first use, because the blur is the same for every picture.
  static const QImage shadow = [] {
    auto surface = gfx::Surface::MakeRaster(kBox, kBox);
    if (!surface) return QImage();
    gfx::Paint paint(gfx::Color(0xB3000000));
    paint.setAntiAlias(true);
    paint.setMaskFilter(gfx::MakeBlurMaskFilter(12, false));
    const float m = TGalleryPopup::kMargin, s = TGalleryPopup::kSide;
    surface->canvas()->drawRRect(
        gfx::RRect::MakeRectXY(gfx::Rect::MakeXYWH(m + 8, m + 12, s, s), 16, 16), paint);
    return surface->makeImageSnapshot().toQImage().copy();
  }();
  return shadow;
}

}  // namespace

TGalleryPopup::TGalleryPopup(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FPopup"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(kBox, kBox);
  FOpacity = new QGraphicsOpacityEffect(this);
  FOpacity->setOpacity(0);
  setGraphicsEffect(FOpacity);
  FPopupFade = new QPropertyAnimation(FOpacity, "opacity", this);
  FPopupFade->setDuration(300);
  FPopupFade->setStartValue(0.0);
  FPopupFade->setEndValue(1.0);
  FPopupSlide = new QVariantAnimation(this);
  FPopupSlide->setDuration(450);
  // OutBack runs past the end value and returns, so PlaceAt briefly gets positions beyond
  // slideEnd.
  FPopupSlide->setEasingCurve(QEasingCurve::OutBack);
  connect(FPopupSlide, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { PlaceAt(v.toInt()); });
  hide();
}

void TGalleryPopup::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TGalleryPopup::Start(QPoint origin, int slideStart, int slideEnd, int y) {
  Stop();
  FOrigin = origin;
  FSlideStart = slideStart;
  FSlideEnd = slideEnd;
  FTop = y;
  // Position and zero opacity are set before show(), so the pop-up does not flash at its former
  // place.
  PlaceAt(slideStart);
  FOpacity->setOpacity(0);
  show();
  raise();
  FPopupSlide->setStartValue(slideStart);
  FPopupSlide->setEndValue(slideEnd);
  FPopupFade->start();
  FPopupSlide->start();
}

void TGalleryPopup::Stop() {
  FPopupFade->stop();
  FPopupSlide->stop();
}

double TGalleryPopup::Opacity() const { return FOpacity->opacity(); }

QRect TGalleryPopup::PictureRect() const {
  // The inverse of PlaceAt: takes off the origin and adds back the shadow margin.
  return QRect(pos() - FOrigin + QPoint(kMargin, kMargin), QSize(kSide, kSide));
}

void TGalleryPopup::PlaceAt(int x) {
  move(FOrigin.x() + x - kMargin, FOrigin.y() + FTop - kMargin);
}

void TGalleryPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, ShadowImage());
  if (FPicture.isNull()) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF pic(kMargin, kMargin, kSide, kSide);
  QPainterPath clip;
  clip.addRoundedRect(pic, 16, 16);
  p.setClipPath(clip);
  p.drawImage(pic, FPicture);
}
