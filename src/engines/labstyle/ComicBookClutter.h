#pragma once
// Thinning out tangles of short strokes in busy areas of the comic book's ink: the
// strokes are reduced to skeletons, cut at their junctions into branches, and a
// seeded choice of the branches in cluttered places is removed.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// 0..1: high where ink is dense, colour edges are weak and the structure has no
// dominant direction.
TSingleArray ClutterMask(const TSingleArray& dark, const TPlanes& lab, int w, int h, double u);

void PruneClutter(TSingleArray& dark, const TSingleArray& clutter, int w, int h, double u,
                  int32_t seed);

// One step of 4-neighbour growth of a 0/1 mask.
void GrowMask(TByteArray& m, int w, int h);

// Zhang-Suen thinning of a 0/1 mask in place; outside the picture counts as 0.
void ThinMask(TByteArray& m, int w, int h);

}  // namespace U_ComicBook
