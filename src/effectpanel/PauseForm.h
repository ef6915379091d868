#pragma once
// "Processing paused": stop the run (Abort), save the picture shown so far (Yes) or
// go on (Cancel; also Esc and the close button).
#include <memory>

#include "effectpanel/AdvWindow.h"

class TPauseForm : public TAdvWindow {
 public:
  using TAdvWindow::TAdvWindow;
  void Build();

 private:
  void AddChoice(const char* caption, int result, double& y);
};

// Made with the main window as owner and built; shown as often as the caller needs.
std::unique_ptr<TPauseForm> CreatePauseForm();
