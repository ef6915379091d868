/*
 * Lets the user choose a printer or PDF file, orientation, scaling, image DPI and margin, and puts
 * the current picture on one page. The controls themselves hold the settings, so the preview and
 * the print job read the same widgets and keep no copy that could go stale. A change in any of the
 * five settings schedules a repaint, which asks for the picture and lays out the page afresh. Open
 * refills the printer list before showing; printing hides the panel, sets up a QPrinter, asks for
 * a file name when PDF is chosen and hands over to PrintPicture.
 */
#include "workspace/PrintWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>

#include "core/Dictionary.h"
#include "workspace/FileDialogs.h"
#include "workspace/PrintPicture.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

// The page preview: the paper, its margin and the picture as they will print.
class TPagePreview : public QWidget {
 public:
  TPagePreview(TPrintWindow& window, QWidget* parent) : QWidget(parent), window_(window) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (width() < 1 || height() < 1 || !window_.Picture) return;
    const QImage picture = window_.Picture();
    if (picture.isNull()) return;
    const ws::PreviewLayout l =
        ws::LayoutPreview(QSizeF(size()), window_.PaperMm(), window_.nbMargin->value(),
                          QSizeF(picture.size()), window_.ScaleMode(), window_.nbImageDPI->value());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(l.paper, Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(l.paper);
    // The paper and its outline are drawn before the clip is set, so they stay whole while a
    // picture larger than the printable area is cut at the margins.
    p.setClipRect(l.printable);
    p.drawImage(l.picture, picture);
  }

 private:
  TPrintWindow& window_;
};

}  // namespace

TPrintWindow::TPrintWindow(QWidget* parent) : TFloatingPanel(parent) {
  setObjectName(QStringLiteral("PrintWindow"));
  resize(480, 400);
  PrintCloseBtn = new QPushButton(QStringLiteral("×"), this);
  PrintCloseBtn->setObjectName(QStringLiteral("PrintCloseBtn"));
  PrintCloseBtn->setGeometry(446, 8, 26, 26);
  PrintCloseBtn->setCursor(Qt::PointingHandCursor);
  PrintCloseBtn->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; color: white; border: none; border-radius: 6px;"
      " font-size: 18px; } QPushButton:hover { background: rgba(255,255,255,40); }"));
  connect(PrintCloseBtn, &QPushButton::clicked, this, [this] { bnCancelClick(); });

  const int x = 14, w = 140;
  Caption("Printer", 14);
  cbPrinters = new QComboBox(this);
  cbPrinters->setObjectName(QStringLiteral("cbPrinters"));
  cbPrinters->setGeometry(x, 34, w, 24);
  swOrientation = new QCheckBox(this);
  swOrientation->setObjectName(QStringLiteral("swOrientation"));
  swOrientation->setGeometry(x, 70, w, 22);
  // The null label makes Retranslate skip this entry; the checkbox carries the text itself and is
  // set there separately.
  captions_.push_back({nullptr, "Landscape"});
  Caption("Scaling", 104);
  cbScaleMode = new QComboBox(this);
  cbScaleMode->setObjectName(QStringLiteral("cbScaleMode"));
  cbScaleMode->setGeometry(x, 124, w, 24);
  Caption("Image DPI", 160);
  nbImageDPI = new QSpinBox(this);
  nbImageDPI->setObjectName(QStringLiteral("nbImageDPI"));
  nbImageDPI->setRange(10, 2400);
  nbImageDPI->setValue(300);
  nbImageDPI->setGeometry(x, 180, w, 24);
  // Starts disabled; the cbScaleMode handler below enables it for OriginalSize alone.
  nbImageDPI->setEnabled(false);
  Caption("Margin (mm)", 216);
  nbMargin = new QSpinBox(this);
  nbMargin->setObjectName(QStringLiteral("nbMargin"));
  nbMargin->setRange(0, 100);
  nbMargin->setValue(10);
  nbMargin->setGeometry(x, 236, w, 24);

  pbPreview = new TPagePreview(*this, this);
  pbPreview->setObjectName(QStringLiteral("pbPreview"));
  pbPreview->setGeometry(161, 40, 309, 300);
  pbPreview->setAttribute(Qt::WA_TransparentForMouseEvents);

  bnCancel = new QPushButton(this);
  bnCancel->setObjectName(QStringLiteral("bnCancel"));
  bnCancel->setGeometry(x, 352, 140, 34);
  bnPrint = new QPushButton(this);
  bnPrint->setObjectName(QStringLiteral("bnPrint"));
  bnPrint->setGeometry(326, 352, 140, 34);
  for (QPushButton* b : {bnCancel, bnPrint}) {
    b->setProperty("styleLookup", QStringLiteral("mybuttonstyle"));
    b->setCursor(Qt::PointingHandCursor);
  }
  connect(bnCancel, &QPushButton::clicked, this, [this] { bnCancelClick(); });
  connect(bnPrint, &QPushButton::clicked, this, [this] { bnPrintClick(); });
  const auto redraw = [this] { pbPreview->update(); };
  connect(cbPrinters, &QComboBox::currentIndexChanged, this, redraw);
  connect(swOrientation, &QCheckBox::toggled, this, redraw);
  connect(cbScaleMode, &QComboBox::currentIndexChanged, this, [this, redraw] {
    nbImageDPI->setEnabled(ScaleMode() == ws::PrintScaleMode::OriginalSize);
    redraw();
  });
  connect(nbImageDPI, &QSpinBox::valueChanged, this, redraw);
  connect(nbMargin, &QSpinBox::valueChanged, this, redraw);
  // Runs after the connections, so filling cbScaleMode already goes through its handler.
  Retranslate();
  hide();
}

// Makes a label without text, which Retranslate fills in later. Only the pointer to the text is
// stored, so it must outlive the window, as the constructor's string literals do.
QLabel* TPrintWindow::Caption(const char* text, int y) {
  auto* l = new QLabel(this);
  l->setGeometry(14, y, 140, 18);
  captions_.push_back({l, text});
  return l;
}

void TPrintWindow::Retranslate() {
  for (auto& [label, text] : captions_)
    if (label) label->setText(Tr(text));
  swOrientation->setText(Tr("Landscape"));
  bnCancel->setText(Tr("Cancel"));
  bnPrint->setText(Tr("Print"));
  // clear() drops the selection, so the index is saved and restored. On the first call the box is
  // empty and its index of -1 becomes 0. The order of the entries must match PrintScaleMode,
  // because ScaleMode casts the index.
  const int mode = std::max(0, cbScaleMode->currentIndex());
  cbScaleMode->clear();
  cbScaleMode->addItems({Tr("Best Fit"), Tr("Stretch to Fill"), Tr("Original Size")});
  cbScaleMode->setCurrentIndex(mode);
  // The constructor gets here before any printer is listed, hence the count check. The PDF entry
  // is found by position because its text is still in the previous language.
  if (cbPrinters->count() > 0) cbPrinters->setItemText(cbPrinters->count() - 1, Tr(kPdfEntry));
}

// Rebuilds the list from the printers available now and keeps the earlier choice by name. If that
// name is gone the default printer is taken, and failing that index 0, which is the PDF entry when
// there are no printers.
void TPrintWindow::FillPrinters() {
  const QString chosen = cbPrinters->currentText();
  cbPrinters->clear();
  cbPrinters->addItems(QPrinterInfo::availablePrinterNames());
  cbPrinters->addItem(Tr(kPdfEntry));
  int index = cbPrinters->findText(chosen);
  if (index < 0) index = cbPrinters->findText(QPrinterInfo::defaultPrinterName());
  cbPrinters->setCurrentIndex(std::max(0, index));
}

// In an empty list both sides are -1, so PDF counts as chosen until FillPrinters has run.
bool TPrintWindow::PdfChosen() const {
  return cbPrinters->currentIndex() == cbPrinters->count() - 1;
}

// The index is briefly -1 while Retranslate refills the box; the clamp turns that into 0, so the
// cast gets an index of a real entry.
ws::PrintScaleMode TPrintWindow::ScaleMode() const {
  return static_cast<ws::PrintScaleMode>(std::clamp(cbScaleMode->currentIndex(), 0, 2));
}

void TPrintWindow::ConfigurePrinter(QPrinter& printer) const {
  if (PdfChosen()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
  } else {
    printer.setPrinterName(cbPrinters->currentText());
  }
  printer.setPageOrientation(swOrientation->isChecked() ? QPageLayout::Landscape
                                                        : QPageLayout::Portrait);
  // Puts the painter's origin at the corner of the paper instead of the corner of the printer's
  // own printable area.
  printer.setFullPage(true);
}

// Sizes are taken as upright and swapped for landscape, so 210 x 297 becomes 297 x 210. An unknown
// printer, or one reporting a side under 1 mm, counts as A4, which leaves the preview a real page
// to lay out.
QSizeF TPrintWindow::PaperMm() const {
  const bool landscape = swOrientation->isChecked();
  if (PdfChosen() || cbPrinters->count() == 0)
    return landscape ? QSizeF(297, 210) : QSizeF(210, 297);
  const QPrinterInfo info = QPrinterInfo::printerInfo(cbPrinters->currentText());
  QSizeF mm = info.isNull() ? QSizeF(210, 297) : info.defaultPageSize().size(QPageSize::Millimeter);
  if (mm.width() < 1 || mm.height() < 1) mm = QSizeF(210, 297);
  return landscape ? mm.transposed() : mm;
}

void TPrintWindow::Open() {
  FillPrinters();
  raise();
  show();
  // Needed when the picture has changed since the last opening but no setting has, as then no
  // control asks for a repaint.
  pbPreview->update();
}

void TPrintWindow::bnCancelClick() { hide(); }

// The picture is fetched before hiding, so with nothing to print the window stays open.
bool TPrintWindow::bnPrintClick() {
  const QImage picture = Picture ? Picture() : QImage();
  if (picture.isNull()) return false;
  hide();
  QPrinter printer(QPrinter::HighResolution);
  ConfigurePrinter(printer);
  if (PdfChosen()) {
    TFileDialogRequest request;
    request.Title = TranslateText("Print");
    request.Filter = "PDF|*.pdf";
    request.DefaultExt = "pdf";
    request.FileName = "print.pdf";
    const std::optional<TFileDialogAnswer> answer = RunSaveDialog(request, parentWidget());
    // Cancelling the dialog leaves the panel hidden. An empty name is refused because it would
    // switch QPrinter's file output off.
    if (!answer || answer->FileName.empty()) return false;
    printer.setOutputFileName(QString::fromStdString(answer->FileName));
  }
  return ws::PrintPicture(printer, picture, nbMargin->value(), ScaleMode(), nbImageDPI->value());
}
