#pragma once
// The brush optimiser: turns the masks loaded for the palette knife into brush shapes
// whose tightest box lies horizontal, showing a half turn of each as it goes. Hosted in
// the main window's overlay layer; main thread.
#include <QWidget>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"
#include "workspace/OverlayFrame.h"

class QLabel;
class QPushButton;

class IBrushOptimizerHost {
 public:
  virtual ~IBrushOptimizerHost() = default;
  virtual void CloseOverlay() = 0;
  virtual void SetWaitCursor(bool wait) = 0;
};

class TFrameBrushOptimizer : public QWidget, public IOverlayFrame {
 public:
  explicit TFrameBrushOptimizer(IBrushOptimizerHost& host, QWidget* parent = nullptr);

  // Each mask is 256 x 256 coverage bytes. Calls done once with the shapes of the
  // masks that hold any coverage, in mask order, then asks for the overlay to close.
  void Run(const std::vector<std::vector<uint8_t>>& masks,
           const std::function<void(const std::vector<TOPBrush>&)>& done);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;

  QLabel* Info() const { return FInfo; }
  QPushButton* SkipButton() const { return FSkipBtn; }
  void Skip() { FSkip = true; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Display(const TOPBrush& b, int index, int count);
  void Wait(int ms);
  void RequestClose();

  IBrushOptimizerHost& host_;
  QWidget* FCell = nullptr;
  QLabel* FImage = nullptr;
  QLabel* FInfo = nullptr;
  QPushButton* FSkipBtn = nullptr;
  bool FSkip = false;
};

// Percentage of the brush's area its coverage fills, rounded half to even.
int BrushFillPercent(const TOPBrush& b);
