#include "app/Dialogs.h"

#include <QColorDialog>
#include <QMessageBox>

namespace {

TMessageHandler& MessageHandler() {
  static TMessageHandler h;
  return h;
}

TQuestionHandler& QuestionHandler() {
  static TQuestionHandler h;
  return h;
}

TColorHandler& ColorHandler() {
  static TColorHandler h;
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
  return QMessageBox::question(parent, QStringLiteral("Marquevellin"), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void SetMessageHandler(TMessageHandler handler) { MessageHandler() = std::move(handler); }
void SetQuestionHandler(TQuestionHandler handler) { QuestionHandler() = std::move(handler); }

bool ChooseColor(uint32_t& argb, QWidget* parent) {
  if (ColorHandler()) return ColorHandler()(argb);
  const QColor chosen = QColorDialog::getColor(QColor::fromRgba(argb), parent);
  if (!chosen.isValid()) return false;
  argb = chosen.rgba();
  return true;
}

void SetColorHandler(TColorHandler handler) { ColorHandler() = std::move(handler); }
bool HasColorHandler() { return static_cast<bool>(ColorHandler()); }
