/*
 * Runs the registration functions of the effects layer and the engines in a fixed sequence, and
 * passes two photolab functions to engines as callbacks.
 */
#include "app/EveryEffect.h"

#include "effects/RegisterEffects.h"
#include "effects/photolab/EdgeSmoothing.h"
#include "effects/photolab/PaletteTransfer.h"
#include "engines/classicpainters/ClassicPaintersEffect.h"
#include "engines/classicpainters/VedutaMap.h"
#include "engines/labstyle/ComicBookEffect.h"
#include "engines/labstyle/SanguineEffect.h"
#include "engines/oldpaintings/MonteCarloEffect.h"
#include "engines/oldpaintings/OldPaintingsEffect.h"
#include "engines/oldpaintings/PaintLikeEffect.h"
#include "engines/watercolour4/Watercolour4Effect.h"

void RegisterEveryEffect() {
  RegisterAllEffects();
  RegisterLabStyleEffects();
  // Handing over the function here spares the engine a direct dependency on the photolab code; the
  // palette transfer below follows the same pattern.
  SetComicEdgeSmoothing(SmoothEdgesOnSurface);
  RegisterClassicPainterEffects();
  cpaint::SetVedutaPaletteTransfer(&BuildPaletteTransfer);
  RegisterOldPaintingEffects();
  RegisterMonteCarloEffects();
  RegisterPaintLikeEffect();
  RegisterWatercolour4Effects();
}
