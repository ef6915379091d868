#include "effects/painting/PaintingEffects.h"

#include "core/Graphics.h"
#include "effects/painting/OilPastel.h"

void RegisterPaintingEffects() { RegisterEffectRoutine(302, NewRandomStrokes_BestOfN); }
