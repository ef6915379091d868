#pragma once
// After the patch fill, with a neural guide: structures that the fill carried into a
// flat part of the hole where the guide shows none are replaced by the guide's colours,
// softly blended; surroundings of parallel thin lines are left alone.
#include "retouch/EraserPlanes.h"

// Changes only the colour channels of hole pixels.
void GuidePass(TEraserPixels& pixels, const TEraserPixels& guide, const TEraserMask& hole, int w,
               int h, int width);
