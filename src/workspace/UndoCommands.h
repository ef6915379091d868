#pragma once
// The Undo and Redo commands: move the history one step and put the restored pictures
// back into the main window; a step of a huge picture is decoded on a worker first.
#include <memory>

class IWorkspaceHost;

class TUndoCommands {
 public:
  // threaded false prepares huge steps on the calling thread (tests).
  explicit TUndoCommands(IWorkspaceHost& host, bool threaded = true);
  ~TUndoCommands();

  void SpeedButton5Click() { Step(true); }   // Undo
  void SpeedButton6Click() { Step(false); }  // Redo
  // True when a background preparation started and the request must end now.
  bool PrepareHistoryStep(bool undo);
  void UpdateUndoRedoIcons();
  bool StepPrepared() const { return prepared_; }

 private:
  void Step(bool undo);
  IWorkspaceHost& host_;
  bool threaded_;
  bool prepared_ = false;
  std::shared_ptr<TUndoCommands*> alive_;
};
