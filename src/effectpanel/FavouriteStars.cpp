/*
 * Draws the star buttons and ties each one to a list item and an effect code. TStarButton only
 * reports clicks and pointer moves through its callbacks; TFavouriteStars passes them on to the
 * functions its owner sets and decides visibility, fill and colour. FStars holds plain item
 * pointers, so ClearStars has to run before a list's items are destroyed. New stars have no
 * position until PlaceStars is called.
 */
#include "effectpanel/FavouriteStars.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QPolygonF FavouriteStarPolygon() {
  return QPolygonF({{12, 2},
                    {15.09, 8.26},
                    {22, 9.27},
                    {17, 14.14},
                    {18.18, 21.02},
                    {12, 17.77},
                    {5.82, 21.02},
                    {7, 14.14},
                    {2, 9.27},
                    {8.91, 8.26},
                    {12, 2}});
}

TStarButton::TStarButton(QWidget* parent, int code) : QWidget(parent), FCode(code) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // Hidden until UpdateStarButton finds the item hovered or the effect pinned.
  hide();
}

void TStarButton::SetFilled(bool on) {
  if (on == FFilled) return;
  FFilled = on;
  update();
}

void TStarButton::SetColour(uint32_t argb) {
  if (argb == FColour) return;
  FColour = argb;
  update();
}

void TStarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = double(kStarSize) / 24;
  // Centred before scaling, so the offset is in widget pixels: a 22 x 25 button puts the star at
  // (4.5, 6). The scale 13/24 also thins the pen from 2 to about 1.1 pixels.
  p.translate((width() - kStarSize) / 2.0, (height() - kStarSize) / 2.0);
  p.scale(s, s);
  const QColor c = QColor::fromRgba(FColour);
  p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(FFilled ? QBrush(c) : Qt::NoBrush);
  p.drawPolygon(FavouriteStarPolygon());
}

// The base handler is not called, since it would ignore the press and let it travel on to the
// list's viewport beneath.
void TStarButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && RightPressed)
    RightPressed(this, e->globalPosition().toPoint());
}

void TStarButton::mouseReleaseEvent(QMouseEvent* e) {
  // Releasing outside the star abandons the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && Clicked)
    Clicked(this);
}

void TStarButton::enterEvent(QEnterEvent*) {
  // Set before the callback, because UpdateStarButton may run inside it and leaves the colour
  // alone while the pointer is over the star.
  FOver = true;
  if (Entered) Entered(this);
}

void TStarButton::leaveEvent(QEvent*) {
  FOver = false;
  if (Left) Left(this);
}

void TFavouriteStars::AttachStarButton(QListWidget* list, QListWidgetItem* item, int code) {
  auto* star = new TStarButton(list->viewport(), code);
  star->setObjectName(QStringLiteral("Star%1").arg(code));
  star->Clicked = [this](TStarButton* s) {
    if (Toggle) Toggle(s->Code());
  };
  star->RightPressed = [this](TStarButton* s, QPoint global) {
    if (ShowMenu) ShowMenu(s->Code(), global);
  };
  star->Entered = [this, item](TStarButton* s) {
    // The item is hovered before the star is coloured, so the highlight is applied last.
    if (HoverItem) HoverItem(item);
    s->SetColour(LightTheme() ? 0xFF61B9D2 : 0xFFFFFFFF);
  };
  star->Left = [this, item](TStarButton* s) {
    s->SetColour(RestColour(0xFFD5D5D5));
    if (UnhoverItem) UnhoverItem(item);
  };
  FStars.push_back({list, item, star});
  UpdateStarButton(item, false);
}

void TFavouriteStars::ClearStars(QListWidget* list) {
  for (auto it = FStars.begin(); it != FStars.end();)
    if (it->List == list) {
      it->Star->hide();
      // Deletion is deferred, so a star whose own callback led here still exists until that
      // callback returns; hiding it makes it vanish at once.
      it->Star->deleteLater();
      it = FStars.erase(it);
    } else {
      ++it;
    }
}

TStarButton* TFavouriteStars::StarOf(const QListWidgetItem* item) const {
  for (const TEntry& e : FStars)
    if (e.Item == item) return e.Star;
  return nullptr;
}

void TFavouriteStars::UpdateStarButton(QListWidgetItem* item, bool hovered) {
  TStarButton* star = StarOf(item);
  if (!star) return;
  const bool pinned = IsPinned && IsPinned(star->Code());
  star->setVisible(hovered || pinned);
  star->SetFilled(pinned);
  if (!star->PointerOver()) star->SetColour(RestColour(0xFFD5D5D5));
}

void TFavouriteStars::UpdateStarButtons(QListWidgetItem* hovered) {
  for (const TEntry& e : FStars) UpdateStarButton(e.Item, e.Item == hovered);
}

void TFavouriteStars::PlaceStars() {
  for (const TEntry& e : FStars) {
    const QRect r = e.List->visualItemRect(e.Item);
    // QRect::right() is the last pixel inside, hence the + 1. An item wider than the viewport
    // keeps its star visible: with a viewport of 180 the star starts at 158.
    const int right = std::min(r.right() + 1, e.List->viewport()->width());
    e.Star->setGeometry(right - TStarButton::kWidth, r.top(), TStarButton::kWidth, r.height());
    e.Star->raise();
  }
}
