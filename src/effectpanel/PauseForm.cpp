/*
 * Builds the three-button pause window, in which each button closes the dialog with its own modal
 * result for the caller to act on.
 */
#include "effectpanel/PauseForm.h"

#include <QPushButton>

#include "core/Dictionary.h"
#include "effectpanel/IAdvWindowHost.h"

void TPauseForm::Build() {
  BuildChrome(QString::fromStdString(TranslateText("Processing paused")), 300);
  double y = 64;
  AddChoice("Interrupt processing", mrAbort, y);
  AddChoice("Save current image", mrYes, y);
  AddChoice("Resume processing", mrCancel, y);
  // Three choices advance y from 64 to 214; taking off the last 16 gap and adding a 24 margin
  // gives a height of 222.
  FinishWindow(y - 16 + 24);
}

void TPauseForm::AddChoice(const char* caption, int result, double& y) {
  QPushButton* b = AddModalButton(FBack, QString::fromStdString(TranslateText(caption)), result,
                                  result == mrAbort ? "primarybuttonstyle" : "mybuttonstyle",
                                  result == mrAbort, result == mrCancel);
  b->setGeometry(24, static_cast<int>(y), 252, 34);
  y += 34 + 16;
}

std::unique_ptr<TPauseForm> CreatePauseForm() {
  auto form = std::make_unique<TPauseForm>(AdvWindowHost().AdvOwner());
  form->Build();  // a failure frees the window on the way out
  return form;
}
