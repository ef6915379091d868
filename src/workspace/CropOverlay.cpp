/*
 * Draws the crop selection over the canvas and turns mouse and key input into calls on the
 * TCropTool, which holds the selection. Input positions are shifted into paint-box coordinates
 * before hit testing, and painting applies the opposite shift. A press picks the kind of drag and
 * stores the starting pointer and selection, moves work from that stored start, and a release ends
 * the drag. Toggle, Confirm and Cancel change the tool first and then call Sync, which shows or
 * hides the widget by the tool's state.
 */
#include "workspace/CropOverlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "workspace/CanvasView.h"

namespace {

// kGrip is the radius of the drawn corner circles; corners are grabbed within 10 pixels.
// kEdgeHandle is both the side of a drawn edge square and its grab radius.
constexpr double kGrip = 5, kEdgeHandle = 6;

// Compares squared distances, limit included: points 3 and 4 apart are near at r = 5, since 9 + 16
// <= 25.
bool Near(QPointF a, QPointF b, double r) {
  const QPointF d = a - b;
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

}  // namespace

TCropOverlay::TCropOverlay(QWidget* canvas, TCropTool& tool, TCanvasView& view)
    : QWidget(canvas), tool_(tool), view_(view) {
  setObjectName(QStringLiteral("CropOverlay"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  hide();
}

QPointF TCropOverlay::ToPaintBox(QPointF p) const { return p + view_.ViewportPos(); }

QRectF TCropOverlay::ToolbarRect() const {
  return QRectF(tool_.ToolbarPos(), QSizeF(TCropTool::kToolbarW, TCropTool::kToolbarH));
}

// Reads Active() instead of assuming the outcome, because the tool may refuse to start or confirm.
void TCropOverlay::Sync() {
  if (tool_.Active()) {
    if (QWidget* p = parentWidget()) setGeometry(p->rect());
    show();
    raise();
    // Enter and Escape reach keyPressEvent only while this widget has the focus.
    setFocus();
  } else {
    hide();
  }
  update();
  if (QWidget* p = parentWidget()) p->update();
}

void TCropOverlay::Toggle() {
  tool_.Label5Click();
  Sync();
}

void TCropOverlay::Confirm() {
  tool_.Check1Click();
  Sync();
}

void TCropOverlay::Cancel() {
  tool_.Cancel1Click();
  Sync();
}

void TCropOverlay::paintEvent(QPaintEvent*) {
  if (!tool_.Active()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on everything is drawn in paint-box coordinates, the units the tool's rectangles
  // use.
  p.translate(-view_.ViewportPos());
  const QRectF sel = tool_.Selection();
  // Veil and selection outline.
  p.fillRect(sel, QColor::fromRgba(0x77E0E0E0));
  p.setPen(QPen(QColor::fromRgba(0x88000000), 1));
  p.drawRect(sel);
  p.setPen(QPen(QColor::fromRgba(0xFFFFFFFF), 1));
  p.drawRect(sel.adjusted(-1, -1, 1, 1));
  p.setBrush(QColor::fromRgba(0xFFFFFFFF));
  for (QPointF c : {sel.topLeft(), sel.topRight(), sel.bottomLeft(), sel.bottomRight()})
    p.drawEllipse(c, kGrip, kGrip);
  for (TCropEdge e : {TCropEdge::Top, TCropEdge::Bottom, TCropEdge::Left, TCropEdge::Right}) {
    // EdgeHandlePos is relative to the selection and carries an offset of 2, taken off in the next
    // line. For a width of 100 the top handle is (49, -1), so its square spans 47 to 53 and -3 to
    // 3, centred on the edge.
    const QPointF h = sel.topLeft() + tool_.EdgeHandlePos(e, kEdgeHandle, kEdgeHandle);
    p.drawRect(QRectF(h - QPointF(2, 2), QSizeF(kEdgeHandle, kEdgeHandle)));
  }
  // Toolbar: a cross at 16,6 and a check mark at 61,6, 24 x 24 each.
  const QRectF bar = ToolbarRect();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xF0314158));
  p.drawRoundedRect(bar, 15, 15);
  p.setPen(QPen(QColor::fromRgba(0xFFFFFFFF), 2.5, Qt::SolidLine, Qt::RoundCap));
  // The offsets of both icons are repeated as hit areas in mousePressEvent; move them together.
  const QPointF x0 = bar.topLeft() + QPointF(16, 6);
  p.drawLine(x0 + QPointF(6, 6), x0 + QPointF(18, 18));
  p.drawLine(x0 + QPointF(18, 6), x0 + QPointF(6, 18));
  const QPointF c0 = bar.topLeft() + QPointF(61, 6);
  QPainterPath tick;
  tick.moveTo(c0 + QPointF(5, 12));
  tick.lineTo(c0 + QPointF(10, 17));
  tick.lineTo(c0 + QPointF(19, 7));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  // Size pill.
  QFont f = font();
  f.setPointSizeF(13);
  p.setFont(f);
  const QString text = tool_.SizePillText();
  // Measured with the font the painter uses, since SizePillRect sizes the pill from this width.
  const QFontMetricsF fm(f);
  const QRectF pill = tool_.SizePillRect(fm.horizontalAdvance(text));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xF0314158));
  p.drawRoundedRect(pill, 15, 15);
  p.setPen(QColor::fromRgba(0xFFFFFFFF));
  p.drawText(pill, Qt::AlignCenter, text);
}

// The toolbar is tested first because it can lie inside the selection, where a click would
// otherwise start a move. Edge handles come next, then corners, and the inside last, as it
// overlaps them all.
void TCropOverlay::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !tool_.Active()) return;
  const QPointF pos = ToPaintBox(e->position());
  const QRectF bar = ToolbarRect();
  if (QRectF(bar.topLeft() + QPointF(16, 6), QSizeF(24, 24)).contains(pos)) {
    Cancel();
    return;
  }
  if (QRectF(bar.topLeft() + QPointF(61, 6), QSizeF(24, 24)).contains(pos)) {
    Confirm();
    return;
  }
  const QRectF sel = tool_.Selection();
  dragStart_ = pos;
  startSel_ = sel;
  drag_ = TDrag::None;
  for (TCropEdge ed : {TCropEdge::Top, TCropEdge::Bottom, TCropEdge::Left, TCropEdge::Right}) {
    const QPointF h = sel.topLeft() + tool_.EdgeHandlePos(ed, kEdgeHandle, kEdgeHandle) +
                      QPointF(1, 1);  // the grip's centre
    if (Near(pos, h, kEdgeHandle)) {
      drag_ = TDrag::Edge;
      edge_ = ed;
      return;
    }
  }
  if (Near(pos, sel.topLeft(), 10))
    drag_ = TDrag::TopLeft;
  else if (Near(pos, sel.topRight(), 10))
    drag_ = TDrag::TopRight;
  else if (Near(pos, sel.bottomLeft(), 10))
    drag_ = TDrag::BottomLeft;
  else if (Near(pos, sel.bottomRight(), 10))
    drag_ = TDrag::BottomRight;
  else if (sel.contains(pos))
    drag_ = TDrag::Move;
}

void TCropOverlay::mouseMoveEvent(QMouseEvent* e) {
  if (!tool_.Active()) return;
  const QPointF pos = ToPaintBox(e->position());
  // The button test also drops a drag whose release never arrived here; without a drag the move
  // only updates the cursor.
  if (drag_ == TDrag::None || !(e->buttons() & Qt::LeftButton)) {
    drag_ = TDrag::None;
    const QPointF rel = pos - tool_.Selection().topLeft();
    switch (tool_.SelectionCursor(rel.x(), rel.y())) {
      case TCropCursor::SizeNWSE:
        setCursor(Qt::SizeFDiagCursor);
        break;
      case TCropCursor::SizeNESW:
        setCursor(Qt::SizeBDiagCursor);
        break;
      case TCropCursor::SizeAll:
        setCursor(Qt::SizeAllCursor);
        break;
      case TCropCursor::Default:
        unsetCursor();
        break;
    }
    return;
  }
  // Each move starts again from the selection at the press, so rounding does not add up and the
  // same corner stays in hand after it crosses the opposite one.
  QRectF r = startSel_;
  const QPointF d = pos - dragStart_;
  switch (drag_) {
    case TDrag::Edge:
      // An edge follows the pointer itself, not the distance dragged, so it takes the pointer's
      // position on the first move.
      tool_.TrackEdge(edge_, pos);
      break;
    case TDrag::Move:
      tool_.SetSelection(r.translated(d));
      break;
    case TDrag::TopLeft:
      r.setTopLeft(r.topLeft() + d);
      break;
    case TDrag::TopRight:
      r.setTopRight(r.topRight() + d);
      break;
    case TDrag::BottomLeft:
      r.setBottomLeft(r.bottomLeft() + d);
      break;
    case TDrag::BottomRight:
      r.setBottomRight(r.bottomRight() + d);
      break;
    case TDrag::None:
      break;
  }
  // A corner pulled past its opposite gives a negative size, which normalized() swaps back: left
  // 250 with right 200 becomes 200 to 250.
  if (drag_ != TDrag::Edge && drag_ != TDrag::Move) tool_.SetSelection(r.normalized());
  update();
}

void TCropOverlay::mouseReleaseEvent(QMouseEvent*) { drag_ = TDrag::None; }

void TCropOverlay::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    Confirm();
  else if (e->key() == Qt::Key_Escape)
    Cancel();
  else
    QWidget::keyPressEvent(e);
}
