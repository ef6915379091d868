// The main window's parameter file commands.
#include <QFileInfo>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "core/Dictionary.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamFiles.h"
#include "effectpanel/ParamPanel.h"
#include "platform/Format.h"
#include "workspace/FileDialogs.h"

namespace {

// Saves and loads the parameters of all slots as one table. The click handlers ask for a file name
// and turn a thrown exception into a message, while SaveParameters and LoadParameters carry the
// values between the window's slots, the panel's sliders and the file.
TFileDialogRequest ParamDialogRequest(const char* title) {
  TFileDialogRequest r;
  r.Title = TranslateText(title);
  r.Filter = TranslateText("Marquevellin parameters") + " (*.mqp)|*.mqp|" +
             TranslateText("All files") + " (*.*)|*.*";
  return r;
}

}  // namespace

void MainWindow::SaveParameters(const std::string& fileName) {
  TParameterTable table;
  for (int slot = 0; slot < kParameterSlots; ++slot) table[slot] = Params(slot);
  const int code = SelectedEffectNumber;
  // For the selected effect the slider positions win over the stored slot, and they go back into
  // the window too, so that file and window agree.
  if (HasParameterSlot(code) && FParamPanel) {
    const std::array<int, 5> v = FParamPanel->SliderValues();
    TParameters& p = table[ParameterSlot(code)];
    // Value counts from 1 and the array from 0: Value(1) takes v[0], Value(5) takes v[4].
    for (int k = 1; k <= 5; ++k) p.Value(k) = v[k - 1];
    SetParams(ParameterSlot(code), p);
  }
  WriteParameterFile(fileName, table);
}

void MainWindow::LoadParameters(const std::string& fileName) {
  TParameterTable table;
  // Starting from the current slots means that an entry the reader leaves untouched is stored back
  // unchanged.
  for (int slot = 0; slot < kParameterSlots; ++slot) table[slot] = Params(slot);
  TParameterFileResult result;
  // The window's slots are written only after a successful read, so a failed one leaves them as
  // they were.
  if (!ReadParameterFile(fileName, table, result)) return;
  for (int slot = 0; slot < kParameterSlots; ++slot) SetParams(slot, table[slot]);
  if (result.Legacy) ::ShowMessage(result.Message, this);
  if (result.SelectEffect >= 0 && FEffectLists)
    FEffectLists->SelectEffectByNumber(result.SelectEffect);
  // Comes last, so that the sliders show the loaded values of whichever effect is selected by now.
  if (HasParameterSlot(SelectedEffectNumber) && FParamPanel) FParamPanel->ShowSelectedEffect();
}

void MainWindow::SkSvg44Click() {
  const auto answer = RunOpenDialog(ParamDialogRequest("Load Parameters"), this);
  if (!answer) return;
  try {
    LoadParameters(answer->FileName);
  } catch (const std::exception& e) {
    ::ShowMessage(TranslateText("Error loading parameters: ") + e.what(), this);
  }
}

void MainWindow::SkSvg45Click() {
  const auto answer = RunSaveDialog(ParamDialogRequest("Save Parameters"), this);
  if (!answer) return;
  const QFileInfo info(QString::fromStdString(answer->FileName));
  if (info.exists() &&
      !::AskYesNo(plat::Format(TranslateText("The file \"%s\" already exists. Replace it?"),
                               info.fileName().toStdString()),
                  this))
    return;
  try {
    SaveParameters(answer->FileName);
    ::ShowMessage(TranslateText("Parameters saved successfully!"), this);
  } catch (const std::exception& e) {
    ::ShowMessage(TranslateText("Error saving parameters: ") + e.what(), this);
  }
}
