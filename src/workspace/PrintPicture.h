#pragma once
// Prints one picture on one page of a printer, on white.
#include <QImage>

#include "PrintLayout.h"

class QPrinter;

namespace ws {

// Returns false when the job could not start.
bool PrintPicture(QPrinter& printer, const QImage& picture, double marginMm, PrintScaleMode mode,
                  double imageDpi);

}  // namespace ws
