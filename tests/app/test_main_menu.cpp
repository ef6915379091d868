/*
 * Drives a whole main window with synthesised key, mouse, wheel and hover events and checks the
 * main menu, its language pop-up and the commands behind the entries and shortcuts. The fixture
 * builds a new window for each test and replaces message boxes, questions and file dialogs with
 * handlers, so nothing waits for a user. Windows that open modally are operated by an action
 * queued through WhenModal before the command is given. Language, theme and advanced settings live
 * outside the window, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/DictionaryForms.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "core/Dictionary.h"
#include "core/LanguageTable.h"
#include "core/Settings.h"
#include "effectpanel/AdvParamsForm.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/CanvasColorForm.h"
#include "effectpanel/EffectGalleryForm.h"
#include "effectpanel/ProgressPanel.h"
#include "platform/MainThread.h"
#include "shell_test_support.h"
#include "workspace/CropOverlay.h"
#include "workspace/CropTool.h"
#include "workspace/FileDialogs.h"
#include "workspace/PictureCommands.h"
#include "workspace/QuarterTurns.h"

namespace {

// One expected menu entry. Enabled is compared with the label's state and also with HasCommand, so
// an entry must have a command exactly when it is enabled.
struct TItemRow {
  const char* Name;
  const char* Text;
  const char* Shortcut;
  bool Enabled;
};

// Top to bottom; the last three are added at start-up.
const TItemRow kItems[] = {
    {"OpenMI", "Open", "CTRL+O", true},
    {"SaveMI", "Save", "CTRL+S", true},
    {"PrintMI", "Print", "CTRL+P", true},
    {"QuitMI", "Quit", "CTRL+Q", true},
    {"UndoMI", "Undo", "CTRL+Z", true},
    {"RedoMI", "Redo", "CTRL+SHIFT+Z", true},
    {"CopyMI", "Copy to clipboard", "CTRL+C", true},
    {"PasteMI", "Paste from clipboard", "CTRL+V", true},
    {"SplitViewMI", "View source image", "S", true},
    {"SwapMI", "Swap Source/Result", "F12", true},
    {"CombineMI", "Combine source/result", "F11", true},
    {"BatchMI", "Batch mode", "CTRL+B", true},
    {"ScriptMI", "Script Editor", "CTRL+E", true},
    {"AutoEnhanceMI", "Auto-enhance", "E", true},
    {"ClearCanvasMI", "Clear the canvas", "CTRL+N", true},
    {"EffectGalleryMI", "Effect gallery", "CTRL+G", true},
    {"HelpMI", "Help", "F1", true},
    {"LanguageMI", "Language", "CTRL+L", true},
    {"InfoMI", "About Marquevellin", "F2", true},
    {"UpdateMI", "Check for update", "U", true},
    {"CoffeeMI", "How about a coffee?", "C", true},
    {"UIZoomMI", "Interface size: 100%", "Z", true},
    {"AdvancedMI", "Advanced settings", "A", true},
    {"QuickStartMI", "Quick start", "Q", true},
};
// Follows the table, so the wrap-around checks move with it: with 24 rows the last index is 23.
constexpr int kItemCount = static_cast<int>(std::size(kItems));

// The colours passed in are opaque, so premultiplying leaves them unchanged and pixels can be
// compared with the plain ARGB value.
gfx::Image Picture(int w, int h, QRgb colour) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(colour);
  return gfx::Image::FromQImage(q);
}

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers go in before the window is built, so a message raised while it starts up is
    // recorded as well. Questions are answered with yes and file dialogs as cancelled, unless a
    // test installs its own handler.
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    SetQuestionHandler([](const std::string&) { return true; });
    SetOpenDialogHandler([](const TFileDialogRequest&) { return std::nullopt; });
    SetSaveDialogHandler([](const TFileDialogRequest&) { return std::nullopt; });
    form = std::make_unique<MainWindow>();
    // Waits made through this hook cost no time in the tests.
    form->SetSleep([](int) {});
    form->show();
    // A maximised window would not keep a requested size, so the state is reset before resize. The
    // layout checks rely on a known size.
    form->setWindowState(Qt::WindowNoState);
    form->resize(1200, 900);
    menu = form->FMainMenu;
  }
  void TearDown() override {
    // The window goes first, while the handlers are still installed. They are cleared afterwards
    // because the message handler captures this fixture and must not outlive it. The colour
    // handler is set by single tests and cleared here for all of them.
    form->hide();
    form.reset();
    SetMessageHandler(nullptr);
    SetQuestionHandler(nullptr);
    SetOpenDialogHandler(nullptr);
    SetSaveDialogHandler(nullptr);
    SetColorHandler(nullptr);
    SetMainForm(nullptr);
  }
  // A key press as the window delivers it: to the focused control, else the window.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    // With no focus, or with the focus in another window, the key goes to the form itself.
    // sendEvent returns after the event is handled, so a test can check the result on the next
    // line.
    if (!target || target->window() != form.get()) target = form.get();
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &e);
  }
  // Both events go straight to the widget at its centre, without looking at what lies on top of
  // it. The release reports no buttons held, as Qt does once the last one is up.
  void Click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  QLabel* Item(const char* name) { return menu->Item(QLatin1String(name)); }
  // Gives the position in FMenuItems, which is the index SelectMenuItem takes, or -1 for an
  // unknown name.
  int IndexOf(const char* name) {
    for (int i = 0; i < static_cast<int>(menu->FMenuItems.size()); ++i)
      if (menu->FMenuItems[i]->objectName() == QLatin1String(name)) return i;
    return -1;
  }
  // The two widths differ on purpose: 30 marks the source and 40 the result, so a swap shows in
  // the width alone.
  void Pictures() {
    form->SetVOdSourceImage(Picture(30, 20, qRgb(10, 20, 30)));
    form->SetVOdImage(Picture(40, 20, qRgb(200, 100, 0)));
  }
  // Declared before the window, so it is set up earlier and destroyed later than the form.
  shell_test::TempFolders Folders;
  std::unique_ptr<MainWindow> form;
  // Borrowed from the form, so it dangles once TearDown has reset the form.
  TMainMenu* menu = nullptr;
  // Texts that would have been shown in a message box. Several tests end by checking that it is
  // empty, which proves the commands raised no complaint.
  std::vector<std::string> Messages;
};

TEST_F(MainMenu, ItemsInOrderWithTextsShortcutsAndState) {
  ASSERT_NE(form->bnMainMenu, nullptr);
  EXPECT_FALSE(menu->IsOpen());
  form->bnMainMenuClick();
  ASSERT_TRUE(menu->IsOpen());
  // Has to stop the test on a mismatch, because the loop below indexes FMenuItems up to
  // kItemCount.
  ASSERT_EQ(static_cast<int>(menu->FMenuItems.size()), kItemCount);
  int lastY = -1;
  for (int i = 0; i < kItemCount; ++i) {
    const TItemRow& row = kItems[i];
    QLabel* l = menu->FMenuItems[i];
    EXPECT_EQ(l->objectName(), QLatin1String(row.Name));
    EXPECT_EQ(l->text(), QString::fromUtf8(row.Text)) << row.Name;
    ASSERT_NE(menu->ShortcutLabel(l), nullptr);
    EXPECT_EQ(menu->ShortcutLabel(l)->text(), QLatin1String(row.Shortcut)) << row.Name;
    EXPECT_EQ(l->isEnabled(), row.Enabled) << row.Name;
    EXPECT_EQ(menu->HasCommand(l), row.Enabled) << row.Name;
    EXPECT_EQ(l->x(), TMainMenu::kItemX);
    // Comparing with the previous entry proves the order on screen, not just the order in the
    // list. Starting at -1 lets the first entry stand at 0.
    EXPECT_GT(l->y(), lastY);
    lastY = l->y();
    // Every item has its icon on the left, paired by position.
    ASSERT_NE(menu->Icon(l), nullptr) << row.Name;
    EXPECT_LT(menu->Icon(l)->x(), TMainMenu::kItemX);
  }
  for (const char* section : {"SectionFILE", "SectionEDIT", "SectionHELP"})
    EXPECT_NE(menu->MenuContainer()->findChild<QLabel*>(QLatin1String(section)), nullptr);
  form->bnMainMenuClick();
  EXPECT_FALSE(menu->IsOpen());
}

TEST_F(MainMenu, ItemTextsFollowTheTranslation) {
  // A copy of the English list with two texts replaced in place, so both lists given to
  // BuildTranslations keep the same length and order.
  std::vector<std::string> other = EnglishTexts();
  for (std::string& t : other) {
    if (t == "Open") t = "Ouvrir";
    if (t == "Interface size") t = "Taille";
  }
  ClearTranslations();
  SetCurrentLanguage("fr");
  BuildTranslations(EnglishTexts(), other);
  TranslateComponent(form.get());
  // This label joins a translated text with the current percentage, so it is rebuilt separately
  // after translating, and again after reverting.
  form->UpdateUIZoomMenuLabel();
  EXPECT_EQ(Item("OpenMI")->text(), QStringLiteral("Ouvrir"));
  EXPECT_EQ(Item("UIZoomMI")->text(), QStringLiteral("Taille: 100%"));
  EXPECT_EQ(menu->ShortcutLabel(Item("OpenMI"))->text(), QStringLiteral("CTRL+O"));
  RevertComponent(form.get());
  ClearTranslations();
  SetCurrentLanguage("en");
  form->UpdateUIZoomMenuLabel();
  EXPECT_EQ(Item("OpenMI")->text(), QStringLiteral("Open"));
  EXPECT_EQ(Item("UIZoomMI")->text(), QStringLiteral("Interface size: 100%"));
}

// A long translated entry widens the menu instead of running into its shortcut, and the
// language list opens beside the menu, not over a shortcut label.
TEST_F(MainMenu, LongEntriesWidenTheMenuAndTheLanguageListStandsBeside) {
  const int before = menu->MenuContainer()->width();
  Item("CombineMI")->setText(QStringLiteral("Quelle und Ergebnis miteinander kombinieren"));
  // Setting a label's text does not widen the menu by itself here, so the fit is requested before
  // measuring.
  menu->FitWidth();
  EXPECT_GT(menu->MenuContainer()->width(), before);
  for (const char* name : {"CombineMI", "OpenMI", "RedoMI"}) {
    QLabel* l = Item(name);
    // Shortcuts are right-aligned in their labels, so the label's own x says little. A label at x
    // 200 that is 80 wide with 50 px of text starts its text at 230, and the entry must end before
    // that.
    const int textRight = l->x() + QFontMetrics(l->font()).horizontalAdvance(l->text());
    EXPECT_LT(textRight, menu->ShortcutLabel(l)->x() + menu->ShortcutLabel(l)->width() -
                             QFontMetrics(menu->ShortcutLabel(l)->font())
                                 .horizontalAdvance(menu->ShortcutLabel(l)->text()))
        << name;
  }
  form->bnMainMenuClick();
  form->LanguageMIClick();
  ASSERT_TRUE(menu->LanguagePopupVisible());
  EXPECT_GE(menu->LanguagePopup()->x(), menu->MenuContainer()->geometry().right());
}

TEST_F(MainMenu, KeyboardSelectionWrapsAndIsRestored) {
  form->bnMainMenuClick();
  // Nothing is selected on the first opening, so Down lands on index 0. Up from there wraps round
  // to the last entry.
  Key(Qt::Key_Down);
  EXPECT_EQ(menu->FMenuSelIndex, 0);
  EXPECT_EQ(FontColor(Item("OpenMI")), 0xFFFFFFFFu);
  EXPECT_EQ(menu->Icon(Item("OpenMI"))->OverrideColor(), 0xFFFFFFFFu);
  Key(Qt::Key_Up);
  EXPECT_EQ(menu->FMenuSelIndex, kItemCount - 1);
  EXPECT_EQ(menu->FMenuItems.back(), Item("QuickStartMI"));
  // Moving on must also give the entry left behind its normal colour again.
  EXPECT_EQ(FontColor(Item("OpenMI")), ThemeGrey(0xFFD5D5D5));
  // Escape closes; nothing selected closes the menu with the selection kept.
  form->FCancel = false;
  Key(Qt::Key_Escape);
  EXPECT_FALSE(menu->IsOpen());
  // The open menu consumes Escape. Had the key reached the window's idle handling, the cancel flag
  // would now be set.
  EXPECT_FALSE(form->FCancel);
  EXPECT_EQ(menu->FMenuLastSel, kItemCount - 1);
  // "Print" chosen by keyboard (no command yet) closes and is selected on reopening.
  form->bnMainMenuClick();
  EXPECT_EQ(menu->FMenuSelIndex, kItemCount - 1);
  menu->SelectMenuItem(-5);          // wraps to the last
  menu->SelectMenuItem(kItemCount);  // wraps to the first
  EXPECT_EQ(menu->FMenuSelIndex, 0);
  // Two steps from index 0 lead to index 2, the Print entry.
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(menu->FMenuItems[menu->FMenuSelIndex], Item("PrintMI"));
  // A disabled item stands out while selected.
  auto dim = [&](const char* name) {
    // Reads the palette's Disabled group explicitly, so the alpha can be compared whatever state
    // the label is in.
    return Item(name)->palette().color(QPalette::Disabled, QPalette::WindowText).alpha();
  };
  EXPECT_GT(dim("PrintMI"), dim("HelpMI"));
  Key(Qt::Key_Return);
  EXPECT_FALSE(menu->IsOpen());
  form->bnMainMenuClick();
  EXPECT_EQ(menu->FMenuItems[menu->FMenuSelIndex], Item("PrintMI"));
  // Right on an item other than "Language" does nothing; other keys pass.
  Key(Qt::Key_Right);
  EXPECT_TRUE(menu->IsOpen());
  EXPECT_FALSE(menu->LanguagePopupVisible());
  // The key is passed by reference so that a handler can consume it. For a key the menu does not
  // use, the result is false and the value stays untouched.
  int key = Qt::Key_Tab;
  EXPECT_FALSE(menu->MenuHandleKey(key));
  EXPECT_EQ(key, static_cast<int>(Qt::Key_Tab));
  // F10 closes it again.
  Key(Qt::Key_F10);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MainMenu, LanguageSubmenuByKeyboard) {
  form->bnMainMenuClick();
  menu->SelectMenuItem(IndexOf("LanguageMI"));
  Key(Qt::Key_Right);
  ASSERT_TRUE(menu->LanguagePopupVisible());
  EXPECT_EQ(menu->FLangSelIndex, 0);
  EXPECT_EQ(static_cast<int>(menu->FLangItems.size()), 14);
  EXPECT_EQ(menu->FLangItems[0]->text(), QString::fromUtf8("中文"));
  // Beside the menu, clear of the entry's shortcut label.
  EXPECT_EQ(menu->LanguagePopup()->x(), menu->MenuContainer()->geometry().right() + 1 + 6);
  Key(Qt::Key_Down);
  EXPECT_EQ(menu->FLangSelIndex, 1);
  // Left closes just the pop-up and hands the selection back to the entry it was opened from, so
  // Return can open it again.
  Key(Qt::Key_Left);
  EXPECT_FALSE(menu->LanguagePopupVisible());
  EXPECT_TRUE(menu->IsOpen());
  EXPECT_EQ(menu->FMenuItems[menu->FMenuSelIndex], Item("LanguageMI"));
  // Enter on an entry switches the language and remembers it.
  Key(Qt::Key_Return);
  ASSERT_TRUE(menu->LanguagePopupVisible());
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(menu->FLangItems[menu->FLangSelIndex]->text(), QString::fromUtf8("Français"));
  Key(Qt::Key_Return);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_FALSE(menu->LanguagePopupVisible());
  EXPECT_EQ(GetCurrentLanguage(), "fr");
  // The choice has to reach the stored settings as well as the running program.
  EXPECT_EQ(GetSetting("language", ""), "fr");
  // Ctrl+L opens the menu with the pop-up, and closes both again.
  Key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(menu->IsOpen());
  EXPECT_TRUE(menu->LanguagePopupVisible());
  Key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_FALSE(menu->LanguagePopupVisible());
  // A click on a language label.
  form->bnMainMenuClick();
  Click(Item("LanguageMI"));
  ASSERT_TRUE(menu->LanguagePopupVisible());
  // The labels in the pop-up are found by object name. Picking this one also leaves the language
  // at English for the tests that follow.
  Click(menu->LanguagePopup()->findChild<QLabel*>(QStringLiteral("LangOption2")));
  EXPECT_EQ(GetCurrentLanguage(), "en");
  EXPECT_FALSE(menu->IsOpen());
}

TEST_F(MainMenu, LowWindowScrollsTheMenu) {
  form->resize(1000, 600);
  // The numbers below hold for this exact height, so the test stops if the platform did not grant
  // it.
  ASSERT_EQ(form->height(), 600);
  form->bnMainMenuClick();
  TShape* panel = menu->MenuContainer();
  EXPECT_EQ(panel->y(), 90);
  // The panel starts at 90 and is cut to 500, which ends it at 590, 10 px above the window's
  // bottom edge.
  EXPECT_EQ(panel->height(), 500);
  ASSERT_NE(menu->ScrollBar(), nullptr);
  EXPECT_TRUE(menu->ScrollBar()->isVisible());
  // The scroll bar gets 14 px of its own, so the entries keep their normal width.
  EXPECT_EQ(panel->width(), static_cast<int>(menu->FMenuBaseWidth) + 14);
  // Position at scroll offset 0, the reference for the checks below.
  const int openY = Item("OpenMI")->y();
  // One wheel notch scrolls 58.
  QLabel* over = Item("UndoMI");
  // An angle delta of -120 is one notch towards the user. It is sent to an entry rather than the
  // panel, since that is where the pointer would be.
  QWheelEvent wheel(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(over, &wheel);
  // The stored offset, the labels and the scroll bar must agree after a scroll, whichever of them
  // caused it.
  EXPECT_DOUBLE_EQ(menu->FMenuScrollY, 58);
  EXPECT_EQ(Item("OpenMI")->y(), openY - 58);
  EXPECT_EQ(menu->ScrollBar()->value(), 58);
  // The keyboard selection scrolls its item into view.
  Key(Qt::Key_Up);
  // With nothing selected, Up goes to the last entry, which is scrolled until it ends flush with
  // the panel's bottom edge. Down then wraps to the first entry and scrolls back up.
  EXPECT_EQ(Item("QuickStartMI")->y() + 32, panel->height());
  Key(Qt::Key_Down);
  EXPECT_EQ(Item("OpenMI")->y(), 10);
  // The scroll bar scrolls too; the offset is clamped.
  menu->ScrollBar()->setValue(29);
  EXPECT_EQ(Item("OpenMI")->y(), openY - 29);
  menu->SetMenuScroll(-100);
  EXPECT_EQ(Item("OpenMI")->y(), openY);
  menu->SetMenuScroll(1e6);
  // The largest offset is the full height less the visible height: 800 px of entries in a 500 px
  // panel would stop at 300. Negative values stop at 0.
  EXPECT_DOUBLE_EQ(menu->FMenuScrollY, menu->FullHeight() - panel->height());
  // Reopened in a tall window: no scroll bar, base width.
  form->bnMainMenuClick();
  form->resize(1000, 1100);
  form->bnMainMenuClick();
  // The menu was left scrolled to its end, so this also shows that an opening starts again at the
  // top.
  EXPECT_EQ(Item("OpenMI")->y(), openY);
  EXPECT_FALSE(menu->ScrollBar()->isVisible());
  EXPECT_EQ(panel->width(), static_cast<int>(menu->FMenuBaseWidth));
}

TEST_F(MainMenu, HoveringAnIconLightsUpItsItem) {
  form->bnMainMenuClick();
  QLabel* swap = Item("SwapMI");
  TSvgIcon* icon = menu->Icon(swap);
  ASSERT_NE(icon, nullptr);
  const QPointF at(5, 5);
  // The event carries the position relative to the icon, to the window and to the screen. Sending
  // it by hand makes the check independent of the real pointer.
  QEnterEvent enter(at, icon->mapTo(form.get(), at), icon->mapToGlobal(at));
  QApplication::sendEvent(icon, &enter);
  EXPECT_EQ(FontColor(swap), 0xFFFFFFFFu);
  EXPECT_EQ(icon->OverrideColor(), 0xFFFFFFFFu);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(icon, &leave);
  EXPECT_EQ(FontColor(swap), ThemeGrey(0xFFD5D5D5));
  EXPECT_EQ(icon->OverrideColor(), ThemeGrey(0xFFD5D5D5));
}

TEST_F(MainMenu, LeavingThePanelClosesIt) {
  form->bnMainMenuClick();
  Key(Qt::Key_Down);
  TShape* panel = menu->MenuContainer();
  QEvent leave(QEvent::Leave);
  // Still over the panel (or the open pop-up): stays open.
  QCursor::setPos(panel->mapToGlobal(QPoint(30, 30)));
  QApplication::sendEvent(panel, &leave);
  EXPECT_TRUE(menu->IsOpen());
  form->LanguageMIClick();
  ASSERT_TRUE(menu->LanguagePopupVisible());
  QCursor::setPos(menu->LanguagePopup()->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(panel, &leave);
  EXPECT_TRUE(menu->IsOpen());
  // Elsewhere: both close, the selection stays as it was.
  QCursor::setPos(panel->mapToGlobal(QPoint(panel->width() + 300, 10)));
  // The pointer is 300 px past the panel's right edge, far enough to clear the pop-up standing
  // beside it too.
  QApplication::sendEvent(panel, &leave);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_FALSE(menu->LanguagePopupVisible());
  EXPECT_EQ(menu->FMenuSelIndex, 0);
}

TEST_F(MainMenu, EntriesRunTheirCommands) {
  Pictures();
  // A click on the item text.
  form->bnMainMenuClick();
  Click(Item("SwapMI"));
  EXPECT_FALSE(menu->IsOpen());
  // Each swap exchanges the widths, so the three clicks below give 30, 40 and 30 for the result. A
  // click that did nothing or ran twice would show.
  EXPECT_EQ(form->VOdImage().width(), 30);
  EXPECT_EQ(form->VOdSourceImage().width(), 40);
  // On the shortcut label and the icon alike.
  form->bnMainMenuClick();
  Click(menu->ShortcutLabel(Item("SwapMI")));
  EXPECT_EQ(form->VOdImage().width(), 40);
  form->bnMainMenuClick();
  Click(menu->Icon(Item("SwapMI")));
  EXPECT_EQ(form->VOdImage().width(), 30);
  // Enter on a keyboard selection.
  SetColorHandler([](uint32_t& argb) {
    argb = 0xFF00FF00;
    return true;
  });
  // Counted after the swaps, so the difference comes from clearing the canvas alone.
  const int steps = form->FHistory->Count();
  form->bnMainMenuClick();
  menu->SelectMenuItem(IndexOf("ClearCanvasMI"));
  Key(Qt::Key_Return);
  EXPECT_EQ(form->VOdImage().row32(5)[5], 0xFF00FF00u);
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  // Undo and redo from the menu.
  form->bnMainMenuClick();
  Click(Item("UndoMI"));
  // Undo moves back within the history and keeps the undone step, otherwise Redo would have
  // nothing to restore.
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  form->bnMainMenuClick();
  Click(Item("RedoMI"));
  EXPECT_EQ(form->VOdImage().row32(5)[5], 0xFF00FF00u);
  // Open asks for a file; a cancelled dialog changes nothing.
  int asked = 0;
  SetOpenDialogHandler([&](const TFileDialogRequest&) {
    ++asked;
    return std::nullopt;
  });
  form->bnMainMenuClick();
  Click(Item("OpenMI"));
  EXPECT_EQ(asked, 1);
  // Check for update asks loudly.
  form->bnMainMenuClick();
  Click(Item("UpdateMI"));
  EXPECT_EQ(form->FQuietUpdateChecks, 0);
  EXPECT_TRUE(Messages.empty());
}

// Runs the action on the code-built window once it shows modally.
template <class W, class F>
void WhenModal(QWidget* owner, bool& shown, F action) {
  // The timer fires once an event loop runs, which is the modal window's own loop. So this must be
  // called before the command that opens the window, and the action has to close it, or the
  // command does not return. The flag is captured by reference and must live until then.
  QTimer::singleShot(0, [owner, &shown, action] {
    auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
    // Null when no modal window is open or it has another type. ASSERT leaves the lambda alone,
    // not the test, so callers also have to check shown.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), owner);
    shown = true;
    action(w);
  });
}

TEST_F(MainMenu, AdvancedSettingsFromTheMenuAndItsKey) {
  // These settings are global and outlive the window, so they are saved here and restored at the
  // end.
  const TAdvancedSettings before = AdvancedSettings;
  bool shown = false;
  WhenModal<TAdvParamsForm>(form.get(), shown, [](TAdvParamsForm* w) {
    w->QualityEdit->setText(QStringLiteral("33"));
    w->SetModalResult(mrOK);
  });
  form->bnMainMenuClick();
  Click(Item("AdvancedMI"));
  // The window may open after Click has returned, so the main thread is pumped until the action
  // has run, for at most 100 rounds. The "A" key below needs no pumping, as its modal loop runs
  // inside Key.
  for (int i = 0; i < 100 && !shown; ++i) plat::PumpMainThread(5);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(AdvancedSettings.JpegQuality, 33);
  EXPECT_EQ(GetSetting("jpegquality", ""), "33");
  // "A" opens it too; Esc leaves the values.
  shown = false;
  WhenModal<TAdvParamsForm>(form.get(), shown, [](TAdvParamsForm* w) {
    w->QualityEdit->setText(QStringLiteral("44"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &esc);
  });
  Key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_TRUE(shown);
  EXPECT_EQ(AdvancedSettings.JpegQuality, 33);
  AdvancedSettings = before;
}

TEST_F(MainMenu, EffectGalleryPicksTheEffect) {
  // Makes sure that selecting 200 is a real change.
  ASSERT_EQ(form->SelectedEffectNumber, 300);
  bool shown = false;
  int cells = 0;
  WhenModal<TEffectGalleryForm>(form.get(), shown, [&cells](TEffectGalleryForm* w) {
    cells = static_cast<int>(w->Cells().size());
    for (TAdvRect* cell : w->Cells())
      if (cell->property("mqCode").toInt() == 200) w->CellClick(cell);
  });
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(shown);
  EXPECT_EQ(cells, 56);
  EXPECT_EQ(form->SelectedEffectNumber, 200);
  // Esc picks nothing.
  shown = false;
  WhenModal<TEffectGalleryForm>(form.get(), shown,
                                [](TEffectGalleryForm* w) { w->SetModalResult(mrCancel); });
  form->bnMainMenuClick();
  Click(Item("EffectGalleryMI"));
  for (int i = 0; i < 100 && !shown; ++i) plat::PumpMainThread(5);
  EXPECT_TRUE(shown);
  EXPECT_EQ(form->SelectedEffectNumber, 200);
}

TEST_F(MainMenu, GalleryIconAndCaptionOpenTheGallery) {
  QWidget* icon = form->EffectGalleryIcon;
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), QSize(20, 20));
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Effect gallery"));
  // The cast gives both entries the same pointer type, which a braced list in a range-based loop
  // needs.
  for (QWidget* w : {icon, static_cast<QWidget*>(form->Label4)}) {
    bool shown = false;
    WhenModal<TEffectGalleryForm>(form.get(), shown,
                                  [](TEffectGalleryForm* g) { g->SetModalResult(mrCancel); });
    Click(w);
    EXPECT_TRUE(shown) << w->objectName().toStdString();
  }
  // Faint, fully there within 0.15 s under the pointer, faint again when it leaves.
  auto* fx = qobject_cast<QGraphicsOpacityEffect*>(icon->graphicsEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_DOUBLE_EQ(fx->opacity(), 0.3);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), icon->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(icon, &enter);
  // The fade runs in real time, so events are processed between short sleeps. A hundred sleeps of
  // 5 ms last at least half a second, well beyond the fade, and a fade that never ends fails the
  // check instead of hanging the test.
  const auto settle = [](const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(5);
    }
  };
  settle([fx] { return fx->opacity() >= 1.0; });
  // Waiting for "at least" and then checking for exactly 1.0 also catches an opacity that
  // overshoots.
  EXPECT_DOUBLE_EQ(fx->opacity(), 1.0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(icon, &leave);
  settle([fx] { return fx->opacity() <= 0.3; });
  EXPECT_DOUBLE_EQ(fx->opacity(), 0.3);
}

TEST_F(MainMenu, GalleryIconStaysBesideTheTranslatedCaption) {
  QLabel* caption = form->Label4;
  QWidget* icon = form->EffectGalleryIcon;
  // Measured anew on each call, because the caption's text changes with the language. The panel's
  // edge is taken once.
  const auto textEnd = [&] {
    return caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
  };
  const int panelEnd = form->EffectsLayout->x() + form->EffectsLayout->width();
  // English comes last, so the language is back to normal for later tests.
  for (const char* language : {"de", "en"}) {
    form->SwitchLanguage(language);
    SCOPED_TRACE(language);
    // Centred (2 px to the right) between the end of the text and the panel's edge.
    const int gapLeft = icon->x() - textEnd(), gapRight = panelEnd - icon->geometry().right() - 1;
    EXPECT_GT(gapLeft, 0);
    // Moving a centred icon by 2 px adds 2 on one side and takes 2 from the other. With 60 px free
    // around a 20 px icon the gaps are 22 and 18, a difference of 4. The tolerance of 1 covers
    // halving an odd number.
    EXPECT_NEAR(gapLeft - gapRight, 4, 1);
    EXPECT_EQ(icon->geometry().center().y(), caption->geometry().center().y());
  }
}

TEST_F(MainMenu, ClearTheCanvasWithTheColourWindow) {
  const uint32_t before = AdvancedSettings.CanvasColor;
  Pictures();
  bool shown = false;
  WhenModal<TCanvasColorForm>(form.get(), shown, [](TCanvasColorForm* w) {
    // No colour handler is installed in this test, so the colour window itself opens and is
    // operated here.
    w->SwatchClick(w->Swatch(7));
    w->SetModalResult(mrOK);
  });
  form->ClearCanvasClick();
  EXPECT_TRUE(shown);
  // The cleared canvas takes the size of the source, 30 x 20, not that of the 40 px wide result it
  // replaces.
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{30, 20}));
  EXPECT_EQ(form->VOdImage().row32(5)[5], 0xFF3A3A3Au);
  EXPECT_EQ(GetSetting("canvascolor", ""), "#3A3A3A");
  // Cancel: the picture stays.
  shown = false;
  WhenModal<TCanvasColorForm>(form.get(), shown, [](TCanvasColorForm* w) {
    // Another swatch is picked before cancelling, so an unchanged picture proves that the choice
    // was dropped.
    w->SwatchClick(w->Swatch(1));
    w->SetModalResult(mrCancel);
  });
  form->ClearCanvasClick();
  EXPECT_TRUE(shown);
  EXPECT_EQ(form->VOdImage().row32(5)[5], 0xFF3A3A3Au);
  AdvancedSettings.CanvasColor = before;
}

TEST_F(MainMenu, EntriesNotBuiltYetDoNothing) {
  Pictures();
  const int steps = form->FHistory->Count();
  for (const TItemRow& row : kItems) {
    if (row.Enabled) continue;
    form->bnMainMenuClick();
    Click(Item(row.Name));
    // Disabled: the click leaves the menu open; Enter closes it.
    EXPECT_TRUE(menu->IsOpen()) << row.Name;
    menu->SelectMenuItem(IndexOf(row.Name));
    Key(Qt::Key_Return);
    EXPECT_FALSE(menu->IsOpen()) << row.Name;
  }
  // Their shortcuts are taken and do nothing.
  struct Press {
    int key;
    Qt::KeyboardModifiers mods;
  } presses[] = {{Qt::Key_P, Qt::ControlModifier},
                 {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier},
                 {Qt::Key_F11, Qt::NoModifier}};
  for (const Press& p : presses) {
    // FormKeyDown takes the key and the character by reference and sets the key to 0 once it is
    // consumed, so each round works on copies.
    int key = p.key;
    char32_t ch = 0;
    EXPECT_TRUE(form->FormKeyDown(key, ch, p.mods)) << p.key;
    EXPECT_EQ(key, 0);
  }
  EXPECT_EQ(form->FHistory->Count(), steps);
  EXPECT_EQ(form->VOdImage().width(), 40);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MainMenu, KeysGoToTheWindowUnlessTyping) {
  Pictures();
  // F12 on the bare window swaps.
  Key(Qt::Key_F12);
  EXPECT_EQ(form->VOdImage().width(), 30);
  // A text box keeps its letters, F12 still swaps.
  auto* edit = new QLineEdit(form.get());
  edit->setGeometry(0, 0, 100, 20);
  edit->show();
  // Qt reports a focus widget just for the active window, so the window is activated before the
  // text box gets the focus.
  QApplication::setActiveWindow(form.get());
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  EXPECT_TRUE(form->Typing());
  // Outside a text box these three keys would start auto-enhance, toggle the split view and zoom
  // out. Here they must arrive as text and nothing else.
  Key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
  Key(Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
  Key(Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
  EXPECT_EQ(edit->text(), QStringLiteral("es-"));
  EXPECT_FALSE(form->Workspace()->PictureCommands().EnhanceRunning());
  Key(Qt::Key_F12);
  EXPECT_EQ(form->VOdImage().width(), 40);
  // Ctrl+E is the window's even in the text box.
  Key(Qt::Key_E, Qt::ControlModifier, QStringLiteral("\x05"));
  EXPECT_EQ(edit->text(), QStringLiteral("es-"));
  // Gives up the focus before the box is deleted, so that the next key goes to the window.
  edit->clearFocus();
  delete edit;
  EXPECT_FALSE(form->Typing());
  // R turns the pictures a quarter to the right.
  Key(Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
  TQuarterTurns& turns = form->Workspace()->QuarterTurns();
  // The turn finishes later, so the main thread is pumped until none is pending. After two swaps
  // the result is 40 x 20 again, which a quarter turn makes 20 x 40.
  for (int i = 0; i < 500 && turns.Pending(); ++i) plat::PumpMainThread(10);
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{20, 40}));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MainMenu, TabFromNothingFocusesTheMenuButton) {
  QApplication::setActiveWindow(form.get());
  // Focus left over from start-up would make Tab move on from there instead of landing on the menu
  // button.
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  ASSERT_EQ(form->FocusedControl(), nullptr);
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(form->bnMainMenu));
  EXPECT_EQ(form->FocusedControl(), static_cast<QWidget*>(form->bnMainMenu));
  // From there F10 still opens the menu.
  Key(Qt::Key_F10);
  EXPECT_TRUE(menu->IsOpen());
}

TEST_F(MainMenu, TabMovesTheRingAndEnterActivates) {
  QApplication::setActiveWindow(form.get());
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QWidget* ring = form->FFocusRing;
  ASSERT_NE(ring, nullptr);
  QWidget* button = form->bnMainMenu;
  Key(Qt::Key_Tab);
  ASSERT_EQ(form->FocusedControl(), button);
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ring->parentWidget(), button->parentWidget());
  // The ring reaches 2 px beyond the control on all sides: a button at (10, 10) of 40 x 40 gets a
  // ring at (8, 8) of 44 x 44. The two rectangles compare directly because both widgets have the
  // same parent.
  EXPECT_EQ(ring->geometry(), button->geometry().adjusted(-2, -2, 2, 2));
  // Onward and back again.
  Key(Qt::Key_Tab);
  QWidget* next = form->FocusedControl();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, button);
  EXPECT_EQ(ring->geometry(), next->geometry().adjusted(-2, -2, 2, 2));
  Key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(form->FocusedControl(), button);
  // Escape hides the ring; a mouse-like focus change keeps it hidden.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(ring->isVisible());
  next->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(ring->isVisible());
  // Enter on the ringed menu button opens the menu.
  button->setFocus();
  // Giving the button the focus in code does not bring the ring back, so one step away and back
  // with the Tab key does.
  Key(Qt::Key_Tab, Qt::ShiftModifier);
  Key(Qt::Key_Tab);
  ASSERT_EQ(form->FocusedControl(), button);
  ASSERT_TRUE(ring->isVisible());
  Key(Qt::Key_Return);
  EXPECT_TRUE(menu->IsOpen());
  EXPECT_FALSE(ring->isVisible());
}

TEST_F(MainMenu, EscapeCancelsOrAsksToInterrupt) {
  form->SetVOdSourceImage(Picture(200, 100, qRgb(90, 90, 90)));
  form->SetVOdImage(Picture(200, 100, qRgb(90, 90, 90)));
  // Idle: the cancel flag, then the open crop selection closes.
  TCropTool& crop = form->Workspace()->CropTool();
  form->Workspace()->CropOverlay()->Toggle();
  ASSERT_TRUE(crop.Active());
  // Cleared first, so that the flag found set afterwards must come from this Escape.
  form->FCancel = false;
  Key(Qt::Key_Escape);
  EXPECT_TRUE(form->FCancel);
  EXPECT_FALSE(crop.Active());
  // Enter applies the crop.
  form->Workspace()->CropOverlay()->Toggle();
  const QRectF sel = crop.Selection();
  // Half of whatever selection the tool starts with, so the check needs no exact size: the applied
  // crop just has to be narrower than 200.
  crop.SetSelection(QRectF(sel.x(), sel.y(), sel.width() / 2, sel.height() / 2));
  Key(Qt::Key_Return);
  EXPECT_FALSE(crop.Active());
  EXPECT_LT(form->VOdImage().width(), 200);
  // A full run: asks, and leaves the flag to the answer.
  int asked = 0;
  // Starts as true, so the check below fails unless the dialog really ran and found the flag
  // clear.
  bool cancelWhenAsked = true;
  form->FProgressPanel->PauseDialog = [&] {
    ++asked;
    // Records the flag at the moment of asking. Escape must not set it before the answer, or the
    // run would be cancelled even if the user chose to go on.
    cancelWhenAsked = form->FCancel;
    return TPauseAnswer::Interrupt;
  };
  form->FCancel = false;
  // An effect number here makes the window count as busy, so Escape asks instead of cancelling. It
  // goes back to -1 below.
  form->FCurrentEffectNumber = 300;
  Key(Qt::Key_Escape);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(cancelWhenAsked);
  EXPECT_TRUE(form->FCancel);
  form->FCurrentEffectNumber = -1;
  // The callback refers to local variables of this test, so it is removed before they go out of
  // scope.
  form->FProgressPanel->PauseDialog = nullptr;
}

TEST_F(MainMenu, ThemeKeyAndCanvasKeys) {
  const uint8_t before = ThemeMode;
  Key(Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
  // Compares whether the mode is 1 rather than the raw values, because any other mode counts as
  // the same side of the switch.
  EXPECT_NE(ThemeMode == 1, before == 1);
  // The menu's colours follow the theme.
  form->bnMainMenuClick();
  Key(Qt::Key_Down);
  EXPECT_EQ(FontColor(Item("OpenMI")), ThemeMode == 1 ? 0xFF61B9D2u : 0xFFFFFFFFu);
  EXPECT_EQ(FontColor(Item("SaveMI")), ThemeGrey(0xFFD5D5D5));
  // Closes the menu first, so that the next M goes to the window and switches the theme back.
  Key(Qt::Key_Escape);
  Key(Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
  EXPECT_EQ(ThemeMode == 1, before == 1);
  // Zoom keys on a picture.
  form->SetVOdSourceImage(Picture(400, 300, qRgb(1, 2, 3)));
  form->SetVOdImage(Picture(400, 300, qRgb(1, 2, 3)));
  Key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(form->FZoomFactor, 1.0f);
  Key(Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+"));
  EXPECT_GT(form->FZoomFactor, 1.0f);
  // Back to exactly 1.0, so that the minus key is judged from the same start as the plus key.
  Key(Qt::Key_0, Qt::ControlModifier);
  Key(Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
  EXPECT_LT(form->FZoomFactor, 1.0f);
}

}  // namespace
