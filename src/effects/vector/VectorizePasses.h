#pragma once
// Clean-up passes of the vectorizer after merging: ribbons along soft edges,
// checkerboard chatter along diagonal borders, and the vibrance of the palette.
#include "effects/vector/VectorizeState.h"

// Up to four iterations that share ribbons of in-between colour out to both sides.
void SliverPass(TVectorizeWork& v);
void ChatterPass(TVectorizeWork& v);
void VibrancePass(TVectorizeWork& v);
