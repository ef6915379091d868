/*
 * Checks the main window's life from splash to teardown: creation defaults, closing, themes,
 * translation, interface zoom, command line and startup failures. Most tests build a window with
 * MakeForm(), call its handlers directly instead of waiting for timers, and read its public
 * fields. Questions and messages go to recording handlers, and a test sets Answer before the
 * action that asks. Sleep, clock and random seed are replaced where timing or chance would decide
 * the result. Theme, language and main form are process-wide, so they are put back after use.
 * Teardown and startup order are read from the debug log.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <thread>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/DictionaryForms.h"
#include "app/MainWindow.h"
#include "app/Splash.h"
#include "app/Startup.h"
#include "app/Theme.h"
#include "core/Dictionary.h"
#include "core/Settings.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/WindowShape.h"
#include "platform/gfx/Image.h"
#include "shell_test_support.h"

namespace {

using shell_test::InOrder;
using shell_test::LogMessages;
using shell_test::ReadBytes;

// The order is part of the check: timers stop before the wait for workers, and pictures go after
// it. Two tests share the list, one calling FormDestroy directly and one running the whole
// application.
const std::vector<std::string> kTeardownLines = {
    ">>> FormDestroy begin",
    "  FormDestroy: disable timers",
    "  FormDestroy: TeardownMenuMarquee",
    "  FormDestroy: TeardownCoffeeBtnMarquee",
    "  FormDestroy: TeardownUILabelMarquee",
    "  FormDestroy: TeardownExpanderMarquee",
    "  FormDestroy: AbortProcessing + Sleep",
    "  FormDestroy: batch cleanup",
    "  FormDestroy: script cleanup",
    "  FormDestroy: zoom timers",
    "  FormDestroy: text tool cleanup",
    "  FormDestroy: history + bitmaps",
    "  FormDestroy: effects cleanup",
    "  FormDestroy: nil Skia images",
    "<<< FormDestroy done",
};

// The content does not matter; closing asks about unsaved changes only when there is a result
// picture, and this is one.
gfx::Image APicture() {
  QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  return gfx::Image::FromQImage(img);
}

// The handlers capture this, so TearDown removes them before the fixture is gone. It also resets
// ThemeMode, which a light-theme test leaves at 1 and the next window would otherwise start with.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    SetQuestionHandler([this](const std::string& q) {
      Questions.push_back(q);
      // Read at the moment of the question, so a test can change its reply between two closes of
      // the same window.
      return Answer;
    });
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
  }
  void TearDown() override {
    SetQuestionHandler(nullptr);
    SetMessageHandler(nullptr);
    SetMainForm(nullptr);
    ThemeMode = 0;
  }
  // A main window whose teardown does not sleep.
  std::unique_ptr<MainWindow> MakeForm() {
    auto f = std::make_unique<MainWindow>();
    f->SetSleep([](int) {});
    return f;
  }
  shell_test::TempFolders Folders;
  std::vector<std::string> Questions;
  std::vector<std::string> Messages;
  bool Answer = false;
};

TEST_F(Shell, CreationDefaults) {
  auto f = MakeForm();
  EXPECT_EQ(f->windowTitle(), "  Marquevellin 4.80 alpha 1");
  EXPECT_EQ(f->FSLogo->toolTip(), "Marquevellin 4.80 alpha 1");
  EXPECT_EQ(f->SelectedEffectNumber, 300);
  EXPECT_EQ(f->FCurrentEffectNumber, -1);
  EXPECT_FALSE(f->FCancel);
  EXPECT_FALSE(f->FStartupFullScreenDone);
  EXPECT_EQ(f->StoredFrameShadow, 25);
  EXPECT_EQ(f->StoredTextureStrength(), 50.0);
  EXPECT_EQ(f->OpenDialog1Filter,
            "Image files|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.avif;*.heic;*.heif;*.svg|All "
            "files|*.*");
  EXPECT_EQ(f->InitializationTimer->interval(), 10);
  // Creation does not start the initialisation step; the first showing does. The monitor check, in
  // contrast, is already running.
  EXPECT_FALSE(f->InitializationTimer->isActive());
  EXPECT_EQ(f->FZoomDebounceTimer->interval(), 60);
  EXPECT_EQ(f->FZoomCoalesceTimer->interval(), 16);
  EXPECT_EQ(f->FZoomPreviewTimer->interval(), 250);
  EXPECT_EQ(f->FVectorViewTimer->interval(), 150);
  EXPECT_TRUE(f->FMonitorCheckTimer->isActive());
  EXPECT_EQ(f->MainFormRect->Fill(), 0xF0314158u);
  EXPECT_FALSE(f->isVisible());
}

TEST_F(Shell, SplashHandsOverAfterItsTimerEvenWhenClickedAway) {
  TSplashForm defaults;
  // 5200 ms is also the moment when the Content animation reaches 0, so the splash has faded out
  // just as it hands over.
  EXPECT_EQ(defaults.Timer1()->interval(), 5200);
  EXPECT_TRUE(defaults.Timer1()->isSingleShot());

  // A minute is far longer than the test takes, so the hand-over happens where Timer1Timer is
  // called by hand.
  auto splash = std::make_unique<TSplashForm>(60000);
  auto form = MakeForm();
  // Until the hand-over the splash is the application's main form; Timer1Timer passes that role to
  // the window.
  SetMainForm(splash.get());
  splash->show();
  EXPECT_TRUE(splash->Timer1()->isActive());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(splash.get(), &press);
  EXPECT_FALSE(splash->isVisible());
  EXPECT_FALSE(form->isVisible());  // the click only hides the splash
  // The timer has to survive the click: it is what shows the main window, and without it a
  // dismissed splash would leave nothing on the screen.
  EXPECT_TRUE(splash->Timer1()->isActive());

  splash->Timer1Timer();  // the timer's moment
  EXPECT_FALSE(splash->Timer1()->isActive());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(MainForm(), form.get());
  EXPECT_FALSE(splash->isVisible());
  // The first showing did its one-time steps and armed the initialisation step.
  EXPECT_TRUE(form->FStartupFullScreenDone);
  EXPECT_TRUE(form->InitializationTimer->isActive());
  // Called directly instead of waiting for the 10 ms timer. This step stops its own timer, opens
  // an expander and fills in the parameter controls.
  form->InitializationTimerTimer();
  EXPECT_FALSE(form->InitializationTimer->isActive());
  EXPECT_TRUE(form->Expanders[2]->IsExpanded());
  EXPECT_TRUE(form->TrackBars[0]->isEnabled());
  EXPECT_FALSE(form->ParamLabels[0]->text().isEmpty());
  form->hide();
}

// Offscreen there is no compositor: the splash is cut to its artwork's panel and,
// unable to fade, stays whole until it hides.
TEST_F(Shell, SplashWithoutCompositorIsItsRoundedPanel) {
  TSplashForm splash(60000);
  splash.show();
  // The panel is inset by 12 on each side of the 512 window: 512 - 2 * 12 = 488. Point (16, 16) is
  // inside that square but is cut off by the corner radius of 28, and (504, 256) lies beyond the
  // right edge at 12 + 488 = 500.
  const QRegion panel = plat::RoundedWindowRegion({488, 488}, 28).translated(12, 12);
  EXPECT_EQ(splash.mask(), panel);
  EXPECT_FALSE(splash.mask().contains(QPoint(16, 16)));
  EXPECT_FALSE(splash.mask().contains(QPoint(504, 256)));
  // Half-way through the fade, where the Content animation gives 0.5; without a compositor the
  // splash must still report full opacity.
  splash.SetAnimationTime(4.7);
  EXPECT_DOUBLE_EQ(splash.ContentOpacity(), 1.0);
  splash.hide();
  // The override is withdrawn right after show(), yet the checks below see a translucent splash:
  // the choice is made while showing and kept from then on.
  plat::OverrideTranslucentWindows(true);
  splash.show();
  plat::OverrideTranslucentWindows(std::nullopt);
  EXPECT_TRUE(splash.mask().isEmpty());
  EXPECT_NEAR(splash.ContentOpacity(), 0.5, 1e-9);
}

TEST_F(Shell, AboutViewHidesOnEscClickAndDeactivation) {
  auto splash = std::make_unique<TSplashForm>(60000);
  auto form = MakeForm();
  // Ends the startup phase first. The logo click then brings back the same splash form, now in its
  // about mode.
  splash->Timer1Timer();
  form->FSLogoClick();
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->AboutMode());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(splash.get(), &esc);
  EXPECT_TRUE(esc.isAccepted());
  EXPECT_FALSE(splash->isVisible());
  form->FSLogoClick();
  EXPECT_TRUE(splash->isVisible());
  splash->FormDeactivate();
  EXPECT_FALSE(splash->isVisible());
  form->hide();
}

TEST_F(Shell, SplashAnimations) {
  // Times are in seconds. The content fades between 4.2 and 5.2, so at 4.7 half of it is left,
  // 0.5; the logo reaches its half at 1.4 and is complete at 3.0.
  struct Case {
    TSplashAnimation a;
    double t, value;
  } cases[] = {
      {TSplashAnimations::Logo, 0.0, 0.0},          {TSplashAnimations::Logo, 1.4, 0.5},
      {TSplashAnimations::Logo, 3.0, 1.0},          {TSplashAnimations::Version, 0.8, 0.0},
      {TSplashAnimations::Version, 2.7, 1.0},       {TSplashAnimations::BackSwirl, 0.0, 0.4},
      {TSplashAnimations::TopSwirlGlow, 0.95, 1.0}, {TSplashAnimations::Content, 4.2, 1.0},
      {TSplashAnimations::Content, 4.7, 0.5},       {TSplashAnimations::Content, 5.2, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.a.At(c.t), c.value, 1e-9) << c.t;
  TSplashForm splash(60000);
  EXPECT_EQ(splash.LogoImage().size(), QSize(1500, 220));
  EXPECT_EQ(splash.VersionLabel()->text(), "4.80 alpha 1");
  EXPECT_EQ(splash.VersionShadowLabel()->text(), "4.80 alpha 1");
  EXPECT_EQ(splash.size(), QSize(512, 512));
}

TEST_F(Shell, InterFontLeavesTheVersionLabelsAlone) {
  TSplashForm splash(60000);
  auto form = MakeForm();
  // Remembered before the font change, because the version labels must keep whatever family they
  // were designed with while the main window's labels switch to Inter.
  const QString designed = splash.VersionLabel()->font().family();
  ApplyInterFontToAllForms();  // no font file in the program folder: not an error
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(splash.VersionLabel()->font().family(), designed);
  EXPECT_EQ(splash.VersionShadowLabel()->font().family(), designed);
  EXPECT_EQ(form->Label4->font().family(), "Inter");
  EXPECT_EQ(form->DefaultImageButton->font().family(), "Inter");
}

TEST_F(Shell, UnsavedChangesAskBeforeClosing) {
  auto f = MakeForm();
  f->show();
  // The question needs both an unsaved change and a result picture. The second window below has
  // the change alone and closes without asking.
  f->FImageDirty = true;
  f->SetVOdImage(APicture());
  Answer = false;
  EXPECT_FALSE(f->close());
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "There are unsaved changes.\r\nExit anyway?");
  EXPECT_FALSE(f->FCancel);  // the close handler did not run
  EXPECT_TRUE(f->isVisible());

  Answer = true;
  EXPECT_TRUE(f->close());
  EXPECT_TRUE(f->IsClosed());
  EXPECT_TRUE(f->FCancel);
  EXPECT_EQ(Questions.size(), 2u);

  // Dirty without a result picture asks nothing.
  auto g = MakeForm();
  g->show();
  g->FImageDirty = true;
  EXPECT_TRUE(g->close());
  EXPECT_EQ(Questions.size(), 2u);
}

TEST_F(Shell, CloseWhileWorkRunsHappensWhenTheWorkEnds) {
  auto f = MakeForm();
  f->show();
  Answer = true;
  // No result picture exists yet, so the two refused closes ask nothing. They only set
  // FCloseRequested and FCancel, and the worker's end carries out the close.
  f->BeginBackgroundWorker();
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(f->FCloseRequested);
  EXPECT_TRUE(f->FCancel);
  EXPECT_TRUE(f->isVisible());
  EXPECT_FALSE(f->close());  // closing twice still closes once
  f->FImageDirty = true;
  f->SetVOdImage(APicture());  // a result arrived meanwhile
  // The count falls to 0 here, which triggers the deferred close. The unsaved-changes check
  // happens at this moment and not when the close was requested, so it sees the picture that
  // arrived in between.
  f->EndBackgroundWorker();
  EXPECT_TRUE(f->IsClosed());
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(f->FCloseRequested);
  EXPECT_EQ(Questions.size(), 1u);  // asked when the work ended and a result was unsaved
  f->EndBackgroundWorker();         // never below 0, and no second close
  EXPECT_EQ(f->FBackgroundWorkers, 0);
  EXPECT_EQ(Questions.size(), 1u);

  // An effect run and a pending load count as work too.
  auto g = MakeForm();
  g->show();
  // Any number other than -1 marks an effect as running. Each flag below holds up the close on its
  // own.
  g->FCurrentEffectNumber = 300;
  EXPECT_FALSE(g->close());
  g->FCurrentEffectNumber = -1;
  g->FLoadPending = true;
  // Changing the fields does not start the deferred close, so it is tried by hand after each
  // change. It goes through once effect, load and script are all idle.
  g->HonorDeferredClose();
  EXPECT_FALSE(g->IsClosed());
  g->FLoadPending = false;
  g->FScriptRunning = true;
  g->HonorDeferredClose();
  EXPECT_FALSE(g->IsClosed());
  g->FScriptRunning = false;
  g->HonorDeferredClose();
  EXPECT_TRUE(g->IsClosed());
}

TEST_F(Shell, TeardownWaitIsBoundedAndLogsInOrder) {
  Folders.EnableDebugLog();
  auto f = MakeForm();
  uint64_t now = 0;
  int reads = 0;
  // Each read moves the clock on by 1000. At most 8 reads therefore means that FormDestroy gives
  // up by tick 8000, even though the worker is never reported as finished.
  f->SetTickSource([&] {
    ++reads;
    return now += 1000;
  });
  f->BeginBackgroundWorker();  // never ends
  f->FormDestroy();
  EXPECT_TRUE(f->IsBeingDestroyed());
  EXPECT_LE(reads, 8);
  f->FormDestroy();  // once only
  const auto log = LogMessages(ReadBytes(Folders.DebugLogFile()));
  std::string missing;
  EXPECT_TRUE(InOrder(log, kTeardownLines, &missing)) << missing;
  // The ordered search would accept a second teardown in the log, so the opening line is counted
  // as well to show that the repeated FormDestroy did nothing.
  int begins = 0;
  for (const auto& m : log) begins += m == ">>> FormDestroy begin";
  EXPECT_EQ(begins, 1);
}

TEST_F(Shell, TeardownRunsTheWorkThatWorkersHandBack) {
  auto f = MakeForm();
  // With the clock standing still, the wait can end only when the worker count reaches 0. A
  // teardown that did not run queued main-thread work would hang here.
  f->SetTickSource([] { return uint64_t(0); });  // the bound never passes
  f->BeginBackgroundWorker();
  std::thread worker([&] { plat::Queue([&] { f->EndBackgroundWorker(); }); });
  // After the join the thread is gone but its closure has not run yet, so the count is still 1
  // when FormDestroy begins.
  worker.join();  // its hand-over waits in the main thread's queue
  f->FormDestroy();
  EXPECT_EQ(f->FBackgroundWorkers, 0);
}

TEST_F(Shell, UncountedWorkersDoNotOutliveTheWindow) {
  auto f = MakeForm();
  bool reported = false;
  // Detached workers have a counter of their own. FormDestroy has to wait for that one too,
  // because their closures still use the window.
  f->BeginDetachedWorker();
  std::thread worker([&] {
    plat::Queue([&] {
      reported = f->IsBeingDestroyed();  // still a live window
      f->EndDetachedWorker();
    });
  });
  // Started without joining the worker first, so the hand-over may arrive before or during the
  // wait. In either case it runs inside FormDestroy, when IsBeingDestroyed() is already true.
  f->FormDestroy();
  worker.join();
  EXPECT_TRUE(reported);
  EXPECT_EQ(f->DetachedWorkers(), 0);
}

TEST_F(Shell, LightAndDarkThemeOnTheWindow) {
  auto f = MakeForm();
  f->resize(1200, 800);
  // Layout2 becomes the parent and deletes the shape with the window. The object name marks it as
  // a switch thumb, and the unnamed shape inside it must be left alone as well.
  auto* thumb = new TShape(f->Layout2, 0xFF314158);  // switch thumbs keep their look
  thumb->setObjectName("AngularThumb");
  auto* inThumb = new TShape(thumb, 0xFF314158);
  const uint32_t percent = FontColor(f->PercentLabels[0]);
  EXPECT_EQ(percent, 0xFFB5B5B5u);
  f->ApplyTheme(1);
  // Applying a theme also stores it, so the choice is already in the settings before the window
  // closes.
  EXPECT_EQ(GetSetting("theme", ""), "light");
  EXPECT_EQ(f->WorskpaceRect->Fill(), 0xFFD1D4DAu);
  EXPECT_EQ(f->MainFormRect->Fill(), 0xF0D1D4DAu);
  EXPECT_EQ(f->LeftPanelRect->Fill(), 0xFFDEE1E4u);
  EXPECT_EQ(FontColor(f->Label4), 0xFF2A3744u);
  EXPECT_EQ(FontColor(f->PercentLabels[0]), 0xFF7A8699u);
  EXPECT_EQ(FontColor(f->Expanders[0]), 0xFF2A3744u);
  EXPECT_EQ(FontColor(f->DefaultImageButton), 0xFF2A3744u);
  EXPECT_FALSE(f->DefaultImageButton->styleSheet().isEmpty());
  EXPECT_EQ(FontColor(f->ProgressLabel), 0xFF2A3744u);
  EXPECT_EQ(thumb->Fill(), 0xFF314158u);
  EXPECT_EQ(inThumb->Fill(), 0xFF314158u);
  EXPECT_EQ(f->FSLogo->OverrideColor(), 0xFF2A3744u);
  // With no picture loaded, Image1 shows a drawn placeholder. Its middle carries the theme's fill,
  // and its corner pixel is transparent because the box is rounded.
  const QImage light = f->Image1->pixmap().toImage();
  ASSERT_FALSE(light.isNull());
  EXPECT_EQ(light.pixel(light.width() / 2, light.height() / 2), 0xFFF1F2F2u);
  EXPECT_EQ(qAlpha(light.pixel(0, 0)), 0);  // rounded corner

  f->ApplyTheme(0);
  EXPECT_EQ(GetSetting("theme", ""), "dark");
  EXPECT_EQ(f->WorskpaceRect->Fill(), 0xFF111827u);
  EXPECT_EQ(f->MainFormRect->Fill(), 0xF0314158u);
  EXPECT_EQ(f->LeftPanelRect->Fill(), 0xFF1E2A3Cu);
  EXPECT_EQ(FontColor(f->Label4), 0xFFD5D5D5u);
  EXPECT_EQ(FontColor(f->PercentLabels[0]), 0xFFB5B5B5u);
  // The dark theme removes the style sheet that the light one added, so going back leaves no light
  // styling behind.
  EXPECT_TRUE(f->DefaultImageButton->styleSheet().isEmpty());
  EXPECT_EQ(f->FSLogo->OverrideColor(), 0xFFD5D5D5u);
  const QImage dark = f->Image1->pixmap().toImage();
  EXPECT_EQ(dark.pixel(dark.width() / 2, dark.height() / 2), 0xFF314158u);
}

TEST_F(Shell, StartsInTheLightThemeFromTheSettings) {
  // The stray space and the capital letter are deliberate test input: " Light" has to be read as
  // "light".
  shell_test::WriteBytes(Folders.Settings(), "theme= Light\r\n");
  // Drops what the settings store already holds, so that the window reads the file just written.
  ResetSettingsStore();
  auto f = MakeForm();
  EXPECT_EQ(ThemeMode, 1);
  EXPECT_EQ(f->WorskpaceRect->Fill(), 0xFFD1D4DAu);
}

TEST_F(Shell, TranslatingTheWindowAndRevertingRestoresEveryCaption) {
  auto f = MakeForm();
  // Collects caption and tooltip of every owned component in a fixed order, so two snapshots can
  // be compared as a whole. Components that are not widgets have no tooltip and give an empty
  // string in its place.
  auto snapshot = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (QObject* c : OwnedComponents(f.get())) {
      auto* w = qobject_cast<QWidget*>(c);
      out.emplace_back(ComponentCaption(c), w ? w->toolTip().toStdString() : std::string());
    }
    return out;
  };
  const auto english = snapshot();
  // Source and translation are paired by position. The table is small on purpose: captions missing
  // from it stay English, and reverting must restore the few that changed.
  BuildTranslations(
      {"ARTISTIC FILTERS", "Painting", "Manual brush", "Default Image",
       "Close Marquevellin (right-click: reset to defaults)"},
      {"FILTRES", "Peinture", "Pinceau manuel", "Image par défaut", "Fermer Marquevellin"});
  SetCurrentLanguage("fr");
  TranslateComponent(f.get());
  EXPECT_EQ(f->Label4->text(), "FILTRES");
  EXPECT_EQ(f->Expanders[2]->Text(), "Peinture");
  EXPECT_EQ(f->SpeedButton23->toolTip(), "Fermer Marquevellin");
  EXPECT_NE(snapshot(), english);
  RevertComponent(f.get());
  EXPECT_EQ(snapshot(), english);
  ClearTranslations();
  SetCurrentLanguage("en");
}

TEST_F(Shell, SwitchLanguageAndBackToEnglish) {
  auto f = MakeForm();
  f->SwitchLanguage("fr");
  EXPECT_EQ(GetCurrentLanguage(), "fr");
  EXPECT_EQ(f->SpeedButton23->toolTip(),
            QString::fromUtf8("Fermer Marquevellin (clic droit : valeurs par défaut)"));
  EXPECT_EQ(f->Label4->text(), "FILTRES ARTISTIQUES");
  f->SwitchLanguage("en");
  EXPECT_EQ(GetCurrentLanguage(), "en");
  // English is the language of the captions themselves, so switching to it empties the table
  // instead of loading one.
  EXPECT_EQ(TranslationCount(), 0);
  EXPECT_EQ(f->SpeedButton23->toolTip(), "Close Marquevellin (right-click: reset to defaults)");
}

// Every language's switch captions fit beside their switches.
TEST_F(Shell, SwitchCaptionsFitInEveryLanguage) {
  auto f = MakeForm();
  for (const char* language :
       {"de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "tr", "uk", "zh"}) {
    f->SwitchLanguage(language);
    for (const char* name : {"Label23", "Label38", "LabelContour", "LabelPathsOnly",
                             "LabelVectorStrokes", "LabelSmoothEdges", "LabelAngular"}) {
      auto* label = f->findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(label, nullptr) << name;
      // Two pixels of the label stay free: in a label 60 wide, a caption of 58 passes and one of
      // 59 fails.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width() - 2)
          << language << " " << label->text().toStdString();
    }
  }
  f->SwitchLanguage("en");
}

TEST_F(Shell, InterfaceZoomFromTheSettingsOnTheFirstShowingOnly) {
  // The setting is a percentage: "125" gives 1.25. "300" is limited to 1.5, text that is not a
  // number gives 1, and -1 stands for the automatic zoom that an empty setting selects.
  struct Case {
    const char* value;
    float zoom;
    // "20": the test screen's ratio is 1, below which nothing zooms.
  } cases[] = {{"300", 1.5f}, {"20", 1.0f}, {"125", 1.25f}, {"big", 1.0f}, {"", -1}};
  for (const Case& c : cases) {
    SetSetting("uizoom", c.value);
    auto f = MakeForm();
    f->show();
    // Empty: the automatic choice for the work area.
    const float zoom = c.zoom > 0 ? c.zoom : f->ComputeAutoUIZoom();
    EXPECT_FLOAT_EQ(f->FUIZoom, zoom) << c.value;
    // Showing again repeats none of the one-time steps.
    f->hide();
    // A different value is stored between the two showings, so a window that read the setting
    // again could give itself away by a changed zoom.
    SetSetting("uizoom", "50");
    f->show();
    EXPECT_FLOAT_EQ(f->FUIZoom, zoom) << c.value;
    f->hide();
  }
}

TEST_F(Shell, CommandLineOfTheFirstShowing) {
  const std::string picture = (Folders.Root / "photo.png").string();
  shell_test::WriteBytes(picture, "x");
  // A file with this name really exists, so the argument is skipped for its form and not because
  // nothing was found.
  const std::string psn = (Folders.Root / "-psn_0_1234").string();
  shell_test::WriteBytes(psn, "x");
  // The tour belongs to a start without arguments. Even an ignored switch or a missing file keeps
  // it away, so those rows expect neither a picture nor a tour.
  struct Case {
    std::vector<std::string> args;
    std::string opened;
    bool tour;
  } cases[] = {
      {{}, "", true},
      {{picture}, picture, false},
      {{"-psn_0_1234"}, "", false},
      {{(Folders.Root / "missing.png").string()}, "", false},
      {{"-VECTSVG", picture, "out.svg"}, picture, false},
      {{"-brushbench", picture}, "", false},
      // A switch before the picture does not keep it from opening.
      {{"--debug-log", picture}, picture, false},
      {{"--debug-log", "-psn_0_1234"}, "", false},
  };
  // "-psn..." is ignored even when a file of that name exists.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The "-psn" argument is a relative name and has to resolve to the file created above. The
  // working directory is process-wide and is restored after the loop.
  std::filesystem::current_path(Folders.Root);
  for (const Case& c : cases) {
    auto f = MakeForm();
    f->FQuickStartDelayMs = 0;
    f->SetArguments(c.args);
    f->show();
    EXPECT_EQ(f->FStartupImage, c.opened) << (c.args.empty() ? "<none>" : c.args[0]);
    // An expected tour gets plenty of time for its timer to fire; where none is expected, a short
    // pump with the delay set to 0 is enough.
    plat::PumpMainThread(c.tour ? 1000 : 20);
    EXPECT_EQ(f->FQuickStartChecked, c.tour) << (c.args.empty() ? "<none>" : c.args[0]);
    f->hide();
  }
  std::filesystem::current_path(cwd);
}

TEST_F(Shell, AStartupPictureThatCannotBeReadIsReportedOverTheShownWindow) {
  const std::string picture = (Folders.Root / "broken.jpg").string();
  shell_test::WriteBytes(picture, "not a picture");
  auto f = MakeForm();
  bool shownAtMessage = false;
  // Replaces the fixture's handler to note as well whether the window was visible when the message
  // came.
  SetMessageHandler([&](const std::string& m) {
    Messages.push_back(m);
    shownAtMessage = f->isVisible();
  });
  f->SetArguments({picture});
  f->show();
  // show() itself must not report the failure. Loading is left to the main thread's queue, which
  // the pump below runs, so the message appears over a finished window.
  EXPECT_TRUE(Messages.empty());
  plat::PumpMainThread(50);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("broken.jpg"), std::string::npos) << Messages[0];
  EXPECT_TRUE(shownAtMessage);
  f->hide();
}

TEST_F(Shell, QuietUpdateCheckOnceInTenStarts) {
  // The initialisation step draws from the process's generator: 0..99, above 89 checks.
  auto f = MakeForm();
  int checks = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    // The test makes the same draw as the window to learn the outcome: Random(100) gives 0 to 99,
    // and 90 to 99 are the ten values that lead to a check.
    plat::SetRandSeed(seed);
    const bool expected = plat::Random(100) > 89;
    // Seeded again because the draw above moved the generator on. The comparison relies on the
    // deciding draw being the first one the initialisation step makes.
    plat::SetRandSeed(seed);
    const int before = f->FQuietUpdateChecks;
    f->InitializationTimerTimer();
    EXPECT_EQ(f->FQuietUpdateChecks - before, expected ? 1 : 0) << seed;
    checks += expected;
  }
  // Without this the loop would also pass if none of the seeds ever led to a check.
  EXPECT_GT(checks, 0);
}

TEST_F(Shell, UnhandledExceptionsAreLoggedAndShown) {
  Folders.EnableDebugLog();
  auto f = MakeForm();
  f->AppException(std::runtime_error("disk full"));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "disk full");
  bool logged = false;
  // Compared as a prefix that stops at "addr=", since the address after it is not predictable.
  for (const auto& m : LogMessages(ReadBytes(Folders.DebugLogFile())))
    logged |= m.rfind("!!! UNHANDLED std::runtime_error: disk full | addr=", 0) == 0;
  EXPECT_TRUE(logged);
}

// The region is dropped and case does not matter: "pt_BR" gives "pt" and "DE" gives "de". A
// language without a translation, an empty name and the "C" locale all fall back to English.
TEST(ShellLanguage, SystemLanguage) {
  EXPECT_EQ(InterfaceLanguageFor("pt_BR"), "pt");
  EXPECT_EQ(InterfaceLanguageFor("sv_SE"), "en");
  EXPECT_EQ(InterfaceLanguageFor("DE"), "de");
  EXPECT_EQ(InterfaceLanguageFor(""), "en");
  EXPECT_EQ(InterfaceLanguageFor("C"), "en");
}

TEST_F(Shell, FullResetAsksAndIsRefusedDuringARun) {
  auto f = MakeForm();
  // During an effect run the reset is refused before the question is asked, so the list of
  // questions stays empty.
  f->FCurrentEffectNumber = 300;
  f->FullReset();
  EXPECT_TRUE(Questions.empty());
  f->FCurrentEffectNumber = -1;
  f->FImageDirty = true;
  f->SelectedEffectNumber = 101;
  Answer = false;
  f->FullReset();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Do you wish to do a full reset?");
  EXPECT_TRUE(f->FImageDirty);
  Answer = true;
  f->FullReset();
  EXPECT_FALSE(f->FImageDirty);
  EXPECT_EQ(f->SelectedEffectNumber, 300);
  // A reset must not leave the cancel flag set, or the next run would start out cancelled.
  EXPECT_FALSE(f->FCancel);
  EXPECT_TRUE(f->close());  // nothing unsaved: no question
  EXPECT_EQ(Questions.size(), 2u);
}

TEST_F(Shell, WindowedStartRunsInOrderAndTearsDown) {
  Folders.EnableDebugLog();
  TStartupOptions options;
  options.SplashDelayMs = 1;
  // Installed as soon as the window exists, because its teardown happens inside
  // RunWindowedApplication, where the test has no later chance to replace the sleep.
  options.OnCreated = [](MainWindow& f) { f.SetSleep([](int) {}); };
  bool initialised = false;
  options.OnInitialised = [&](MainWindow& f) {
    initialised = true;
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(MainForm(), &f);
    // Posted instead of called, so the initialisation step can return and log its "done" line
    // before the teardown lines begin. The expected order below depends on that.
    QTimer::singleShot(0, &f, [&f] { f.close(); });
  };
  char arg0[] = "marquevellin";
  char arg1[] = "--debug-log";
  char* argv[] = {arg0, arg1, nullptr};
  EXPECT_EQ(RunWindowedApplication(2, argv, options), 0);
  EXPECT_TRUE(initialised);
  // Both globals must be null once the application has returned, so that nothing can reach a
  // window that no longer exists.
  EXPECT_EQ(TheMainWindow, nullptr);
  EXPECT_EQ(TheSplash, nullptr);
  const auto log = LogMessages(ReadBytes(Folders.DebugLogFile()));
  std::vector<std::string> expected = {
      ">>> FormCreate begin",
      "<<< FormCreate done",
      ">>> FormShow begin (Transparency=False)",
      "<<< FormShow done",
      ">>> InitializationTimerTimer begin",
      "<<< InitializationTimerTimer done",
  };
  expected.insert(expected.end(), kTeardownLines.begin(), kTeardownLines.end());
  std::string missing;
  EXPECT_TRUE(InOrder(log, expected, &missing)) << missing;
}

TEST_F(Shell, StartupFailureIsShownAndNoWindowStays) {
  TStartupOptions options;
  options.SplashDelayMs = 1;
  options.OnCreated = [](MainWindow& f) {
    f.SetSleep([](int) {});
    // Thrown from the creation hook, after the window exists, so the error path has a half-started
    // application to take down.
    throw std::runtime_error("no resources");
  };
  char arg0[] = "marquevellin";
  char* argv[] = {arg0, nullptr};
  // The result is 0 here too: a failed start is told by the message and not by the exit code.
  EXPECT_EQ(RunWindowedApplication(1, argv, options), 0);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0],
            "Marquevellin startup error: no resources\r\n\r\nThe application will now exit.");
  EXPECT_EQ(TheMainWindow, nullptr);
  EXPECT_EQ(TheSplash, nullptr);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
}

}  // namespace
