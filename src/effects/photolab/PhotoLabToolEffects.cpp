#include "effects/photolab/PhotoLabToolEffects.h"

#include "core/Graphics.h"
#include "effects/photolab/U_LUT.h"

void RegisterPhotoLabToolEffects() { RegisterEffectRoutine(404, ApplyLUT); }
