/*
 * Shows message and question boxes through Qt, unless a handler has been installed, in which case
 * the handler gets the text and no box opens.
 */
#include "app/U_Dialogs.h"

#include <QMessageBox>

namespace {

// Built on first use, so a handler can be set during static initialisation of another unit.
TMessageHandler& MessageHandler() {
  static TMessageHandler h;
  return h;
}

TQuestionHandler& QuestionHandler() {
  static TQuestionHandler h;
  return h;
}

}  // namespace

void ShowMessage(const std::string& text, QWidget* parent) {
  if (MessageHandler()) {
    MessageHandler()(text);
    return;
  }
  QMessageBox::information(parent, QStringLiteral("Marquevellin"), QString::fromStdString(text));
}

bool AskYesNo(const std::string& text, QWidget* parent) {
  if (QuestionHandler()) return QuestionHandler()(text);
  // No is the default button, and anything but Yes counts as false.
  return QMessageBox::question(parent, QStringLiteral("Marquevellin"), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void SetMessageHandler(TMessageHandler handler) { MessageHandler() = std::move(handler); }
void SetQuestionHandler(TQuestionHandler handler) { QuestionHandler() = std::move(handler); }
