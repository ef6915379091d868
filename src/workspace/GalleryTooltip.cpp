/*
 * Sizes, places and paints the small text panel that follows the pointer. ShowAt stores the text,
 * derives the height, moves the widget and, if it was hidden, starts both fades together. The
 * animations then write the shared opacity_, move the panel after the cursor and request a
 * repaint, which paintEvent draws at that opacity.
 */
#include "workspace/GalleryTooltip.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr int kFontPx = 12;
constexpr int kLabelWidth = 194;

}  // namespace

// The width estimate is 6.6 px per character, so 29 characters (191.4) fit the 194 px label and 30
// (198) add a line. Four short lines give int(69.6) + 16 = 85 px.
int GalleryTooltipHeight(const QString& text) {
  int lines = 1 + int(text.count(QLatin1Char('\n')));
  const int cr = text.indexOf(QLatin1Char('\r'));
  const QString first = cr < 0 ? text : text.left(cr);
  if (first.size() * kFontPx * 0.55 > kLabelWidth) ++lines;
  return int(lines * kFontPx * 1.45) + 16;
}

// With a 1000 px client and a 210 px tooltip, a pointer at x 800 would end at 1044, so the panel
// goes to 800 - 34 - 210 = 556. The inner max keeps the clamp range valid when the tooltip is
// larger than the client.
QPoint PlaceGalleryTooltip(QPoint pointer, QSize client, QSize tooltip) {
  int x = pointer.x() + 34;
  if (x + tooltip.width() > client.width()) x = pointer.x() - 34 - tooltip.width();
  x = std::clamp(x, 0, std::max(client.width() - tooltip.width(), 0));
  const int y = std::clamp(pointer.y() - tooltip.height() / 2, 0,
                           std::max(client.height() - tooltip.height(), 0));
  return {x, y};
}

TGalleryTooltip::TGalleryTooltip(QWidget* window, std::function<uint32_t(uint32_t)> themeColor,
                                 std::function<uint32_t(uint32_t)> themeGrey)
    : QWidget(window), themeColor_(std::move(themeColor)), themeGrey_(std::move(themeGrey)) {
  setObjectName(QStringLiteral("FGalleryTooltip"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  resize(kWidth, 40);
  fadeIn_.setStartValue(0.0);
  fadeIn_.setEndValue(kOpacity);
  fadeIn_.setDuration(150);
  auto* fade = new QVariantAnimation(&fadeOut_);
  fade->setStartValue(kOpacity);
  fade->setEndValue(0.0);
  fade->setDuration(250);
  fadeOut_.addAnimation(new QPauseAnimation(4000, &fadeOut_));
  fadeOut_.addAnimation(fade);
  for (QVariantAnimation* a : {&fadeIn_, fade})
    QObject::connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      opacity_ = v.toDouble();
      // Each frame follows the pointer.
      if (isVisible() && parentWidget()) Place(parentWidget()->mapFromGlobal(QCursor::pos()));
      update();
    });
  hide();
}

void TGalleryTooltip::Place(QPoint pointer) {
  move(PlaceGalleryTooltip(pointer, parentWidget()->size(), size()));
}

void TGalleryTooltip::ShowAt(const QString& text, QPoint pointer) {
  if (text != text_) {
    text_ = text;
    update();
  }
  resize(kWidth, GalleryTooltipHeight(text));
  Place(pointer);
  // A call while the panel is already shown moves it without restarting the fades, so mouse moves
  // do not prolong the four seconds.
  if (isHidden()) {
    fadeIn_.stop();
    fadeOut_.stop();
    opacity_ = 0;
    show();
    fadeIn_.start();
    fadeOut_.start();
  }
  raise();
}

void TGalleryTooltip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const auto colour = [this](uint32_t c) {
    return QColor::fromRgba(themeColor_ ? themeColor_(c) : c);
  };
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  p.fillPath(panel, colour(0xFF1F2937));
  p.setPen(QPen(colour(0xFF374151), 1));
  p.drawPath(panel);
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(kFontPx);
  p.setFont(font);
  p.setPen(QColor::fromRgba(themeGrey_ ? themeGrey_(0xFFFFFFFF) : 0xFFFFFFFF));
  QString shown = text_;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  p.drawText(QRect(8, 8, kLabelWidth, height() - 16),
             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);
}
