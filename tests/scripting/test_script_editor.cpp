/*
 * Drives a real script editor window through its widgets and click methods, with a fake owner in
 * place of the main window. The fixture shows a fresh editor for every test. A run that the editor
 * starts is just recorded in Runs, so the test plays the engine's part itself by calling
 * UpdateProgress, UpdateStepFraction and FinishRun. File dialogs are answered by handlers that a
 * test installs and TearDown removes. The checks read the script text, status line, geometry and
 * window mask, and what the owner was asked or told.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <memory>

#include "ScriptFileSupport.h"
#include "core/found_test_support.h"
#include "platform/WindowShape.h"
#include "scripting/ScriptEditor.h"
#include "workspace/FileDialogs.h"

namespace {

// Plays the main window. ScriptEditorState hands out a copy of State at the time of the call, so a
// test can change State between two clicks and the second click sees the new values. The other
// members record what the editor asked for.
class TFakeOwner : public IScriptEditorOwner {
 public:
  TScriptEditorState ScriptEditorState() const override { return State; }
  void CenterImageInPaintBox() override { ++Centred; }
  // The name is logged before the decision, so a refused question is on record too. A file that
  // does not exist yet needs no consent; an existing one is refused until a test sets
  // AllowOverwrite.
  bool ConfirmOverwrite(const std::string& fileName) override {
    Asked.push_back(fileName);
    return !std::filesystem::exists(fileName) || AllowOverwrite;
  }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void SetCancel(bool cancel) override { Cancel = cancel; }

  TScriptEditorState State;
  int Centred = 0;
  bool AllowOverwrite = false, Cancel = false;
  std::vector<std::string> Asked, Messages;
};

class ScriptEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    editor = std::make_unique<TFormScriptEditor>(owner);
    // The callback keeps the text and returns at once, so the editor stays in its running state
    // until the test calls FinishRun.
    editor->OnRunScript = [this](QObject* sender, const std::string& text) {
      EXPECT_EQ(sender, editor.get());
      Runs.push_back(text);
    };
    editor->move(100, 50);
    editor->show();
  }
  // The dialog handlers are global and some of them capture a test's local variables by reference.
  // Those locals are gone once the test body has returned, so a handler left in place would reach
  // into a dead stack frame when a later test opens a dialog.
  void TearDown() override {
    SetOpenDialogHandler(nullptr);
    SetOpenFilesDialogHandler(nullptr);
    SetSaveDialogHandler(nullptr);
  }
  void SetText(const std::string& text) {
    editor->MemoScript->setPlainText(QString::fromStdString(text));
  }
  std::string Text() const { return editor->MemoScript->toPlainText().toStdString(); }
  // Lines count from 0, as Qt's blocks do, and the caret lands at the start of the line.
  void CaretOnLine(int line) {
    QTextCursor c(editor->MemoScript->document()->findBlockByNumber(line));
    editor->MemoScript->setTextCursor(c);
  }
  // The event goes straight to the editor window, whichever child has the focus, and is handled
  // before sendEvent returns, so the result can be checked on the next line.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(editor.get(), &e);
  }
  // Leaves the editor running with a two-line script that parses without errors. The tests that
  // use it start from the mini panel, because a run shrinks the window.
  void StartRun() {
    SetText("RESET\nSWAP");
    editor->BtnRunClick();
    ASSERT_TRUE(editor->Running());
  }

  found_test::TempFolders Folders{"mq_scripted_"};
  // Declared before the editor, which is built with it: members are destroyed in reverse order, so
  // the owner outlives the editor.
  TFakeOwner owner;
  std::unique_ptr<TFormScriptEditor> editor;
  std::vector<std::string> Runs;
};

// The opening text has 24 lines with the caret on the last one (block 23, counted from 0). The
// list has 45 examples and none selected, so the index is -1 and the first pick counts as a
// change.
TEST_F(ScriptEditor, StartsWithTheDefaultScriptAndTheExampleList) {
  EXPECT_EQ(editor->MemoScript->document()->blockCount(), 24);
  EXPECT_EQ(editor->MemoScript->textCursor().blockNumber(), 23);
  EXPECT_EQ(editor->CboScripts->count(), 45);
  EXPECT_EQ(editor->CboScripts->currentIndex(), -1);
  EXPECT_EQ(editor->Scripts().size(), 45u);
  // Changing the index is enough to load an example; no click is needed. Loading puts the caret at
  // the top, unlike the opening script.
  editor->CboScripts->setCurrentIndex(41);
  EXPECT_EQ(editor->StatusText(), "Loaded: Vector with contours");
  EXPECT_NE(Text().find("SVG PATHS"), std::string::npos);
  EXPECT_EQ(editor->MemoScript->textCursor().position(), 0);
  // The reset text is shorter than the opening one, 20 lines against 24, and the reset also clears
  // the "Loaded" status.
  editor->ResetToDefaultScript();
  EXPECT_EQ(editor->MemoScript->document()->blockCount(), 20);
  EXPECT_EQ(editor->MemoScript->document()->lastBlock().text().toStdString(), "TEXTURE #2 30 1");
  EXPECT_EQ(editor->StatusText(), "");
}

TEST_F(ScriptEditor, RunRefusesEmptyAndFaultyScripts) {
  SetText("");
  editor->BtnRunClick();
  EXPECT_EQ(editor->StatusText(), "Script is empty");
  EXPECT_FALSE(editor->Running());
  std::string bad;
  for (int i = 0; i < 7; ++i) bad += "BOGUS\n";
  SetText(bad);
  editor->BtnRunClick();
  EXPECT_FALSE(editor->Running());
  EXPECT_TRUE(Runs.empty());
  EXPECT_EQ(editor->StatusText(), "Parse errors found");
  EXPECT_EQ(editor->StatusColor(), TFormScriptEditor::kErrorRed);
  ASSERT_EQ(owner.Messages.size(), 1u);
  const std::string& m = owner.Messages[0];
  EXPECT_EQ(m.rfind("Script errors:\r\n\r\nLine 1: ", 0), 0u) << m;
  EXPECT_NE(m.find("Line 5: "), std::string::npos);
  EXPECT_EQ(m.find("Line 6: "), std::string::npos);
  EXPECT_NE(m.find("... and 2 more errors"), std::string::npos);
}

// Only a text without any characters is refused by the editor. Line breaks alone have no errors to
// report, so the run starts and the text reaches the callback unchanged.
TEST_F(ScriptEditor, BlankLinesPassRunToTheOwner) {
  SetText("\n\n");
  editor->BtnRunClick();
  EXPECT_TRUE(editor->Running());
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0], "\n\n");
}

// Offscreen there is no compositor: the window is cut to the panel in use.
TEST_F(ScriptEditor, WithoutCompositorTheWindowIsItsPanel) {
  // The form is 829 x 777 and its panel 804 x 750 at (10, 10), so the panel covers x 10 to 813 and
  // y 10 to 759. The margin is 10 at the left and top, 15 at the right and 17 at the bottom.
  const QRegion panel = plat::RoundedWindowRegion({804, 750}, 15).translated(10, 10);
  EXPECT_EQ(editor->mask(), panel);
  EXPECT_FALSE(editor->mask().contains(QPoint(5, 400)));    // shadow margin
  EXPECT_FALSE(editor->mask().contains(QPoint(11, 11)));    // corner
  EXPECT_FALSE(editor->mask().contains(QPoint(818, 765)));  // shadow below the right
  StartRun();
  // The mini window is 344 x 136 with an even margin of 12: 344 - 24 = 320 and 136 - 24 = 112. The
  // mask has to follow every change between the two panels, or the larger one would be cut to the
  // smaller one's outline.
  EXPECT_EQ(editor->mask(), plat::RoundedWindowRegion({320, 112}, 8).translated(12, 12));
  editor->MiniRestore->click();
  EXPECT_EQ(editor->mask(), panel);
  editor->FinishRun("");

  // With translucency forced on, hiding and showing the window drops the mask. The override is
  // global, so it is taken back before the check and does not reach later tests.
  plat::OverrideTranslucentWindows(true);
  editor->hide();
  editor->show();
  plat::OverrideTranslucentWindows(std::nullopt);
  EXPECT_TRUE(editor->mask().isEmpty());
}

TEST_F(ScriptEditor, AShortScreenKeepsEveryButtonOnTheForm) {
  const QRect runAtFull = editor->BtnRun->geometry();
  // A form that fits gets the available height; 300 is too little and yields 362, and 2000 stops
  // at the full 777. The tall case must stay last, because the check after the loop expects the
  // full-height layout again.
  struct Case {
    int available, height;
  };
  // 720 is a 1080-line screen at 150 %; the script keeps 200 rows however short the screen.
  for (const Case c : {Case{720, 720}, Case{600, 600}, Case{300, 362}, Case{2000, 777}}) {
    SCOPED_TRACE(c.available);
    editor->FitToHeight(c.available);
    EXPECT_EQ(editor->size(), QSize(829, c.height));
    const QRect form = editor->rect();
    // The buttons sit inside nested panels, so their own geometry is relative to a parent. mapTo
    // turns it into form coordinates before the comparison.
    for (QWidget* w :
         std::initializer_list<QWidget*>{editor->BtnRun, editor->BtnClose, editor->BtnOpen,
                                         editor->BtnSave, editor->CboScripts})
      EXPECT_TRUE(form.contains(QRect(w->mapTo(editor.get(), QPoint()), w->size())))
          << w->objectName().toStdString();
    const QRect memo = editor->MemoScript->geometry();
    const QWidget* bottom = editor->BtnRun->parentWidget();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the script box must end
    // exactly where the button panel begins, without gap or overlap.
    EXPECT_EQ(memo.bottom() + 1, bottom->y());
    EXPECT_GE(memo.height(), 200);
    const QRect close(editor->BtnCloseScriptHelp->mapTo(editor.get(), QPoint()),
                      editor->BtnCloseScriptHelp->size());
    EXPECT_TRUE(form.contains(close));
    EXPECT_EQ(editor->mask(),
              plat::RoundedWindowRegion({804, c.height - 27}, 15).translated(10, 10));
  }
  EXPECT_EQ(editor->BtnRun->geometry(), runAtFull);
  // A run's mini panel gives back the fitted height.
  editor->FitToHeight(600);
  // The new fit arrives while the mini panel is showing. It must be kept for the return to the
  // full form, so FinishRun gives 650 and not the 600 from before the run.
  StartRun();
  editor->FitToHeight(650);
  editor->FinishRun("");
  EXPECT_EQ(editor->height(), 650);
}

TEST_F(ScriptEditor, RunShrinksToTheMiniPanelAndFinishRestores) {
  const QRect before = editor->geometry();
  ASSERT_EQ(before.width(), 829);
  StartRun();
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0], "RESET\nSWAP");
  EXPECT_TRUE(editor->MiniMode());
  // The mini panel keeps the top edge and is centred across the old width: (829 - 344) / 2 = 242
  // pixels further right.
  EXPECT_EQ(editor->geometry(), QRect(before.x() + (829 - 344) / 2, before.y(), 344, 136));
  EXPECT_TRUE(editor->MemoScript->isReadOnly());
  EXPECT_FALSE(editor->BtnRun->isEnabled());
  EXPECT_FALSE(editor->BtnOpen->isEnabled());
  // Esc and Close leave a running editor open.
  Key(Qt::Key_Escape);
  editor->BtnCloseClick();
  EXPECT_TRUE(editor->isVisible());
  // Restoring the full form does not end the run: the cancel and minimize buttons are on show, and
  // minimize leads back to the mini panel.
  editor->MiniRestore->click();
  EXPECT_FALSE(editor->MiniMode());
  EXPECT_EQ(editor->geometry(), before);
  EXPECT_TRUE(editor->btnCancel->isVisibleTo(editor.get()));
  EXPECT_TRUE(editor->BtnMinimize->isVisibleTo(editor.get()));
  editor->BtnMinimize->click();
  EXPECT_TRUE(editor->MiniMode());
  // Called in mini mode on purpose: finishing has to leave the mini panel by itself and bring back
  // the old geometry.
  editor->FinishRun("");
  EXPECT_FALSE(editor->Running());
  EXPECT_FALSE(editor->MiniMode());
  EXPECT_EQ(editor->geometry(), before);
  EXPECT_EQ(editor->StatusText(), "Script completed successfully");
  EXPECT_EQ(editor->StatusColor(), TFormScriptEditor::kSuccessGreen);
  EXPECT_FALSE(editor->MemoScript->isReadOnly());
  EXPECT_TRUE(editor->BtnRun->isEnabled());
  // Idle again: Esc closes.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(editor->isVisible());
}

TEST_F(ScriptEditor, ProgressNeverMovesBackWithinAStep) {
  editor->UpdateStepFraction(50);  // before any step: nothing
  EXPECT_EQ(editor->ProgressShown(), 0);
  StartRun();
  // Step 3 of 4 begins with two steps done, so the bar stands at 2 / 4 = 50 %.
  editor->UpdateProgress(3, 4, "Reset to source");
  EXPECT_FLOAT_EQ(editor->ProgressShown(), 50);
  EXPECT_EQ(editor->StatusText(), "3/4: Reset to source");
  EXPECT_EQ(editor->MiniStatus->text().toStdString(), "3/4: Reset to source");
  // Half of a step that is worth 25 % adds 12.5, which gives 62.5. Both bars show this value, each
  // at its own width.
  editor->UpdateStepFraction(50);
  EXPECT_FLOAT_EQ(editor->ProgressShown(), 62.5f);
  EXPECT_EQ(editor->MiniProgressFill->width(), 180);
  EXPECT_EQ(editor->ProgressFill->width(), 109);
  // 40 would mean 50 + 10 = 60, a step back, so it is ignored. 101 lies outside the percent range
  // and is ignored too, although it would move the bar forward.
  editor->UpdateStepFraction(40);
  editor->UpdateStepFraction(101);
  EXPECT_FLOAT_EQ(editor->ProgressShown(), 62.5f);
}

TEST_F(ScriptEditor, CancelSetsTheOwnersFlagAndTheErrorShowsRed) {
  // Cancel while idle must not set the flag.
  editor->btnCancelClick();
  EXPECT_FALSE(owner.Cancel);
  StartRun();
  editor->MiniCancel->click();
  EXPECT_TRUE(owner.Cancel);
  // The text given to FinishRun decides the outcome: empty means success in green, anything else
  // is shown as it stands in red.
  editor->FinishRun("Cancelled by user");
  EXPECT_EQ(editor->StatusText(), "Cancelled by user");
  EXPECT_EQ(editor->StatusColor(), TFormScriptEditor::kErrorRed);
  // A second end while idle does no harm.
  editor->FinishRun("Line 2: Slot 'x' not found");
  EXPECT_EQ(editor->StatusText(), "Line 2: Slot 'x' not found");
  EXPECT_FALSE(editor->Running());
}

TEST_F(ScriptEditor, InsertFillsAnEmptyLineOrOpensOneBelow) {
  SetText("RESET\n\nSWAP");
  CaretOnLine(1);
  editor->InsertScriptLine("CLEAR");
  EXPECT_EQ(Text(), "RESET\nCLEAR\nSWAP");
  editor->InsertScriptLine("NOCLEAR");  // caret now ends the written line
  EXPECT_EQ(Text(), "RESET\nCLEAR\nNOCLEAR\nSWAP");
  EXPECT_EQ(editor->MemoScript->textCursor().blockNumber(), 2);
}

TEST_F(ScriptEditor, InsertButtonsWriteTheFormattersLines) {
  struct Case {
    const char* Button;
    const char* Line;
  } cases[] = {
      {"BtnInsBlend", "BLEND myslot 50 normal"},
      {"BtnInsSave", "SAVE myslot"},
      {"BtnInsResize", "RESIZE 1920 1080"},
      {"BtnInsText", "TEXT 50% 50% \"Marquevellin\""},
      {"BtnInsFont", "FONT Arial 48 bold #FFFFFFFF"},
  };
  // Buttons are looked up by object name, so renaming a widget breaks this table. The text is
  // emptied each time so that the inserted line is the whole script.
  for (const Case& c : cases) {
    SetText("");
    auto* b = editor->findChild<QPushButton*>(QLatin1String(c.Button));
    ASSERT_NE(b, nullptr) << c.Button;
    b->click();
    EXPECT_EQ(Text(), c.Line) << c.Button;
  }
}

TEST_F(ScriptEditor, EffectAndFrameInsertsTakeTheWindowsState) {
  SetText("");
  // Without a current effect the line falls back to effect 100 with every slider at 50.
  owner.State.EffectNumber = -1;
  editor->BtnInsEffectClick();
  EXPECT_EQ(Text(), "EFFECT 100 50 50 50 50 50");
  SetText("");
  owner.State.EffectNumber = 404;
  // Slider values are rounded to whole numbers: 20.4 becomes 20 and 30.6 becomes 31. The LUT line
  // comes before the effect, and its path is quoted because it contains a space.
  owner.State.Sliders = {10, 20.4, 30.6, 40, 50};
  owner.State.LUTFilePath = "/home/u/My LUTs/a.cube";
  editor->BtnInsEffectClick();
  const std::string text = Text();
  EXPECT_EQ(text.rfind("LUT_FILE \"/home/u/My LUTs/a.cube\"\nEFFECT ", 0), 0u) << text;
  EXPECT_NE(text.find(" 10 20 31 40 50"), std::string::npos) << text;
  SetText("");
  owner.State.FrameSize = 30;
  owner.State.FrameColor = 0xFF102030;
  editor->BtnInsFrameClick();
  EXPECT_NE(Text().find("#FF102030"), std::string::npos) << Text();
  SetText("");
  // Without a frame size of its own the window leaves the choice to the button, which writes 60.
  owner.State.FrameSize = -1;
  editor->BtnInsBrushFrameClick();
  EXPECT_EQ(Text(), "FRAME brushstrokes 60");
  // Watermark: nothing when the dialog is cancelled.
  SetOpenDialogHandler([](const TFileDialogRequest&) { return std::nullopt; });
  SetText("");
  editor->BtnInsWatermarkClick();
  EXPECT_EQ(Text(), "");
  SetOpenDialogHandler([](const TFileDialogRequest&) {
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{"/pics/logo.png", 1});
  });
  editor->BtnInsWatermarkClick();
  EXPECT_EQ(Text(), "WATERMARK 99% 99% \"/pics/logo.png\" alpha=100%");
  // Texture: the chosen one's number, strength and scale; none chosen: the bare word.
  SetText("");
  owner.State.TextureStrength = 30.4;
  owner.State.TextureNumber = 2;
  owner.State.TextureScale = 1.5f;
  editor->BtnInsTextureClick();
  EXPECT_EQ(Text(), "TEXTURE #2 30 1.5");
  SetText("");
  // A negative strength means that no texture is chosen. It wins over TextureNumber and
  // TextureScale, which still hold 2 and 1.5 here.
  owner.State.TextureStrength = -1;
  editor->BtnInsTextureClick();
  EXPECT_EQ(Text(), "TEXTURE");
}

TEST_F(ScriptEditor, ImportAddsScriptsAndSelectsTheFirst) {
  scripttest::WriteAll(Folders.Root / "My_Script.txt", "RESET\r\nSWAP\r\n");
  scripttest::WriteAll(Folders.Root / "other.any", "CLEAR\r\n");
  // Only x.mqs counts as a script; the __MACOSX entry and the one starting with "._" are skipped.
  // With the two text files that makes 45 + 3 = 48 entries.
  scripttest::WriteZip(Folders.Root / "pack.zip",
                       {{"x.mqs", "NOCLEAR"}, {"__MACOSX/x.mqs", "j"}, {"._y.mqs", "j"}});
  // The missing file is passed over without stopping the import. The handler below captures this
  // list by reference, so assigning to it later changes the next dialog's answer.
  std::vector<std::string> files = {
      (Folders.Root / "My_Script.txt").string(), (Folders.Root / "other.any").string(),
      (Folders.Root / "missing.mqs").string(), (Folders.Root / "pack.zip").string()};
  TFileDialogRequest asked;
  SetOpenFilesDialogHandler([&](const TFileDialogRequest& rq) {
    asked = rq;
    return files;
  });
  editor->BtnOpenClick();
  EXPECT_EQ(asked.InitialDir, (Folders.Documents / "Marquevellin").string());
  ASSERT_EQ(editor->Scripts().size(), 48u);
  // Names come from the file name: the extension is dropped, whatever it is, and an underscore
  // becomes a space.
  EXPECT_EQ(editor->Scripts()[45].Name, "My Script");
  EXPECT_EQ(editor->Scripts()[46].Name, "other");
  EXPECT_EQ(editor->Scripts()[47].Name, "x");
  EXPECT_FALSE(editor->Scripts()[47].BuiltIn);
  EXPECT_EQ(editor->CboScripts->currentIndex(), 45);
  EXPECT_EQ(Text(), "RESET\nSWAP\n");
  EXPECT_EQ(editor->StatusText(), "Imported 3 script(s)");
  files = {(Folders.Root / "missing.mqs").string()};
  editor->BtnOpenClick();
  EXPECT_EQ(editor->StatusText(), "No scripts found");
  EXPECT_EQ(editor->StatusColor(), TFormScriptEditor::kErrorRed);
}

TEST_F(ScriptEditor, SaveAddsTheExtensionAndAsksBeforeOverwriting) {
  SetText("RESET\nSWAP");
  TFileDialogRequest asked;
  // Answered without an extension, so the editor has to add ".mqs" before it asks about
  // overwriting and before it writes.
  std::string answer = (Folders.Root / "x").string();
  SetSaveDialogHandler([&](const TFileDialogRequest& rq) {
    asked = rq;
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{answer, 1});
  });
  editor->BtnSaveClick();
  EXPECT_TRUE(std::filesystem::is_directory(Folders.Documents / "Marquevellin"));
  EXPECT_EQ(asked.DefaultExt, "mqs");
  const auto file = Folders.Root / "x.mqs";
  // The file gets CRLF line ends and a closing one, although the text box uses bare line feeds and
  // ends without a break.
  EXPECT_EQ(scripttest::ReadAll(file), "RESET\r\nSWAP\r\n");
  EXPECT_EQ(editor->StatusText(), "Saved: x.mqs");
  EXPECT_EQ(editor->CurrentFilePath(), file.string());
  // The next dialog offers the file; an existing file is only replaced when allowed.
  SetText("CLEAR");
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(asked.FileName, file.string());
  // The dialog answered "x" again, yet the owner is asked about "x.mqs": the question must name
  // the file that would really be replaced.
  EXPECT_EQ(owner.Asked.back(), file.string());
  EXPECT_EQ(scripttest::ReadAll(file), "RESET\r\nSWAP\r\n");
  owner.AllowOverwrite = true;
  editor->BtnSaveClick();
  EXPECT_EQ(scripttest::ReadAll(file), "CLEAR\r\n");
}

TEST_F(ScriptEditor, ContextMenuStaysInsideTheWindow) {
  QWidget* viewport = editor->MemoScript->viewport();
  // The worst place for a menu: opened here without a shift it would run past the right and bottom
  // edges.
  const QPoint corner = viewport->rect().bottomRight();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(corner),
                    viewport->mapToGlobal(QPointF(corner)), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  ASSERT_TRUE(editor->FCtxMenu->isVisible());
  const QRect menu = editor->FCtxMenu->geometry();
  EXPECT_LE(menu.right() + 1, editor->width() - 2);
  EXPECT_LE(menu.bottom() + 1, editor->height() - 2);
  // The text changes while the menu is open, and the row works on the text as it is at the moment
  // of the release. Rows are plain frames that act on button release, so no click signal exists to
  // trigger.
  SetText("abc");
  auto* selectAll = editor->FCtxMenu->findChild<QFrame*>(QStringLiteral("CtxRow3"));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(selectAll, &release);
  EXPECT_FALSE(editor->FCtxMenu->isVisible());
  EXPECT_EQ(editor->MemoScript->textCursor().selectedText().toStdString(), "abc");
}

TEST_F(ScriptEditor, ALongStatusKeepsClearOfTheButtons) {
  StartRun();
  editor->FinishRun("");
  QLabel* status = editor->LblStatus;
  EXPECT_EQ(editor->StatusText(), "Script completed successfully");
  // The text must fit the label with 16 pixels to spare, or its end would be cut off.
  EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width() - 16);
  EXPECT_GE(status->geometry().left(), editor->BtnSave->geometry().right() + 1);
}

}  // namespace

namespace {

TEST_F(ScriptEditor, TheExampleListOpensAsAScrollingListOfLimitedHeight) {
  QComboBox* list = editor->CboScripts;
  list->showPopup();
  // Lets the popup finish its layout before its height is read.
  QApplication::processEvents();
  QWidget* popup = list->view()->window();
  const int rows = list->maxVisibleItems();
  EXPECT_LT(rows, list->count());
  // One row and 16 pixels of slack allow for borders. A popup grown to all entries would exceed
  // this, as the list holds more than maxVisibleItems.
  EXPECT_LE(popup->height(), (rows + 1) * list->view()->sizeHintForRow(0) + 16);
  list->hidePopup();
}

}  // namespace
