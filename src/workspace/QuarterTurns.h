#pragma once
// "Rotate left" and "Rotate right": source and result turn by 90 degrees together on a
// counted background worker and end with one history step.
#include <memory>

class IWorkspaceHost;
class TFineRotation;

class TQuarterTurns {
 public:
  explicit TQuarterTurns(IWorkspaceHost& host);
  ~TQuarterTurns();

  void Label7Click() { RotateQuarter(false); }  // Rotate left (L)
  void Label8Click() { RotateQuarter(true); }   // Rotate right (R)
  void RotateQuarter(bool clockwise);

  bool Pending() const { return FQuarterTurnPending; }
  // The open rotation window turns with the pictures.
  void SetFineRotation(TFineRotation* fine) { fine_ = fine; }

 private:
  IWorkspaceHost& host_;
  bool FQuarterTurnPending = false;
  TFineRotation* fine_ = nullptr;
  std::shared_ptr<TQuarterTurns*> alive_;
};
