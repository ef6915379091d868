/*
 * Flattens the picture onto white, lays it out for the printer's paint rectangle and draws it as a
 * single page, returning false if the picture is null or painting cannot begin or end.
 */
#include "PrintPicture.h"

#include <QPainter>
#include <QPrinter>

namespace ws {

bool PrintPicture(QPrinter& printer, const QImage& picture, double marginMm, PrintScaleMode mode,
                  double imageDpi) {
  if (picture.isNull()) return false;
  // Set before painting begins, since the layout below reads the resolution back.
  printer.setResolution(300);
  QImage onWhite(picture.size(), QImage::Format_ARGB32_Premultiplied);
  onWhite.fill(Qt::white);
  {
    QPainter p(&onWhite);
    p.drawImage(0, 0, picture);
  }
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const QRectF dest = LayoutPrintPage(page.size(), printer.resolution(), printer.resolution(),
                                      marginMm, onWhite.size(), mode, imageDpi);
  painter.drawImage(dest, onWhite);
  return painter.end();
}

}  // namespace ws
