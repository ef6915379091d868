/*
 * Binds the effect numbers 500 to 503 to their routines; 501 is registered with 2 as its last
 * argument, the others with 4.
 */
#include "effects/stylize/StylizeEffects.h"

#include "core/Graphics.h"
#include "effects/stylize/Cartoon.h"
#include "effects/stylize/Circles.h"
#include "effects/stylize/Mosaic.h"
#include "effects/stylize/Triangles.h"

void RegisterStylizeEffects() {
  RegisterEffectRoutine(500, SpaceFillingDots, 4);
  RegisterEffectRoutine(501, CartoonEffect, 2);
  RegisterEffectRoutine(502, SpaceFillingCircles, 4);
  RegisterEffectRoutine(503, SpaceFillingTriangles, 4);
}
