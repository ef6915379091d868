/*
 * Lets scripts act on the main window: each method reads or sets the window's fields and, where
 * there is a control for the value, the control too. Nearly all of it is direct access to the
 * form, so the form must outlive this object. The panel and the workspace may be absent, and the
 * methods that need them check first. Choices such as the LUT, the palette reference and the tile
 * are only stored here; no preview is started.
 */
#include "app/WindowScriptHost.h"

#include <QSlider>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "effectpanel/EmbeddedLUTs.h"
#include "effectpanel/PaletteReference.h"
#include "effectpanel/PanelSwitch.h"
#include "effectpanel/ParamPanel.h"
#include "effects/photolab/LUT.h"
#include "effects/vector/VectorGenerations.h"
#include "platform/Text.h"
#include "platform/gfx/Codec.h"
#include "workspace/CanvasView.h"
#include "workspace/SaveDialogs.h"

// The picture is set first, since the view sizes and centres itself for the current picture.
// Without a view these steps are skipped, and the redraw still follows.
void TWindowScriptHost::ShowPicture(const gfx::Image& picture) {
  form_.SetVOdImage(picture);
  if (TCanvasView* view = form_.Workspace() ? form_.Workspace()->View() : nullptr) {
    view->UpdatePaintBoxSize();
    view->CenterImageInPaintBox();
  }
  form_.RedrawCanvas();
}

bool TWindowScriptHost::EraseBackground() const { return form_.FEraseBdChecked.load(); }

// The flag is set even when there is no panel; the switch only follows it.
void TWindowScriptHost::SetEraseBackground(bool on) {
  form_.FEraseBdChecked = on;
  if (form_.FParamPanel && form_.FParamPanel->EraseBdSwitch)
    form_.FParamPanel->EraseBdSwitch->SetOn(on);
}

void TWindowScriptHost::SetContour(bool on, uint32_t color) {
  if (!form_.FParamPanel) return;
  form_.FParamPanel->FDrawContourChecked = on;
  // Switching the contour off keeps the last colour, so the passed one is ignored then.
  if (on) form_.FParamPanel->FContourColor = color;
  if (form_.FParamPanel->ContourSwitch) form_.FParamPanel->ContourSwitch->SetOn(on);
}

// The three fields are set before the switch is redrawn, so it shows the new state. Without a
// panel the call has no effect.
void TWindowScriptHost::SetSvgMode(bool pathsOnly, uint32_t color, float width) {
  if (!form_.FParamPanel) return;
  form_.FParamPanel->FSvgPathsOnly = pathsOnly;
  form_.FParamPanel->FSvgPathColor = color;
  form_.FParamPanel->FSvgPathWidth = width;
  form_.FParamPanel->UpdatePathsOnlySwitchVisual();
}

// Drops the embedded LUT's data and name, leaving the path as the only source. The file is not
// opened here, so a bad path is not noticed at this point.
void TWindowScriptHost::SetLutFile(const std::string& path) {
  form_.FLUTData.clear();
  form_.FLUTName.clear();
  form_.FLUTFilePath = path;
}

// An unknown name returns false and leaves the current LUT as it was. On success the file path is
// cleared, since the data is now the source.
bool TWindowScriptHost::LoadEmbeddedLut(const std::string& name) {
  std::optional<TEmbeddedLUT> lut = FindEmbeddedLUT(form_.FEmbeddedLUTs, name);
  if (!lut) return false;
  form_.FLUTData = std::move(lut->Data);
  form_.FLUTName = std::move(lut->Name);
  form_.FLUTFilePath.clear();
  return true;
}

void TWindowScriptHost::InitEmbeddedLuts() {
  if (std::optional<TEmbeddedLUT> lut = FirstEmbeddedLUT(form_.FEmbeddedLUTs)) {
    form_.FLUTData = std::move(lut->Data);
    form_.FLUTName = std::move(lut->Name);
  }
}

// An empty path removes the reference and counts as success. Otherwise the picture is loaded
// before any field changes, so a failed load keeps the old reference.
bool TWindowScriptHost::LoadPaletteReference(const std::string& path) {
  if (path.empty()) {
    form_.FPaletteRefPath.clear();
    form_.FPaletteRefImage = {};
    return true;
  }
  gfx::Image picture = LoadPaletteReferenceImage(path);
  if (picture.isNull()) return false;
  form_.FPaletteRefPath = path;
  form_.FPaletteRefImage = picture;
  return true;
}

void TWindowScriptHost::StoreTruchetTile(const TTruchetTileSet& tile) {
  form_.StoredTruchetTile = tile;
  form_.StoredTruchetValid = true;
}

// A null picture is never the vector output, even when the window has none and both would be null.
bool TWindowScriptHost::IsVectorOutputImage(const gfx::Image& picture) const {
  return picture && picture == form_.VectorOutputImage();
}

bool TWindowScriptHost::VectorHasRegions() const { return form_.HasVectorResult(); }

void TWindowScriptHost::SetVectorOutputImage(const gfx::Image& picture) {
  // The qualified name picks the TMainState version, whatever MainWindow declares under the same
  // name.
  form_.TMainState::SetVectorOutputImage(picture);
}

int32_t TWindowScriptHost::VectorBaseStamp() const { return CurrentVector().BaseStamp; }

bool TWindowScriptHost::BlendVectorGenerations(int32_t stamp, float opacity, bool multiply) {
  // The leading :: calls the free function; without it the method would call itself without end.
  return ::BlendVectorGenerations(stamp, opacity, multiply);
}

// Only the current vector output can be resized this way; for another picture the result is null.
// On success the new image becomes the vector output, so a second resize has to be given the
// returned image, not the old one.
gfx::Image TWindowScriptHost::ResizeVectorizeResult(const gfx::Image& picture, int w, int h) {
  if (!IsVectorOutputImage(picture)) return {};
  gfx::Image out = ::ResizeVectorizeResult(picture, w, h);
  if (out) form_.TMainState::SetVectorOutputImage(out);
  return out;
}

// Gathers copies of the window's settings, so later changes to them do not reach a state already
// handed out. A missing track bar leaves that slider at its default.
TScriptEditorState TWindowScriptHost::ScriptEditorState() const {
  TScriptEditorState s;
  s.EffectNumber = form_.SelectedEffectNumber;
  for (size_t i = 0; i < s.Sliders.size(); ++i)
    if (form_.TrackBars[i]) s.Sliders[i] = form_.TrackBars[i]->value();
  s.TextureStrength = form_.StoredTextureStrength();
  s.TextureScale = form_.StoredTextureScale();
  s.TextureNumber = form_.StoredTextureNumber;
  s.FrameSize = form_.StoredFrameSize;
  s.FrameColor = form_.StoredFrameColor;
  s.FrameNumber = form_.StoredFrameNumber;
  s.FrameShadow = form_.StoredFrameShadow;
  s.TruchetValid = form_.StoredTruchetValid;
  s.TruchetTile = form_.StoredTruchetTile;
  s.LUTFilePath = form_.FLUTFilePath;
  s.LUTName = form_.FLUTName;
  s.PaletteRefPath = form_.FPaletteRefPath;
  return s;
}

void TWindowScriptHost::CenterImageInPaintBox() {
  if (TCanvasView* view = form_.Workspace() ? form_.Workspace()->View() : nullptr)
    view->CenterImageInPaintBox();
}

// With no workspace there is nobody to ask, and the answer is yes.
bool TWindowScriptHost::ConfirmOverwrite(const std::string& fileName) {
  return form_.Workspace() ? form_.Workspace()->Saver().ConfirmOverwrite(fileName) : true;
}

// The box gets the script editor as its parent, so it opens over that window and not over the main
// one.
void TWindowScriptHost::ShowMessage(const std::string& text) {
  ::ShowMessage(text, form_.FormScriptEditor);
}

void TWindowScriptHost::SetCancel(bool cancel) { form_.FCancel = cancel; }

bool TWindowScriptHost::LightTheme() const { return ThemeMode == 1; }
uint32_t TWindowScriptHost::ThemeGrey(uint32_t dark) const { return ::ThemeGrey(dark); }
uint32_t TWindowScriptHost::DimColor(uint32_t c) const { return ::DimColor(c); }

void TWindowScriptHost::UnlinkScriptEditorWindow() { form_.UnlinkScriptEditorWindow(); }
