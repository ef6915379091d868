/*
 * Shows the controls for a TFineRotation and turns their input into calls on it. The angle belongs
 * to rotation_; the controls are only a copy, which SyncControls refreshes after a change. Most
 * input ends in AfterChange, which draws the quick preview at once and restarts the refine timer
 * for the full-quality one, while the number box first waits for the debounce timer. Dragging the
 * dial on the canvas follows the same pattern through CanvasMouse. Apply and Cancel stop both
 * timers and hide the window before rotation_ does its part.
 */
#include "workspace/FineRotateWindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "workspace/FineRotation.h"
#include "workspace/QuarterTurns.h"

// Both references are kept, so rotation and turns have to outlive the window's use of them.
TFineRotateWindow::TFineRotateWindow(QWidget* parent, TFineRotation& rotation, TQuarterTurns& turns)
    : QWidget(parent), rotation_(rotation), turns_(turns) {
  setObjectName(QStringLiteral("FineRotateWindow"));
  resize(380, 248);
  setCursor(Qt::SizeAllCursor);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 12, 16, 12);
  auto* title = new QLabel(QStringLiteral("Rotation"), this);
  auto* close = new QPushButton(QStringLiteral("\u00D7"), this);
  close->setObjectName(QStringLiteral("FineRotateCloseButton"));
  close->setFlat(true);
  grid->addWidget(title, 0, 0, 1, 3);
  grid->addWidget(close, 0, 3, Qt::AlignRight);
  grid->addWidget(new QLabel(QStringLiteral("Angle (degrees)"), this), 1, 0, 1, 2);
  FineRotateAngleBox = new QDoubleSpinBox(this);
  FineRotateAngleBox->setRange(-180, 180);
  FineRotateAngleBox->setDecimals(2);
  FineRotateAngleBox->setSingleStep(0.1);
  grid->addWidget(FineRotateAngleBox, 1, 2, 1, 2);
  FineRotateTrack = new QSlider(Qt::Horizontal, this);
  // The track counts tenths of a degree, so 1800 is 180.0; the box is finer, with two decimals.
  FineRotateTrack->setRange(-1800, 1800);
  FineRotateTrack->setSingleStep(1);
  grid->addWidget(FineRotateTrack, 2, 0, 1, 4);
  FineRotateAutoCropCheck = new QCheckBox(QStringLiteral("Auto-crop"), this);
  grid->addWidget(FineRotateAutoCropCheck, 3, 0, 1, 3);
  auto* left = new QPushButton(QStringLiteral("Rotate left"), this);
  auto* right = new QPushButton(QStringLiteral("Rotate right"), this);
  auto* autoButton = new QPushButton(QStringLiteral("Auto"), this);
  autoButton->setObjectName(QStringLiteral("FineRotateAutoButton"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* apply = new QPushButton(QStringLiteral("Apply"), this);
  grid->addWidget(autoButton, 3, 3);
  // The quarter turns get a row of their own: their captions are long in most languages.
  grid->addWidget(left, 4, 0, 1, 2);
  grid->addWidget(right, 4, 2, 1, 2);
  grid->addWidget(cancel, 5, 2);
  grid->addWidget(apply, 5, 3);
  // The window's own cursor shows that its free area can be dragged; the children would inherit
  // it. The loop reaches only existing children, so it has to follow their creation.
  for (QWidget* w : findChildren<QWidget*>()) w->setCursor(Qt::ArrowCursor);

  FineRotateDebounceTimer = new QTimer(this);
  FineRotateDebounceTimer->setSingleShot(true);
  FineRotateDebounceTimer->setInterval(40);
  FineRotateRefineTimer = new QTimer(this);
  FineRotateRefineTimer->setSingleShot(true);
  FineRotateRefineTimer->setInterval(200);
  connect(FineRotateDebounceTimer, &QTimer::timeout, this,
          [this] { FineRotateDebounceTimerTimer(); });
  connect(FineRotateRefineTimer, &QTimer::timeout, this, [this] { FineRotateRefineTimerTimer(); });

  connect(FineRotateTrack, &QSlider::valueChanged, this, [this](int v) {
    // valueChanged also fires when code sets the value; without this test SyncControls would feed
    // its own copies back into rotation_.
    if (FFineRotSyncing || !isVisible()) return;
    rotation_.SetTrack(v);
    SyncControls();
    AfterChange();
  });
  // Letting go restarts the wait at 200 ms, in place of the 300 ms set while the slider was held.
  connect(FineRotateTrack, &QSlider::sliderReleased, this,
          [this] { ScheduleFineRotateRefine(200); });
  connect(FineRotateAngleBox, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    if (FFineRotSyncing || !isVisible()) return;
    rotation_.SetAngleBox(v);
    SyncControls();
    // The pending refine is stopped too, so no full render starts between two keystrokes.
    StopTimers();
    FineRotateDebounceTimer->start();
  });
  connect(FineRotateAutoCropCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (FFineRotSyncing || !isVisible()) return;
    rotation_.FineRotateAutoCrop = on;
    AfterChange();
  });
  connect(left, &QPushButton::clicked, this, [this] { turns_.Label7Click(); });
  connect(right, &QPushButton::clicked, this, [this] { turns_.Label8Click(); });
  connect(autoButton, &QPushButton::clicked, this, [this] { FineRotateAutoButtonClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { FineRotateCancelButtonClick(); });
  connect(close, &QPushButton::clicked, this, [this] { FineRotateCancelButtonClick(); });
  connect(apply, &QPushButton::clicked, this, [this] { FineRotateApplyButtonClick(); });
  // rotation_ calls this when it sets the angle on its own, for example after the pictures changed
  // under the open window.
  rotation_.ControlsChanged = [this] { SyncControls(); };
  // A child that is not hidden explicitly would appear together with its parent.
  hide();
}

// The setters emit their signals before they return, so the flag covers all three. Without it a
// typed 12.34 would move the track to 123, and the track's handler would then round the angle to
// 12.3.
void TFineRotateWindow::SyncControls() {
  FFineRotSyncing = true;
  FineRotateTrack->setValue(rotation_.Track());
  FineRotateAngleBox->setValue(rotation_.AngleBox());
  FineRotateAutoCropCheck->setChecked(rotation_.FineRotateAutoCrop);
  FFineRotSyncing = false;
}

void TFineRotateWindow::StopTimers() {
  FineRotateDebounceTimer->stop();
  FineRotateRefineTimer->stop();
}

// Restarting makes the wait count from the latest change, so a run of quick changes leads to one
// full render.
void TFineRotateWindow::ScheduleFineRotateRefine(int ms) {
  FineRotateRefineTimer->stop();
  FineRotateRefineTimer->setInterval(ms);
  FineRotateRefineTimer->start();
}

void TFineRotateWindow::AfterChange() {
  StopTimers();
  rotation_.FineRotatePreviewFast();
  ScheduleFineRotateRefine(FineRotateTrack->isSliderDown() ? 300 : 200);
}

void TFineRotateWindow::FineRotateDebounceTimerTimer() {
  FineRotateDebounceTimer->stop();
  AfterChange();
}

void TFineRotateWindow::FineRotateRefineTimerTimer() {
  FineRotateRefineTimer->stop();
  if (!isVisible()) return;
  setCursor(Qt::WaitCursor);
  // False means that another full render is still running, so ask again in 100 ms.
  if (!rotation_.FineRotatePreview()) ScheduleFineRotateRefine(100);
  setCursor(Qt::SizeAllCursor);
}

void TFineRotateWindow::LabelFineRotateClick() {
  rotation_.LabelFineRotateClick();
  // Not showing covers two cases: the click cancelled an open rotation, or rotation_ declined to
  // open one, for instance while an effect runs.
  if (!rotation_.Showing()) {
    StopTimers();
    hide();
    return;
  }
  SyncControls();
  // Centred near the bottom, 24 pixels above the edge: a parent 800 high and a window 248 high
  // give y = 528. A parent too low for that gives 0.
  if (QWidget* p = parentWidget(); p && !isVisible())
    move((p->width() - width()) / 2, std::max(0, p->height() - height() - 24));
  show();
  raise();
  activateWindow();
  // With the focus on the window itself, Enter and Escape reach keyPressEvent.
  setFocus();
}

void TFineRotateWindow::FineRotateApplyButtonClick() {
  // A timer firing later would ask for a preview of a rotation that is already closed.
  StopTimers();
  hide();
  rotation_.FineRotateApplyButtonClick();
}

void TFineRotateWindow::FineRotateCancelButtonClick() {
  StopTimers();
  hide();
  rotation_.FineRotateCancelButtonClick();
}

void TFineRotateWindow::FineRotateAutoButtonClick() {
  if (!isVisible()) return;
  setCursor(Qt::WaitCursor);
  const bool measured = rotation_.FineRotateStraighten();
  setCursor(Qt::SizeAllCursor);
  if (!measured) return;
  StopTimers();
  // FineRotateStraighten sets the new angle without calling ControlsChanged, so the controls are
  // refreshed here.
  SyncControls();
  AfterChange();
}

void TFineRotateWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF2D3B51));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

void TFineRotateWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    FineRotateApplyButtonClick();
  else if (e->key() == Qt::Key_Escape)
    FineRotateCancelButtonClick();
  else
    QWidget::keyPressEvent(e);
}

void TFineRotateWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  FIsDraggingFineRotWindow = true;
  // Global coordinates, because the window moves under the pointer and local ones would shift with
  // it.
  FFineRotWindowLastPos = e->globalPosition().toPoint();
  raise();
}

void TFineRotateWindow::mouseMoveEvent(QMouseEvent* e) {
  if (!FIsDraggingFineRotWindow) return;
  const QPoint now = e->globalPosition().toPoint();
  move(pos() + now - FFineRotWindowLastPos);
  FFineRotWindowLastPos = now;
}

void TFineRotateWindow::mouseReleaseEvent(QMouseEvent*) { FIsDraggingFineRotWindow = false; }

// Kind is 0 for down, 1 for move and 2 for up. False leaves the event to the canvas; once the
// handle is grabbed, every event is taken until the drag ends.
bool TFineRotateWindow::CanvasMouse(int kind, QPointF pos, Qt::MouseButton button,
                                    Qt::MouseButtons held, float sceneScale) {
  if (!rotation_.Showing()) return false;
  enum { Down, Move, Up };
  if (kind == Down) {
    if (button != Qt::LeftButton || !rotation_.FineRotateHandleHit(pos, sceneScale)) return false;
    rotation_.SetDialDragging(true);
    return true;
  }
  if (!rotation_.DialDragging()) return false;
  // A move without the left button falls through to the end and finishes the drag like a release,
  // which covers a release that never arrived.
  if (kind == Move && (held & Qt::LeftButton)) {
    QPointF c;
    double r = 0;
    if (!rotation_.FineRotateDialGeometry(sceneScale, c, r)) return true;
    // The factor is 1800 / pi, radians to tenths of a degree. As y grows downwards, a pointer
    // straight below the centre gives 900, or 90.0 degrees clockwise.
    const double tenths = std::atan2(pos.y() - c.y(), pos.x() - c.x()) * 572.9577951308232;
    const int v = std::clamp(int(std::nearbyint(tenths)), -1800, 1800);
    // Moves within the same tenth of a degree cost no redraw and do not postpone the refine.
    if (v != rotation_.Track()) {
      rotation_.SetTrack(v);
      SyncControls();
      StopTimers();
      rotation_.FineRotatePreviewFast();
      ScheduleFineRotateRefine(300);
    }
    return true;
  }
  rotation_.SetDialDragging(false);
  ScheduleFineRotateRefine(200);
  return true;
}
