/*
 * Computes where the paper, its printable area and the picture go, for the preview in screen
 * pixels and for the printer in device pixels. Both layouts treat the scale modes alike, so the
 * preview matches the print in proportion. The functions are pure and keep no state.
 */
#include "PrintLayout.h"

#include <algorithm>
#include <cmath>

namespace ws {

namespace {
double EffectiveDpi(double dpi) { return dpi < 1 ? 96.0 : dpi; }

QRectF CentredOn(QPointF c, double w, double h) { return {c.x() - w / 2, c.y() - h / 2, w, h}; }
}  // namespace

QSizeF PaperSizeMm(QSizeF pagePixels, double dpiX, double dpiY, bool landscape) {
  // The landscape flag matters only for this fallback; otherwise the page's own pixel size
  // decides, as 2480 by 3508 at 300 dpi gives about 210 by 297 mm.
  if (dpiX < 11 || dpiY < 11 || pagePixels.width() <= 0 || pagePixels.height() <= 0)
    return landscape ? QSizeF(297, 210) : QSizeF(210, 297);
  return {pagePixels.width() / dpiX * 25.4, pagePixels.height() / dpiY * 25.4};
}

PreviewLayout LayoutPreview(QSizeF box, QSizeF paperMm, double marginMm, QSizeF picture,
                            PrintScaleMode mode, double imageDpi) {
  PreviewLayout out;
  if (paperMm.width() <= 0 || paperMm.height() <= 0) return out;
  // k is screen pixels per millimetre, leaving at least 20 px around the paper. A4 in a box of 460
  // by 634 gives k = 2 and a paper of 420 by 594; a 10 mm margin is then 20 px.
  const double k =
      std::min((box.width() - 40) / paperMm.width(), (box.height() - 40) / paperMm.height());
  const double pw = paperMm.width() * k, ph = paperMm.height() * k;
  out.paper = QRectF((box.width() - pw) / 2, (box.height() - ph) / 2, pw, ph);
  const double m = marginMm * k;
  out.printable = out.paper.adjusted(m, m, -m, -m);
  const QPointF c = out.printable.center();
  switch (mode) {
    case PrintScaleMode::StretchToFill:
      out.picture = out.printable;
      break;
    case PrintScaleMode::OriginalSize: {
      // A picture 300 px wide at 300 dpi is 25.4 mm, or 50.8 px at k = 2. It may be larger than
      // the printable area.
      const double s = k * 25.4 / EffectiveDpi(imageDpi);
      out.picture = CentredOn(c, picture.width() * s, picture.height() * s);
      break;
    }
    default:
      // An empty picture leaves the rectangle empty and avoids dividing by zero. Small pictures
      // are enlarged to fit.
      if (picture.width() > 0 && picture.height() > 0) {
        const double a = std::min(out.printable.width() / picture.width(),
                                  out.printable.height() / picture.height());
        out.picture = CentredOn(c, picture.width() * a, picture.height() * a);
      }
  }
  return out;
}

QRectF LayoutPrintPage(QSizeF pagePixels, double dpiX, double dpiY, double marginMm, QSizeF picture,
                       PrintScaleMode mode, double imageDpi) {
  const QRectF page(0, 0, pagePixels.width(), pagePixels.height());
  const double mx = dpiX / 25.4 * marginMm, my = dpiY / 25.4 * marginMm;
  const QRectF dest = page.adjusted(mx, my, -mx, -my);
  switch (mode) {
    case PrintScaleMode::StretchToFill:
      return dest;
    case PrintScaleMode::OriginalSize: {
      // Printer pixels per picture pixel: 96 dpi on a 300 dpi printer gives 3.125. The horizontal
      // resolution serves both axes.
      const double t = dpiX / EffectiveDpi(imageDpi);
      return CentredOn(page.center(), picture.width() * t, picture.height() * t);
    }
    default: {
      if (picture.width() <= 0 || picture.height() <= 0) return {};
      const double a = std::min(dest.width() / picture.width(), dest.height() / picture.height());
      const double w = picture.width() * a, h = picture.height() * a;
      const QPointF c = dest.center();
      // Only the half sizes are rounded; width and height keep their fractions.
      return {c.x() - std::round(w / 2), c.y() - std::round(h / 2), w, h};
    }
  }
}

}  // namespace ws
