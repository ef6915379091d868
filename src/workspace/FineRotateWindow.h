#pragma once
// The floating "Rotation" window: angle track and number box, "Auto-crop", the quarter
// turns, "Auto" (straighten), "Cancel" and "Apply". Every change asks for the
// full-quality preview after a pause (the refine timer); typing waits for the 40 ms
// debounce first.
#include <QPoint>
#include <QPointF>
#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QSlider;
class QTimer;
class TFineRotation;
class TQuarterTurns;

class TFineRotateWindow : public QWidget {
 public:
  TFineRotateWindow(QWidget* parent, TFineRotation& rotation, TQuarterTurns& turns);

  // "Rotation" (F): opens the window, or cancels it when it shows.
  void LabelFineRotateClick();
  void FineRotateApplyButtonClick();
  void FineRotateCancelButtonClick();
  void FineRotateAutoButtonClick();

  QSlider* FineRotateTrack = nullptr;
  QDoubleSpinBox* FineRotateAngleBox = nullptr;
  QCheckBox* FineRotateAutoCropCheck = nullptr;
  QTimer* FineRotateDebounceTimer = nullptr;
  QTimer* FineRotateRefineTimer = nullptr;

  // The canvas's mouse (paint-box coordinates): grabbing and turning the dial's handle.
  // True when the rotation took the event.
  bool CanvasMouse(int kind, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held,
                   float sceneScale);

  // The timers' ticks (also for tests).
  void FineRotateDebounceTimerTimer();
  void FineRotateRefineTimerTimer();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void SyncControls();
  void StopTimers();
  void ScheduleFineRotateRefine(int ms);
  void AfterChange();
  TFineRotation& rotation_;
  TQuarterTurns& turns_;
  bool FFineRotSyncing = false;
  bool FIsDraggingFineRotWindow = false;
  QPoint FFineRotWindowLastPos;
};
