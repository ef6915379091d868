/*
 * Hands the GouachePainting routine to the effect registry under number 308.
 */
#include "effects/painting/GouacheEffects.h"

#include "core/Graphics.h"
#include "effects/painting/GouachePainting.h"

void RegisterGouacheEffects() { RegisterEffectRoutine(308, GouachePainting, 4); }
