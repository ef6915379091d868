/*
 * Replaces an out-of-range slider by the middle rather than the nearest limit: 101 gives 50.
 */
#include "engines/EngineSliders.h"

int SliderOrDefault(int value) { return value >= 0 && value <= 100 ? value : 50; }
