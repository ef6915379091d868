#include "effects/photolab/PhotoLabEffects.h"

#include "core/Graphics.h"
#include "effects/photolab/U_Adjustments.h"
#include "effects/photolab/U_Denoise.h"
#include "effects/photolab/U_Orton.h"
#include "effects/photolab/U_PaletteTransferEffect.h"
#include "effects/photolab/U_Vintage.h"

void RegisterPhotoLabEffects() {
  RegisterEffectRoutine(400, OrtonFilter);
  RegisterEffectRoutine(401, ImageAdjustments);
  RegisterEffectRoutine(402, VintageSepia);
  RegisterEffectRoutine(403, RetroFilm);
  RegisterEffectRoutine(405, Denoise);
  RegisterEffectRoutine(406, PaletteTransfer);
}
