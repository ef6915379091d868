// The main window's resource pickers: the LUT of "LUTs", the tiles of "Truchet tiles"
// and the reference picture of "Palette transfer", kept in the window's fields that
// the effects read.
#include <QFileInfo>

#include "app/U_Controls.h"
#include "app/U_Dialogs.h"
#include "app/U_TruchetSelector.h"
#include "app/U_WorkspaceBridge.h"
#include "app/Unit1.h"
#include "core/U_EffectOptions.h"
#include "core/U_dictionary.h"
#include "effectpanel/U_ContourColorWindow.h"
#include "effectpanel/U_LUTSelector.h"
#include "effectpanel/U_PaletteReference.h"
#include "effectpanel/U_PanelSwitch.h"
#include "effectpanel/U_ParamPanel.h"
#include "effectpanel/U_PickerWindows.h"
#include "effects/stylize/U_Truchet.h"
#include "workspace/U_FileDialogs.h"

namespace {

// An empty path stays empty, because QFileInfo would turn it into the current directory.
// "/a/b.png" gives "/a".
std::string FolderOf(const std::string& path) {
  return path.empty() ? std::string()
                      : QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

}  // namespace

// Does nothing until both the picker windows and the parameter panel exist. The windows are placed
// at the left of the parameter rectangle, 8 pixels under the bottom of the panel.
void TForm1::SyncPickerWindows() {
  if (!FPickerWindows || !FParamPanel) return;
  FPickerWindows->Sync(SelectedEffectNumber, FParamPanel->ParamsRect->x(),
                       FParamPanel->Bottom() + 8);
}

// --- texture ---

void TForm1::Label10Click() {
  if (IsEffectRunning() || !VOdImage()) return;
  ShowTextureSelectorFrame();
}

// TextureSelectorFrame is a callable filled in by InstallTextureSelector; until then it is empty,
// and calling an empty std::function would throw.
void TForm1::ShowTextureSelectorFrame() {
  if (!VOdSourceImage() || !TextureSelectorFrame) return;
  TextureSelectorFrame(*this);
}

// Applies the texture to a raster image taken from the displayed picture. If ApplyTextureBitmap
// fails, the method returns before SetVOdImage and HistorySave, so neither the displayed picture
// nor the history is touched.
void TForm1::OnTextureSelectorFrameSelected(const gfx::Image& texture, int strength, float scale) {
  if (!VOdSourceImage() || !VOdImage()) return;
  gfx::Image picture = VOdImage().makeRasterImage();
  if (!ApplyTextureBitmap(picture, texture, strength, scale)) return;
  SetVOdImage(picture);
  // History gets the textured picture together with the source image, after the picture has become
  // the displayed one.
  HistorySave(picture, VOdSourceImage());
  RedrawCanvas();
}

// --- LUT ---

void TForm1::SelectLUTButtonClick() { ShowLUTSelector(); }

// Opens only when no effect runs, a picture is loaded and no other overlay is showing, so two tool
// frames are never stacked from here.
void TForm1::ShowLUTSelector() {
  if (IsEffectRunning() || !VOdImage() || !FWorkspace || FWorkspace->OverlayShowing()) return;
  FReopenManualBrushAfterLUT = false;
  FReopenScriptEditorAfterLUT = false;
  auto* frame = new TFrameLUTSelector(FEmbeddedLUTs, [this] { CloseOverlay(); });
  // The choice comes back through this callback, which writes it to the window's fields; the frame
  // itself is only given the current values below.
  frame->OnLUTApplied = [this](const std::string& name, const std::vector<uint8_t>& data,
                               const std::string& path) { OnLUTApplied(name, data, path); };
  FWorkspace->ShowToolFrame(frame);
  frame->Initialize(VOdSourceImage(), FLUTName, FLUTData, FLUTFilePath);
  frame->setFocus();
}

// Keeps one source for the LUT: a file path clears the data, and data clears the path. With path
// "/l/a.cube" the passed data is ignored, and with an empty path the data is stored. The preview
// timer is then started so the new LUT shows.
void TForm1::OnLUTApplied(const std::string& name, const std::vector<uint8_t>& data,
                          const std::string& filePath) {
  FLUTName = name;
  if (!filePath.empty()) {
    FLUTFilePath = filePath;
    FLUTData.clear();
  } else {
    FLUTFilePath.clear();
    FLUTData = data;
  }
  SetPreviewTimerEnabled(true);
}

// Takes the first embedded LUT as the starting choice. With none embedded, name and data keep
// their values, and the preview is asked for only if there is data.
void TForm1::InitEmbeddedLUTs() {
  if (std::optional<TEmbeddedLUT> lut = FirstEmbeddedLUT(FEmbeddedLUTs)) {
    FLUTData = std::move(lut->Data);
    FLUTName = std::move(lut->Name);
  }
  if (!FLUTData.empty()) SetPreviewTimerEnabled(true);
}

// Looks the LUT up by name and returns false before changing a field if it is not found, so the
// current LUT survives a wrong name.
bool TForm1::LoadEmbeddedLUT(const std::string& name) {
  std::optional<TEmbeddedLUT> lut = FindEmbeddedLUT(FEmbeddedLUTs, name);
  if (!lut) return false;
  FLUTData = std::move(lut->Data);
  FLUTName = std::move(lut->Name);
  // An embedded LUT has no file; a path left from an earlier choice would name a different source
  // than the data.
  FLUTFilePath.clear();
  SetPreviewTimerEnabled(true);
  return true;
}

// --- Truchet tiles ---

void TForm1::SelectTruchetButtonClick() { ShowTruchetSelector(); }

// The frame gets pointers to the window's own tile fields, so it reads and writes them directly.
// They must stay valid as long as the frame does, which holds as they are members of the form that
// shows it.
void TForm1::ShowTruchetSelector() {
  if (IsEffectRunning() || FWorkspace->OverlayShowing()) return;
  TTruchetSelectorLinks links;
  links.StoredValid = &StoredTruchetValid;
  links.StoredTile = &StoredTruchetTile;
  links.StoredCustom = &StoredTruchetCustom;
  links.CloseOverlay = [this] { CloseOverlay(); };
  auto* frame = new TFrameTruchetSelector(std::move(links));
  // The tile passed along is not needed, because the choice travels through the linked fields; the
  // callback only asks for a new preview.
  frame->OnTruchetSelected = [this](QObject*, const TTruchetTileSet&) { OnTruchetTilesSelected(); };
  FWorkspace->ShowToolFrame(frame);
  frame->Button1->setFocus();
}

void TForm1::OnTruchetTilesSelected() { SetPreviewTimerEnabled(true); }

// --- palette reference ---

void TForm1::SelectPaletteRefButtonClick() {
  if (IsEffectRunning()) return;
  TFileDialogRequest rq;
  rq.Title = TranslateText("Select image file");
  rq.Filter = TranslateText("Image files") + "|*.jpg;*.jpeg;*.png;*.bmp;*.webp|" +
              TranslateText("All files") + "|*.*";
  // Starts in the folder of the last reference picture; with none chosen yet the folder is empty.
  rq.InitialDir = FolderOf(FPaletteRefPath);
  const auto answer = RunOpenDialog(rq, this);
  // A cancelled dialog gives no answer, and the present reference stays.
  if (!answer) return;
  if (LoadPaletteReference(answer->FileName))
    SetPreviewTimerEnabled(true);
  else
    ::ShowMessage(
        TranslateText("Failed to load image: ") +
            QFileInfo(QString::fromStdString(answer->FileName)).absoluteFilePath().toStdString(),
        this);
}

// Loads into a local image first, so a file that cannot be read returns false with the old
// picture, path and swatches intact.
bool TForm1::LoadPaletteReference(const std::string& path) {
  gfx::Image picture = LoadPaletteReferenceImage(path);
  if (picture.isNull()) return false;
  FPaletteRefImage = std::move(picture);
  FPaletteRefPath = path;
  // The swatches belong to the previous picture, so they are dropped before the picker window is
  // refreshed with the new one.
  FPaletteSwatches.clear();
  if (FPickerWindows) FPickerWindows->ShowPaletteReference(FPaletteRefImage, FPaletteSwatches);
  return true;
}

// Keeps the colours even when there is no picker window to show them in. The check for destruction
// comes first, so a call that arrives while the form is going down touches none of its fields.
void TForm1::ShowPaletteSwatches(const std::vector<uint32_t>& colours) {
  if (IsBeingDestroyed()) return;
  FPaletteSwatches = colours;
  if (FPickerWindows) FPickerWindows->ShowPaletteReference(FPaletteRefImage, FPaletteSwatches);
}

// --- contour colour ---

void TForm1::PanelShowContourColorWindow() {
  if (!ContourColorWindow || !FParamPanel) return;
  // The switch sits inside nested widgets, so its top is mapped to this window's coordinates
  // before it is used to place the colour window at the same height.
  const int switchTop = FParamPanel->ContourSwitch->mapTo(this, QPoint(0, 0)).y();
  ContourColorWindow->ShowContourColorWindow(RightPanelRect->x(), switchTop);
}

void TForm1::PanelHideContourColorWindow() {
  if (ContourColorWindow) ContourColorWindow->HideContourColorWindow();
}

bool TForm1::PanelContourColorWindowVisible() const {
  return ContourColorWindow && !ContourColorWindow->isHidden();
}
