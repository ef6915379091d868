/*
 * Hands both watercolour painters, which share one parameter list, to the runner by effect number.
 */
#include "effects/painting/WatercolourEffects.h"

#include "core/Graphics.h"
#include "effects/painting/Watercolour1.h"
#include "effects/painting/Watercolour2.h"

void RegisterWatercolourEffects() {
  RegisterEffectRoutine(300, CentralSpokeEffect);
  RegisterEffectRoutine(301, RegionGrowing, 4);
}
