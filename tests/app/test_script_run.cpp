/*
 * Runs effect scripts through the editor window on a real MainWindow in which effect 607 is
 * replaced by a stub, then checks status text, pictures, undo history and window flags. The usual
 * path is Pictures(), Open(), text into MemoScript, BtnRunClick() and WaitForEnd(), which pumps
 * the main thread until FScriptRunning falls. The stub works off the main thread and shares the
 * atomic Hold with the test: while it is true the effect keeps reporting 50 %, which gives a
 * steady moment to inspect or cancel the run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <memory>

#include "app/Dialogs.h"
#include "app/DictionaryForms.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "core/Dictionary.h"
#include "core/EffectProgress.h"
#include "core/Graphics.h"
#include "effectpanel/ParamPanel.h"
#include "effects/RegisterEffects.h"
#include "platform/MainThread.h"
#include "platform/gfx/Surface.h"
#include "scripting/ScriptEditor.h"
#include "shell_test_support.h"
#include "workspace/ImageHistory.h"

namespace {

// fill() writes the QRgb as the raw pixel, so the colour has to be premultiplied already. Callers
// pass opaque colours from qRgb, for which both forms are equal.
gfx::Image Picture(int w, int h, QRgb colour) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(colour);
  return gfx::Image::FromQImage(q);
}

// The handlers and the stub effect capture this, so TearDown has to take them out again before the
// fixture goes away; the replaced handlers also keep a question or message from waiting for a
// user.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    SetQuestionHandler([](const std::string&) { return true; });
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->resize(1200, 800);
    form->show();
    // A stand-in effect: red, reporting half-way, and waiting while asked to.
    RegisterEffectRoutine(
        607, [this](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
          // Reported again while held: the runner lets a report through every 50 ms.
          do {
            // The do-while reports at least once even when Hold is false, so an unheld run passes
            // through 50 % as well.
            SafeUpdateProgress(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          } while (Hold.load());
          dst.clear(0xFFFF0000);
        });
  }
  void TearDown() override {
    // Lets a stub that is still looping return, so that destroying the window does not meet an
    // effect that cannot end.
    Hold = false;
    form->hide();
    form.reset();
    RegisterEffectRoutine(607, {});
    SetMessageHandler(nullptr);
    SetQuestionHandler(nullptr);
    SetMainForm(nullptr);
  }
  // Source and result start as the same blue picture with one saved history entry, so a later
  // change of either, or of the count, comes from the script.
  void Pictures() {
    form->SetVOdSourceImage(Picture(40, 30, qRgb(0, 0, 255)));
    form->SetVOdImage(Picture(40, 30, qRgb(0, 0, 255)));
    form->FHistory->Save(form->VOdImage(), form->VOdSourceImage());
  }
  // Sends Ctrl+E the way the window receives it. The key counts as handled even when no editor
  // appears, as without a source picture; the returned pointer is null then.
  TFormScriptEditor* Open() {
    int key = Qt::Key_E;
    char32_t ch = 0;
    EXPECT_TRUE(form->FormKeyDown(key, ch, Qt::ControlModifier));
    return form->FormScriptEditor;
  }
  void WaitForEnd() {
    for (int i = 0; i < 2000 && form->FScriptRunning; ++i) plat::PumpMainThread(5);
    ASSERT_FALSE(form->FScriptRunning);
  }
  shell_test::TempFolders Folders;
  std::unique_ptr<MainWindow> form;
  std::vector<std::string> Messages;
  // Written by the test and read by the stub on its worker thread, hence atomic.
  std::atomic<bool> Hold{false};
};

TEST_F(ScriptRun, EditorNeedsAPictureAndIsOneWindow) {
  EXPECT_EQ(Open(), nullptr);
  Pictures();
  TFormScriptEditor* e = Open();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->isVisible());
  e->close();
  EXPECT_FALSE(e->isVisible());
  // The menu item shows the same window again with its text kept.
  e->MemoScript->setPlainText(QStringLiteral("SWAP"));
  form->FMainMenu->Click(form->FMainMenu->Item(QStringLiteral("ScriptMI")));
  EXPECT_EQ(form->FormScriptEditor, e);
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(e->MemoScript->toPlainText(), QStringLiteral("SWAP"));
}

TEST_F(ScriptRun, ScriptRunsToTheEndWithProgressAndOneUndoStep) {
  Pictures();
  const gfx::Image source = form->VOdSourceImage();
  const int steps = form->FHistory->Count();
  TFormScriptEditor* e = Open();
  ASSERT_NE(e, nullptr);
  e->MemoScript->setPlainText(QStringLiteral("RESET\nEFFECT 607 50 50 50 50 50\nSAVE a"));
  e->BtnRunClick();
  ASSERT_TRUE(e->Running());
  EXPECT_TRUE(form->FScriptRunning);
  // Switched off by hand while the script runs, so finding it on afterwards shows that the end of
  // the run started it.
  form->SetPreviewTimerEnabled(false);
  WaitForEnd();
  EXPECT_FALSE(e->Running());
  // The preview box asks for the selected effect on the new picture.
  EXPECT_TRUE(form->PreviewTimerEnabled());
  EXPECT_EQ(e->StatusText(), "Script completed successfully");
  EXPECT_EQ(form->VOdImage().getPMColor(20, 15), 0xFFFF0000u);
  EXPECT_TRUE(form->VOdSourceImage() == source);
  // Three script lines, one of them an effect, add one history entry: undo takes back the whole
  // script at once.
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  // The main progress bar stayed out of it, and no effect counts as running.
  EXPECT_FALSE(form->ProgressBarVisible());
  EXPECT_FALSE(form->IsEffectRunning());
  EXPECT_FALSE(form->IsBackgroundWorkRunning());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(ScriptRun, SwapMakesANewSource) {
  Pictures();
  form->SetVOdImage(Picture(40, 30, qRgb(0, 255, 0)));
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(QStringLiteral("SWAP"));
  // Taken after the pictures are set, because setting a source may move the counter too; the
  // difference then belongs to the run alone.
  const int generation = form->FPreviewGeneration.load();
  e->BtnRunClick();
  WaitForEnd();
  EXPECT_EQ(e->StatusText(), "Script completed successfully");
  // The result became the source: the source change is told once.
  EXPECT_EQ(form->VOdSourceImage().getPMColor(1, 1), 0xFF00FF00u);
  EXPECT_EQ(form->FPreviewGeneration.load(), generation + 1);
}

TEST_F(ScriptRun, StepFractionReachesTheEditorAndCancelStopsTheRun) {
  Pictures();
  const gfx::Image shown = form->VOdImage();
  const int steps = form->FHistory->Count();
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(QStringLiteral("RESET\nEFFECT 607 50 50 50 50 50\nSWAP"));
  Hold = true;
  e->BtnRunClick();
  // Step 2 of 3 at 50 %: 50 %.
  for (int i = 0; i < 2000 && e->ProgressShown() < 49.0f; ++i) plat::PumpMainThread(5);
  // One finished step plus half of the second, out of three: (1 + 0.5) / 3 = 0.5, shown as 50.
  EXPECT_FLOAT_EQ(e->ProgressShown(), 50.0f);
  EXPECT_EQ(e->StatusText(), "2/3: Ashmoor");
  // Hold stays true, so it is the cancel that ends the run and not a stub that was let go.
  e->btnCancelClick();
  WaitForEnd();
  EXPECT_EQ(e->StatusText(), "Cancelled by user");
  EXPECT_EQ(e->StatusColor(), TFormScriptEditor::kErrorRed);
  EXPECT_TRUE(form->VOdImage() == shown);
  EXPECT_EQ(form->FHistory->Count(), steps);
}

TEST_F(ScriptRun, ErrorLineIsShownAndNothingChanges) {
  Pictures();
  const gfx::Image shown = form->VOdImage();
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(QStringLiteral("RESET\n\nLOAD nothing"));
  e->BtnRunClick();
  WaitForEnd();
  EXPECT_EQ(e->StatusText().rfind("Line 3: ", 0), 0u) << e->StatusText();
  EXPECT_EQ(e->StatusColor(), TFormScriptEditor::kErrorRed);
  EXPECT_TRUE(form->VOdImage() == shown);
}

TEST_F(ScriptRun, SwitchesReachTheWindowAndEraseBackgroundComesBack) {
  Pictures();
  // Set before the run: a script with NOCLEAR must leave the user's own switch as it found it.
  form->FEraseBdChecked = true;
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(
      QStringLiteral("NOCLEAR\nCONTOUR on #FF112233\nSVG PATHS #FF000000 2\nLUT_FILE /a b/c.cube"));
  e->BtnRunClick();
  WaitForEnd();
  EXPECT_EQ(e->StatusText(), "Script completed successfully");
  EXPECT_TRUE(form->FEraseBdChecked.load());
  EXPECT_TRUE(form->FParamPanel->FDrawContourChecked);
  EXPECT_EQ(form->FParamPanel->FContourColor, 0xFF112233u);
  EXPECT_TRUE(form->FParamPanel->FSvgPathsOnly);
  EXPECT_FLOAT_EQ(form->FParamPanel->FSvgPathWidth, 2.0f);
  // The path stands unquoted in the script and contains a space, so everything after the command
  // word belongs to it.
  EXPECT_EQ(form->FLUTFilePath, "/a b/c.cube");
  // The Insert button of the LUT effect offers the file.
  form->SelectedEffectNumber = 404;
  // The memo is emptied first, so that the inserted text stands at the start. Insert writes the
  // path in quotes, although the script above was read without them.
  e->MemoScript->clear();
  e->BtnInsEffectClick();
  EXPECT_TRUE(
      e->MemoScript->toPlainText().startsWith(QStringLiteral("LUT_FILE \"/a b/c.cube\"\n")));
}

TEST_F(ScriptRun, FullResetRestoresTheDefaultScriptAndClosesTheEditor) {
  Pictures();
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(QStringLiteral("SWAP"));
  form->FullReset();
  EXPECT_FALSE(e->isVisible());
  // blockCount() counts lines, so this 20 follows the length of the default script and changes
  // with it.
  EXPECT_EQ(e->MemoScript->document()->blockCount(), 20);
}

TEST_F(ScriptRun, ClosingWaitsForTheRunAndHappensAtItsEnd) {
  Pictures();
  form->FImageDirty = false;
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(QStringLiteral("EFFECT 607 50 50 50 50 50"));
  Hold = true;
  e->BtnRunClick();
  // Waits until the stub has reported, so that the close below meets an effect that is really
  // running.
  for (int i = 0; i < 2000 && e->ProgressShown() <= 0; ++i) plat::PumpMainThread(5);
  const int closes = form->CloseCount();
  EXPECT_FALSE(form->FormClose());
  EXPECT_TRUE(form->FCloseRequested);
  // Closing set the cancel flag: the run ends and the deferred close follows.
  WaitForEnd();
  EXPECT_EQ(e->StatusText(), "Cancelled by user");
  EXPECT_EQ(form->CloseCount(), closes + 1);
}

TEST_F(ScriptRun, AnExampleScriptRunsWithTheRealEffects) {
  RegisterAllEffects();
  Pictures();
  TFormScriptEditor* e = Open();
  const auto& list = e->Scripts();
  const auto it = std::find_if(list.begin(), list.end(),
                               [](const TScriptEntry& s) { return s.Name == "Pencil blend"; });
  ASSERT_NE(it, list.end());
  // The combo box lists the scripts in the order of Scripts(), so the position found is also its
  // index. Choosing an entry puts its text into the memo, which Run then executes.
  e->CboScripts->setCurrentIndex(int(it - list.begin()));
  e->BtnRunClick();
  WaitForEnd();
  EXPECT_EQ(e->StatusText(), "Script completed successfully");
  EXPECT_EQ(form->VOdImage().width(), 40);
}

TEST_F(ScriptRun, AnEditorHiddenDuringTheRunStillHearsItsEnd) {
  Pictures();
  TFormScriptEditor* e = Open();
  e->MemoScript->setPlainText(QStringLiteral("EFFECT 607 50 50 50 50 50"));
  Hold = true;
  e->BtnRunClick();
  form->CloseScriptEditorForDialog();
  EXPECT_FALSE(e->isVisible());
  // The editor is hidden, so the run is cancelled through the window's flag instead of the
  // editor's button.
  form->FCancel = true;
  WaitForEnd();
  EXPECT_FALSE(e->Running());
  EXPECT_EQ(e->StatusText(), "Cancelled by user");
}

TEST_F(ScriptRun, OpeningTheEditorIsLogged) {
  Folders.EnableDebugLog();
  Pictures();
  ASSERT_NE(Open(), nullptr);
  // Part of the showing is posted to the main thread; without this pump the two "deferred" lines
  // at the end of the list would be missing.
  plat::PumpMainThread(20);
  std::string missing;
  EXPECT_TRUE(shell_test::InOrder(
      shell_test::LogMessages(shell_test::ReadBytes(Folders.DebugLogFile())),
      {"ShowScriptEditor: enter", "ShowScriptEditor: creating TFormScriptEditor",
       "SE.FormCreate: enter", "SE.FormCreate: LoadEmbeddedScripts (pre)",
       "SE.LoadEmbeddedScripts: loaded 45 script(s)", "SE.FormCreate: done",
       "ShowScriptEditor: form created", "ShowScriptEditor: SetCurrentState",
       "ShowScriptEditor: Show", "SE.FormShow: enter", "ShowScriptEditor: done",
       "SE.FormShow.deferred: enter", "SE.FormShow.deferred: done"},
      &missing))
      << missing;
}

TEST_F(ScriptRun, EditorIsTranslatedAsAFormOfItsOwn) {
  // The two lists are matched by position: "Close" becomes "Fermer" and "Run" becomes "Lancer".
  // The table and the language are process-wide, so both are put back at the end.
  BuildTranslations({"Close", "Run"}, {"Fermer", "Lancer"});
  SetCurrentLanguage("fr");
  Pictures();
  TFormScriptEditor* e = Open();
  EXPECT_EQ(e->BtnClose->text().toStdString(), "Fermer");
  EXPECT_EQ(e->BtnRun->text().toStdString(), "Lancer");
  // The main window's own walk leaves the editor's controls alone.
  RevertComponent(form.get());
  EXPECT_EQ(e->BtnRun->text().toStdString(), "Lancer");
  RevertComponent(e);
  EXPECT_EQ(e->BtnRun->text().toStdString(), "Run");
  ClearTranslations();
  SetCurrentLanguage("en");
}

TEST_F(ScriptRun, RunWithoutAPictureReturnsTheEditorToIdle) {
  Pictures();
  TFormScriptEditor* e = Open();
  // Removed after opening, since the editor does not open without a source. The refusal comes
  // inside BtnRunClick itself, so there is no run to wait for.
  form->SetVOdSourceImage({});
  e->MemoScript->setPlainText(QStringLiteral("RESET"));
  e->BtnRunClick();
  EXPECT_FALSE(e->Running());
  EXPECT_FALSE(form->FScriptRunning);
  EXPECT_EQ(e->StatusText(), "No image loaded");
}

}  // namespace
