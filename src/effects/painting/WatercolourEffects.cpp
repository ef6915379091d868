#include "effects/painting/WatercolourEffects.h"

#include "core/Graphics.h"
#include "effects/painting/U_Watercolour1.h"

void RegisterWatercolourEffects() { RegisterEffectRoutine(300, CentralSpokeEffect); }
