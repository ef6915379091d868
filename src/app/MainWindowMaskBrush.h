#pragma once
// The main window's side of the mask brush: opening and closing the frame over the
// canvas and applying every committed stroke on a worker thread.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <atomic>
#include <functional>
#include <string>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "retouch/IManualBrushHost.h"

class MainWindow;
class TFrameManualBrush;

class TMaskBrushHost : public QObject, public IManualBrushHost {
 public:
  explicit TMaskBrushHost(MainWindow& form);
  ~TMaskBrushHost() override;

  // "Manual brush": only with a picture and a selected effect.
  void Button3Click();
  void ShowManualBrushFrame();
  void CloseManualBrushFrame() override;
  TFrameManualBrush* Frame() const;
  // A stroke is being applied (Apply, batch and scripts wait).
  bool Applying() const { return applying_.load(); }
  // What the smart eraser has erased so far in the shown picture (none for another picture).
  gfx::Image EraseMask() const { return eraseMask_; }
  uint64_t EraseImageID() const { return eraseImageID_; }
  // Undo and redo: the restored step's picture and the mask recorded with it.
  void RestoreEraseMask(const gfx::Image& picture, const gfx::Image& mask) {
    eraseMask_ = mask;
    eraseImageID_ = picture ? picture.uniqueID() : 0;
  }

  // --- IManualBrushHost ---
  gfx::Image BrushPicture() const override;
  QRectF BrushViewportRect() const override;
  QRectF BrushImageRect() const override;
  void BrushPanBy(QPointF d) override;
  void BrushCanvasMouse(TMouse kind, Qt::MouseButton button, Qt::MouseButtons held,
                        QPointF pos) override;
  void BrushCanvasWheel(int delta, QPointF pos) override;
  void ApplyManualBrushEffect(TFrameManualBrush* frame) override;
  bool BrushFrameShown(const TFrameManualBrush* frame) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointF CanvasOrigin() const;
  void ReleaseStep();
  void RestartFrame();
  enum class TStroke { Released, Done, Aborted, Failed };
  static TStroke RunStroke(const char* who, std::string& why, const std::function<bool()>& body);
  // Main thread, after every stroke: the release or failure step, then the end step.
  void EndApplication(TStroke outcome, const std::string& why);
  void ApplySmartEraser(const gfx::Image& maskImg, const gfx::IRect& maskBounds);

  MainWindow& form_;
  QPointer<TFrameManualBrush> frame_;
  float size_ = 100, softness_ = 50, opacity_ = 100;
  QPointF panelPos_;
  std::atomic<bool> applying_{false};
  // The pictures the smart eraser last produced and the masks of what is erased in them.
  uint64_t eraseImageID_ = 0, eraseSrcImageID_ = 0;
  gfx::Image eraseMask_, eraseSrcMask_;
};
