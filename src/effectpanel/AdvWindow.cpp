/*
 * Draws the frame shared by the code-built dialogs and turns mouse input on it into dragging,
 * closing and modal results. BuildChrome has to run first, because it creates the panel, title and
 * close button that FinishWindow and the mouse handlers use. The derived window then adds its rows
 * and calls FinishWindow, which sets the height and recolours the widgets that exist by then.
 * TAdvRect paints itself and forwards its events to std::function members, which is how the window
 * hooks in its own methods.
 */
#include "effectpanel/AdvWindow.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>
#include <cmath>

#include "effectpanel/IAdvWindowHost.h"
#include "platform/WindowShape.h"

namespace {

IAdvWindowHost*& InstalledHost() {
  static IAdvWindowHost* host = nullptr;
  return host;
}

QColor ToColour(uint32_t argb) { return QColor::fromRgba(argb); }

}  // namespace

// The fallback host means the reference is valid even with nothing installed. A window binds its
// host at construction, so installing another one later affects new windows only; the installed
// pointer is not owned here.
IAdvWindowHost& AdvWindowHost() {
  static IAdvWindowHost fallback;
  return InstalledHost() ? *InstalledHost() : fallback;
}

void SetAdvWindowHost(IAdvWindowHost* host) { InstalledHost() = host; }

// --- helpers ---

double TextWidthAt(const QString& text, double size, bool bold) {
  QFont f;
  // Qt rejects pixel sizes of zero or less, so 0.4, which rounds to 0, becomes 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setBold(bold);
  return QFontMetricsF(f).horizontalAdvance(text);
}

void SetPixelFont(QWidget* w, double size, bool bold) {
  QFont f = w->font();
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setBold(bold);
  w->setFont(f);
}

void SetTextColour(QWidget* w, uint32_t argb) {
  QPalette pal = w->palette();
  // The Disabled group is left alone, so a disabled control keeps its own dimmed text colour.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::WindowText, ToColour(argb));
    pal.setColor(g, QPalette::ButtonText, ToColour(argb));
    pal.setColor(g, QPalette::Text, ToColour(argb));
  }
  w->setPalette(pal);
  w->update();
}

uint32_t TextColour(const QWidget* w) { return w->palette().color(QPalette::WindowText).rgba(); }

// --- TAdvRect ---

TAdvRect::TAdvRect(QWidget* parent, uint32_t fill) : QWidget(parent), FFill(fill) {}

void TAdvRect::SetFill(uint32_t argb) {
  FFill = argb;
  update();
}

void TAdvRect::SetStroke(uint32_t argb, double thickness) {
  FStroke = argb;
  FThickness = thickness;
  update();
}

void TAdvRect::SetRadius(double r) {
  FRadius = r;
  update();
}

void TAdvRect::SetHitTest(bool on) { setAttribute(Qt::WA_TransparentForMouseEvents, !on); }

void TAdvRect::paintEvent(QPaintEvent*) {
  // The top byte is alpha. A rectangle with neither fill nor stroke paints nothing but still
  // receives the mouse, which is how FBack works as a drag surface.
  if (!(FFill >> 24) && !(FStroke >> 24)) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the path moves in by half the thickness. With thickness 1 on
  // a 26-pixel box it runs from 0.5 to 25.5 and the stroke covers 0 to 26.
  const double inset = FStroke >> 24 ? FThickness / 2 : 0;
  const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  p.setPen(FStroke >> 24 ? QPen(ToColour(FStroke), FThickness) : QPen(Qt::NoPen));
  p.setBrush(FFill >> 24 ? QBrush(ToColour(FFill)) : QBrush(Qt::NoBrush));
  p.drawRoundedRect(r, FRadius, FRadius);
}

// The event is not ignored, so it stops here: a press on the close button does not also start a
// drag on the panel beneath.
void TAdvRect::mousePressEvent(QMouseEvent* e) {
  FPressed = e->button() == Qt::LeftButton;
  if (OnMouseDown) OnMouseDown(e);
}

void TAdvRect::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(e);
}

void TAdvRect::mouseReleaseEvent(QMouseEvent* e) {
  // A click needs a left press that began here and a left release inside the bounds. Pressing
  // another button in between clears FPressed and cancels it.
  const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(e->pos());
  FPressed = false;
  if (OnMouseUp) OnMouseUp(e);
  if (click && OnClick) OnClick();
}

void TAdvRect::enterEvent(QEnterEvent*) {
  if (OnEnter) OnEnter();
}

void TAdvRect::leaveEvent(QEvent*) {
  if (OnLeave) OnLeave();
}

// --- TAdvWindow ---

TAdvWindow::TAdvWindow(QWidget* owner) : QDialog(owner), FHost(AdvWindowHost()) {}

void TAdvWindow::BuildChrome(const QString& caption, double width) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setWindowTitle(caption);
  const int w = static_cast<int>(std::nearbyint(width));
  // The window is 24 wider than the panel, leaving 12 pixels on each side for the shadow: a width
  // of 400 gives a 424-pixel window.
  resize(w + 24, height());

  FBack = new TAdvRect(this);
  FBack->setObjectName(QStringLiteral("FBack"));
  FBack->setGeometry(12, 12, w, std::max(0, height() - 24));
  FBack->setCursor(Qt::SizeAllCursor);
  // BackMouseDown is virtual, so the call through this reaches a derived window's override.
  FBack->OnMouseDown = [this](QMouseEvent* e) { BackMouseDown(e); };
  FBack->OnMouseMove = [this](QMouseEvent* e) { BackMouseMove(e); };
  FBack->OnMouseUp = [this](QMouseEvent*) { BackMouseUp(); };

  // The body is a separate child because a widget holds one graphics effect: the shadow sits here,
  // and FBack's slot stays free for the drag opacity.
  auto* body = new TAdvRect(FBack, 0xFF2D3B51);
  body->setObjectName(QStringLiteral("Body"));
  body->setGeometry(0, 0, w, FBack->height());
  // The body covers the whole of FBack, so it has to let the mouse through or the panel could not
  // be dragged.
  body->SetHitTest(false);
  body->SetRadius(15);
  AddShadow(body);
  // Without a compositor the window is cut to its panel and draws no shadow.
  new plat::TWindowBodyMask(this, {{FBack, 15}}, {body});

  FTitle = new QLabel(caption, FBack);
  FTitle->setObjectName(QStringLiteral("Title"));
  FTitle->setGeometry(16, 0, w - 60, 44);
  SetPixelFont(FTitle, 15, true);
  SetTextColour(FTitle, 0xFFE3E7ED);
  FTitle->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* divider = new TAdvRect(FBack, 0x1AFFFFFF);
  divider->setObjectName(QStringLiteral("Divider"));
  divider->setGeometry(0, 44, w, 1);
  divider->SetHitTest(false);

  FCloseButton = new TAdvRect(FBack);
  FCloseButton->setObjectName(QStringLiteral("CloseButton"));
  FCloseButton->setCursor(Qt::PointingHandCursor);
  FCloseButton->setGeometry(w - 34, 8, 26, 26);
  FCloseButton->SetRadius(6);
  FCloseButton->OnClick = [this] { CloseButtonClick(); };
  FCloseButton->OnEnter = [this] { CloseButtonHover(true); };
  FCloseButton->OnLeave = [this] { CloseButtonHover(false); };
  auto* glyph = new QLabel(QString(QChar(0x00D7)), FCloseButton);
  glyph->setObjectName(QStringLiteral("CloseGlyph"));
  glyph->setGeometry(0, 0, 26, 26);
  QFont f(QStringLiteral("Inter"));
  f.setPixelSize(18);
  glyph->setFont(f);
  glyph->setAlignment(Qt::AlignCenter);
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetTextColour(glyph, 0xFFFFFFFF);
}

// Call this after the last child is added, since the theme pass and the text fitting work on the
// finished widget tree.
void TAdvWindow::FinishWindow(double contentHeight) {
  const int h = static_cast<int>(std::nearbyint(contentHeight));
  resize(width(), h + 24);
  FBack->resize(FBack->width(), h);
  if (auto* body = FBack->findChild<TAdvRect*>(QStringLiteral("Body"), Qt::FindDirectChildrenOnly))
    body->resize(body->width(), h);
  // The main window's style sheet reaches the window through its owner.
  if (FHost.AdvLightTheme()) {
    FHost.AdvThemeWalk(this, true);
    for (TAdvRect* r : findChildren<TAdvRect*>()) {
      if (r->Fill() >> 24) r->SetFill(FHost.AdvMapThemeColor(r->Fill(), true));
      if (r->Stroke() >> 24)
        r->SetStroke(FHost.AdvMapThemeColor(r->Stroke(), true), r->StrokeThickness());
    }
  }
  // Runs after the theme pass so that the glyph ends up in its resting colour.
  CloseButtonHover(false);
  FHost.AdvFitTranslatedTexts(this);
}

void TAdvWindow::AddShadow(QWidget* target) {
  auto* s = new QGraphicsDropShadowEffect(target);
  const double d = 3.0 * std::sqrt(0.5);  // distance 3 at 45 degrees
  s->setOffset(d, d);
  s->setBlurRadius(0.3 * 24.0);
  s->setColor(QColor(0, 0, 0, static_cast<int>(std::lround(0.6 * 255))));
  target->setGraphicsEffect(s);
}

void TAdvWindow::CloseButtonHover(bool on) {
  if (!FCloseButton) return;
  FCloseButton->SetFill(on ? 0xFFFF0000 : 0);
  const uint32_t text = on ? 0xFFFFFFFF : FHost.AdvThemeGrey(0xFFFFFFFF);
  for (QLabel* l : FCloseButton->findChildren<QLabel*>()) SetTextColour(l, text);
}

QPushButton* TAdvWindow::AddModalButton(QWidget* parent, const QString& caption, int result,
                                        const char* style, bool isDefault, bool isCancel) {
  auto* b = new QPushButton(caption, parent);
  b->setProperty("styleLookup", QLatin1String(style));
  b->setCursor(Qt::PointingHandCursor);
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would then
  // take Enter from the button marked as default.
  b->setAutoDefault(false);
  b->setDefault(isDefault);
  if (isCancel) FCancelButton = b;
  connect(b, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
  return b;
}

void TAdvWindow::SetBackOpacity(double o) {
  FBackOpacity = o;
  if (o >= 1.0) {
    // Setting a null effect deletes the old one, so the panel is painted directly again at full
    // opacity.
    FBack->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(FBack->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(FBack);
    FBack->setGraphicsEffect(effect);
  }
  effect->setOpacity(o);
}

void TAdvWindow::BackMouseDown(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  SetBackOpacity(0.75);
  // The window system takes over the drag from here and may keep the button release to itself;
  // BackMouseMove then restores the opacity at the first move without the left button.
  if (QWindow* w = windowHandle()) w->startSystemMove();
}

void TAdvWindow::BackMouseMove(QMouseEvent* e) {
  if (FBackOpacity < 1.0 && !(e->buttons() & Qt::LeftButton)) SetBackOpacity(1.0);
}

void TAdvWindow::BackMouseUp() { SetBackOpacity(1.0); }

void TAdvWindow::mouseReleaseEvent(QMouseEvent* e) {
  BackMouseUp();
  QDialog::mouseReleaseEvent(e);
}
