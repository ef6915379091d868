#pragma once
// The main window's shortcut table: which command a key press stands for, given the
// modifiers, whether the focus is in a text box and which panels are open.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

class QKeyEvent;
class QWheelEvent;
class QWidget;

enum class TKeyCommand {
  None,  // the key passes
  UIZoomOK,
  CommitText,
  EnterCropOrDonation,
  EscapeIdle,  // the cancel flag, then the topmost open panel
  EscapeInterrupt,
  CenterView,
  Zoom100,
  ZoomOut,
  ZoomIn,
  AdvancedSettings,
  BatchMode,
  Copy,
  Donation,
  ScriptMenu,
  AutoEnhance,
  FitToWindow,
  FineRotation,
  EffectGallery,
  SelectEffect613,
  SelectEffect612,
  ExportLanguages,
  LanguageMenu,
  RotateLeft,
  ToggleTheme,
  FullReset,
  ClearCanvas,
  Open,
  Print,
  Quit,
  QuickStart,
  Resize,
  RotateRight,
  ScriptEditorWindow,
  Save,
  SplitView,
  CheckForUpdate,
  Paste,
  Undo,
  Redo,
  InterfaceSize,
  Help,
  About,
  MainMenu,
  Combine,
  Swap,
};

struct TKeyPress {
  int Key = 0;        // Qt key code, 0 when only a character came
  char32_t Char = 0;  // the typed character, 0 for none
  bool Shift = false, Ctrl = false, Alt = false, Meta = false;
  bool CommandModifier() const { return Ctrl || Alt || Meta; }
};

// What the table's conditions read of the window.
struct TKeyContext {
  bool Typing = false;  // the focus is in a text edit or memo
  bool UIZoomWindowVisible = false;
  bool TextToolVisible = false;
  bool CropSelectionVisible = false;
  bool DonationPanelVisible = false;
  bool MaskBrushOpen = false;
  bool EffectRunning = false;  // a full run is recorded
  bool BatchRunning = false;
};

// A character without a key code as its key: letters (either case) as A-Z, "+" and
// "=" as plus, "-" and "_" as minus; the equal and underscore keys likewise.
int NormaliseKey(int key, char32_t ch);
TKeyCommand ShortcutCommand(const TKeyPress& k, const TKeyContext& c);

// Sees every key press and wheel turn meant for a widget of one window before the
// widget does, once per event (not again while it travels up to the parents).
class TWindowKeyFilter : public QObject {
 public:
  explicit TWindowKeyFilter(QWidget* window);
  // True: the event was taken.
  std::function<bool(QKeyEvent*)> OnKey;
  std::function<bool(QWheelEvent*)> OnWheel;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointer<QWidget> window_;
};
