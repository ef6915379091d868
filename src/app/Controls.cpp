/*
 * Draws the shell's own controls and keeps the conventions other code reads from them: font
 * colours in the palette, style names and owner marks in dynamic properties. Setters store a value
 * and ask for a repaint, and the paint events work from the stored state alone. In the expander,
 * changes of state or content height go through Relayout, which sets the widget's own height.
 */
#include "app/Controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSvgRenderer>
#include <QVariant>
#include <cmath>

// Alpha is the top byte: 0xFF314158 becomes red 49, green 65, blue 88, alpha 255.
QColor ToQColor(uint32_t argb) {
  return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

uint32_t FromQColor(const QColor& c) {
  return (static_cast<uint32_t>(c.alpha()) << 24) | (static_cast<uint32_t>(c.red()) << 16) |
         (static_cast<uint32_t>(c.green()) << 8) | static_cast<uint32_t>(c.blue());
}

// The colour SetFontColor gave, also while the control is disabled.
uint32_t FontColor(const QWidget* w) {
  if (qobject_cast<const QAbstractButton*>(w) != nullptr)
    return FromQColor(w->palette().color(QPalette::Active, QPalette::ButtonText));
  return FromQColor(w->palette().color(QPalette::Active, QPalette::WindowText));
}

void SetFontColor(QWidget* w, uint32_t argb) {
  QPalette p = w->palette();
  const QColor c = ToQColor(argb);
  // The Disabled group is left alone, so a disabled control keeps its own text colour. All three
  // text roles are set because buttons and labels draw with different ones.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::WindowText, c);
    p.setColor(g, QPalette::ButtonText, c);
    p.setColor(g, QPalette::Text, c);
  }
  w->setPalette(p);
  w->update();
}

double FontSize(const QWidget* w) {
  const QFont& f = w->font();
  // pixelSize() is -1 for a font set in points, as SetFontSize does; the size is then converted
  // back.
  if (f.pixelSize() > 0) return f.pixelSize();
  return f.pointSizeF() * 96.0 / 72.0;
}

void SetFontSize(QWidget* w, double size) {
  QFont f = w->font();
  // 72 points equal 96 units, so a size of 15 is stored as 11.25 points.
  f.setPointSizeF(size * 72.0 / 96.0);
  w->setFont(f);
}

QString StyleLookup(const QWidget* w) { return w->property("styleLookup").toString(); }

void SetStyleLookup(QWidget* w, const QString& lookup) { w->setProperty("styleLookup", lookup); }

void MarkAsOwner(QWidget* w) { w->setProperty("mqOwner", true); }

// A widget never marked has no such property, and the invalid variant reads as false.
bool IsOwner(const QObject* o) { return o->property("mqOwner").toBool(); }

// --- TShape ---

TShape::TShape(QWidget* parent, uint32_t fill) : QWidget(parent), FFill(fill) {
  // Clicks pass through to whatever lies beneath the shape.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::SetFill(uint32_t argb) {
  FFill = argb;
  update();
}
void TShape::SetStroke(uint32_t argb) {
  FStroke = argb;
  update();
}
void TShape::SetHasStroke(bool on) {
  FHasStroke = on;
  update();
}
void TShape::SetStrokeThickness(double t) {
  FStrokeThickness = t;
  update();
}
void TShape::SetRadius(double r) {
  FRadius = r;
  update();
}
void TShape::SetOpacity(double o) {
  FOpacity = o;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(FOpacity);
  // The pen is centred on the outline, so moving the rectangle in by half its thickness keeps the
  // whole stroke inside the widget.
  const double inset = FHasStroke ? FStrokeThickness / 2 : 0;
  const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  p.setBrush(ToQColor(FFill));
  if (FHasStroke)
    p.setPen(QPen(ToQColor(FStroke), FStrokeThickness));
  else
    p.setPen(Qt::NoPen);
  p.drawRoundedRect(r, FRadius, FRadius);
}

// --- TExpander ---

TExpander::TExpander(QWidget* parent) : QWidget(parent), FContent(new QWidget(this)) {
  FContent->setObjectName(QStringLiteral("content"));
  FContent->hide();
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeaderHeight);
  SetFontSize(this, 15);
}

void TExpander::SetText(const QString& t) {
  FText = t;
  update();
}

void TExpander::SetExpanded(bool on) {
  // Setting the present state again emits no signal, so a listener may call back with the same
  // value without looping.
  if (FExpanded == on) return;
  FExpanded = on;
  Relayout();
  emit ExpandedChanged(on);
}

void TExpander::SetContentHeight(int h) {
  FContentHeight = std::max(0, h);
  Relayout();
}

void TExpander::SetHeaderBackgroundOpacity(double o) {
  FHeaderBgOpacity = o;
  update();
}

// The content keeps its geometry while hidden; just the expander's own height drops to the header.
// The height change may trigger resizeEvent, which places the content but does not come back here.
void TExpander::Relayout() {
  FContent->setGeometry(0, kHeaderHeight, width(), FContentHeight);
  FContent->setVisible(FExpanded);
  setFixedHeight(kHeaderHeight + (FExpanded ? FContentHeight : 0));
  update();
}

void TExpander::resizeEvent(QResizeEvent*) {
  FContent->setGeometry(0, kHeaderHeight, width(), FContentHeight);
}

void TExpander::mousePressEvent(QMouseEvent* e) {
  // Presses the content leaves unhandled arrive here too, so those below the header must not
  // toggle it.
  if (e->button() == Qt::LeftButton && e->position().y() < kHeaderHeight) SetExpanded(!FExpanded);
}

void TExpander::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF header(0, 0, width(), kHeaderHeight);
  if (FHeaderBgOpacity > 0) {
    p.setOpacity(FHeaderBgOpacity * 0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(header.adjusted(2, 2, -2, -2), 8, 8);
    p.setOpacity(1);
  }
  const QColor text = palette().color(QPalette::WindowText);
  p.setPen(text);
  p.setFont(font());
  // The right margin of 28 keeps the text clear of the arrow, which reaches at most 21 pixels in
  // from the edge.
  p.drawText(header.adjusted(40, 0, -28, 0), Qt::AlignVCenter | Qt::AlignLeft, FText);
  // The arrow: down when expanded, right when collapsed.
  QPainterPath arrow;
  const double cx = width() - 16, cy = kHeaderHeight / 2.0;
  if (FExpanded) {
    arrow.moveTo(cx - 5, cy - 2.5);
    arrow.lineTo(cx, cy + 2.5);
    arrow.lineTo(cx + 5, cy - 2.5);
  } else {
    arrow.moveTo(cx - 2.5, cy - 5);
    arrow.lineTo(cx + 2.5, cy);
    arrow.lineTo(cx - 2.5, cy + 5);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(arrow);
}

// --- TButton ---

void TButton::paintEvent(QPaintEvent* e) {
  if (!property("mqWrapText").toBool()) {
    QPushButton::paintEvent(e);
    return;
  }
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // With its text cleared the style draws just the button's frame and background; the wrapped
  // caption is then drawn on top.
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  p.setFont(font());
  p.setPen(palette().color(QPalette::ButtonText));
  p.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, text());
}

// --- TSvgIcon ---

TSvgIcon::TSvgIcon(const QByteArray& svg, QWidget* parent)
    : QWidget(parent), FRenderer(new QSvgRenderer(svg, this)) {}

void TSvgIcon::SetOverrideColor(uint32_t argb) {
  FOverride = argb;
  update();
}

void TSvgIcon::mouseReleaseEvent(QMouseEvent* e) {
  // Qt sends the release to the widget that was pressed, even outside it, so dragging off the icon
  // before letting go cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Clicked();
}

void TSvgIcon::paintEvent(QPaintEvent*) {
  if (!FRenderer->isValid() || width() <= 0 || height() <= 0) return;
  const qreal dpr = devicePixelRatioF();
  // Sized in device pixels to stay sharp: 24 units at a ratio of 1.5 give 36 pixels. Setting the
  // ratio on the image lets the drawing below go on in widget units.
  QImage img(QSize(std::lround(width() * dpr), std::lround(height() * dpr)),
             QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  {
    QPainter ip(&img);
    ip.setRenderHint(QPainter::Antialiasing);
    FRenderer->setAspectRatioMode(Qt::KeepAspectRatio);
    FRenderer->render(&ip, QRectF(0, 0, width(), height()));
    if (FOverride != 0) {
      // SourceIn replaces the colour but keeps the coverage already drawn, so soft edges survive.
      // This needs the separate transparent image: on the widget itself the background would be
      // tinted as well.
      ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
      ip.fillRect(QRectF(0, 0, width(), height()), ToQColor(FOverride));
    }
  }
  QPainter p(this);
  p.drawImage(QPointF(0, 0), img);
}

TButton* MakeStyledButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = new TButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  // The object name and style lookup are set here so that code going by them can find the button;
  // the parent owns it.
  SetStyleLookup(b, QStringLiteral("mybuttonstyle"));
  SetFontSize(b, 14);
  SetFontColor(b, 0xFFD5D5D5);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}
