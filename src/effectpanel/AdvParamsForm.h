#pragma once
// The "Advanced settings" window: the program-wide options in three sections, laid
// out row by row. OK stores every value, writes every key and applies them; Cancel,
// Esc and the close button leave them as they were.
#include <QString>

#include "effectpanel/AdvWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSVColorPanel;

class TAdvParamsForm : public TAdvWindow {
 public:
  using TAdvWindow::TAdvWindow;
  void Build();
  void Store();

  void BackMouseDown(QMouseEvent* e) override;
  void SizeComboChange();
  void ColorEditChange();
  void SwatchClick();
  void ColorPanelChange();
  // The add-on rows: Download, Remove or Installed by where each add-on is.
  void UpdateAddOnButtons();
  void NetButtonClick() { AddOnButtonClick(0); }
  void UpButtonClick() { AddOnButtonClick(1); }

  double FieldWidth() const { return FFieldW; }
  double DialogWidth() const { return FDlgW; }

  QLineEdit *QualityEdit = nullptr, *DpiEdit = nullptr, *SuffixEdit = nullptr, *SizeEdit = nullptr,
            *ColorEdit = nullptr, *WidthEdit = nullptr, *SeedEdit = nullptr;
  QComboBox *FormatCombo = nullptr, *SizeCombo = nullptr, *CoresCombo = nullptr;
  QCheckBox *AACheck = nullptr, *UpdateCheck = nullptr;
  // None when the neural add-ons are not offered.
  QPushButton *NetButton = nullptr, *UpButton = nullptr;
  TAdvRect* Swatch = nullptr;
  TAdvRect* FPicker = nullptr;
  TSVColorPanel* FColorPanel = nullptr;

 private:
  void AddSection(const char* caption);
  QLabel* AddRowLabel(const char* caption);
  QLineEdit* AddEdit(const char* caption, const QString& text, double width = 0);
  QComboBox* AddCombo(const char* caption);
  QCheckBox* AddCheck(const char* caption, bool ticked);
  QPushButton* AddButton(const char* caption);
  void AddOnButtonClick(int addOn);
  void AddInfoIcon(QWidget* control, const char* hint);
  void StyleEdit(QLineEdit* edit);

  double FTop = 0;
  QLabel* FRowLabel = nullptr;
  double FDlgW = 0;
  double FFieldW = 168;
  bool FSyncing = false;
};

// Opens the window; OK stores the values.
void ShowAdvancedSettings();
