#pragma once
// The comic book's pipeline: everything at a working size of at most 1536 pixels on
// the whole picture's long side, then the enlargement and inking at the output size.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// Reports 5, 35, 40, 45, 50, 65, 73, 81 and 90; shows the ink over paper and then
// over the region means. cancelled is asked between the network's layers.
TComicWork ComicWork(const TPlanes& rgb, int w, int h, const TComicSettings& s,
                     const TComicProgress& progress, const TComicDisplay& display,
                     const TComicCancelled& cancelled = {});

// The output picture of a computed work.
TPlanes RenderWork(const TComicWork& work);

// ComicWork, RenderWork (the input released before it), then progress 100.
TPlanes ComicBookEntry(TPlanes rgb, int w, int h, const TComicSettings& s,
                       const TComicProgress& progress, const TComicDisplay& display,
                       const TComicCancelled& cancelled = {});

// The work size of a picture of w x h whose whole picture is refW x refH (0: itself),
// and its scale t.
void ComicWorkSize(int w, int h, int refW, int refH, int& ww, int& wh, double& t);

}  // namespace U_ComicBook
