// The main window in German: texts shown by prompts, pickers, tool frames and the stock
// boxes of Qt come from the language table, not left in English.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/QuickStart.h"
#include "app/WindowChrome.h"
#include "app/WorkspaceBridge.h"
#include "core/Dictionary.h"
#include "effectpanel/PickerWindows.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/MainThread.h"
#include "shell_test_support.h"
#include "workspace/FileDialogs.h"
#include "workspace/FineRotateWindow.h"

namespace fs = std::filesystem;

namespace {

// Runs a complete main window switched to German. Messages and questions go to handlers that
// record them, so no modal box can block a test, and the tests compare the recorded texts word for
// word.
class GermanWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    packs = folders.Documents / "packs";
    fs::create_directories(packs);
    // Packs are looked up in a temporary folder only, so packs installed on the machine cannot
    // change the results.
    SetObjectPackFoldersForTest({packs.string()});
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    SetQuestionHandler([this](const std::string& q) {
      Questions.push_back(q);
      // Every question is answered with no; the tests care about its wording.
      return false;
    });
    form = std::make_unique<MainWindow>();
    // Pauses the window asks for return at once.
    form->SetSleep([](int) {});
    form->resize(1400, 900);
    form->show();
    // The start-up step that normally waits for a timer is called by hand. The language is
    // switched after it, so the switch meets a window that is already set up.
    form->InitializationTimerTimer();
    form->SwitchLanguage("de");
  }
  void TearDown() override {
    // Work still queued for the main thread may refer to the window, so the queue is emptied
    // before the window is destroyed.
    while (plat::PumpMainThread(0) > 0) {
    }
    form.reset();
    // The handlers capture this fixture or locals of a finished test and are stored globally, so
    // they must be dropped before the next test runs.
    SetMessageHandler(nullptr);
    SetQuestionHandler(nullptr);
    SetOpenFilesDialogHandler(nullptr);
    SetOpenDialogHandler(nullptr);
    SetObjectPackFoldersForTest({});
    ClearMCPacks();
    ClearTranslations();
    SetCurrentLanguage("en");
    // Qt's own texts come from a separate set of translations, which clearing the dictionary does
    // not touch.
    InstallQtTranslations("en");
  }
  // Whether a label or button of the window shows exactly this text.
  bool Shows(const QString& text) const {
    // Searches all levels below the window. Visibility is not checked, so a hidden widget with the
    // text counts too.
    for (QWidget* w : form->findChildren<QWidget*>()) {
      if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == text) return true;
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == text) return true;
    }
    return false;
  }
  static QString U(const char* utf8) { return QString::fromUtf8(utf8); }

  shell_test::TempFolders folders;
  fs::path packs;
  // Reset in TearDown, while the two lists below still exist. Left to the destructor, the window
  // would outlive them, as members go in reverse order, and a late message would be written to a
  // dead list.
  std::unique_ptr<MainWindow> form;
  std::vector<std::string> Messages, Questions;
};

TEST_F(GermanWindow, PackBuildingAsksAndFailsInGerman) {
  // Two files that are no pictures: the build asks its questions, then fails on the first.
  for (const char* n : {"a.png", "b.png"}) std::ofstream(packs / n) << "not a picture";
  // Keeps a copy of the request, so that title and filter can be checked after the dialog handler
  // has returned.
  TFileDialogRequest asked;
  SetOpenFilesDialogHandler([&](const TFileDialogRequest& rq) {
    asked = rq;
    return std::vector<std::string>{(packs / "a.png").string(), (packs / "b.png").string()};
  });
  // Stands in for the prompt that asks for the name of the new pack.
  form->PackNameQuery = [](const std::string&) { return std::optional<std::string>("neu"); };
  form->MonteCarloTestButtonClick();
  EXPECT_EQ(asked.Title,
            "Objektpaket oder Gemälde, aus denen eines gebaut wird (Abbrechen: nur der Effekt, "
            "für Pinsel laden)");
  // The filter holds captions and patterns separated by bars, so the text before the first bar is
  // the first caption.
  EXPECT_EQ(asked.Filter.substr(0, asked.Filter.find('|')), "Objektpakete");
  EXPECT_NE(asked.Filter.find("|Gemälde (Paket bauen)|"), std::string::npos);
  ASSERT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Questions[0],
            "Haben diese Gemälde Wirbel und fließende Strichbänder wie die von Haverlund?");
  EXPECT_EQ(Questions[1], "Risse im Firnis entfernen (alte Gemälde)?");
  // The build finishes while the main thread handles its queue. The limit of 600 rounds turns a
  // build that hangs into a failure at the next line instead of an endless wait.
  for (int k = 0; k < 600 && form->FMCBuilding; ++k) plat::PumpMainThread(20);
  ASSERT_FALSE(form->FMCBuilding);
  // One message although both files are bad: the build stops at a.png and does not go on to b.png.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "a.png ist kein Bild");
}

TEST_F(GermanWindow, PaintingPickerInGerman) {
  QPushButton* button = form->FPickerWindows->PaintLikeTestButton;
  EXPECT_EQ(button->text(), "PaintLike-Test");
  form->PaintLikeTestButtonClick();
  QMenu* menu = form->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->actions().isEmpty());
  // The entry that opens the file dialog comes last, after whatever paintings the menu offers.
  EXPECT_EQ(menu->actions().back()->text(), U("Gemälde wählen... (mehrere: Strg+Klick)"));
  menu->close();

  TFileDialogRequest asked;
  SetOpenFilesDialogHandler([&](const TFileDialogRequest& rq) {
    asked = rq;
    // An empty list means that nothing was picked, so the call ends after the request has been
    // recorded.
    return std::vector<std::string>{};
  });
  // An empty name leads to the file dialog, as the recorded request shows; the handler is called
  // directly, without a click in the menu.
  form->PaintLikeMenuClick("");
  EXPECT_EQ(asked.Title, "Gemälde, nach denen das Bild gemalt wird (Strg+Klick für mehrere)");
  EXPECT_EQ(asked.Filter.substr(0, asked.Filter.find('|')), "Bilder");

  // Back in English the button reads as written.
  form->SwitchLanguage("en");
  EXPECT_EQ(button->text(), "PaintLike test");
}

TEST_F(GermanWindow, ToolFramesShowTheirNewTexts) {
  form->DefaultImageButtonClick();
  const struct {
    const char* what;
    // A pointer to the member function that opens the frame, so one loop can drive all three.
    void (MainWindow::*open)();
    const char* shown;
  } frames[] = {
      {"tile selector", &MainWindow::ShowTruchetSelector, "Sägezahn"},
      {"texture selector", &MainWindow::ShowTextureSelectorFrame, "Maßstab"},
      {"script editor", &MainWindow::ShowScriptEditor, "ABSCHLUSS"},
  };
  for (const auto& f : frames) {
    (form.get()->*f.open)();
    // Opening and closing leave work in the queue. It is handled after both steps, so the next
    // frame does not open while the last one is still closing.
    for (int i = 0; i < 10; ++i) plat::PumpMainThread(5);
    EXPECT_TRUE(Shows(U(f.shown))) << f.what;
    form->CloseOverlay();
    for (int i = 0; i < 10; ++i) plat::PumpMainThread(5);
  }
}

TEST_F(GermanWindow, QuarterTurnButtonsHoldTheirGermanCaptions) {
  form->DefaultImageButtonClick();
  TFineRotateWindow* w = form->Workspace()->FineRotateWindow();
  ASSERT_NE(w, nullptr);
  w->LabelFineRotateClick();
  for (int i = 0; i < 10; ++i) plat::PumpMainThread(5);
  int found = 0;
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    // The buttons are found by their German captions, so one left in English is skipped here and
    // shows up as a wrong count below.
    if (b->text() != U("Nach links drehen") && b->text() != U("Nach rechts drehen")) continue;
    ++found;
    // Compares the room inside the button with the width of the caption in the button's own font;
    // a caption that is wider would be cut off.
    EXPECT_GE(b->contentsRect().width(), QFontMetrics(b->font()).horizontalAdvance(b->text()))
        << b->text().toStdString();
  }
  EXPECT_EQ(found, 2);
}

TEST_F(GermanWindow, FailuresWithANumberTranslateTheirFixedPart) {
  const fs::path file = folders.Documents / "neu.mqp";
  // Version 7 is above the supported 2, so loading must fail. Binary mode keeps the "\r\n" line
  // ends as written on every platform.
  std::ofstream(file, std::ios::binary) << "FormatVersion=7\r\n[Effect_3_0]\r\nValue1=9\r\n";
  SetOpenDialogHandler([&](const TFileDialogRequest&) {
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file.string(), 1});
  });
  form->SkSvg44Click();
  ASSERT_EQ(Messages.size(), 1u);
  // The numbers 7 and 2 are not part of the dictionary text: the fixed words around them are
  // translated and the numbers are kept.
  EXPECT_EQ(Messages[0],
            "Fehler beim Laden der Parameter: Nicht unterstützte Version der Parameterdatei: 7 "
            "(höchstens unterstützt: 2).");
}

TEST_F(GermanWindow, StockBoxesFollowTheLanguage) {
  if (!InstallQtTranslations("de")) GTEST_SKIP() << "Qt's translations are not installed";
  const auto yes = [] {
    // A new box is made on each call, so its button text comes from the translations installed at
    // that moment. It is never shown.
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text();
  };
  form->SwitchLanguage("de");
  EXPECT_EQ(yes(), "&Ja");
  // German was already installed by the check at the top, so it is this switch back that proves
  // SwitchLanguage changes Qt's texts as well.
  form->SwitchLanguage("en");
  EXPECT_EQ(yes(), "&Yes");
}

}  // namespace

namespace {

TEST_F(GermanWindow, ShellTextsOfTheTourDonationAndWindowButtons) {
  EXPECT_EQ(form->FChrome->MinButton()->toolTip(), U("Minimieren"));
  EXPECT_EQ(form->FChrome->MaxButton()->toolTip(), U("Maximieren"));
  EXPECT_EQ(form->EffectGalleryIcon->toolTip(), U("Effektgalerie"));
  EXPECT_EQ(form->SpeedButton9->toolTip(), U("Eine Tasse Kaffee?"));
  form->SpeedButton9Click();
  // Only the beginning is compared, so the rest of the text may change freely; on failure the
  // whole text is printed.
  EXPECT_TRUE(form->Text1->text().startsWith(U("Marquevellin Orbis ist kostenlos")))
      << form->Text1->text().toStdString();
  EXPECT_TRUE(Shows(U("Vielleicht später")));
  form->QuickStartMIClick();
  TQuickStart* tour = ActiveQuickStart();
  ASSERT_NE(tour, nullptr);
  EXPECT_EQ(tour->TitleText(), U("Willkommen bei Marquevellin"));
  EXPECT_EQ(tour->BodyText(), U("Eine einminütige Tour durch die Grundlagen."));
  // Ends the tour here, so that none is still active when TearDown destroys the window.
  tour->Finish();
}

}  // namespace
