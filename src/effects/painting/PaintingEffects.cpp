/*
 * Enters the painting routines in the effect table under the numbers 302 to 307, each number tied
 * to one function.
 */
#include "effects/painting/PaintingEffects.h"

#include "core/Graphics.h"
#include "effects/painting/Brushstrokes2.h"
#include "effects/painting/ImpastoBrushstrokes.h"
#include "effects/painting/OilPastel.h"
#include "effects/painting/SmoothPainting.h"
#include "effects/painting/StochasticPainting.h"
#include "effects/painting/WatercolourSplashes.h"

void RegisterPaintingEffects() {
  // 302, 303 and 305 pass a third value of their own; the other entries leave it out.
  RegisterEffectRoutine(302, NewRandomStrokes_BestOfN, 100);
  RegisterEffectRoutine(303, NewDirectionalStrokesgood, 10);
  RegisterEffectRoutine(304, SystematicPainting);
  RegisterEffectRoutine(305, Ollivander, 10);
  RegisterEffectRoutine(306, TemplateMatching);
  RegisterEffectRoutine(307, StochasticPainting);
}
