/*
 * Binds effect number 404 to ApplyLUT in the effect registry.
 */
#include "effects/photolab/PhotoLabToolEffects.h"

#include "core/Graphics.h"
#include "effects/photolab/LUT.h"

void RegisterPhotoLabToolEffects() { RegisterEffectRoutine(404, ApplyLUT); }
