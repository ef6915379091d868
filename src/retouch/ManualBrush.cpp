#include "retouch/ManualBrush.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegion>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "retouch/BrushEngine.h"
#include "retouch/BrushStamp.h"
#include "retouch/IManualBrushHost.h"

// The painting surface over the canvas: hands its mouse to the frame and shows the
// stroke being drawn.
class TBrushPaintBox : public QWidget {
 public:
  explicit TBrushPaintBox(TFrameManualBrush* frame) : QWidget(frame), frame_(frame) {
    setObjectName(QStringLiteral("pbCanvas"));
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    frame_->DrawLiveStroke(p, e->rect());
  }
  void mousePressEvent(QMouseEvent* e) override {
    frame_->pbCanvasMouseDown(e->button(), e->modifiers(), e->position());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    frame_->pbCanvasMouseMove(e->buttons(), e->modifiers(), e->position());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    frame_->pbCanvasMouseUp(e->button(), e->modifiers(), e->position());
  }
  void wheelEvent(QWheelEvent* e) override {
    frame_->pbCanvasMouseWheel(e->angleDelta().y(), e->position());
    e->accept();
  }
  void enterEvent(QEnterEvent*) override { frame_->pbCanvasMouseEnter(); }
  void leaveEvent(QEvent*) override { frame_->pbCanvasMouseLeave(); }

 private:
  TFrameManualBrush* frame_;
};

// The floating panel: its background drags it.
class TBrushPanelWidget : public QWidget {
 public:
  explicit TBrushPanelWidget(TFrameManualBrush* frame) : QWidget(frame), frame_(frame) {
    setObjectName(QStringLiteral("LayoutControls"));
    setCursor(Qt::SizeAllCursor);
    resize(300, 188);
  }
  uint32_t Fill = 0xFF314158;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    p.fillPath(path, QColor::fromRgba(Fill));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) frame_->PanelMouseDown(e->globalPosition());
  }
  void mouseMoveEvent(QMouseEvent* e) override { frame_->PanelMouseMove(e->globalPosition()); }
  void mouseReleaseEvent(QMouseEvent*) override { frame_->PanelMouseUp(); }
  void enterEvent(QEnterEvent*) override { setWindowOpacity(1); }

 private:
  TFrameManualBrush* frame_;
};

namespace {

// The "Smart eraser" switch: a rounded track with a thumb.
class TEraserSwitch : public QWidget {
 public:
  explicit TEraserSwitch(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EraserSwitch"));
    setCursor(Qt::PointingHandCursor);
    resize(38, 18);
  }
  bool On = false;
  float ThumbX = 1;
  std::function<void()> Clicked;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(On ? 0xFF61B9D2 : 0x2EFFFFFF));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setBrush(QColor::fromRgba(On ? 0xFFFFFFFF : 0xFF808080));
    p.drawEllipse(QRectF(ThumbX, 1, 18, 16));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && Clicked)
      Clicked();
  }
};

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  QFont f(QStringLiteral("Inter"));
  f.setPixelSize(16);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  l->setGeometry(x, y, w, 22);
  return l;
}

QSlider* MakeTrackBar(QWidget* parent, const char* name, int y, int max) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(0, max);
  s->setValue(50);
  s->setCursor(Qt::PointingHandCursor);
  s->setGeometry(16, y, 265, 19);
  return s;
}

uint32_t SystemTicks() { return plat::TickCount32(); }

}  // namespace

TFrameManualBrush::TFrameManualBrush(QWidget* parent, IManualBrushHost& host)
    : QWidget(parent), FHost(host), FTicks(SystemTicks) {
  setObjectName(QStringLiteral("FrameManualBrush"));
  BuildControls();
}

TFrameManualBrush::~TFrameManualBrush() = default;

uint32_t TFrameManualBrush::Tick() const { return FTicks ? FTicks() : plat::TickCount32(); }

void TFrameManualBrush::BuildControls() {
  pbCanvas = new TBrushPaintBox(this);
  auto* panel = new TBrushPanelWidget(this);
  LayoutControls = panel;
  LabelSize = MakeLabel(panel, "LabelSize", "Size", 16, 12, 200);
  LabelSoftness = MakeLabel(panel, "LabelSoftness", "Softness", 16, 58, 200);
  LabelOpacity = MakeLabel(panel, "LabelOpacity", "Opacity", 16, 104, 200);
  LabelEraser = MakeLabel(panel, "LabelEraser", "Smart eraser", 16, 154, 215);
  FTrackSize = MakeTrackBar(panel, "TrackBarSize", 34, 500);
  FTrackSoftness = MakeTrackBar(panel, "TrackBarSoftness", 80, 100);
  FTrackOpacity = MakeTrackBar(panel, "TrackBarOpacity", 126, 100);
  CloseBtn = new QPushButton(QStringLiteral("\u00D7"), panel);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  CloseBtn->setGeometry(268, 8, 26, 26);
  CloseBtn->setCursor(Qt::PointingHandCursor);
  CloseBtn->setFlat(true);
  CloseBtn->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; border: none; border-radius: 6px; font-size: 18px; }"
      "QPushButton:hover { background: #FF0000; }"));
  auto* sw = new TEraserSwitch(panel);
  sw->move(243, 158);
  sw->Clicked = [this] { EraserSwitchClick(true); };
  FEraserSwitch = sw;
  CursorTimer = new QTimer(this);
  CursorTimer->setInterval(40);
  QObject::connect(CursorTimer, &QTimer::timeout, this, [this] { CursorTimerTimer(); });

  QObject::connect(CloseBtn, &QPushButton::clicked, this, [this] {
    QPointer<TFrameManualBrush> self(this);
    IManualBrushHost* host = &FHost;
    plat::ForceQueue([self, host] {
      if (self) host->CloseManualBrushFrame();
    });
  });
  QObject::connect(FTrackSize, &QSlider::valueChanged, this, [this] { TrackBarSizeChange(); });
  QObject::connect(FTrackSoftness, &QSlider::valueChanged, this,
                   [this] { TrackBarSoftnessChange(); });
  // The opacity slider shares the softness handler; applications read the slider itself.
  QObject::connect(FTrackOpacity, &QSlider::valueChanged, this,
                   [this] { TrackBarSoftnessChange(); });
  LayoutControls->setGraphicsEffect(nullptr);
}

void TFrameManualBrush::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  UpdateInputMask();
}

void TFrameManualBrush::UpdateInputMask() {
  QRegion r(pbCanvas->geometry());
  r += LayoutControls->geometry();
  setMask(r);
}

int TFrameManualBrush::SizeValue() const { return FTrackSize->value(); }
int TFrameManualBrush::SoftnessValue() const { return FTrackSoftness->value(); }
int TFrameManualBrush::OpacityValue() const { return FTrackOpacity->value(); }

void TFrameManualBrush::SetSliders(float size, float softness, float opacity) {
  FTrackSize->setValue(int(std::lround(size)));
  FTrackSoftness->setValue(int(std::lround(softness)));
  FTrackOpacity->setValue(int(std::lround(opacity)));
  FBrushSize = float(FTrackSize->value());
  FBrushSoftness = FTrackSoftness->value() / 100.0f;
  FBrushOpacity = FTrackOpacity->value() / 100.0f;
  BuildStamp();
}

void TFrameManualBrush::Initialize(QPointF panelPos) {
  FControlsPos = panelPos;
  FImgW = FImgH = 0;
  UpdateLayout();
  QPointer<TFrameManualBrush> self(this);
  plat::ForceQueue([self] {
    if (!self || !self->FHost.BrushFrameShown(self)) return;
    self->UpdateLayout();
    self->RepositionControls();
    self->pbCanvas->update();
  });
  FBrushSize = float(FTrackSize->value());
  FBrushSoftness = FTrackSoftness->value() / 100.0f;
  FBrushOpacity = FTrackOpacity->value() / 100.0f;
  BuildStamp();
  RepositionControls();
}

void TFrameManualBrush::CreateMaskSurfaces() {
  FMaskSurface = gfx::Surface::MakeRaster(FImgW, FImgH);
  FLiveSurface = gfx::Surface::MakeRaster(FImgW, FImgH);
  FLiveRect = {};
  FMaskRect = {};
}

void TFrameManualBrush::ResetMask() {
  FApplying = false;
  FCommittedMask = {};
  FFrozenMask = {};
  if (FMaskSurface || FLiveSurface) CreateMaskSurfaces();
  FHasLastStamp = false;
  pbCanvas->update();
}

gfx::IRect TFrameManualBrush::GetMaskBounds() const {
  return AlphaBoundsInRect(FFrozenMask, FMaskRect);
}

void TFrameManualBrush::RepositionControls() {
  if (FControlsPos.x() > 0 || FControlsPos.y() > 0)
    LayoutControls->move(FControlsPos.toPoint());
  else
    LayoutControls->move(20, height() - LayoutControls->height() - 20);
  LayoutControls->raise();
  UpdateInputMask();
}

void TFrameManualBrush::UpdatePan() {
  UpdateLayout();
  pbCanvas->update();
}

void TFrameManualBrush::UpdateLayout() {
  const gfx::Image picture = FHost.BrushPicture();
  if (picture.isNull()) return;
  if (picture.width() != FImgW || picture.height() != FImgH) {
    FImgW = picture.width();
    FImgH = picture.height();
    CreateMaskSurfaces();
    FCommittedMask = {};
    FFrozenMask = {};
    FHasLastStamp = false;
  }
  const QRectF view = FHost.BrushViewportRect();
  FPaintBoxRect = view.united(FHost.BrushImageRect()).intersected(view);
  pbCanvas->setGeometry(FPaintBoxRect.toAlignedRect());
  if (FMouseInCanvas) {
    const QPointF p = pbCanvas->mapFromGlobal(QCursor::pos());
    FMouseX = float(p.x());
    FMouseY = float(p.y());
  }
  UpdateInputMask();
}

QRectF TFrameManualBrush::ImageRectInCanvas() const {
  if (FHost.BrushPicture().isNull()) return {};
  return FHost.BrushImageRect().translated(-QPointF(pbCanvas->pos()));
}

void TFrameManualBrush::BuildStamp() {
  FStampImage = BuildBrushStamp(FBrushSize, FBrushSoftness, FEraser);
}

void TFrameManualBrush::ClearLiveStroke() {
  if (FLiveSurface && !FLiveRect.isEmpty()) {
    gfx::Canvas* c = FLiveSurface->canvas();
    c->save();
    c->clipIRect(FLiveRect);
    c->clear(0);
    c->restore();
  }
  FLiveRect = {};
}

void TFrameManualBrush::StampAt(float x, float y) {
  const QRectF pr = ImageRectInCanvas();
  if (FStampImage.isNull() || !FLiveSurface || pr.width() <= 0 || FImgW <= 0) return;
  const double s = pr.width() / FImgW;
  const float px = float((x - pr.left()) / s), py = float((y - pr.top()) / s);
  const float h = float(FStampImage.width() / s / 2);
  if (px < -h || py < -h || px > FImgW + h || py > FImgH + h) return;
  gfx::Paint paint;
  paint.setBlendMode(gfx::BlendMode::SrcOver);
  FLiveSurface->canvas()->drawImageRect(FStampImage,
                                        gfx::Rect::MakeLTRB(px - h, py - h, px + h, py + h),
                                        gfx::SamplingOptions(gfx::FilterMode::Linear), &paint);
  const gfx::IRect touched =
      gfx::IRect::Intersection({int(std::floor(px - h)) - 2, int(std::floor(py - h)) - 2,
                                int(std::ceil(px + h)) + 2, int(std::ceil(py + h)) + 2},
                               gfx::IRect::MakeWH(FImgW, FImgH));
  if (!touched.isEmpty()) FLiveRect.join(touched);
}

void TFrameManualBrush::StrokeTo(float x, float y) {
  if (!FHasLastStamp) {
    StampAt(x, y);
    FLastStampX = x;
    FLastStampY = y;
    FHasLastStamp = true;
    return;
  }
  const float d = std::hypot(x - FLastStampX, y - FLastStampY);
  const float spacing = StampSpacing(FBrushSize);
  if (d < spacing) return;
  const int n = std::max(1, int(d / spacing));
  for (int i = 1; i <= n; ++i)
    StampAt(FLastStampX + (x - FLastStampX) * i / n, FLastStampY + (y - FLastStampY) * i / n);
  FLastStampX = x;
  FLastStampY = y;
}

void TFrameManualBrush::CommitStroke() {
  if (!FLiveSurface || !FMaskSurface) return;
  if (FHasLastStamp && (FLastStampX != FMouseX || FLastStampY != FMouseY))
    StampAt(FMouseX, FMouseY);
  FCommittedMask = {};
  FFrozenMask = {};
  if (!FLiveRect.isEmpty()) {
    const gfx::Image live = FLiveSurface->makeImageSnapshot(FLiveRect);
    FMaskSurface->canvas()->drawImage(live, float(FLiveRect.left), float(FLiveRect.top));
    FMaskRect.join(FLiveRect);
  }
  FCommittedMask = FFrozenMask = FMaskSurface->makeImageSnapshot();
  ClearLiveStroke();
  FHasLastStamp = false;
}

QRect TFrameManualBrush::BrushOutlineRect(float x, float y) const {
  const float r = FBrushSize / 2 + 4;
  return QRectF(x - r, y - r, 2 * r, 2 * r).toAlignedRect();
}

bool TFrameManualBrush::TryStartCtrlPan(QPointF p) {
  if (!FIsDrawing || !FCtrlHeld || Tick() - FStrokeStart >= 300) return false;
  FIsDrawing = false;
  ClearLiveStroke();
  FHasLastStamp = false;
  FCtrlPanning = true;
  FCtrlPanLastPos = p;
  pbCanvas->setCursor(Qt::SizeAllCursor);
  pbCanvas->update();
  return true;
}

void TFrameManualBrush::pbCanvasMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods,
                                          QPointF p) {
  if (button == Qt::RightButton || button == Qt::MiddleButton)
    FHost.BrushCanvasMouse(IManualBrushHost::TMouse::Down, button, button,
                           p + QPointF(pbCanvas->pos()));
  if (FApplying || button != Qt::LeftButton) return;
  FMouseX = float(p.x());
  FMouseY = float(p.y());
  if (mods.testFlag(Qt::ControlModifier)) {
    FCtrlHeld = true;
    FCtrlPanning = true;
    FCtrlPanLastPos = p;
    pbCanvas->setCursor(Qt::SizeAllCursor);
    return;
  }
  FIsDrawing = true;
  FStrokeStart = Tick();
  ClearLiveStroke();
  FHasLastStamp = false;
  StampAt(float(p.x()), float(p.y()));
  FLastStampX = float(p.x());
  FLastStampY = float(p.y());
  FHasLastStamp = true;
  pbCanvas->update(BrushOutlineRect(float(p.x()), float(p.y())));
}

void TFrameManualBrush::pbCanvasMouseMove(Qt::MouseButtons held, Qt::KeyboardModifiers mods,
                                          QPointF p) {
  if (held & (Qt::RightButton | Qt::MiddleButton))
    FHost.BrushCanvasMouse(IManualBrushHost::TMouse::Move, Qt::NoButton, held,
                           p + QPointF(pbCanvas->pos()));
  QRegion dirty(BrushOutlineRect(FMouseX, FMouseY));
  dirty += BrushOutlineRect(float(p.x()), float(p.y()));
  FMouseX = float(p.x());
  FMouseY = float(p.y());
  FCtrlHeld = mods.testFlag(Qt::ControlModifier);
  if (TryStartCtrlPan(p)) return;
  if (FCtrlPanning) {
    const QPointF d = p - FCtrlPanLastPos;
    FCtrlPanLastPos = p;
    FHost.BrushPanBy(d);
    UpdatePan();
    return;
  }
  pbCanvas->setCursor(FCtrlHeld ? Qt::SizeAllCursor : Qt::CrossCursor);
  if (FIsDrawing) {
    if (FHasLastStamp) dirty += BrushOutlineRect(FLastStampX, FLastStampY);
    StrokeTo(float(p.x()), float(p.y()));
  }
  pbCanvas->update(dirty);
}

void TFrameManualBrush::pbCanvasMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers mods,
                                        QPointF p) {
  if (button == Qt::RightButton || button == Qt::MiddleButton) {
    FHost.BrushCanvasMouse(IManualBrushHost::TMouse::Up, button, Qt::NoButton,
                           p + QPointF(pbCanvas->pos()));
    return;
  }
  FCtrlHeld = mods.testFlag(Qt::ControlModifier);
  TryStartCtrlPan(p);
  if (FCtrlPanning) {
    FCtrlPanning = false;
    pbCanvas->setCursor(Qt::CrossCursor);
    return;
  }
  if (!FIsDrawing || FApplying) return;
  FIsDrawing = false;
  FMouseX = float(p.x());
  FMouseY = float(p.y());
  StrokeTo(FMouseX, FMouseY);
  CommitStroke();
  pbCanvas->update();
  FApplying = true;
  FHost.ApplyManualBrushEffect(this);
}

void TFrameManualBrush::pbCanvasMouseWheel(int delta, QPointF p) {
  FHost.BrushCanvasWheel(delta, p + QPointF(pbCanvas->pos()));
}

void TFrameManualBrush::pbCanvasMouseEnter() {
  UpdateLayout();
  FMouseInCanvas = true;
  CursorTimer->start();
}

void TFrameManualBrush::pbCanvasMouseLeave() {
  FMouseInCanvas = false;
  FCtrlHeld = false;
  if (FCtrlPanning) {
    FCtrlPanning = false;
    pbCanvas->setCursor(Qt::CrossCursor);
  }
  CursorTimer->stop();
  if (FIsDrawing) {
    // Kept in the mask and applied with the next completed stroke.
    FIsDrawing = false;
    CommitStroke();
  }
  pbCanvas->update();
}

void TFrameManualBrush::StopCursorTimer() { CursorTimer->stop(); }

void TFrameManualBrush::SetEraserAvailable(bool available) {
  LabelEraser->setVisible(available);
  FEraserSwitch->setVisible(available);
  if (!available && FEraser) EraserSwitchClick(false);
}

void TFrameManualBrush::CursorTimerTimer() {
  const bool held = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  if (held == FCtrlHeld) return;
  FCtrlHeld = held;
  if (!FCtrlPanning) pbCanvas->setCursor(held ? Qt::SizeAllCursor : Qt::CrossCursor);
  pbCanvas->update(BrushOutlineRect(FMouseX, FMouseY));
}

void TFrameManualBrush::DrawLiveStroke(QPainter& painter, const QRect& dirty) {
  if (FHost.BrushPicture().isNull()) return;
  painter.setClipRect(dirty);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF pr = ImageRectInCanvas();
  if (FIsDrawing && FLiveSurface && pr.width() > 0 && FImgW > 0) {
    const double s = pr.width() / FImgW;
    const gfx::IRect part = gfx::IRect::Intersection(
        {int(std::floor((dirty.left() - pr.left()) / s)) - 2,
         int(std::floor((dirty.top() - pr.top()) / s)) - 2,
         int(std::ceil((dirty.right() + 1 - pr.left()) / s)) + 2,
         int(std::ceil((dirty.bottom() + 1 - pr.top()) / s)) + 2},
        gfx::IRect::Intersection(FLiveRect, gfx::IRect::MakeWH(FImgW, FImgH)));
    if (!part.isEmpty()) {
      QImage tinted = FLiveSurface->makeImageSnapshot(part).toQImage().convertToFormat(
          QImage::Format_ARGB32_Premultiplied);
      {
        QPainter t(&tinted);
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), QColor::fromRgba(0xC0FF00FF));
      }
      painter.save();
      painter.setClipRect(pr, Qt::IntersectClip);
      painter.drawImage(QRectF(pr.left() + part.left * s, pr.top() + part.top * s, part.width() * s,
                               part.height() * s),
                        tinted);
      painter.restore();
    }
  }
  if (FMouseInCanvas && !FPanelDragging && !FCtrlHeld) {
    const float r = FBrushSize / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(0xCC000000), 1.0));
    painter.drawEllipse(QPointF(FMouseX, FMouseY), r + 1.5, r + 1.5);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(QPointF(FMouseX, FMouseY), r, r);
  }
}

void TFrameManualBrush::PanelMouseDown(QPointF global) {
  FPanelDragging = true;
  FDragStartLayoutPos = LayoutControls->pos();
  FDragStartMouseAbs = global;
}

void TFrameManualBrush::PanelMouseMove(QPointF global) {
  if (!FPanelDragging) return;
  const QPointF d = global - FDragStartMouseAbs;
  const double x = std::max(
      0.0, std::min(FDragStartLayoutPos.x() + d.x(), double(width() - LayoutControls->width())));
  const double y = std::max(
      0.0, std::min(FDragStartLayoutPos.y() + d.y(), double(height() - LayoutControls->height())));
  LayoutControls->move(int(x), int(y));
  UpdateInputMask();
}

void TFrameManualBrush::PanelMouseUp() {
  FPanelDragging = false;
  FControlsPos = LayoutControls->pos();
}

void TFrameManualBrush::TrackBarSizeChange() {
  FBrushSize = float(FTrackSize->value());
  BuildStamp();
  pbCanvas->update();
}

void TFrameManualBrush::TrackBarSoftnessChange() {
  FBrushSoftness = FTrackSoftness->value() / 100.0f;
  BuildStamp();
}

void TFrameManualBrush::TrackBarOpacityChange() { FBrushOpacity = FTrackOpacity->value() / 100.0f; }

void TFrameManualBrush::EraserSwitchClick(bool fromUser) {
  FEraser = !FEraser;
  for (QWidget* w : {static_cast<QWidget*>(LabelSoftness), static_cast<QWidget*>(FTrackSoftness),
                     static_cast<QWidget*>(LabelOpacity), static_cast<QWidget*>(FTrackOpacity)})
    w->setEnabled(!FEraser);
  BuildStamp();
  auto* sw = static_cast<TEraserSwitch*>(FEraserSwitch);
  sw->On = FEraser;
  sw->ThumbX = FEraser ? float(sw->width() - 18 - 1) : 1.0f;
  sw->update();
  if (FEraser && fromUser) {
    IManualBrushHost* host = &FHost;
    QPointer<TFrameManualBrush> self(this);
    plat::Queue([self, host] {
      if (self) host->OfferEraserNetOnce();
    });
  }
}
