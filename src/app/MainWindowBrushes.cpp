// Custom brushes: choosing brush files, the picker for brush files, the optimiser for
// the palette knife, installing the brushes for the selected effect and resetting them.
#include <QApplication>
#include <QPointer>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "brushes/BrushFiles.h"
#include "brushes/Repository.h"
#include "core/Dictionary.h"
#include "core/SharedRaster.h"
#include "effectpanel/BrushOptimizer.h"
#include "effectpanel/BrushPanel.h"
#include "effectpanel/BrushPicker.h"
#include "effectpanel/ParamPanel.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "engines/oldpaintings/OldPaintingsEffect.h"
#include "platform/MainThread.h"
#include "workspace/FileDialogs.h"

namespace {

std::string Tr(const char* text) { return TranslateText(text); }

// The main window as the picker and the optimiser see it; lives as long as the frame.
class TBrushFrameBridge final : public QObject,
                                public IBrushPickerHost,
                                public IBrushOptimizerHost {
 public:
  explicit TBrushFrameBridge(MainWindow& form) : form_(form) {}
  void CloseOverlay() override { form_.CloseOverlay(); }
  // The leading :: is needed, because inside this class the plain name finds this one-argument
  // method instead of the global function.
  void ShowMessage(const std::string& text) override { ::ShowMessage(text, &form_); }
  std::string ChooseFolder(const std::string& caption) override {
    TFileDialogRequest rq;
    rq.Title = caption;
    // No chosen folder becomes an empty string, so the callers have one value to test.
    return RunFolderDialog(rq, &form_).value_or(std::string());
  }
  void SetWaitCursor(bool wait) override {
    // Qt keeps override cursors on a stack, so each call with true needs exactly one later call
    // with false, or the wait cursor stays.
    if (wait)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  bool LightTheme() const override { return ThemeMode == 1; }

 private:
  MainWindow& form_;
};

// One match decides for the whole selection: a brush file by extension, or a .zip (in upper or
// lower case) that contains brush files. A choice of a.png and b.abr therefore goes to the picker
// as a whole if IsBrushFileExt accepts either name.
bool NeedsPicker(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    if (IsBrushFileExt(f)) return true;
    const QString lower = QString::fromStdString(f).toLower();
    if (lower.endsWith(QLatin1String(".zip")) && ZipHasBrushFiles(f)) return true;
  }
  return false;
}

}  // namespace

// Ties the brush panel's buttons and queries to this window and registers two callbacks outside
// it, one for brush messages and one for the shapes of the old paintings.
void MainWindow::InstallBrushHooks() {
  FParamPanel->BrushPanel->OnLoad = [this] { TestBrushButtonClick(); };
  FParamPanel->BrushPanel->OnReset = [this] { ResetBrushesButtonClick(); };
  FParamPanel->CustomBrushesInUse = [this](int code) { return CustomBrushesInUse(code); };
  FParamPanel->ShowsBrushPanel = [this](int code) {
    return OffersCustomBrushes(code) || (code == 615 && FMCTest);
  };
  // The callbacks registered below are held outside the window and may be called after it is gone;
  // the guarded pointer is then null and they do nothing or return no brushes.
  QPointer<MainWindow> self(this);
  SetBrushMessageSink([self](const std::string& text) {
    if (self) ::ShowMessage(text, self.data());
  });
  // The old paintings take the custom shapes at the start of each run.
  SetOldPaintingBrushSource([self](int code) {
    if (!self) return std::vector<TOPBrush>();
    // For 309 the flag decides whether the stored shapes are used, while for 312 the list itself
    // is the switch. Any other code gets an empty list.
    return code == 309
               ? (self->CustomBrushesOn309 ? self->CustomBrushes309 : std::vector<TOPBrush>())
           : code == 312 ? self->CustomBrushes312
                         : std::vector<TOPBrush>();
  });
}

// The state is kept in three ways: a flag for 302, 303, 304 and 309, a non-empty list for 312, and
// the name of the current pack for 615. Code that switches brushes on or off must change the
// matching one, or the panel shows the wrong state.
bool MainWindow::CustomBrushesInUse(int code) const {
  switch (code) {
    case 302:
      return FBrushChoice.CustomBrushesOn302;
    case 303:
      return FBrushChoice.CustomBrushesOn303;
    case 304:
      return FBrushChoice.CustomBrushesOn304;
    case 309:
      return CustomBrushesOn309;
    case 312:
      return !CustomBrushes312.empty();
    case 615:
      return MCPackName() == std::string(kBrushPackName);
    default:
      return false;
  }
}

void MainWindow::UpdateBrushButtons() {
  if (FParamPanel) FParamPanel->UpdateBrushPanel();
}

void MainWindow::TestBrushButtonClick() {
  TFileDialogRequest r;
  r.Title = Tr("Select brush files");
  r.Filter = Tr("Brush files") + "|*.png;*.zip;*.abr;*.afbrushes|" + Tr("PNG images") + "|*.png|" +
             Tr("ZIP archives") + "|*.zip|" + Tr("Photoshop brushes") + "|*.abr|" +
             Tr("Affinity brushes") + "|*.afbrushes|" + Tr("All files") + "|*.*";
  r.FilterIndex = 1;
  const std::vector<std::string> files = RunOpenFilesDialog(r, this);
  if (files.empty()) return;
  // The picker delivers its choice later through OnPicked; plain pictures are loaded and applied
  // at once. Both ways end in ApplyLoadedBrushes.
  if (NeedsPicker(files)) {
    ShowBrushPickerFrame(files);
    return;
  }
  std::vector<gfx::Image> brushes;
  LoadBrushBitmaps(files, brushes);
  ApplyLoadedBrushes(brushes);
}

// Installs the pictures for the effect selected at the time of this call. Effect 615 gets them as
// a pack, the others through the repository, which builds one sheet of n brushes. If no brush
// results, a message appears and the effect's own brush settings stay as they were.
void MainWindow::ApplyLoadedBrushes(const std::vector<gfx::Image>& brushes) {
  if (SelectedEffectNumber == 615) {
    if (BrushesToPack(brushes) <= 0) {
      ::ShowMessage(Tr("Error loading custom brushes"), this);
      return;
    }
    // The earlier name is noted only while another pack is active. On a second load in a row it
    // would otherwise be replaced by kBrushPackName, and a reset could no longer return to the
    // pack used before.
    if (MCPackName() != std::string(kBrushPackName)) FMCPackBefore = MCPackName();
    SetMCPackName(std::string(kBrushPackName));
    UpdateBrushButtons();
    PanelSetPreviewTimer(true);
    return;
  }
  const int n = Repository().BuildBrushRepository(brushes);
  GlobalBrushCount = n;
  if (n <= 0) {
    ::ShowMessage(Tr("Error loading custom brushes"), this);
    return;
  }
  const gfx::Image sheet = Repository().Brushes();
  switch (SelectedEffectNumber) {
    case 302:
      FBrushChoice.CustomBrushesOn302 = true;
      CustomBrushBitmap302 = sheet;
      break;
    case 303:
      FBrushChoice.CustomBrushesOn303 = true;
      CustomBrushBitmap303 = sheet;
      break;
    case 304:
      FBrushChoice.CustomBrushesOn304 = true;
      CustomBrushBitmap304 = sheet;
      FBrushChoice.CustomBrushCount304 = n;
      break;
    case 309:
      // Returns without touching the buttons or the preview: the shapes for 309 exist only once
      // the optimiser has finished, and its callback does both then.
      ShowBrushOptimizer(SplitBrushAtlas(sheet, n));
      return;
    case 312:
      CustomBrushes312 = BrushAtlasToBrushes(sheet, n);
      break;
    default:
      break;
  }
  UpdateBrushButtons();
  PanelSetPreviewTimer(true);
}

void MainWindow::ShowBrushPickerFrame(const std::vector<std::string>& files) {
  if (!FWorkspace || FWorkspace->OverlayShowing()) return;
  auto* bridge = new TBrushFrameBridge(*this);
  auto* frame = new TFrameBrushPicker(*bridge);
  // The frame owns the bridge from here on, so the reference given to the frame stays valid until
  // the frame itself is destroyed.
  bridge->setParent(frame);
  frame->OnPicked = [this](TFrameBrushPicker*, const std::vector<gfx::Image>& picked) {
    ApplyLoadedBrushes(picked);
  };
  FWorkspace->ShowToolFrame(frame);
  frame->AfterShow();
  frame->LoadFiles(files);
}

void MainWindow::ShowBrushOptimizer(std::vector<std::vector<uint8_t>> masks) {
  // Starts after the current handlers and one more pass of queued work.
  QPointer<MainWindow> self(this);
  // Both queued lambdas share one copy of the masks, so passing the work from the outer to the
  // inner one copies a pointer and not the pixel data.
  auto held = std::make_shared<std::vector<std::vector<uint8_t>>>(std::move(masks));
  plat::ForceQueue([self, held] {
    plat::ForceQueue([self, held] {
      // Two trips through the queue lie between the request and this point, so the window and its
      // workspace are checked again.
      if (!self || !self->FWorkspace) return;
      auto* bridge = new TBrushFrameBridge(*self);
      auto* frame = new TFrameBrushOptimizer(*bridge);
      bridge->setParent(frame);
      self->FWorkspace->ShowToolFrame(frame);
      frame->Run(*held, [self](const std::vector<TOPBrush>& shapes) {
        if (!self) return;
        self->CustomBrushes309 = shapes;
        // An empty result also switches off shapes that were in use before, since the old list has
        // just been overwritten.
        self->CustomBrushesOn309 = !shapes.empty();
        if (shapes.empty()) ::ShowMessage(Tr("Error loading custom brushes"), self.data());
        self->UpdateBrushButtons();
        self->PanelSetPreviewTimer(true);
      });
    });
  });
}

void MainWindow::ResetBrushesButtonClick() {
  switch (SelectedEffectNumber) {
    case 302:
      // Only the flag is cleared for 302, 303 and 304; the brush sheet stays in its bitmap member
      // and is replaced by the next load.
      FBrushChoice.CustomBrushesOn302 = false;
      break;
    case 303:
      FBrushChoice.CustomBrushesOn303 = false;
      break;
    case 304:
      FBrushChoice.CustomBrushesOn304 = false;
      break;
    case 309:
      CustomBrushesOn309 = false;
      CustomBrushes309.clear();
      break;
    case 312:
      CustomBrushes312.clear();
      break;
    case 615:
      // The earlier pack comes back only if the custom one is still active; a different pack
      // chosen in the meantime is left alone.
      if (MCPackName() == std::string(kBrushPackName)) SetMCPackName(FMCPackBefore);
      break;
    default:
      break;
  }
  UpdateBrushButtons();
  PanelSetPreviewTimer(true);
}
