// The main window's side of batch mode: opening the panel and what the run asks of
// the window.
#include <exception>

#include "app/U_WorkspaceBridge.h"
#include "app/U_dictionaryForms.h"
#include "app/Unit1.h"
#include "core/U_EffectRun.h"
#include "core/U_dictionary.h"
#include "effectpanel/U_BatchPanel.h"
#include "effectpanel/U_BatchRun.h"
#include "effectpanel/U_ParamPanel.h"
#include "workspace/U_OpenPicture.h"
#include "workspace/U_SaveDialogs.h"

void TForm1::StartBatchMode() {
  if (FBatchPanel) FBatchPanel->StartBatchMode();
}

// Without a workspace there can be nothing waiting, so the count is 0 instead of a null
// dereference.
int TForm1::BatchSavesPending() const {
  return FWorkspace ? FWorkspace->Saver().SavesPending() : 0;
}

std::array<int, 5> TForm1::BatchSliderValues() const { return FParamPanel->SliderValues(); }

std::string TForm1::BatchEffectSuffix(int code, const std::array<int, 5>& values) const {
  return FWorkspace->EffectSuffix(code, values);
}

// Spreads the five slider values over the separate arguments of ProcessEffect, in index order:
// values[0] is the first parameter, values[4] the last.
void TForm1::BatchRunEffect(int code, const std::array<int, 5>& values) {
  ProcessEffect(code, values[0], values[1], values[2], values[3], values[4], false);
}

// A load that throws is reported here and goes no further, so the caller gets no sign of the
// failure from this call itself.
void TForm1::BatchLoadLargeImage(const std::string& fileName) {
  try {
    FWorkspace->Opener().LoadLargeImage(fileName);
  } catch (const std::exception& e) {
    ShowMessage(TranslateText("Error loading image: ") + e.what());
  }
}

// The failure callback is moved on to the saver, so it must not be used here after the call.
void TForm1::BatchSaveInBackground(const gfx::Image& image, const std::string& fileName,
                                   std::function<void(const std::string&)> onFail) {
  FWorkspace->Saver().SaveImageInBackground(image, fileName, std::move(onFail));
}

bool TForm1::BatchVectorResultShown() const {
  return FWorkspace && FWorkspace->IsVectorSaveOffered(VOdImage());
}

void TForm1::BatchFitControlText(QWidget* control) { FitControlText(control); }
