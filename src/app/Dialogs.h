#pragma once
// The shell's message and question boxes. Tests install their own answers.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// A message box with an OK button.
void ShowMessage(const std::string& text, QWidget* parent = nullptr);
// A question with Yes and No buttons; true for Yes.
bool AskYesNo(const std::string& text, QWidget* parent = nullptr);

// The colour window; argb holds the start colour and, with OK (true), the choice.
bool ChooseColor(uint32_t& argb, QWidget* parent = nullptr);

using TMessageHandler = std::function<void(const std::string&)>;
using TQuestionHandler = std::function<bool(const std::string&)>;
using TColorHandler = std::function<bool(uint32_t&)>;
// Empty handlers restore the boxes.
void SetMessageHandler(TMessageHandler handler);
void SetQuestionHandler(TQuestionHandler handler);
void SetColorHandler(TColorHandler handler);
bool HasColorHandler();
