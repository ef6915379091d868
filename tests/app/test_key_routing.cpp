/*
 * Checks how a key press and the state of the window are turned into a command, without creating a
 * window. Press packs a key code, modifier bits and an optional character into a TKeyPress, and
 * ShortcutCommand maps that together with a TKeyContext to a command, where C::None means the
 * press is not claimed. The large table varies the key, the modifiers and whether the user is
 * typing. The two smaller tests cover presses that carry a character but no key code, and the
 * order in which open panels claim Enter and Escape.
 */
#include <gtest/gtest.h>
#include <qnamespace.h>

#include "app/KeyRouting.h"

namespace {

using C = TKeyCommand;

// One bit per modifier, so that a table row can combine them: Ctrl | Shift is 3. This None means
// no modifiers, while the command of that name is always written C::None.
enum TMods : unsigned { None = 0, Shift = 1, Ctrl = 2, Alt = 4, Meta = 8 };

// Each flag is the masked bit: mods 6 sets Ctrl and Alt and leaves Shift and Meta clear. With ch
// left at 0 the press is known by its key code alone.
TKeyPress Press(int key, unsigned mods, char32_t ch = 0) {
  TKeyPress k;
  k.Key = key;
  k.Char = ch;
  k.Shift = mods & Shift;
  k.Ctrl = mods & Ctrl;
  k.Alt = mods & Alt;
  k.Meta = mods & Meta;
  return k;
}

// Many keys appear in several rows that differ in one modifier or in the typing flag, so that a
// changed rule fails next to its neighbours. Plain letters give way to typing, whereas Ctrl+S and
// the function keys do not.
TEST(KeyRouting, ShortcutTable) {
  struct Case {
    const char* what;
    int key;
    unsigned mods;
    bool typing;
    C expected;
  } cases[] = {
      {"S toggles split view", Qt::Key_S, None, false, C::SplitView},
      {"s typed in an edit", Qt::Key_S, None, true, C::None},
      {"Ctrl+S saves while typing", Qt::Key_S, Ctrl, true, C::Save},
      {"Ctrl+Shift+S script editor", Qt::Key_S, Ctrl | Shift, false, C::ScriptEditorWindow},
      {"Meta counts as a command modifier", Qt::Key_O, Meta, false, C::Open},
      {"Alt counts as a command modifier", Qt::Key_O, Alt, false, C::Open},
      {"plain O passes", Qt::Key_O, None, false, C::None},
      {"minus zooms out", Qt::Key_Minus, None, false, C::ZoomOut},
      {"minus typed in an edit", Qt::Key_Minus, None, true, C::None},
      {"Ctrl+minus zooms while typing", Qt::Key_Minus, Ctrl, true, C::ZoomOut},
      {"underscore key is minus", Qt::Key_Underscore, Shift, false, C::ZoomOut},
      {"the 6 key zooms out", Qt::Key_6, None, false, C::ZoomOut},
      {"plus zooms in", Qt::Key_Plus, Shift, false, C::ZoomIn},
      {"equal key is plus", Qt::Key_Equal, None, false, C::ZoomIn},
      {"Ctrl+plus while typing", Qt::Key_Equal, Ctrl, true, C::ZoomIn},
      {"Ctrl+0 is 100 %", Qt::Key_0, Ctrl, true, C::Zoom100},
      {"plain 0 passes", Qt::Key_0, None, false, C::None},
      {"Home centres", Qt::Key_Home, None, false, C::CenterView},
      {"Home in an edit", Qt::Key_Home, None, true, C::None},
      {"Ctrl+Home passes", Qt::Key_Home, Ctrl, false, C::None},
      {"A advanced settings", Qt::Key_A, None, false, C::AdvancedSettings},
      {"Ctrl+A passes", Qt::Key_A, Ctrl, false, C::None},
      {"Ctrl+B batch", Qt::Key_B, Ctrl, false, C::BatchMode},
      {"Ctrl+C copy", Qt::Key_C, Ctrl, true, C::Copy},
      {"C donation", Qt::Key_C, None, false, C::Donation},
      {"Ctrl+E script menu", Qt::Key_E, Ctrl, false, C::ScriptMenu},
      {"E auto-enhance", Qt::Key_E, None, false, C::AutoEnhance},
      {"Ctrl+F fit", Qt::Key_F, Ctrl, false, C::FitToWindow},
      {"F fine rotation", Qt::Key_F, None, false, C::FineRotation},
      {"Ctrl+G gallery while typing", Qt::Key_G, Ctrl, true, C::EffectGallery},
      {"Alt+G passes", Qt::Key_G, Alt, false, C::None},
      {"G gallery", Qt::Key_G, None, false, C::EffectGallery},
      {"Ctrl+Shift+Alt+I", Qt::Key_I, Ctrl | Shift | Alt, false, C::SelectEffect613},
      {"Ctrl+Shift+Alt+W", Qt::Key_W, Ctrl | Shift | Alt, false, C::SelectEffect612},
      {"Ctrl+Shift+Alt+I while typing", Qt::Key_I, Ctrl | Shift | Alt, true, C::None},
      {"Ctrl+Shift+I passes", Qt::Key_I, Ctrl | Shift, false, C::None},
      {"Ctrl+Shift+L export", Qt::Key_L, Ctrl | Shift, false, C::ExportLanguages},
      {"Ctrl+L language", Qt::Key_L, Ctrl, false, C::LanguageMenu},
      {"Alt+L language", Qt::Key_L, Alt, false, C::LanguageMenu},
      {"L rotates left", Qt::Key_L, None, false, C::RotateLeft},
      {"M theme", Qt::Key_M, None, false, C::ToggleTheme},
      {"Ctrl+Shift+N full reset", Qt::Key_N, Ctrl | Shift, false, C::FullReset},
      {"Ctrl+N clears", Qt::Key_N, Ctrl, false, C::ClearCanvas},
      {"plain N passes", Qt::Key_N, None, false, C::None},
      {"Ctrl+P print", Qt::Key_P, Ctrl, false, C::Print},
      {"Ctrl+Q quits", Qt::Key_Q, Ctrl, false, C::Quit},
      {"Q guided tour", Qt::Key_Q, None, false, C::QuickStart},
      {"Ctrl+R resize", Qt::Key_R, Ctrl, false, C::Resize},
      {"R rotates right", Qt::Key_R, None, false, C::RotateRight},
      {"U update", Qt::Key_U, None, false, C::CheckForUpdate},
      {"Ctrl+V paste", Qt::Key_V, Ctrl, false, C::Paste},
      {"Ctrl+Z undo", Qt::Key_Z, Ctrl, true, C::Undo},
      {"Ctrl+Shift+Z redo", Qt::Key_Z, Ctrl | Shift, false, C::Redo},
      {"Z interface size", Qt::Key_Z, None, false, C::InterfaceSize},
      {"F1 while typing", Qt::Key_F1, None, true, C::Help},
      {"F2 while typing", Qt::Key_F2, None, true, C::About},
      {"F10 while typing", Qt::Key_F10, None, true, C::MainMenu},
      {"F11 while typing", Qt::Key_F11, Shift, true, C::Combine},
      {"F12 while typing", Qt::Key_F12, None, true, C::Swap},
      {"Enter with nothing open", Qt::Key_Return, None, false, C::None},
      {"other keys pass", Qt::Key_Space, None, false, C::None},
  };
  for (const Case& c : cases) {
    // A fresh context for each row leaves the panel and running flags at their defaults, which is
    // why Return expects C::None in this table.
    TKeyContext ctx;
    ctx.Typing = c.typing;
    EXPECT_EQ(ShortcutCommand(Press(c.key, c.mods), ctx), c.expected) << c.what;
  }
}

TEST(KeyRouting, CharactersWithoutKeyCode) {
  struct Case {
    char32_t ch;
    int key;
  } cases[] = {{U'r', Qt::Key_R},
               {U'R', Qt::Key_R},
               {U'+', Qt::Key_Plus},
               {U'=', Qt::Key_Plus},
               {U'-', Qt::Key_Minus},
               {U'_', Qt::Key_Minus},
               {U'é', 0}};
  // Key code 0 forces the lookup by character. Both letter cases give one key, '=' counts as plus
  // and '_' as minus, and a character without a shortcut gives 0.
  for (const Case& c : cases) EXPECT_EQ(NormaliseKey(0, c.ch), c.key) << char(c.ch);
  // The same fallback has to work inside ShortcutCommand, not just when NormaliseKey is called
  // directly.
  EXPECT_EQ(ShortcutCommand(Press(0, None, U'r'), {}), C::RotateRight);
  EXPECT_EQ(NormaliseKey(Qt::Key_S, U's'), Qt::Key_S);
}

// The flags pile up on one context, so each step checks precedence: the interface size window
// beats the text tool, which beats the crop selection.
TEST(KeyRouting, EnterAndEscapeFollowTheOpenPanels) {
  TKeyContext c;
  c.CropSelectionVisible = true;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Return, None), c), C::EnterCropOrDonation);
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Enter, None), c), C::EnterCropOrDonation);
  c.TextToolVisible = true;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Return, None), c), C::CommitText);
  c.UIZoomWindowVisible = true;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Return, None), c), C::UIZoomOK);

  TKeyContext e;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Escape, None), e), C::EscapeIdle);
  e.EffectRunning = true;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Escape, None), e), C::EscapeInterrupt);
  // EffectRunning stays set from here on. A batch run or an open mask brush turns Escape back to
  // the idle command, and the batch flag is cleared first so that the brush is checked alone.
  e.BatchRunning = true;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Escape, None), e), C::EscapeIdle);
  e.BatchRunning = false;
  e.MaskBrushOpen = true;
  EXPECT_EQ(ShortcutCommand(Press(Qt::Key_Escape, None), e), C::EscapeIdle);
}

}  // namespace
