/*
 * Drives the panel's separate windows (pause, canvas colour, advanced settings and effect gallery)
 * through synthetic events and checks their layout, results and stored settings. The fixture gives
 * each test a temporary settings folder, default values and a counting host; the gallery tests
 * replace that host with one that supplies categories and favourites. Modal windows are answered
 * by an action queued before the window opens, which runs inside the window's own event loop.
 * Advanced values, the fixed seed and the host pointer are global, so each test relies on the
 * fixture to reset them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>

#include "PanelTestSupport.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Settings.h"
#include "effectpanel/AdvParamsForm.h"
#include "effectpanel/AdvWindow.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/CanvasColorForm.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectGalleryForm.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/GalleryExamples.h"
#include "effectpanel/GalleryPopup.h"
#include "effectpanel/IAdvWindowHost.h"
#include "effectpanel/PauseForm.h"
#include "effectpanel/ProgressPanel.h"
#include "effectpanel/SVColorPanel.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/WindowShape.h"

namespace {

// A settings folder of the test's own, and the advanced values back at their defaults.
class AdvWindows : public ::testing::Test {
 protected:
  // The folder is redirected before the store is reset, so that the fresh store belongs to the
  // temporary folder.
  void SetUp() override {
    plat::SetDocumentsFolderOverride(docs.path().toStdString());
    ResetSettingsStore();
    AdvancedSettings = TAdvancedSettings();
    FixedSeedActive = false;
    FixedSeed = 0;
    SetAdvWindowHost(&host);
  }
  // The host is a member of the fixture and dies with it, so the global pointer is cleared first.
  // The values are reset again for the tests that run after this one.
  void TearDown() override {
    SetAdvWindowHost(nullptr);
    AdvancedSettings = TAdvancedSettings();
    FixedSeedActive = false;
    plat::SetDocumentsFolderOverride("");
    ResetSettingsStore();
  }

  // Counts the calls the windows make, so a test can tell a single call from none or from repeated
  // ones.
  struct THost : IAdvWindowHost {
    bool Light = false;
    int Previews = 0, Walks = 0, Fits = 0;
    bool AdvLightTheme() const override { return Light; }
    void AdvThemeWalk(QWidget*, bool) override { ++Walks; }
    uint32_t AdvMapThemeColor(uint32_t dark, bool toLight) const override {
      // Flips the three colour bytes and keeps alpha: 0xFF2D3B51 becomes 0xFFD2C4AE.
      return toLight ? (dark ^ 0x00FFFFFF) : dark;
    }
    void AdvFitTranslatedTexts(QWidget*) override { ++Fits; }
    void AdvRequestEffectPreview() override { ++Previews; }
  } host;
  QTemporaryDir docs;
};

// Runs the action on the window once it shows modally.
template <class F>
void WhenModal(F action) {
  // A zero timer fires only once an event loop runs, so this must be called before the modal call,
  // not after it. The action is captured by copy because the caller's argument is gone by then. It
  // has to close the window in the end, or the modal call would not return.
  QTimer::singleShot(0, [action] {
    auto* w = dynamic_cast<TAdvWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    action(w);
  });
}

// Sends only the press, straight to the widget, so the test can look at the state before the
// release. A press that starts a drag has to be ended by the test.
void Press(QWidget* w, Qt::MouseButton button) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), button,
                    button, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

void Click(QWidget* w) {
  Press(w, Qt::LeftButton);
  // A release names the left button as its cause but lists no button as still held, as Qt does for
  // a real one.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

void Key(QWidget* w, int key) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

QPushButton* ButtonNamed(QWidget* w, const QString& text) {
  // Matches the whole caption, so renaming a button in a window also means changing the tests that
  // look for it; nullptr means no such button.
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

TEST_F(AdvWindows, ChromeSizesCloseButtonAndDragging) {
  TPauseForm form(nullptr);
  form.Build();
  // A 300 panel: the window is 324 wide; the three choices make the panel 222 high.
  EXPECT_EQ(form.width(), 324);
  // The panel lies 12 in from each side: 300 + 24 = 324 and 222 + 24 = 246.
  EXPECT_EQ(form.height(), 246);
  EXPECT_EQ(form.Back()->geometry(), QRect(12, 12, 300, 222));
  EXPECT_EQ(form.Title()->text(), QStringLiteral("Processing paused"));
  EXPECT_EQ(host.Fits, 1);
  // In the dark theme no recolouring walk is made, while the fitting of translated texts runs once
  // per Build().
  EXPECT_EQ(host.Walks, 0);
  // Other buttons neither dim nor drag; the left one dims until the release.
  Press(form.Back(), Qt::RightButton);
  Press(form.Back(), Qt::MiddleButton);
  EXPECT_DOUBLE_EQ(form.BackOpacity(), 1.0);
  Press(form.Back(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(form.BackOpacity(), 0.75);
  // Stands in for the mouse release, which Press() does not send.
  form.BackMouseUp();
  EXPECT_DOUBLE_EQ(form.BackOpacity(), 1.0);
  // The close button means Cancel, whatever the window's own buttons say.
  WhenModal([](TAdvWindow* w) { Click(w->CloseButton()); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(AdvWindows, WithoutCompositorTheWindowIsItsPanel) {
  for (const bool see : {false, true}) {
    plat::OverrideTranslucentWindows(see);
    TPauseForm form(nullptr);
    form.Build();
    form.show();
    if (see) {
      // An empty region is Qt's sign that no mask is set, so the whole window, with its margin,
      // stays in use.
      EXPECT_TRUE(form.mask().isEmpty());
    } else {
      EXPECT_EQ(form.mask(), plat::RoundedWindowRegion({300, 222}, 15).translated(12, 12));
      // The panel covers x from 12 to 311, so x = 318 lies in the margin that the mask must cut
      // away.
      EXPECT_FALSE(form.mask().contains(QPoint(318, 100)));
    }
  }
  // Takes the override off again; it is global and would carry over to later tests.
  plat::OverrideTranslucentWindows(std::nullopt);
}

TEST_F(AdvWindows, LightThemeRecoloursTheShapesNotTheLayout) {
  host.Light = true;
  TPauseForm form(nullptr);
  form.Build();
  EXPECT_EQ(host.Walks, 1);
  auto* body = form.Back()->findChild<TAdvRect*>(QStringLiteral("Body"));
  ASSERT_NE(body, nullptr);
  // The number is the body's dark fill; any other value shows that the recolouring reached it.
  EXPECT_NE(body->Fill(), 0xFF2D3B51u);
  EXPECT_EQ(form.width(), 324);
}

TEST_F(AdvWindows, PauseWindowKeysAndChoices) {
  struct TCase {
    const char* Name;
    std::function<void(TAdvWindow*)> Act;
    // Escape and the resume button share mrCancel, so closing the window by default lets the
    // effect go on; only Enter, which stands for interrupting, gives mrAbort.
    int Result;
  };
  const TCase cases[] = {
      {"Esc resumes", [](TAdvWindow* w) { Key(w, Qt::Key_Escape); }, mrCancel},
      {"Enter interrupts", [](TAdvWindow* w) { Key(w, Qt::Key_Return); }, mrAbort},
      {"Save", [](TAdvWindow* w) { ButtonNamed(w, "Save current image")->click(); }, mrYes},
      {"Resume", [](TAdvWindow* w) { ButtonNamed(w, "Resume processing")->click(); }, mrCancel},
  };
  for (const TCase& c : cases) {
    // A new window for each case, so that a result left by the one before cannot pass for this
    // one's.
    std::unique_ptr<TPauseForm> form = CreatePauseForm();
    WhenModal(c.Act);
    EXPECT_EQ(form->ShowModal(), c.Result) << c.Name;
  }
}

// Plays a running effect with a worker thread that counts its steps. The window is answered twice,
// first with save and then with resume, and the count must stand still while it is open and move
// again afterwards. A second round interrupts instead.
TEST_F(AdvWindows, PauseWindowHoldsAndReleasesARunningEffect) {
  panel_test::TFakeHost panelHost;
  QWidget titleBar;
  auto* bar = new QWidget(&titleBar);
  TProgressPanel progress(bar, new QLabel(&titleBar), new QLabel(&titleBar), panelHost, false);
  uint64_t now = 0;
  // The progress panel reads this clock, so time passes only where the answer below adds to it.
  progress.Ticks = [&] { return now; };
  panelHost.Running = 300;

  // The worker and the test thread both use these two, hence the atomics.
  std::atomic<bool> stop{false};
  std::atomic<int> steps{0};
  std::thread worker([&] {
    while (!stop) {
      // The check comes before the step, so a paused worker rests here with its count unchanged.
      WaitWhilePaused();
      ++steps;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int shown = 0;
  // Held in a named std::function because it queues itself again. WhenModal() copies it, but the
  // copies refer to the same local variables, so the count of windows shown is shared.
  std::function<void(TAdvWindow*)> answer = [&](TAdvWindow* w) {
    ++shown;
    EXPECT_TRUE(EffectPaused());
    // The worker comes to rest at its next check.
    for (int i = 0; i < 500 && EffectPauseWaiters() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Read only after the worker has been given up to about a second to reach the pause; read
    // earlier, a step still under way would look like a failure.
    const int held = steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps, held);
    now += 1000;
    if (shown == 1) {
      // Queued before the click, so the next answer is already waiting when the window comes back.
      WhenModal(answer);  // saving shows the window again
      ButtonNamed(w, "Save current image")->click();
    } else {
      ButtonNamed(w, "Resume processing")->click();
    }
  };
  WhenModal(answer);
  progress.AskInterruptProcessing();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(panelHost.Saves, 1);
  EXPECT_FALSE(panelHost.Cancel);
  EXPECT_FALSE(EffectPaused());
  const int resumed = steps;
  // Polls for up to about a second, because the worker needs a moment to wake; a single immediate
  // check could come too early.
  for (int i = 0; i < 500 && steps == resumed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(steps, resumed);

  // Interrupt: the cancel flag for the run.
  WhenModal([](TAdvWindow* w) { ButtonNamed(w, "Interrupt processing")->click(); });
  progress.AskInterruptProcessing();
  EXPECT_TRUE(panelHost.Cancel);
  // The worker must be joined before its captured variables go out of scope, and a std::thread
  // destroyed while joinable ends the program. The join returns only if the interrupt also let the
  // worker out of its wait.
  stop = true;
  worker.join();
}

TEST_F(AdvWindows, CanvasColourWindowControls) {
  TCanvasColorForm form(nullptr);
  form.Build();
  EXPECT_EQ(form.width(), 424);
  // Opens on white when nothing was stored.
  EXPECT_EQ(form.Color, 0xFFFFFFFFu);
  EXPECT_EQ(form.HexEdit()->text(), QStringLiteral("#FFFFFF"));
  EXPECT_EQ(form.Preview()->Fill(), 0xFFFFFFFFu);
  // Swatches are numbered from 1, the presets from 0.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(form.Swatch(i)->Fill(), TCanvasColorForm::kPresets[i - 1]);
  // A swatch click: colour, preview, panel and field follow.
  Click(form.Swatch(3));
  EXPECT_EQ(form.Color, 0xFFC8A97Eu);
  EXPECT_EQ(form.Preview()->Fill(), 0xFFC8A97Eu);
  EXPECT_EQ(form.ColorPanel()->Color(), 0xFFC8A97Eu);
  EXPECT_EQ(form.HexEdit()->text(), QStringLiteral("#C8A97E"));
  // Five digits change nothing; the sixth applies at once and the text stays as typed.
  form.HexEdit()->setText(QStringLiteral("#12345"));
  // The test calls the change handler itself after setText(), so the check does not depend on
  // which signal the field is wired to.
  form.HexEditChange();
  EXPECT_EQ(form.Color, 0xFFC8A97Eu);
  form.HexEdit()->setText(QStringLiteral("#12345a"));
  form.HexEditChange();
  // Six digits give the colour and alpha is filled in as 0xFF; the lower-case "a" is accepted.
  EXPECT_EQ(form.Color, 0xFF12345Au);
  EXPECT_EQ(form.Preview()->Fill(), 0xFF12345Au);
  // An empty field changes nothing.
  form.HexEdit()->clear();
  form.HexEditChange();
  EXPECT_EQ(form.Color, 0xFF12345Au);
  // The preview takes no clicks.
  Click(form.Preview());
  EXPECT_EQ(form.Color, 0xFF12345Au);
  // The panel's own changes apply, made opaque.
  form.ColorPanel()->PickAt(QPoint(0, 0));
  // The top left corner of the colour panel is white, so the pick is easy to predict.
  EXPECT_EQ(form.Color, 0xFFFFFFFFu);
}

TEST_F(AdvWindows, CanvasColourFieldKeepsItsTextWhileFocused) {
  TCanvasColorForm form(nullptr);
  form.Build();
  form.show();
  form.activateWindow();
  form.HexEdit()->setFocus();
  QApplication::processEvents();
  // Some platforms give a test window no keyboard focus. The rule under test applies only to a
  // focused field, so the test is skipped there instead of failing.
  if (!form.HexEdit()->hasFocus()) GTEST_SKIP() << "no keyboard focus on this platform";
  form.HexEdit()->setText(QStringLiteral("#abc"));
  Click(form.Swatch(8));
  EXPECT_EQ(form.Preview()->Fill(), 0xFF000000u);
  // The colour changed, but the half-typed text was not overwritten under the user's cursor.
  EXPECT_EQ(form.HexEdit()->text(), QStringLiteral("#abc"));
}

TEST_F(AdvWindows, ChooseCanvasColourRemembersOnlyAfterClear) {
  // Starts at 0, a value the window does not return here, so the check below proves that c is
  // written even on Cancel.
  uint32_t c = 0;
  WhenModal([](TAdvWindow* w) {
    // The cast holds because ChooseCanvasColor() is the call that opens the window, and its window
    // is a TCanvasColorForm.
    Click(static_cast<TCanvasColorForm*>(w)->Swatch(7));
    ButtonNamed(w, "Cancel")->click();
  });
  EXPECT_FALSE(ChooseCanvasColor(c));
  EXPECT_EQ(c, 0xFFFFFFFFu);
  // Getting the default back shows that the key was not written at all, not merely written with
  // white.
  EXPECT_EQ(GetSetting("canvascolor", "none"), "none");

  WhenModal([](TAdvWindow* w) {
    Click(static_cast<TCanvasColorForm*>(w)->Swatch(7));
    Key(w, Qt::Key_Return);  // "Clear"
  });
  EXPECT_TRUE(ChooseCanvasColor(c));
  EXPECT_EQ(c, 0xFF3A3A3Au);
  EXPECT_EQ(AdvancedSettings.CanvasColor, 0xFF3A3A3Au);
  EXPECT_EQ(GetSetting("canvascolor", ""), "#3A3A3A");

  // The next opening starts on it; Esc hands back the remembered colour.
  WhenModal([](TAdvWindow* w) {
    EXPECT_EQ(static_cast<TCanvasColorForm*>(w)->Color, 0xFF3A3A3Au);
    // Picks another colour before Escape, so that handing back the remembered one is a real
    // restore and not just an unchanged value.
    Click(static_cast<TCanvasColorForm*>(w)->Swatch(1));
    Key(w, Qt::Key_Escape);
  });
  EXPECT_FALSE(ChooseCanvasColor(c));
  EXPECT_EQ(c, 0xFF3A3A3Au);
  EXPECT_EQ(GetSetting("canvascolor", ""), "#3A3A3A");
}

TEST_F(AdvWindows, AdvancedWindowShowsTheValues) {
  // The values are set before Build(), which copies them into the fields.
  AdvancedSettings.JpegQuality = 77;
  AdvancedSettings.Suffix = "_{effect}";
  AdvancedSettings.BatchFormat = ".webp";
  AdvancedSettings.SvgAntiAlias = false;
  AdvancedSettings.SvgOpenSize = 300;
  AdvancedSettings.ContourColor = 0xFFFF8000;
  AdvancedSettings.ContourWidth = 2.5f;
  AdvancedSettings.Cores = 99;
  FixedSeedActive = true;
  FixedSeed = 42;
  TAdvParamsForm form(nullptr);
  form.Build();
  EXPECT_GE(form.FieldWidth(), 168);
  // The field column can grow with its contents and the window grows with it: at the minimum of
  // 168 the dialog is 540 wide and the window 564.
  EXPECT_EQ(form.DialogWidth(), form.FieldWidth() + 372);
  EXPECT_EQ(form.width(), static_cast<int>(form.DialogWidth()) + 24);
  EXPECT_EQ(form.QualityEdit->text(), QStringLiteral("77"));
  EXPECT_EQ(form.DpiEdit->text(), QStringLiteral("300"));
  EXPECT_EQ(form.SuffixEdit->text(), QStringLiteral("_{effect}"));
  // The position in the list of formats: ".webp" is 3, and ".png" is 2 in the storing test below.
  EXPECT_EQ(form.FormatCombo->currentIndex(), 3);
  EXPECT_FALSE(form.AACheck->isChecked());
  // 300 is none of the listed sizes: "Other" with the number beside it.
  EXPECT_EQ(form.SizeCombo->currentIndex(), 5);
  EXPECT_FALSE(form.SizeEdit->isHidden());
  EXPECT_EQ(form.SizeEdit->text(), QStringLiteral("300"));
  // The list gives up 70 of its width to make room for the number field.
  EXPECT_EQ(form.SizeCombo->width(), static_cast<int>(form.FieldWidth()) - 70);
  EXPECT_EQ(form.ColorEdit->text(), QStringLiteral("#FF8000"));
  EXPECT_EQ(form.Swatch->Fill(), 0xFFFF8000u);
  EXPECT_EQ(form.WidthEdit->text(), QStringLiteral("2.5"));
  EXPECT_TRUE(form.UpdateCheck->isChecked());
  EXPECT_EQ(form.SeedEdit->text(), QStringLiteral("42"));
  // Cores are shown limited to the processors there are.
  const int n = plat::LogicalProcessorCount();
  // One entry more than there are processors, so that the index equals the number of cores, as the
  // storing test shows with index 1. The 99 set above is far beyond most machines and ends at the
  // last entry.
  EXPECT_EQ(form.CoresCombo->count(), n + 1);
  EXPECT_EQ(form.CoresCombo->currentIndex(), n);
  // Captions are as wide as their text; the information icon follows the last letter.
  QLabel* suffix = nullptr;
  for (QLabel* l : form.Back()->findChildren<QLabel*>())
    if (l->text() == QStringLiteral("File name suffix")) suffix = l;
  ASSERT_NE(suffix, nullptr);
  EXPECT_LT(suffix->width(), 314);
  // The icon is found through a property of its caption, not by name, so this also checks that the
  // two are linked.
  auto* icon = qobject_cast<QWidget*>(suffix->property("mqInfoIcon").value<QObject*>());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->x(), suffix->x() + suffix->width() + 4);
  EXPECT_EQ(icon->toolTip(), suffix->toolTip());
  EXPECT_EQ(form.SuffixEdit->toolTip(), suffix->toolTip());
  // A listed size hides the number field.
  form.SizeCombo->setCurrentIndex(0);
  EXPECT_TRUE(form.SizeEdit->isHidden());
  EXPECT_EQ(form.SizeCombo->width(), static_cast<int>(form.FieldWidth()));
}

TEST_F(AdvWindows, AdvancedWindowSwatchAndPicker) {
  TAdvParamsForm form(nullptr);
  form.Build();
  EXPECT_EQ(form.ColorEdit->text(), QString());
  // A fill of 0 has no alpha, so the swatch shows no colour when the field is empty or cannot be
  // read as one.
  EXPECT_EQ(form.Swatch->Fill(), 0u);
  form.ColorEdit->setText(QStringLiteral("xyz"));
  form.ColorEditChange();
  EXPECT_EQ(form.Swatch->Fill(), 0u);
  form.ColorEdit->setText(QStringLiteral("#00ff00"));
  form.ColorEditChange();
  EXPECT_EQ(form.Swatch->Fill(), 0xFF00FF00u);
  // The swatch opens the picker on the field's colour, without writing back.
  EXPECT_TRUE(form.FPicker->isHidden());
  Click(form.Swatch);
  EXPECT_FALSE(form.FPicker->isHidden());
  EXPECT_EQ(form.FColorPanel->Color(), 0xFF00FF00u);
  // The lower-case text is the evidence: a write-back would leave the form's own upper-case
  // spelling, as in "#FF8000".
  EXPECT_EQ(form.ColorEdit->text(), QStringLiteral("#00ff00"));
  // The picker's changes reach the field and the swatch.
  form.FColorPanel->PickAt(QPoint(0, 160));
  EXPECT_EQ(form.ColorEdit->text(), QStringLiteral("#000000"));
  EXPECT_EQ(form.Swatch->Fill(), 0xFF000000u);
  // A press on the background closes it.
  Press(form.Back(), Qt::LeftButton);
  EXPECT_TRUE(form.FPicker->isHidden());
  // Ends the drag that the press on the background began along with closing the picker.
  form.BackMouseUp();
}

TEST_F(AdvWindows, AdvancedWindowStoresLimitsAndWrites) {
  // The starting values matter to the results below: -1 is the automatic size, and the colour is
  // what an unreadable entry must leave in place.
  AdvancedSettings.SvgOpenSize = -1;
  AdvancedSettings.ContourColor = 0xFF102030;
  TAdvParamsForm form(nullptr);
  form.Build();
  // Spaces are trimmed and the number is then raised to the lowest quality, 1.
  form.QualityEdit->setText(QStringLiteral(" 0 "));
  form.DpiEdit->setText(QStringLiteral("abc"));
  // The bar cannot stand in a file name and is dropped, and the space at the end is trimmed: "ab"
  // remains.
  form.SuffixEdit->setText(QStringLiteral("a|b "));
  form.FormatCombo->setCurrentIndex(2);
  form.AACheck->setChecked(false);
  form.SizeCombo->setCurrentIndex(5);
  form.SizeEdit->setText(QStringLiteral("abc"));
  form.ColorEdit->setText(QStringLiteral("xyz"));
  // Above the limit, so it is stored as 50, and written as "50" without a decimal point.
  form.WidthEdit->setText(QStringLiteral("99"));
  form.UpdateCheck->setChecked(false);
  form.SeedEdit->setText(QStringLiteral("abc"));
  form.CoresCombo->setCurrentIndex(1);
  form.Store();
  const TAdvancedSettings& a = AdvancedSettings;
  EXPECT_EQ(a.JpegQuality, 1);
  EXPECT_EQ(a.Dpi, 300);
  EXPECT_EQ(a.Suffix, "ab");
  EXPECT_EQ(a.BatchFormat, ".png");
  EXPECT_FALSE(a.SvgAntiAlias);
  EXPECT_EQ(a.SvgOpenSize, 1024);          // "Other" without a number, from automatic
  EXPECT_EQ(a.ContourColor, 0xFF102030u);  // an invalid colour leaves it
  EXPECT_FLOAT_EQ(a.ContourWidth, 50.0f);
  EXPECT_FALSE(a.CheckForUpdates);
  EXPECT_EQ(a.Cores, 1);
  EXPECT_FALSE(FixedSeedActive.load());
  const std::pair<const char*, const char*> written[] = {{"jpegquality", "1"},
                                                         {"dpi", "300"},
                                                         {"suffix", "ab"},
                                                         {"batchformat", ".png"},
                                                         {"antialiasing", "0"},
                                                         {"svgopensize", "1024"},
                                                         {"contourcolor", "#102030"},
                                                         {"contourwidth", "50"},
                                                         {"updatecheck", "0"},
                                                         {"cores", "1"},
                                                         {"seed", "auto"}};
  // The "?" default makes a key that was not written fail, with its name in the message.
  for (const auto& [key, value] : written) EXPECT_EQ(GetSetting(key, "?"), value) << key;
  // One Store() asks for one preview at most, however many fields changed.
  EXPECT_EQ(host.Previews, 1);  // the contour width changed

  // The second pass: 1024 is a listed size; "Other" lifts 20 to 64; an empty colour
  // means the shapes' colours; a number turns the seed on.
  TAdvParamsForm again(nullptr);
  again.Build();
  // The new window reads the values the first one stored, which makes this a round trip as well.
  EXPECT_EQ(again.SizeCombo->currentIndex(), 1);
  again.SizeCombo->setCurrentIndex(5);
  again.SizeEdit->setText(QStringLiteral("20"));
  again.ColorEdit->clear();
  again.SeedEdit->setText(QStringLiteral("7"));
  again.Store();
  EXPECT_EQ(AdvancedSettings.SvgOpenSize, 64);
  // Colour 0 means that no contour colour is set; in the settings file this is spelled "shape".
  EXPECT_EQ(AdvancedSettings.ContourColor, 0u);
  EXPECT_EQ(GetSetting("contourcolor", ""), "shape");
  EXPECT_TRUE(FixedSeedActive.load());
  EXPECT_EQ(FixedSeed.load(), 7);
  EXPECT_EQ(GetSetting("seed", ""), "7");
  // This time it is the contour colour that changed, from 0xFF102030 to 0.
  EXPECT_EQ(host.Previews, 2);

  // Only the quality changed: no new preview; a seed of text changes nothing.
  TAdvParamsForm third(nullptr);
  third.Build();
  third.QualityEdit->setText(QStringLiteral("55"));
  // Text that is no number keeps whatever was in force: here the seed 7 stays on, while in the
  // first pass the seed was off and stayed off.
  third.SeedEdit->setText(QStringLiteral("abc"));
  third.Store();
  EXPECT_EQ(AdvancedSettings.JpegQuality, 55);
  EXPECT_EQ(FixedSeed.load(), 7);
  EXPECT_EQ(host.Previews, 2);
}

TEST_F(AdvWindows, AdvancedWindowCancelLeavesTheValues) {
  // Sets both the stored text and the value in memory, so that each can be checked for an unwanted
  // change.
  SetSetting("jpegquality", "80");
  AdvancedSettings.JpegQuality = 80;
  for (auto close : std::vector<std::function<void(TAdvWindow*)>>{
           [](TAdvWindow* w) { ButtonNamed(w, "Cancel")->click(); },
           [](TAdvWindow* w) { Key(w, Qt::Key_Escape); },
           [](TAdvWindow* w) { Click(w->CloseButton()); }}) {
    // The way of closing is captured by copy, since the action runs later, from inside the modal
    // loop.
    WhenModal([close](TAdvWindow* w) {
      static_cast<TAdvParamsForm*>(w)->QualityEdit->setText(QStringLiteral("10"));
      close(w);
    });
    ShowAdvancedSettings();
    EXPECT_EQ(AdvancedSettings.JpegQuality, 80);
    EXPECT_EQ(GetSetting("jpegquality", ""), "80");
  }
  // The counterpart: the same edit confirmed with OK is stored, so the three cases above did not
  // pass merely because 10 was refused.
  WhenModal([](TAdvWindow* w) {
    static_cast<TAdvParamsForm*>(w)->QualityEdit->setText(QStringLiteral("10"));
    ButtonNamed(w, "OK")->click();
  });
  ShowAdvancedSettings();
  EXPECT_EQ(AdvancedSettings.JpegQuality, 10);
  EXPECT_EQ(GetSetting("jpegquality", ""), "10");
}

namespace {

// Supplies the gallery's data and keeps the favourites in the order they were pinned. It overrides
// only what the gallery tests depend on; the other calls fall to the interface's own versions.
struct TGalleryHost : IAdvWindowHost {
  std::vector<TGalleryCategory> Categories;
  std::vector<int> Favourites;
  QRect Client;
  bool AdvIsFavouriteEffect(int code) const override {
    return std::find(Favourites.begin(), Favourites.end(), code) != Favourites.end();
  }
  void AdvToggleFavouriteEffect(int code) override {
    // Adds a code that is missing and removes one that is present, so two toggles restore the
    // list.
    auto it = std::find(Favourites.begin(), Favourites.end(), code);
    if (it == Favourites.end())
      Favourites.push_back(code);
    else
      Favourites.erase(it);
  }
  std::vector<TGalleryCategory> AdvGalleryCategories() const override { return Categories; }
  QRect AdvClientArea() const override { return Client; }
};

TGalleryHost GalleryHost() {
  TGalleryHost h;
  // The spaces around the name are deliberate: the heading must appear trimmed. Cells are numbered
  // across categories, so 0 to 11 belong to this one, and 12 and 13 to the next.
  TGalleryCategory a{"  Sketch  ", {}};
  for (int j = 0; j < 12; ++j) a.Items.push_back({100 + j, "Effect " + std::to_string(j)});
  TGalleryCategory b{"Ink", {{200, "Black & white"}, {201, "Stippling"}}};
  h.Categories = {a, b};
  h.Favourites = {201};
  return h;
}

}  // namespace

TEST_F(AdvWindows, GalleryCellsFramesAndStars) {
  TGalleryHost h = GalleryHost();
  // This host is local, so the fixture's is put back at the end of the test. If an ASSERT returns
  // early, TearDown() clears the pointer instead.
  SetAdvWindowHost(&h);
  TEffectGalleryForm form(nullptr);
  form.Build(105);
  ASSERT_EQ(form.Cells().size(), 14u);
  // Twelve effects take three rows: the next heading starts 3 x 214 + 8 lower.
  const QList<QLabel*> labels =
      form.Scroll()->widget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Sketch"));
  EXPECT_EQ(labels[0]->y(), 12);
  // Five cells to a row, so twelve need three: 12 + 32 + 642 + 8 = 694.
  EXPECT_EQ(labels[1]->y(), 12 + 32 + 3 * 214 + 8);
  TAdvRect* sixth = form.Cells()[5];
  // The sixth cell opens the second row, back at the left edge and one row step of 214 further
  // down.
  EXPECT_EQ(sixth->geometry(), QRect(4, 12 + 32 + 214, 160, 198));
  // At rest: a frame only around the current effect, stars only on favourites.
  for (TAdvRect* cell : form.Cells()) {
    const int code = cell->property("mqCode").toInt();
    // The form is not shown in this test, so visibility is asked relative to it; isVisible() would
    // be false for every child.
    EXPECT_EQ(form.FrameOf(cell)->isVisibleTo(&form), code == 105) << code;
    EXPECT_EQ(form.StarOf(cell)->isVisibleTo(&form), code == 201) << code;
  }
  TAdvRect* ink = form.Cells()[12];
  // A QLabel with a buddy would turn "&" into a shortcut mark; the name has to keep the character.
  EXPECT_EQ(ink->findChild<QLabel*>(QStringLiteral("Name"))->text(),
            QStringLiteral("Black & white"));
  // Hover shows frame and star; leaving restores them.
  form.CellMouseEnter(ink);
  EXPECT_EQ(form.HoverCell(), ink);
  EXPECT_TRUE(form.FrameOf(ink)->isVisibleTo(&form));
  EXPECT_TRUE(form.StarOf(ink)->isVisibleTo(&form));
  // A star click pins without closing; the star stays while hovered.
  Click(form.StarOf(ink));
  // A newly pinned code goes to the end, so 200 follows 201.
  EXPECT_EQ(h.Favourites, (std::vector<int>{201, 200}));
  EXPECT_TRUE(form.StarOf(ink)->isVisibleTo(&form));
  // The result is still 0, so the click on the star did not also count as a pick of the cell
  // beneath it.
  EXPECT_EQ(form.result(), 0);
  Click(form.StarOf(ink));
  EXPECT_EQ(h.Favourites, (std::vector<int>{201}));
  form.CellMouseLeave(ink);
  EXPECT_EQ(form.HoverCell(), nullptr);
  EXPECT_FALSE(form.FrameOf(ink)->isVisibleTo(&form));
  // The second click had unpinned the effect, so at rest the star goes away again.
  EXPECT_FALSE(form.StarOf(ink)->isVisibleTo(&form));
  SetAdvWindowHost(&host);
}

TEST_F(AdvWindows, GalleryPicksOrCancels) {
  TGalleryHost h = GalleryHost();
  h.Client = QRect(100, 50, 1200, 500);
  SetAdvWindowHost(&h);
  {
    // A low main window: the scroll box is its height less 164, and the window
    // covers the client area with the panel centred over the veil.
    TEffectGalleryForm form(nullptr);
    form.Build(100);
    // The height of the list follows the main window: 500 - 164 = 336. The panel's width of 932
    // leaves 134 on each side.
    EXPECT_EQ(form.Scroll()->height(), 500 - 164);
    EXPECT_EQ(form.geometry(), h.Client);
    EXPECT_EQ(form.Back()->width(), 932);
    EXPECT_EQ(form.Back()->x(), (1200 - 932) / 2);
    EXPECT_EQ(form.Veil()->geometry(), QRect(0, 0, 1200, 500));
  }
  // Cell 13 is the second one of the second category, hence code 201.
  WhenModal([](TAdvWindow* w) { Click(static_cast<TEffectGalleryForm*>(w)->Cells()[13]); });
  EXPECT_EQ(PickEffectFromGallery(100), 201);
  // Three ways out without a pick, including a click on the veil beside the panel. All give -1,
  // which is no effect code.
  const std::function<void(TAdvWindow*)> cancels[] = {
      [](TAdvWindow* w) { Key(w, Qt::Key_Escape); },
      [](TAdvWindow* w) { Click(w->CloseButton()); },
      [](TAdvWindow* w) { Click(static_cast<TEffectGalleryForm*>(w)->Veil()); },
  };
  for (const auto& cancel : cancels) {
    WhenModal(cancel);
    EXPECT_EQ(PickEffectFromGallery(100), -1);
  }
  // The panel never dims.
  TEffectGalleryForm form(nullptr);
  form.Build(100);
  Press(form.Back(), Qt::LeftButton);
  // The other windows go to 0.75 on this same press.
  EXPECT_DOUBLE_EQ(form.BackOpacity(), 1.0);
  SetAdvWindowHost(&host);
}

TEST_F(AdvWindows, GalleryHasAnExampleForEveryListedEffect) {
  int count = 0;
  // Lists are numbered from 1, positions within a list from 0.
  for (int list = 1; list <= 6; ++list)
    for (int j = 0; j < EffectListCount(list); ++j) {
      const int code = EffectAtListPosition(list, j);
      QImage example;
      // An ASSERT, because the size check below would say nothing about a picture that did not
      // load.
      ASSERT_TRUE(TEffectGalleryForm::LoadExample(code, example)) << code;
      EXPECT_EQ(example.size(), QSize(600, 600)) << code;
      ++count;
    }
  // Guards against lists that come back empty, which would let the loop pass without checking
  // anything. Adding an effect means raising this number and supplying its example.
  EXPECT_EQ(count, 56);
  QImage none;
  // Code 199 has no example, which the later tests use for their cell without a picture.
  EXPECT_FALSE(TEffectGalleryForm::LoadExample(199, none));
  EXPECT_FALSE(TEffectGalleryForm::LoadExample(-1, none));
  EXPECT_TRUE(GalleryExampleData(0).isEmpty());
}

TEST_F(AdvWindows, GalleryThumbnailShowsTheExamplesMiddlePart) {
  TGalleryHost h;
  h.Categories = {{"Sketch", {{100, "Pencil"}, {199, "Without example"}}}};
  SetAdvWindowHost(&h);
  TEffectGalleryForm form(nullptr);
  form.Build(100);
  QImage example;
  ASSERT_TRUE(TEffectGalleryForm::LoadExample(100, example));
  const QPixmap thumb = form.Cells()[0]->findChild<QLabel*>(QStringLiteral("Thumbnail"))->pixmap();
  ASSERT_EQ(thumb.size(), QSize(300, 300));
  const QImage shown = thumb.toImage();
  // The thumbnail is a 300 x 300 piece cut from the 600 x 600 example at (100, 120), not scaled.
  // Its last pixel, (299, 299), is therefore the example's (399, 419).
  for (const QPoint at : {QPoint(0, 0), QPoint(150, 150), QPoint(299, 299)})
    EXPECT_EQ(shown.pixel(at), example.pixel(at + QPoint(100, 120))) << at.x();
  EXPECT_TRUE(form.Cells()[1]->findChild<QLabel*>(QStringLiteral("Thumbnail"))->pixmap().isNull());
  SetAdvWindowHost(&host);
}

// Fifteen effects with examples in three rows of five, and one without.
TGalleryHost PopupHost(QRect client) {
  TGalleryHost h;
  // The client area decides the panel's height and with it where a pop-up may lie, so each caller
  // passes its own.
  h.Client = client;
  TGalleryCategory cat{"Painting", {}};
  // Codes do not run on across the cells: 0 to 10 are 500 to 510, 11 to 14 are 400 to 403, and 15
  // is the one without an example.
  for (int j = 0; j < 11; ++j) cat.Items.push_back({500 + j, "Effect " + std::to_string(j)});
  for (int j = 0; j < 4; ++j) cat.Items.push_back({400 + j, "Effect " + std::to_string(11 + j)});
  cat.Items.push_back({199, "Without example"});
  h.Categories = {cat};
  return h;
}

TEST_F(AdvWindows, GalleryPopupSidesAndLimits) {
  // The panel is 932 wide; cells start 24 + 4 in and step 176. The first row's cell
  // tops lie at 45 + 12 + 32 in the panel, so its pop-up would start above 48.
  struct TCase {
    int Height;  // of the main window's client area
    int Cell;
    // The x of the slide's start and end and the final y, all measured from the panel's corner.
    int SlideStart, SlideEnd, Top;
  };
  // The top of the second row's cells: 45 + 12 + 32 = 89, plus one row step, is 303. Centring a
  // pop-up of 400 on a cell of 160 gives 303 - 120 = 183. In the first row the same sum gives 89 -
  // 120 = -31, so the limit of 48 applies. Across, a gap of 16 separates cell and pop-up: 28 + 160
  // + 16 = 204 on the right of the first column, 380 - 16 - 400 = -36 on the left of the third.
  // Either way it slides 48 away from the cell.
  const int row1 = 89 + 214;
  const TCase cases[] = {
      {1000, 0, 204 - 48, 204, 48},  // first two columns: on the right
      {1000, 1, 380 - 48, 380, 48},
      {1000, 2, -36 + 48, -36, 48},  // the third column reaches past the panel's left edge
      {1000, 3, 140 + 48, 140, 48},
      {1000, 4, 316 + 48, 316, 48},
      {1000, 5, 156, 204, row1 + (160 - 400) / 2},
      // A panel of 436 + 57: the bottom stays 4 above its edge.
      {600, 5, 156, 204, 436 + 57 - 400 - 4},
      // Too low for both: the top limit wins.
      {300, 5, 156, 204, 48},
  };
  for (const TCase& c : cases) {
    TGalleryHost h = PopupHost(QRect(0, 0, 1200, c.Height));
    SetAdvWindowHost(&h);
    TEffectGalleryForm form(nullptr);
    form.Build(500);
    TAdvRect* cell = form.Cells()[c.Cell];
    // Sends a real enter event instead of calling the handler, so this also covers the way from
    // the cell to the form.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(cell, &enter);
    TGalleryPopup* popup = form.Popup();
    // Stops here if there is no pop-up, since its positions would then mean nothing.
    ASSERT_TRUE(popup->isVisibleTo(&form)) << c.Cell;
    EXPECT_EQ(popup->SlideStart(), c.SlideStart) << c.Height << " " << c.Cell;
    EXPECT_EQ(popup->SlideEnd(), c.SlideEnd) << c.Height << " " << c.Cell;
    EXPECT_EQ(popup->Top(), c.Top) << c.Height << " " << c.Cell;
    // The picture is kept at its full 600 x 600 and drawn into a rectangle of 400 x 400.
    EXPECT_EQ(popup->PictureRect().size(), QSize(400, 400));
    EXPECT_EQ(popup->Picture().size(), QSize(600, 600));
    // The pop-up lies on the form, over the panel, and lets the mouse through.
    EXPECT_EQ(popup->parentWidget(), &form);
    EXPECT_TRUE(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
  }
  SetAdvWindowHost(&host);
}

TEST_F(AdvWindows, GalleryPopupFollowsTheHoveredCell) {
  TGalleryHost h = PopupHost(QRect(0, 0, 1200, 1000));
  SetAdvWindowHost(&h);
  TEffectGalleryForm form(nullptr);
  form.Build(500);
  TGalleryPopup* popup = form.Popup();
  EXPECT_FALSE(popup->isVisibleTo(&form));
  TAdvRect* first = form.Cells()[0];
  form.CellMouseEnter(first);
  ASSERT_TRUE(popup->isVisibleTo(&form));
  // It fades in from nothing and starts at the slide's start.
  EXPECT_DOUBLE_EQ(popup->Opacity(), 0.0);
  EXPECT_EQ(popup->PictureRect().topLeft(), QPoint(popup->SlideStart(), popup->Top()));
  QImage example;
  ASSERT_TRUE(TEffectGalleryForm::LoadExample(500, example));
  EXPECT_EQ(popup->Picture(), example);
  // Another cell takes it over with its own picture; the first one's frame goes back
  // to the current effect's.
  TAdvRect* second = form.Cells()[12];
  // The first cell gets no leave call, so entering the second has to put the first one back to
  // rest by itself.
  form.CellMouseEnter(second);
  EXPECT_EQ(form.HoverCell(), second);
  // Cell 0 is effect 500, the current one given to Build(), so it keeps its frame; it is no
  // favourite, so its star goes.
  EXPECT_TRUE(form.FrameOf(first)->isVisibleTo(&form));
  EXPECT_FALSE(form.StarOf(first)->isVisibleTo(&form));
  // Cell 12 carries code 401: eleven codes from 500 come first, then 400 in cell 11.
  ASSERT_TRUE(TEffectGalleryForm::LoadExample(401, example));
  EXPECT_EQ(popup->Picture(), example);
  EXPECT_TRUE(popup->isVisibleTo(&form));
  // Leaving hides it.
  form.CellMouseLeave(second);
  EXPECT_FALSE(popup->isVisibleTo(&form));
  EXPECT_FALSE(form.FrameOf(second)->isVisibleTo(&form));
  // Without an example: frame and star react, but no pop-up.
  TAdvRect* bare = form.Cells()[15];
  form.CellMouseEnter(bare);
  EXPECT_EQ(form.HoverCell(), bare);
  EXPECT_TRUE(form.FrameOf(bare)->isVisibleTo(&form));
  EXPECT_TRUE(form.StarOf(bare)->isVisibleTo(&form));
  // The pop-up is shared by all cells, so a picture left from an earlier cell would show here if
  // it were not held back.
  EXPECT_FALSE(popup->isVisibleTo(&form));
  form.CellMouseLeave(bare);
  EXPECT_FALSE(form.FrameOf(bare)->isVisibleTo(&form));
  SetAdvWindowHost(&host);
}
