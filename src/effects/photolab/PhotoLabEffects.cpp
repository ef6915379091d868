/*
 * Pairs each effect number with the routine that carries it out; 404 is not assigned here.
 * PaletteTransfer, under 406, must keep the parameter list that RegisterEffectRoutine accepts.
 */
#include "effects/photolab/PhotoLabEffects.h"

#include "core/Graphics.h"
#include "effects/photolab/Adjustments.h"
#include "effects/photolab/Denoise.h"
#include "effects/photolab/Orton.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "effects/photolab/Vintage.h"

void RegisterPhotoLabEffects() {
  RegisterEffectRoutine(400, OrtonFilter);
  RegisterEffectRoutine(401, ImageAdjustments);
  RegisterEffectRoutine(402, VintageSepia);
  RegisterEffectRoutine(403, RetroFilm);
  RegisterEffectRoutine(405, Denoise);
  RegisterEffectRoutine(406, PaletteTransfer);
}
