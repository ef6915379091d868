#pragma once
// The comic book's ink lines from the comic line network: busy textures calmed,
// the picture padded to a size the network takes, its paper output turned into ink.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// The ink plane (0 none .. 1 full) of the whole picture at the work scale of
// ComicWork, lw x lh; empty without network weights or when cancelled.
TSingleArray ComicLines(const TPlanes& rgb, int w, int h, int& lw, int& lh,
                        const TComicCancelled& cancelled = {});
// ComicLines in two steps, so that a caller may drop rgb while the network runs: the
// picture at the work scale (lw x lh, clamped to 0..1), then its ink plane.
TPlanes ComicLineWork(const TPlanes& rgb, int w, int h, int& lw, int& lh);
TSingleArray ComicLinesOfWork(const TPlanes& work, int lw, int lh,
                              const TComicCancelled& cancelled = {});

// The ink plane of w x h (both at least 16); u is the detail scale. Empty without
// network weights or when cancelled.
TSingleArray NetLines(const TPlanes& rgb, const TPlanes& lab, int w, int h, double u,
                      const TComicCancelled& cancelled = {});

// A smoothed copy of the picture blended into busy areas without a dominant
// direction.
TPlanes CalmTexture(const TPlanes& rgb, const TPlanes& lab, int w, int h, double u);

// The network's input: planes of pw x ph one after another, the picture reflected
// beyond its last row and column without repeating them.
std::vector<float> PaddedInput(const TPlanes& rgb, int w, int h, int pw, int ph);

}  // namespace U_ComicBook
