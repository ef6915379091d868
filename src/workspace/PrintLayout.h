#pragma once
// Page layout of the print window: where the picture lands on the preview
// and on the printed page.
#include <QRectF>
#include <QSizeF>

namespace ws {

enum class PrintScaleMode { BestFit = 0, StretchToFill = 1, OriginalSize = 2 };

// Paper size in millimetres from the page size in printer pixels and the
// printer's resolution; A4 when the resolution is unusable.
QSizeF PaperSizeMm(QSizeF pagePixels, double dpiX, double dpiY, bool landscape);

struct PreviewLayout {
  QRectF paper;      // screen pixels
  QRectF printable;  // paper shrunk by the margin
  QRectF picture;    // where the picture is drawn (clipped to printable)
};

PreviewLayout LayoutPreview(QSizeF box, QSizeF paperMm, double marginMm, QSizeF picture,
                            PrintScaleMode mode, double imageDpi);

// Destination of the picture on the printer page, in printer pixels.
QRectF LayoutPrintPage(QSizeF pagePixels, double dpiX, double dpiY, double marginMm, QSizeF picture,
                       PrintScaleMode mode, double imageDpi);

}  // namespace ws
