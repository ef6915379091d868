#pragma once
// The shell's message and question boxes. Tests install their own answers.
#include <functional>
#include <string>

class QWidget;

// A message box with an OK button.
void ShowMessage(const std::string& text, QWidget* parent = nullptr);
// A question with Yes and No buttons; true for Yes.
bool AskYesNo(const std::string& text, QWidget* parent = nullptr);

using TMessageHandler = std::function<void(const std::string&)>;
using TQuestionHandler = std::function<bool(const std::string&)>;
// Empty handlers restore the boxes.
void SetMessageHandler(TMessageHandler handler);
void SetQuestionHandler(TQuestionHandler handler);
