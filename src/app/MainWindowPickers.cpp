// The main window's resource pickers: the LUT of "LUTs", the tiles of "Truchet tiles",
// the reference picture of "Palette transfer" and the paintings of the PaintLike
// painter, kept where the effects read them.
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <algorithm>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/TruchetSelector.h"
#include "app/WorkspaceBridge.h"
#include "core/Dictionary.h"
#include "core/EffectOptions.h"
#include "core/Settings.h"
#include "effectpanel/ContourColorWindow.h"
#include "effectpanel/LUTSelector.h"
#include "effectpanel/PaletteReference.h"
#include "effectpanel/PanelSwitch.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/PickerWindows.h"
#include "effects/stylize/Truchet.h"
#include "engines/oldpaintings/PaintLike.h"
#include "platform/Paths.h"
#include "workspace/FileDialogs.h"

namespace {

// Opens the selectors for textures, LUTs, tiles, reference pictures and paintings, and stores what
// the user picks in the window's fields. Most choices then switch on the preview timer, so the
// picture is not changed here; a texture is the exception, being applied to the displayed image
// and saved to the history at once. The selectors shown as tool frames refuse to open while an
// effect runs or another overlay is up. Paintings are held as one string of paths joined by "|",
// which is also the form kept in the settings.
std::string FolderOf(const std::string& path) {
  return path.empty() ? std::string()
                      : QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

}  // namespace

// Places the picker controls for the selected effect, level with the left edge of the parameter
// area and 8 pixels below the panel. It has to run again after the selection changes, as
// SelectPaintLike does.
void MainWindow::SyncPickerWindows() {
  if (!FPickerWindows || !FParamPanel) return;
  FPickerWindows->Sync(SelectedEffectNumber, FParamPanel->ParamsRect->x(),
                       FParamPanel->Bottom() + 8);
}

// --- texture ---

void MainWindow::Label10Click() {
  if (IsEffectRunning() || !VOdImage()) return;
  ShowTextureSelectorFrame();
}

void MainWindow::ShowTextureSelectorFrame() {
  if (!VOdSourceImage() || !TextureSelectorFrame) return;
  TextureSelectorFrame(*this);
}

void MainWindow::OnTextureSelectorFrameSelected(const gfx::Image& texture, int strength,
                                                float scale) {
  if (!VOdSourceImage() || !VOdImage()) return;
  // Works on a raster copy, so that a failed ApplyTextureBitmap leaves the displayed image
  // untouched.
  gfx::Image picture = VOdImage().makeRasterImage();
  if (!ApplyTextureBitmap(picture, texture, strength, scale)) return;
  SetVOdImage(picture);
  HistorySave(picture, VOdSourceImage());
  RedrawCanvas();
}

// --- LUT ---

void MainWindow::SelectLUTButtonClick() { ShowLUTSelector(); }

void MainWindow::ShowLUTSelector() {
  if (IsEffectRunning() || !VOdImage() || !FWorkspace || FWorkspace->OverlayShowing()) return;
  // Drops both reopen flags, so that a value left from an earlier opening does not carry over to
  // this one.
  FReopenManualBrushAfterLUT = false;
  FReopenScriptEditorAfterLUT = false;
  auto* frame = new TFrameLUTSelector(FEmbeddedLUTs, [this] { CloseOverlay(); });
  frame->OnLUTApplied = [this](const std::string& name, const std::vector<uint8_t>& data,
                               const std::string& path) { OnLUTApplied(name, data, path); };
  FWorkspace->ShowToolFrame(frame);
  // Hands the frame the current choice, as bytes or as a file path, together with the source
  // image.
  frame->Initialize(VOdSourceImage(), FLUTName, FLUTData, FLUTFilePath);
  frame->setFocus();
}

void MainWindow::OnLUTApplied(const std::string& name, const std::vector<uint8_t>& data,
                              const std::string& filePath) {
  FLUTName = name;
  // A LUT from a file is remembered by its path, one without a path by its bytes. The other field
  // is emptied each time, so that a stale value cannot compete with the new choice.
  if (!filePath.empty()) {
    FLUTFilePath = filePath;
    FLUTData.clear();
  } else {
    FLUTFilePath.clear();
    FLUTData = data;
  }
  SetPreviewTimerEnabled(true);
}

void MainWindow::InitEmbeddedLUTs() {
  // Without embedded LUTs the optional is empty and the fields keep what they had.
  if (std::optional<TEmbeddedLUT> lut = FirstEmbeddedLUT(FEmbeddedLUTs)) {
    FLUTData = std::move(lut->Data);
    FLUTName = std::move(lut->Name);
  }
  if (!FLUTData.empty()) SetPreviewTimerEnabled(true);
}

bool MainWindow::LoadEmbeddedLUT(const std::string& name) {
  std::optional<TEmbeddedLUT> lut = FindEmbeddedLUT(FEmbeddedLUTs, name);
  if (!lut) return false;
  FLUTData = std::move(lut->Data);
  FLUTName = std::move(lut->Name);
  // The bytes now come from the embedded set, so a path left by an earlier file choice has to go.
  FLUTFilePath.clear();
  SetPreviewTimerEnabled(true);
  return true;
}

// --- Truchet tiles ---

void MainWindow::SelectTruchetButtonClick() { ShowTruchetSelector(); }

void MainWindow::ShowTruchetSelector() {
  if (IsEffectRunning() || FWorkspace->OverlayShowing()) return;
  TTruchetSelectorLinks links;
  // The frame works directly on the window's stored tile fields through these pointers, which is
  // why the callback below can ignore its arguments and just ask for a preview.
  links.StoredValid = &StoredTruchetValid;
  links.StoredTile = &StoredTruchetTile;
  links.StoredCustom = &StoredTruchetCustom;
  links.CloseOverlay = [this] { CloseOverlay(); };
  auto* frame = new TFrameTruchetSelector(std::move(links));
  frame->OnTruchetSelected = [this](QObject*, const TTruchetTileSet&) { OnTruchetTilesSelected(); };
  FWorkspace->ShowToolFrame(frame);
  frame->Button1->setFocus();
}

void MainWindow::OnTruchetTilesSelected() { SetPreviewTimerEnabled(true); }

// --- palette reference ---

void MainWindow::SelectPaletteRefButtonClick() {
  if (IsEffectRunning()) return;
  TFileDialogRequest rq;
  rq.Title = TranslateText("Select image file");
  rq.Filter = TranslateText("Image files") + "|*.jpg;*.jpeg;*.png;*.bmp;*.webp|" +
              TranslateText("All files") + "|*.*";
  // Reopens in the folder of the last reference; with no reference yet, FolderOf returns an empty
  // string.
  rq.InitialDir = FolderOf(FPaletteRefPath);
  const auto answer = RunOpenDialog(rq, this);
  if (!answer) return;
  if (LoadPaletteReference(answer->FileName))
    SetPreviewTimerEnabled(true);
  else
    ::ShowMessage(
        TranslateText("Failed to load image: ") +
            QFileInfo(QString::fromStdString(answer->FileName)).absoluteFilePath().toStdString(),
        this);
}

// Replaces the reference only when the new picture could be loaded, so after a false result the
// previous one is still in use.
bool MainWindow::LoadPaletteReference(const std::string& path) {
  gfx::Image picture = LoadPaletteReferenceImage(path);
  if (picture.isNull()) return false;
  FPaletteRefImage = std::move(picture);
  FPaletteRefPath = path;
  // The swatches belong to the old picture. They are emptied before the display is refreshed and
  // come back through ShowPaletteSwatches.
  FPaletteSwatches.clear();
  if (FPickerWindows) FPickerWindows->ShowPaletteReference(FPaletteRefImage, FPaletteSwatches);
  return true;
}

void MainWindow::ShowPaletteSwatches(const std::vector<uint32_t>& colours) {
  // Ignores swatches that are delivered while the window is already being torn down.
  if (IsBeingDestroyed()) return;
  FPaletteSwatches = colours;
  if (FPickerWindows) FPickerWindows->ShowPaletteReference(FPaletteRefImage, FPaletteSwatches);
}

// --- contour colour ---

void MainWindow::PanelShowContourColorWindow() {
  if (!ContourColorWindow || !FParamPanel) return;
  // The switch's top edge is converted to this window's coordinates, since the switch sits inside
  // the parameter panel and its own y is relative to its parent.
  const int switchTop = FParamPanel->ContourSwitch->mapTo(this, QPoint(0, 0)).y();
  ContourColorWindow->ShowContourColorWindow(RightPanelRect->x(), switchTop);
}

void MainWindow::PanelHideContourColorWindow() {
  if (ContourColorWindow) ContourColorWindow->HideContourColorWindow();
}

bool MainWindow::PanelContourColorWindowVisible() const {
  return ContourColorWindow && !ContourColorWindow->isHidden();
}

// --- PaintLike paintings ---

namespace {

std::string PaintingsFolder() { return plat::JoinPath(plat::ProgramFolder(), "paintings"); }

// Compares paths without regard to case, so "C:/Art/A.jpg" and "c:/art/a.JPG" count as the same
// painting.
bool SamePath(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

void MainWindow::PaintLikeTestButtonClick() {
  if (IsEffectRunning() || !FPickerWindows) return;
  // The first use in a run takes the paintings remembered in the settings; later on the list in
  // memory wins.
  if (PaintLikePaths().empty()) SetPaintLikePaths(GetSetting("PaintLikePainting", ""));
  std::vector<std::string> files;
  const QDir dir(QString::fromStdString(PaintingsFolder()));
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
    // Lower case lets files such as "A.JPG" pass the comparison below.
    const QString ext = fi.suffix().toLower();
    if (ext == "webp" || ext == "jpg" || ext == "jpeg" || ext == "png")
      files.push_back(fi.absoluteFilePath().toStdString());
  }
  std::sort(files.begin(), files.end());
  const std::vector<std::string> list = SplitPaintLikePaths(PaintLikePaths(), false);
  const auto listed = [&](const std::string& p) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& q) { return SamePath(p, q); });
  };
  auto* menu = new QMenu(this);
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const std::string& f : files) {
    QAction* a = menu->addAction(QFileInfo(QString::fromStdString(f)).completeBaseName());
    a->setCheckable(true);
    a->setChecked(listed(f));
    // The path is captured by value because the files vector is gone by the time an entry is
    // clicked.
    connect(a, &QAction::triggered, this, [this, f] { PaintLikeMenuClick(f); });
  }
  if (!files.empty()) menu->addSeparator();
  QAction* choose = menu->addAction(
      QString::fromStdString(TranslateText("Choose paintings... (several: Ctrl+click)")));
  choose->setCheckable(true);
  // Ticked when the menu's own entries cannot tell the whole choice: with several paintings, or
  // with one from outside the folder. A single painting from the folder ticks just its own entry.
  choose->setChecked(list.size() > 1 ||
                     std::any_of(list.begin(), list.end(), [&](const std::string& p) {
                       return std::none_of(files.begin(), files.end(),
                                           [&](const std::string& f) { return SamePath(p, f); });
                     }));
  // An empty tag stands for asking with the file dialog.
  connect(choose, &QAction::triggered, this, [this] { PaintLikeMenuClick(""); });
  QPushButton* b = FPickerWindows->PaintLikeTestButton;
  menu->popup(b->mapToGlobal(b->rect().bottomLeft()));
}

void MainWindow::PaintLikeMenuClick(const std::string& tag) {
  std::string chosen = tag;
  const std::vector<std::string> list = SplitPaintLikePaths(PaintLikePaths(), false);
  if (chosen.empty()) {
    TFileDialogRequest rq;
    rq.Title = TranslateText("Paintings to paint the picture from (Ctrl+click for several)");
    rq.Filter = TranslateText("Pictures") + "|*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.webp;*.bmp";
    if (!list.empty())
      rq.InitialDir = FolderOf(list.front());
    else if (QDir(QString::fromStdString(PaintingsFolder())).exists())
      rq.InitialDir = PaintingsFolder();
    else
      rq.InitialDir =
          QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    // Joins the picked files into one string: a.jpg and b.png become "a.jpg|b.png". A cancelled
    // dialog adds nothing and leaves it empty.
    for (const std::string& f : RunOpenFilesDialog(rq, this))
      chosen += (chosen.empty() ? "" : "|") + f;
  }
  if (chosen.empty()) {
    // Cancelling keeps the present paintings, and if there are some the effect is still selected.
    if (!list.empty()) SelectPaintLike();
    return;
  }
  SetPaintLikePaths(chosen);
  // PaintLikeTestButtonClick reads this setting back when no paintings are in memory.
  SetSetting("PaintLikePainting", chosen);
  SelectPaintLike();
  // Off and then on, so that a timer that was already enabled sees a change of state and not a
  // repeated value.
  SetPreviewTimerEnabled(false);
  SetPreviewTimerEnabled(true);
}

void MainWindow::SelectPaintLike() {
  // Set before the two calls below, because SyncPickerWindows passes this number on.
  SelectedEffectNumber = 701;
  ShowSelectedParameters();
  SyncPickerWindows();
}
