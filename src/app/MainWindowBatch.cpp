// The main window's side of batch mode: opening the panel and what the run asks of
// the window.
#include <exception>

#include "app/DictionaryForms.h"
#include "app/MainWindow.h"
#include "app/WorkspaceBridge.h"
#include "core/Dictionary.h"
#include "core/EffectRun.h"
#include "effectpanel/BatchPanel.h"
#include "effectpanel/BatchRun.h"
#include "effectpanel/ParamPanel.h"
#include "workspace/OpenPicture.h"
#include "workspace/SaveDialogs.h"

// Connects a batch run with the rest of the window. StartBatchMode hands control to the batch
// panel; the other methods serve the run, reading sliders, starting effects, loading and saving
// pictures, mostly by passing the call straight on to the workspace or the parameter panel. The
// two status queries also work without a workspace and then answer 0 or false.
void MainWindow::StartBatchMode() {
  if (FBatchPanel) FBatchPanel->StartBatchMode();
}

int MainWindow::BatchSavesPending() const {
  return FWorkspace ? FWorkspace->Saver().SavesPending() : 0;
}

std::array<int, 5> MainWindow::BatchSliderValues() const { return FParamPanel->SliderValues(); }

std::string MainWindow::BatchEffectSuffix(int code, const std::array<int, 5>& values) const {
  return FWorkspace->EffectSuffix(code, values);
}

void MainWindow::BatchRunEffect(int code, const std::array<int, 5>& values) {
  ProcessEffect(code, values[0], values[1], values[2], values[3], values[4], false);
}

void MainWindow::BatchLoadLargeImage(const std::string& fileName) {
  try {
    // A standard exception turns into a message here and the method returns normally, so the
    // caller learns of a failed load neither by a return value nor by an exception.
    FWorkspace->Opener().LoadLargeImage(fileName);
  } catch (const std::exception& e) {
    ShowMessage(TranslateText("Error loading image: ") + e.what());
  }
}

void MainWindow::BatchSaveInBackground(const gfx::Image& image, const std::string& fileName,
                                       std::function<void(const std::string&)> onFail) {
  FWorkspace->Saver().SaveImageInBackground(image, fileName, std::move(onFail));
}

bool MainWindow::BatchVectorResultShown() const {
  return FWorkspace && FWorkspace->IsVectorSaveOffered(VOdImage());
}

void MainWindow::BatchFitControlText(QWidget* control) { FitControlText(control); }
