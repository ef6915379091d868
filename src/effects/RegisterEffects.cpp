#include "effects/RegisterEffects.h"

#include "effects/photolab/PhotoLabEffects.h"
#include "effects/photolab/PhotoLabToolEffects.h"
#include "effects/photolab/U_SimilaritySmoothing.h"
#include "effects/sketch/BallpointEffects.h"
#include "effects/sketch/LineMaskEffects.h"
#include "effects/sketch/SketchEffects.h"
#include "effects/stylize/StylizeEffects.h"

void RegisterAllEffects() {
  RegisterSketchEffects();
  RegisterLineMaskEffects();
  RegisterPenEffects();
  RegisterPhotoLabEffects();
  RegisterPhotoLabToolEffects();
  photolab::InstallSimilaritySmoothing();
  RegisterStylizeEffects();
}
