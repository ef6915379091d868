#pragma once
// The brush picker: loads the chosen brush files with live progress, shows every brush
// with a check box and hands the ticked ones on. Hosted in the main window's overlay
// layer; main thread.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "workspace/OverlayFrame.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

class IBrushPickerHost {
 public:
  virtual ~IBrushPickerHost() = default;
  virtual void CloseOverlay() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The folder for "Save PNGs"; empty when cancelled.
  virtual std::string ChooseFolder(const std::string& caption) = 0;
  virtual void SetWaitCursor(bool wait) = 0;
  virtual bool LightTheme() const { return false; }
};

class TFrameBrushPicker : public QWidget, public IOverlayFrame {
 public:
  using TBrushesPickedEvent =
      std::function<void(TFrameBrushPicker* sender, const std::vector<gfx::Image>& brushes)>;

  explicit TFrameBrushPicker(IBrushPickerHost& host, QWidget* parent = nullptr);
  ~TFrameBrushPicker() override;

  TBrushesPickedEvent OnPicked;

  void AfterShow();
  // Loads, fills the grid and returns when loading has ended; loader errors pass on.
  void LoadFiles(const std::vector<std::string>& files);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;

  // For tests and the host.
  int BrushCount() const { return int(FBrushes.size()); }
  int TickedCount() const;
  void SetTicked(int index, bool ticked);
  QLabel* CountLabel() const { return FCountLabel; }
  QWidget* Content() const { return FContent; }
  QWidget* Cell(int index) const;
  QPushButton* OKButton() const { return FOKBtn; }
  QPushButton* SaveButton() const { return FSaveBtn; }
  bool Loading() const { return FLoading; }
  void ClickOK();
  void ClickCancel();
  void ClickSave();
  void SelectAll(bool ticked);

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool Progress(int count);
  void AddMissingCells();
  void UpdateCount();
  void RequestClose();

  IBrushPickerHost& host_;
  std::vector<gfx::Image> FBrushes;
  std::vector<QWidget*> FCells;
  std::vector<QCheckBox*> FBoxes;
  QWidget* FPanel = nullptr;
  QScrollArea* FScroll = nullptr;
  QWidget* FContent = nullptr;
  QLabel* FCountLabel = nullptr;
  QPushButton* FOKBtn = nullptr;
  QPushButton* FSaveBtn = nullptr;
  QPushButton* FCloseBtn = nullptr;
  std::vector<QPushButton*> FButtons;
  bool FLoading = false;
  bool FStopRequested = false;
  int64_t FLastDisplay = -1;
};
