// The two forms of a palette-knife, line-halftone or abstract result: the "SVG format"
// switch swaps the shown picture between the raster painting and the vector shapes
// without running the effect again, while nothing relevant changed.
#include <QSlider>
#include <cmath>

#include "app/MainWindow.h"
#include "core/PendingVectorView.h"
#include "effectpanel/ParamPanel.h"
#include "effects/photolab/FastTexture.h"
#include "platform/Rounding.h"

void MainWindow::NotePaletteKnifeResult(int code, int p1, int p2, int p3, int p4, int p5) {
  FPKEffect = code;
  FPKResult = VOdImage();
  FPKParams = {p1, p2, p3, p4, p5};
  FPKShownVector = PendingVectorResult().PendingVectorMode;
  if (FParamPanel && FParamPanel->FPaletteKnifeVector != FPKShownVector) ShowPaletteKnifeForm();
}

bool MainWindow::ShowPaletteKnifeForm() {
  const TPendingVectorResult pending = PendingVectorResult();
  if (pending.PendingVectorBackdrop.isNull() || !FParamPanel) return false;
  const gfx::Image image = FParamPanel->FPaletteKnifeVector ? RenderPendingVectorView(true)
                                                            : pending.PendingVectorBackdrop;
  if (image.isNull()) return false;
  AdoptPaletteKnifeForm(image);
  return true;
}

void MainWindow::AdoptPaletteKnifeForm(gfx::Image image) {
  const gfx::Image texture = StoredTextureBitmap();
  if (AddTextureOn() && !texture.isNull())
    ApplyTexture(image, texture, plat::RoundI(StoredTextureStrength()), StoredTextureScale());
  const bool vector = FParamPanel && FParamPanel->FPaletteKnifeVector;
  if (vector) SetVectorOutputImage(image);
  SetDisplayedImage(image);
  FPKResult = image;
  FPKShownVector = vector;
}

bool MainWindow::SwapPaletteKnifeResult() {
  if (FPKResult.isNull() || !(FPKResult == VOdImage()) || IsBackgroundWorkRunning() ||
      FPKEffect != SelectedEffectNumber)
    return false;
  for (int i = 0; i < 5; ++i)
    if (!TrackBars[size_t(i)] || TrackBars[size_t(i)]->value() != FPKParams[size_t(i)])
      return false;
  // Large results render their shapes at once too: no background render exists yet.
  if (!ShowPaletteKnifeForm()) return false;
  HistorySave(VOdImage(), VOdSourceImage());
  RedrawCanvas();
  return true;
}
