/*
 * Shows messages, yes/no questions and the colour chooser as modal Qt dialogs, unless a handler is
 * installed for that kind, which then answers instead and no window opens. Each handler sits in a
 * function-local static returned by reference, so the setters and the dialogs work on the same
 * slot. An empty handler tests false, which is what leads a call on to the Qt dialog.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>

#include "app/Startup.h"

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

// A box without a parent would miss the window's style sheet: the active window, else
// the main window, owns it.
QWidget* DialogParent(QWidget* parent) {
  if (parent) return parent;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return MainForm();
}

bool RunBox(QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons,
            QWidget* parent) {
  QMessageBox box(icon, QStringLiteral("Marquevellin"), QString::fromStdString(text), buttons,
                  DialogParent(parent));
  // Enter on a question then answers No, so Yes takes a deliberate choice.
  if (buttons & QMessageBox::No) box.setDefaultButton(QMessageBox::No);
  box.setMinimumWidth(360);
  // Closing a question box without choosing Yes counts as false. An OK box also gives false, which
  // ShowMessage ignores.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

void ShowMessage(const std::string& text, QWidget* parent) {
  if (MessageHandler()) {
    MessageHandler()(text);
    return;
  }
  RunBox(QMessageBox::Information, text, QMessageBox::Ok, parent);
}

bool AskYesNo(const std::string& text, QWidget* parent) {
  if (QuestionHandler()) return QuestionHandler()(text);
  return RunBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, parent);
}

void SetMessageHandler(TMessageHandler handler) { MessageHandler() = std::move(handler); }
void SetQuestionHandler(TQuestionHandler handler) { QuestionHandler() = std::move(handler); }

bool ChooseColor(uint32_t& argb, QWidget* parent) {
  if (ColorHandler()) return ColorHandler()(argb);
  const QColor chosen = QColorDialog::getColor(QColor::fromRgba(argb), DialogParent(parent));
  // Cancel yields an invalid colour; argb then keeps the caller's start value.
  if (!chosen.isValid()) return false;
  argb = chosen.rgba();
  return true;
}

void SetColorHandler(TColorHandler handler) { ColorHandler() = std::move(handler); }
bool HasColorHandler() { return static_cast<bool>(ColorHandler()); }
