#include "app/EveryEffect.h"

#include "effects/RegisterEffects.h"
#include "engines/classicpainters/ClassicPaintersEffect.h"
#include "engines/labstyle/SanguineEffect.h"
#include "engines/oldpaintings/MonteCarloEffect.h"
#include "engines/oldpaintings/OldPaintingsEffect.h"
#include "engines/oldpaintings/PaintLikeEffect.h"
#include "engines/watercolour4/Watercolour4Effect.h"

void RegisterEveryEffect() {
  RegisterAllEffects();
  RegisterLabStyleEffects();
  RegisterClassicPainterEffects();
  RegisterOldPaintingEffects();
  RegisterMonteCarloEffects();
  RegisterPaintLikeEffect();
  RegisterWatercolour4Effects();
}
