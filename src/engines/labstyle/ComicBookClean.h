#pragma once
// Cleaning the comic book's ink plane: ink kept only along colour edges, broad dark
// areas removed, strokes made crisp and small or faint strokes deleted.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// Ink kept where the picture has colour edges; contours 100 keeps everything.
void GateLines(TSingleArray& dark, const TPlanes& lab, int w, int h, double u, int contours);

// The maximum over r pixels on both sides along rows (horiz) or columns, clipped.
TSingleArray MaxLine(const TSingleArray& a, int w, int h, int r, bool horiz);
// A square of radius r: MaxLine along rows, then along columns.
TSingleArray MaxSquare(const TSingleArray& a, int w, int h, int r);

// s = (contours - 50) / 50; higher keeps fainter and shorter strokes.
void CleanLines(TSingleArray& dark, int w, int h, double u, double s);

// One 3 x 3 erosion or dilation (aMax): the square for even i, the cross for odd i.
TSingleArray CleanStep(const TSingleArray& a, int w, int h, int i, bool aMax);

}  // namespace U_ComicBook
