/*
 * Maps key presses to commands with a stateless table, and lets one window see key and wheel
 * events before its widgets do. ShortcutCommand passes the key through NormaliseKey, then chooses
 * by modifiers and window state; it only names the command and runs nothing. TWindowKeyFilter does
 * not consult the table: it hands the raw event to OnKey or OnWheel, and their result decides
 * whether the event goes on to the widget.
 */
#include "app/KeyRouting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// The key code wins; the character is read only when the code is 0 or unknown. Key 0 with 'c'
// gives Qt::Key_A + 2, which is Qt::Key_C. Digits are not mapped, so key 0 with '0' stays 0 and
// matches no shortcut.
int NormaliseKey(int key, char32_t ch) {
  if (key == Qt::Key_Equal) return Qt::Key_Plus;
  if (key == Qt::Key_Underscore) return Qt::Key_Minus;
  if (key != 0 && key != Qt::Key_unknown) return key;
  if (ch >= U'a' && ch <= U'z') return Qt::Key_A + static_cast<int>(ch - U'a');
  if (ch >= U'A' && ch <= U'Z') return Qt::Key_A + static_cast<int>(ch - U'A');
  if (ch == U'+' || ch == U'=') return Qt::Key_Plus;
  if (ch == U'-' || ch == U'_') return Qt::Key_Minus;
  return key;
}

TKeyCommand ShortcutCommand(const TKeyPress& k, const TKeyContext& c) {
  using C = TKeyCommand;
  const bool cmd = k.CommandModifier();
  const bool free = !c.Typing;  // a plain letter acts only outside text boxes
  const int key = NormaliseKey(k.Key, k.Char);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The order of these tests is the precedence when several are open at once.
      if (c.UIZoomWindowVisible) return C::UIZoomOK;
      if (c.TextToolVisible) return C::CommitText;
      if (c.CropSelectionVisible || c.DonationPanelVisible) return C::EnterCropOrDonation;
      return C::None;
    case Qt::Key_Escape:
      // A running effect is interrupted only when neither a batch nor the mask brush is active;
      // either of them makes Escape act as if idle.
      if (!c.EffectRunning || c.BatchRunning || c.MaskBrushOpen) return C::EscapeIdle;
      return C::EscapeInterrupt;
    case Qt::Key_Home:
      return !cmd && free ? C::CenterView : C::None;
    case Qt::Key_0:
      return cmd ? C::Zoom100 : C::None;
    case Qt::Key_Minus:
    case Qt::Key_6:
      return cmd || free ? C::ZoomOut : C::None;
    case Qt::Key_Plus:
      return cmd || free ? C::ZoomIn : C::None;
    case Qt::Key_A:
      return !cmd && free ? C::AdvancedSettings : C::None;
    case Qt::Key_B:
      return cmd ? C::BatchMode : C::None;
    case Qt::Key_C:
      if (cmd) return C::Copy;
      return free ? C::Donation : C::None;
    case Qt::Key_E:
      if (cmd) return C::ScriptMenu;
      return free ? C::AutoEnhance : C::None;
    case Qt::Key_F:
      if (cmd) return C::FitToWindow;
      return free ? C::FineRotation : C::None;
    case Qt::Key_G:
      // Ctrl works here even while typing, but Alt+G or Meta+G alone gives None.
      return k.Ctrl || (!cmd && free) ? C::EffectGallery : C::None;
    case Qt::Key_I:
    case Qt::Key_W:
      if (k.Ctrl && k.Shift && k.Alt && free)
        return key == Qt::Key_I ? C::SelectEffect613 : C::SelectEffect612;
      return C::None;
    case Qt::Key_L:
      // Must come before the cmd test, which Ctrl+Shift also satisfies and which would return
      // LanguageMenu.
      if (k.Ctrl && k.Shift) return C::ExportLanguages;
      if (cmd) return C::LanguageMenu;
      return free ? C::RotateLeft : C::None;
    case Qt::Key_M:
      return !cmd && free ? C::ToggleTheme : C::None;
    case Qt::Key_N:
      if (k.Ctrl && k.Shift) return C::FullReset;
      return cmd ? C::ClearCanvas : C::None;
    case Qt::Key_O:
      return cmd ? C::Open : C::None;
    case Qt::Key_P:
      return cmd ? C::Print : C::None;
    case Qt::Key_Q:
      if (cmd) return C::Quit;
      return free ? C::QuickStart : C::None;
    case Qt::Key_R:
      if (cmd) return C::Resize;
      return free ? C::RotateRight : C::None;
    case Qt::Key_S:
      if (cmd && k.Shift) return C::ScriptEditorWindow;
      if (cmd) return C::Save;
      return free ? C::SplitView : C::None;
    case Qt::Key_U:
      return !cmd && free ? C::CheckForUpdate : C::None;
    case Qt::Key_V:
      return cmd ? C::Paste : C::None;
    case Qt::Key_Z:
      if (cmd) return k.Shift ? C::Redo : C::Undo;
      return free ? C::InterfaceSize : C::None;
    case Qt::Key_F1:
      return C::Help;
    case Qt::Key_F2:
      return C::About;
    case Qt::Key_F10:
      return C::MainMenu;
    case Qt::Key_F11:
      return C::Combine;
    case Qt::Key_F12:
      return C::Swap;
    default:
      return C::None;
  }
}

TWindowKeyFilter::TWindowKeyFilter(QWidget* window) : QObject(window), window_(window) {
  // Installed on the application, it sees the events of every window, so eventFilter has to pick
  // out its own.
  qApp->installEventFilter(this);
}

bool TWindowKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type t = e->type();
  if (t != QEvent::KeyPress && t != QEvent::Wheel) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !window_ || w->window() != window_) return false;
  if (t == QEvent::KeyPress) {
    // The focused widget first receives the key (the window itself when nothing has the
    // focus); the same event sent on to the parents is not seen again.
    QWidget* focus = QApplication::focusWidget();
    // A focus in another window counts as no focus, so the key is then expected at the window
    // itself.
    if (focus && focus->window() != window_) focus = nullptr;
    if (w != (focus ? focus : window_.data())) return false;
    // With no callback set the result is false and the widget gets the key as usual.
    return OnKey && OnKey(static_cast<QKeyEvent*>(e));
  }
  // Seen again while it travels up to the parents unless taken.
  return OnWheel && OnWheel(static_cast<QWheelEvent*>(e));
}
