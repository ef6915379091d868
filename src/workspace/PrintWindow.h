#pragma once
// The print window: a floating panel over the workspace that prints the result on one
// page of a printer, or into a PDF file, with a live preview of the page. Main thread.
#include <QImage>
#include <QWidget>
#include <functional>

#include "workspace/FloatingPanel.h"
#include "workspace/PrintLayout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QSpinBox;

class TPrintWindow : public TFloatingPanel {
 public:
  explicit TPrintWindow(QWidget* parent);

  // The picture printed and previewed; asked for at every paint and print.
  std::function<QImage()> Picture;

  void Open();  // fills the lists and shows the window in front
  void bnCancelClick();
  // Prints and hides; false when there was nothing to print, no file was chosen or the
  // job could not start.
  bool bnPrintClick();
  void Retranslate();

  QComboBox* cbPrinters = nullptr;
  QCheckBox* swOrientation = nullptr;
  QComboBox* cbScaleMode = nullptr;
  QSpinBox* nbImageDPI = nullptr;
  QSpinBox* nbMargin = nullptr;
  QWidget* pbPreview = nullptr;
  QPushButton* bnCancel = nullptr;
  QPushButton* bnPrint = nullptr;
  QPushButton* PrintCloseBtn = nullptr;
  // The entry of the printer list that writes a PDF file; always the last.
  static constexpr const char* kPdfEntry = "PDF file";
  bool PdfChosen() const;
  ws::PrintScaleMode ScaleMode() const;
  // The paper of the chosen printer in millimetres (A4 without one).
  QSizeF PaperMm() const;

 private:
  void FillPrinters();
  void ConfigurePrinter(QPrinter& printer) const;
  QLabel* Caption(const char* text, int y);
  std::vector<std::pair<QLabel*, const char*>> captions_;
};
