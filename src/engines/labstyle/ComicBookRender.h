#pragma once
// The comic book's final picture: the wash enlarged and smoothed along the picture's
// structure, the ink enlarged, sharpened and smoothed along itself, a fine paper
// grain multiplied in and the ink colour laid over.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// Red, green, blue planes of the output size (work.W x work.H), 0..1.
TPlanes RenderComic(const TComicWork& work);

// Per work pixel a step along the local structure in output pixels, zero where no
// direction dominates; f = outW / a.
void FlowField(const TSingleArray* const* planes, int count, int outW, int a, int b,
               TSingleArray& tx, TSingleArray& ty);

// Each plane of outW x outH smoothed over 17 taps along the flow.
void AlongLines(TSingleArray* const* planes, int count, const TSingleArray& tx,
                const TSingleArray& ty, int outW, int outH, int a, int b);

}  // namespace U_ComicBook
