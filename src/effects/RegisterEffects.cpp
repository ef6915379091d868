#include "effects/RegisterEffects.h"

#include "effects/painting/AngularPaint.h"
#include "effects/painting/GouacheEffects.h"
#include "effects/painting/PaintingEffects.h"
#include "effects/painting/WatercolourEffects.h"
#include "effects/photolab/FastTexture.h"
#include "effects/photolab/LUT.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "effects/photolab/PhotoLabEffects.h"
#include "effects/photolab/PhotoLabToolEffects.h"
#include "effects/photolab/SimilaritySmoothing.h"
#include "effects/sketch/BallpointEffects.h"
#include "effects/sketch/LineMaskEffects.h"
#include "effects/sketch/SketchEffects.h"
#include "effects/stylize/LineHalftone.h"
#include "effects/stylize/StylizeEffects.h"
#include "effects/stylize/TruchetEffect.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorizeEffect.h"

void RegisterAllEffects() {
  RegisterSketchEffects();
  RegisterLineMaskEffects();
  RegisterPenEffects();
  RegisterPhotoLabEffects();
  RegisterPhotoLabToolEffects();
  photolab::InstallSimilaritySmoothing();
  InstallTextureOverlay();
  RegisterPaintingEffects();
  bl::InstallAngularLabels();
  RegisterWatercolourEffects();
  RegisterStylizeEffects();
  RegisterTruchetEffects();
  RegisterGouacheEffects();
  RegisterLineHalftone();
  InstallVectorResultHook();
  RegisterVectorize();
  // Until a LUT is chosen in the window, the LUTs effect grades with the built-in one.
  SetLUTSourceProvider([] { return BuiltInLUT(); });
  // Until a reference picture is loaded, the palette transfer uses the built-in one.
  SetPaletteReferenceProvider([] { return BuiltInPaletteReference(); });
}
