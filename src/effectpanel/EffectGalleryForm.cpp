/*
 * Lays out the effect gallery as a scrolling grid of cells and runs it as a modal window that
 * yields one effect code. Build creates the cells from the host's categories and links each one to
 * its frame, star and code through Qt properties, which the handlers read back. At most one cell
 * is the hover cell; entering another resets the old one first, and ResetCell also takes the popup
 * picture away. Favourites live in the host, so UpdateStar asks it afresh each time.
 */
#include "effectpanel/EffectGalleryForm.h"

#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <algorithm>

#include "core/Dictionary.h"
#include "effectpanel/GalleryExamples.h"
#include "effectpanel/GalleryPopup.h"
#include "effectpanel/IAdvWindowHost.h"
#include "platform/gfx/Codec.h"

namespace {

QString Tr(const char* s) { return QString::fromStdString(TranslateText(s)); }

// A five-pointed star, outlined, filled for a favourite.
class TStarIcon : public QWidget {
 public:
  explicit TStarIcon(QWidget* parent) : QWidget(parent) {
    // The mouse goes through the icon to the round rectangle under it, which owns the click and
    // hover handlers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool Filled = false;
  uint32_t Colour = 0xFFFFFFFF;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Corners on a 24 by 24 grid, scaled to the widget. At 16 pixels the factor is 2/3, so the pen
    // of 2 draws about 1.3 pixels wide.
    static const QPointF pts[] = {{12, 2},        {15.09, 8.26}, {22, 9.27},    {17, 14.14},
                                  {18.18, 21.02}, {12, 17.77},   {5.82, 21.02}, {7, 14.14},
                                  {2, 9.27},      {8.91, 8.26}};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 24.0, height() / 24.0);
    const QColor c = QColor::fromRgba(Colour);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawPolygon(pts, 10);
  }
};

// Works in screen coordinates. The clip test is needed because a cell scrolled out of view keeps
// its geometry and could otherwise count as hit outside the visible area.
bool MouseOver(const QWidget* control, const QWidget* clip) {
  const QPoint g = QCursor::pos();
  const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
  const QRect c(clip->mapToGlobal(QPoint(0, 0)), clip->size());
  return control->isVisible() && r.contains(g) && c.contains(g);
}

}  // namespace

// A widget without the property gives 0.
int TEffectGalleryForm::CodeOf(const QWidget* w) { return w->property("mqCode").toInt(); }

// The frame is a sibling of the cell, not a child, so it is reached through a stored pointer; null
// when there is none.
TAdvRect* TEffectGalleryForm::FrameOf(const TAdvRect* cell) const {
  return qobject_cast<TAdvRect*>(cell->property("mqFrame").value<QObject*>());
}

TAdvRect* TEffectGalleryForm::StarOf(const TAdvRect* cell) const {
  return cell->findChild<TAdvRect*>(QStringLiteral("Star"));
}

void TEffectGalleryForm::Build(int current) {
  FCurrent = current;
  Picked = -1;
  const int W = kWidth;
  BuildChrome(Tr("Effect gallery"), W);
  FScroll = new QScrollArea(FBack);
  FScroll->setObjectName(QStringLiteral("FScroll"));
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("GalleryContent"));
  int top = 12;
  for (const TGalleryCategory& cat : Host().AdvGalleryCategories()) {
    auto* heading = new QLabel(QString::fromStdString(cat.Heading).trimmed(), content);
    heading->setGeometry(4, top, W - 48, 24);
    SetPixelFont(heading, 15, true);
    SetTextColour(heading, 0xFFE3E7ED);
    top += 32;
    for (size_t j = 0; j < cat.Items.size(); ++j) {
      const int code = cat.Items[j].Code;
      // Five columns: 176 is the cell's 160 plus a gap of 16, and 214 is 198 plus 16. Item 7 lands
      // in column 2 of row 1, at x = 356 and y = top + 214.
      const int x = static_cast<int>(j % 5) * 176 + 4, y = top + static_cast<int>(j / 5) * 214;
      // The frame stands out of the cell on every side, so it lies beside it.
      auto* frame = new TAdvRect(content);
      frame->setObjectName(QStringLiteral("Frame"));
      // Three pixels more than the thumbnail on each side: 160 + 2 * 3 = 166. Being created before
      // the cell, the frame lies below it.
      frame->setGeometry(x - 3, y - 3, 166, 166);
      frame->SetHitTest(false);
      frame->SetRadius(4);
      frame->SetStroke(0xFF61B9D2, 3);
      frame->setProperty("mqCode", code);
      frame->setVisible(code == current);
      auto* cell = new TAdvRect(content);
      cell->setObjectName(QStringLiteral("Cell"));
      cell->setGeometry(x, y, 160, 198);
      cell->setCursor(Qt::PointingHandCursor);
      cell->setProperty("mqCode", code);
      cell->setProperty("mqFrame", QVariant::fromValue<QObject*>(frame));
      cell->OnClick = [this, cell] { CellClick(cell); };
      cell->OnEnter = [this, cell] { CellMouseEnter(cell); };
      cell->OnLeave = [this, cell] { CellMouseLeave(cell); };
      auto* thumb = new QLabel(cell);
      thumb->setObjectName(QStringLiteral("Thumbnail"));
      thumb->setGeometry(0, 0, 160, 160);
      thumb->setScaledContents(true);
      // Label and thumbnail let the mouse through, so the cell gets clicks and hovering over its
      // whole area.
      thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Without an example the thumbnail stays empty.
      if (QImage example; LoadExample(code, example)) {
        const int w = example.width(), h = example.height();
        // Shows a detail half as wide and half as high as the example, stretched to the square
        // label. From 600 by 400 pixels it takes 300 by 200, starting at (100, 80).
        thumb->setPixmap(QPixmap::fromImage(example.copy(w / 6, h / 5, w / 2, h / 2)));
      }
      auto* name = new QLabel(QString::fromStdString(cat.Items[j].Text), cell);
      name->setObjectName(QStringLiteral("Name"));
      name->setGeometry(0, 164, 160, 34);
      SetPixelFont(name, 13);
      SetTextColour(name, 0xFFD5D5D5);
      name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      name->setWordWrap(true);
      name->setTextFormat(Qt::PlainText);
      name->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* star = new TAdvRect(cell, 0x8C000000);
      star->setObjectName(QStringLiteral("Star"));
      star->setGeometry(128, 6, 26, 26);
      star->SetRadius(13);
      star->setCursor(Qt::PointingHandCursor);
      star->setProperty("mqCode", code);
      auto* icon = new TStarIcon(star);
      icon->setGeometry(5, 5, 16, 16);
      // TStarIcon has no Q_OBJECT, so the pointer travels as a QObject and UpdateStar casts it
      // back.
      star->setProperty("mqIcon", QVariant::fromValue<QObject*>(icon));
      star->OnClick = [this, star] { StarClick(star); };
      star->OnEnter = [this, star, cell] {
        if (cell != FHoverCell) CellMouseEnter(cell);
        star->SetFill(0xCC000000);
      };
      star->OnLeave = [this, star, cell] {
        star->SetFill(0x8C000000);
        // Moving from the star onto its own cell keeps the hover look; only leaving the cell too,
        // or its visible part, ends it.
        if (!MouseOver(cell, FScroll->viewport())) ResetCell(cell);
      };
      FCells.push_back(cell);
    }
    // Rounds the number of rows up: 6 items take 2 rows, 14 take 3, an empty category none. The 8
    // separates it from the next heading.
    top += static_cast<int>((cat.Items.size() + 4) / 5) * 214 + 8;
  }
  content->resize(W - 24 - 12, top);
  FScroll->setWidget(content);
  // On the form rather than the panel: beside the outer columns it reaches over the veil.
  FPopup = new TGalleryPopup(this);

  const QRect client = Host().AdvClientArea();
  // The list may use the client height less 164: 900 leaves at most 736. With an empty client area
  // the full content height is taken; a negative result becomes 0 for the scroll area below.
  const int h = client.isEmpty() ? top : std::min(top, client.height() - 164);
  FScroll->setGeometry(24, 45, W - 24, std::max(0, h));
  FinishWindow(h + 45 + 12);
  // Comes after the scroll area is set up, because UpdateStar tests the mouse against its
  // viewport. Favourites show their star from the start.
  for (TAdvRect* cell : FCells) UpdateStar(StarOf(cell), false);

  // Spread over the main window: the panel centred, a quarter-opaque veil around it.
  const int o = width() - 24, t = height() - 24;
  if (!client.isEmpty()) setGeometry(client);
  FVeil = new TAdvRect(this, 0x40000000);
  FVeil->setObjectName(QStringLiteral("Veil"));
  FVeil->setGeometry(rect());
  FVeil->OnClick = [this] { CloseButtonClick(); };
  FBack->setCursor(Qt::ArrowCursor);
  FBack->setGeometry((width() - o) / 2, (height() - t) / 2, o, t);
  // The veil was created later and would otherwise cover the panel and take its clicks.
  FBack->raise();
}

// On false the bitmap is left untouched. True says that data was there to decode.
bool TEffectGalleryForm::LoadExample(int code, QImage& bitmap) {
  const QByteArray data = GalleryExampleData(code);
  if (data.isEmpty()) return false;
  bitmap = gfx::DecodeImageData(data).toQImage();
  return true;
}

void TEffectGalleryForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    SetModalResult(mrCancel);
    return;
  }
  TAdvWindow::keyPressEvent(e);
}

void TEffectGalleryForm::CellClick(TAdvRect* cell) {
  // Set before the window closes, as PickEffectFromGallery reads it once the result is mrOK.
  Picked = CodeOf(cell);
  SetModalResult(mrOK);
}

void TEffectGalleryForm::CellMouseEnter(TAdvRect* cell) {
  if (cell == FHoverCell) return;
  // Must precede the assignment, because ResetCell clears FHoverCell when it is given the hover
  // cell.
  if (FHoverCell) ResetCell(FHoverCell);
  FHoverCell = cell;
  UpdateStar(StarOf(cell), true);
  if (TAdvRect* f = FrameOf(cell)) f->show();
  QImage example;
  // Without an example the cell still gets its frame and star, just no popup.
  if (!LoadExample(CodeOf(cell), example)) return;
  FPopup->SetPicture(example);
  // Right of the cell when it fits on the panel, else left of it; it slides in from
  // the side away from the cell.
  const int side = TGalleryPopup::kSide;
  const QPoint p = cell->mapTo(FBack, QPoint(0, 0));
  // For a cell at 200 the popup ends at 376 and starts its slide at 328.
  int x = p.x() + 160 + 16, from = x - 48;
  if (x + side > FBack->width() - 8) {
    x = p.x() - 16 - side;
    from = x + 48;
  }
  // Centred on the thumbnail, then kept 4 above the panel's bottom. The lower limit of 48 is
  // applied last, so it wins on a low panel.
  const int y = std::max(std::min(p.y() + (160 - side) / 2, FBack->height() - side - 4), 48);
  // The popup is a child of the form while x and y are relative to the panel, so the panel's
  // position goes along.
  FPopup->Start(FBack->pos(), from, x, y);
}

void TEffectGalleryForm::ResetCell(TAdvRect* cell) {
  if (cell == FHoverCell) FHoverCell = nullptr;
  // The current effect keeps its frame when the mouse leaves.
  if (TAdvRect* f = FrameOf(cell)) f->setVisible(CodeOf(cell) == FCurrent);
  UpdateStar(StarOf(cell), false);
  FPopup->Stop();
  FPopup->hide();
}

void TEffectGalleryForm::CellMouseLeave(TAdvRect* cell) {
  TAdvRect* star = StarOf(cell);
  // Passing from the cell onto its star may report a leave although the mouse is still inside; the
  // hover look must survive that.
  if (star && star->isVisible() && MouseOver(star, FScroll->viewport())) return;
  ResetCell(cell);
}

void TEffectGalleryForm::StarClick(TAdvRect* star) {
  Host().AdvToggleFavouriteEffect(CodeOf(star));
  // The mouse is on the star, so it stays visible even when the effect has just been unpinned.
  UpdateStar(star, true);
}

void TEffectGalleryForm::UpdateStar(TAdvRect* star, bool hovered) {
  if (!star) return;
  const bool fav = Host().AdvIsFavouriteEffect(CodeOf(star));
  star->setVisible(hovered || fav);
  // Visibility has to be set first: MouseOver is false for a hidden star.
  star->SetFill(MouseOver(star, FScroll->viewport()) ? 0xCC000000 : 0x8C000000);
  if (auto* icon = static_cast<TStarIcon*>(
          qobject_cast<QWidget*>(star->property("mqIcon").value<QObject*>()))) {
    icon->Filled = fav;
    icon->Colour = fav ? 0xFFF2B05E : 0xFFFFFFFF;
    icon->update();
  }
  star->setToolTip(fav ? Tr("Remove from favourites") : Tr("Add to favourites"));
}

int PickEffectFromGallery(int current) {
  TEffectGalleryForm form(AdvWindowHost().AdvOwner());
  form.Build(current);
  // Esc, the close button and the veil all end without mrOK and give -1.
  return form.ShowModal() == mrOK ? form.Picked : -1;
}
