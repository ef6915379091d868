// The main window's parameter undo and redo.
#include "app/MainWindow.h"
#include "effectpanel/ParamPanel.h"

// Steps the selected effect's parameters back and forth through FParamUndo. The undo and redo
// clicks look up a position, and ApplyParamHistory copies that state to the slot and the sliders
// and starts the preview timer.
bool MainWindow::CurrentParamSlot(int& category, int& index) const {
  const int code = SelectedEffectNumber;
  if (!HasParameterSlot(code)) return false;
  // Effect 203, for example, gives category 2 and index 3.
  category = code / 100;
  index = code % 100;
  return true;
}

void MainWindow::RecordParamHistory() {
  const int code = SelectedEffectNumber;
  if (!HasParameterSlot(code)) return;
  FParamUndo.RecordParamHistory(code, Params(ParameterSlot(code)));
  PanelUpdateParamHistoryIcons();
}

int MainWindow::FindParamHistStep(int direction) const {
  return FParamUndo.FindParamHistStep(SelectedEffectNumber, direction);
}

void MainWindow::ApplyParamHistory(int position) {
  const int code = SelectedEffectNumber;
  if (!HasParameterSlot(code)) return;
  TParameters r = Params(ParameterSlot(code));
  if (!FParamUndo.ApplyParamHistory(code, position, r)) return;
  SetParams(ParameterSlot(code), r);
  FParamUndo.FParamHistApplying = true;
  // Lowers the flag on leaving the function, also by an exception, so it covers the slider update
  // and the calls after it but never outlasts this call.
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{FParamUndo.FParamHistApplying};
  if (FParamPanel) FParamPanel->SetSliders({r.Value1, r.Value2, r.Value3, r.Value4, r.Value5});
  PanelUpdateParamHistoryIcons();
  PanelSetPreviewTimer(true);
}

void MainWindow::SkSvgParamUndoClick() {
  // A negative position means there is no step in that direction, and the click does nothing.
  const int p = FindParamHistStep(-1);
  if (p >= 0) ApplyParamHistory(p);
}

void MainWindow::SkSvgParamRedoClick() {
  const int p = FindParamHistStep(+1);
  if (p >= 0) ApplyParamHistory(p);
}
