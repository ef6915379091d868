#pragma once
// The main window's small picture commands without a tool frame: swapping source and
// result, auto-enhancing the source into the result and clearing the result.
#include <memory>

class IWorkspaceHost;

class TPictureCommands {
 public:
  explicit TPictureCommands(IWorkspaceHost& host);
  ~TPictureCommands();

  // "Swap Source/Result" (F12): no history step.
  void SwapMIClick();
  // "Auto-enhance" (E): the enhanced source becomes the result, computed on a worker.
  void LabelEnhanceClick();
  // "Clear the canvas" (Ctrl+N): a result of the source's size in the chosen colour.
  void ClearCanvasClick();

  bool EnhanceRunning() const { return enhancing_; }

 private:
  IWorkspaceHost& host_;
  bool enhancing_ = false;
  std::shared_ptr<TPictureCommands*> alive_;
};
