#pragma once
// The resize tool's frame: the new size in pixels or percent of the starting size,
// the aspect-ratio lock and the enlarging method; after OK a progress display with a
// stop button.
#include <QWidget>
#include <functional>
#include <vector>

#include "core/TUpscaleMethod.h"
#include "workspace/OverlayFrame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

enum class TResizeBox { Width, WidthPercent, Height, HeightPercent, Other };

// The four size boxes and how they follow each other.
struct TResizeSizes {
  static constexpr int kMaxSize = 20000, kMaxPercent = 1000;
  int StartW = 0, StartH = 0;
  float Aspect = 1;
  bool Lock = true;
  // The boxes' values (whole numbers within their ranges).
  int Width = 0, Height = 0, WidthPct = 100, HeightPct = 100;

  void SetInitialSize(int w, int h);
  // A box changed to value: the other boxes follow (the changed one is rewritten only
  // when the lock had to clamp the width).
  void Sync(TResizeBox changed, double value);
  // A value as a box of that kind holds it.
  static int SizeBoxValue(double v);
  static int PercentBoxValue(double v);
};

// The upscaling add-on as the frame sees it (installed by the add-on code): whether
// it is installed, and its offer window.
std::function<bool()>& UpscalerAddOnReady();
std::function<void()>& OfferUpscalerAddOn();

// "upscalemethod" keys by method index.
const char* UpscaleMethodKey(int index);

class TResizeFrame : public QWidget, public IOverlayFrame {
 public:
  using TResizeConfirmEvent = std::function<void(QObject* sender, int newWidth, int newHeight)>;

  explicit TResizeFrame(QWidget* parent = nullptr);

  void SetInitialSize(int w, int h);
  void FocusPercentBox();
  void ShowProgress(int percent);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;
  TUpscaleMethod Method() const;
  bool Busy() const { return FBusy; }

  TResizeConfirmEvent OnConfirm;
  std::function<void()> OnCancel;
  std::function<void()> OnStop;

  void OKButtonClick();
  void CancelButtonClick();
  void EditTimerTick();
  void CommitFocusedBox();

  QSpinBox* NumberBox1 = nullptr;  // width
  QSpinBox* NumberBox2 = nullptr;  // height
  QSpinBox* NumberBox3 = nullptr;  // width percent
  QSpinBox* NumberBox4 = nullptr;  // height percent
  QComboBox* MethodCombo = nullptr;
  QCheckBox* chkLockAspectRatio = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QLabel* ProgressText = nullptr;
  QWidget* ProgressTrack = nullptr;
  QWidget* ProgressFill = nullptr;
  QTimer* FTimer = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TResizeBox BoxKind(const QObject* box) const;
  void SyncSizeBoxes(TResizeBox changed, double value);
  void WriteBoxes(TResizeBox changed, const TResizeSizes& before);
  void ReadBoxes();

  TResizeSizes FSizes;
  bool FUpdating = false;
  bool FBusy = false;
  QSpinBox* FLastEditedBox = nullptr;
  std::vector<QWidget*> FTabControls;
};
