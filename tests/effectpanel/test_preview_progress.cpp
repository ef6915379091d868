/*
 * Covers the way from a changed control to a run and on to the progress display. A change arms the
 * preview timer, directly or through the debounce; its tick stores the slider values and starts a
 * preview, unless a slider is held or there is nothing to preview. The apply button starts a full
 * run, which excludes another one. The later tests feed percentages to the title bar's display,
 * where 101 ends it, and answer the pause dialog with scripted replies on a fake clock. Ticks are
 * called by hand, so no test waits for a real timer.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <deque>

#include "PanelTestSupport.h"
#include "core/EffectProgress.h"
#include "effectpanel/ProgressPanel.h"

namespace {

using panel_test::TFakeHost;
using panel_test::TPanelRig;

TEST(PreviewScheduling, TheTickWaitsWhileASliderIsHeld) {
  TPanelRig rig;
  rig.Select(100);
  // The slider is marked as held before its value changes, which makes the change look like a
  // drag.
  rig.panel->TrackBars[0]->setSliderDown(true);
  rig.panel->TrackBars[0]->setValue(33);
  ASSERT_TRUE(rig.host.Timer);
  for (int tick = 0; tick < 5; ++tick) rig.preview->UpdatePreviewTimerTimer();
  EXPECT_TRUE(rig.host.Timer);  // still armed: it fires again after 500 ms
  EXPECT_TRUE(rig.host.Runs.empty());
  EXPECT_EQ(rig.host.Record(100).Value1, 20);  // nothing stored while dragging

  // After the release one tick does everything: it disarms the timer, stores the value and starts
  // the preview. 33 replaces the former 20, and the other four values are passed along as they
  // were.
  rig.panel->TrackBars[0]->setSliderDown(false);
  rig.preview->UpdatePreviewTimerTimer();
  EXPECT_FALSE(rig.host.Timer);
  ASSERT_EQ(rig.host.Runs.size(), 1u);
  EXPECT_TRUE(rig.host.Runs[0].Preview);
  EXPECT_EQ(rig.host.Runs[0].Code, 100);
  EXPECT_EQ(rig.host.Runs[0].Values, (std::array<int, 5>{33, 50, 65, 5, 80}));
  EXPECT_EQ(rig.host.Record(100).Value1, 33);

  // The Angularity level's slider holds the preview too.
  rig.host.Timer = true;
  // The timer was armed by hand, so an unchanged run count shows that this slider, too, made the
  // tick hold back.
  rig.panel->AngularTrackBar->setSliderDown(true);
  rig.preview->UpdatePreviewTimerTimer();
  EXPECT_EQ(rig.host.Runs.size(), 1u);
}

TEST(PreviewScheduling, TheTickSwitchesItselfOffWithNothingToPreview) {
  struct TCase {
    bool Source, MaskApplying;
    int Selected;
  };
  // In turn: no source, a mask being applied, and no effect selected. Each one alone must stop the
  // timer, or it would go on ticking for nothing.
  const TCase cases[] = {{false, false, 100}, {true, true, 100}, {true, false, -1}};
  for (const TCase& c : cases) {
    TPanelRig rig;
    rig.host.Source = c.Source;
    rig.host.MaskApplying = c.MaskApplying;
    rig.host.Selected = c.Selected;
    rig.host.Timer = true;
    rig.preview->UpdatePreviewTimerTimer();
    EXPECT_FALSE(rig.host.Timer);
    EXPECT_TRUE(rig.host.Runs.empty());
  }
}

TEST(PreviewScheduling, RequestsNeedAPictureAndAnEffect) {
  TPanelRig rig;
  // A refused request must leave the generation as well as the timer untouched; the accepted one
  // below raises it from 0 to 1.
  rig.host.Picture = false;
  rig.preview->RequestEffectPreview();
  EXPECT_EQ(rig.host.Generation, 0);
  EXPECT_FALSE(rig.host.Timer);
  rig.host.Picture = true;
  rig.preview->RequestEffectPreview();
  EXPECT_EQ(rig.host.Generation, 1);
  EXPECT_TRUE(rig.host.Timer);
}

TEST(PreviewScheduling, TwoSwitchesWithinOneIntervalStartOnePreview) {
  TPanelRig rig;
  rig.Select(300);
  // Selecting the effect may already have armed the timer, so both the flag and the counter are
  // reset before the clicks are counted.
  rig.host.Timer = false;
  rig.host.TimerStarts = 0;
  rig.panel->EraseBdSwitchClick();
  rig.panel->AngularSwitchClick();
  EXPECT_EQ(rig.host.TimerStarts, 1);
  // The first tick disarms the timer, so the later passes find nothing to do and the run count
  // stays at one.
  for (int tick = 0; tick < 3; ++tick)
    if (rig.host.Timer) rig.preview->UpdatePreviewTimerTimer();
  EXPECT_EQ(rig.host.Runs.size(), 1u);
}

TEST(PreviewScheduling, TheDebounceTickArmsThePreview) {
  TPanelRig rig;
  rig.preview->RestartPreviewDebounce();
  EXPECT_TRUE(rig.preview->PreviewDebounceEnabled());
  // This tick is one-shot: it switches the debounce off, then requests the preview, which raises
  // the generation and arms the timer.
  rig.preview->PreviewDebounceTimerTimer();
  EXPECT_FALSE(rig.preview->PreviewDebounceEnabled());
  EXPECT_EQ(rig.host.Generation, 1);
  EXPECT_TRUE(rig.host.Timer);

  rig.host.Timer = false;
  rig.host.MaskApplying = true;
  // While a mask is applied the tick still switches the debounce off, but the request is dropped
  // and the generation stays at 1.
  rig.preview->RestartPreviewDebounce();
  rig.preview->PreviewDebounceTimerTimer();
  EXPECT_FALSE(rig.preview->PreviewDebounceEnabled());
  EXPECT_EQ(rig.host.Generation, 1);
  EXPECT_FALSE(rig.host.Timer);
}

TEST(ApplyEffect, RecordsTheEffectOnlyWhenTheRunStarted) {
  TPanelRig rig;
  rig.Select(204);
  rig.panel->TrackBars[3]->setValue(12);
  rig.host.ContourWindow = true;
  rig.host.Picture = false;
  // The click closes the contour window even though the run is refused, while the list of recent
  // effects is left alone.
  rig.panel->Button1->click();
  EXPECT_EQ(rig.host.Messages, std::vector<std::string>{"No image loaded"});
  EXPECT_TRUE(rig.host.Recent.empty());
  EXPECT_FALSE(rig.host.ContourWindow);

  rig.host.Picture = true;
  rig.panel->Button1->click();
  ASSERT_EQ(rig.host.Runs.size(), 1u);
  EXPECT_FALSE(rig.host.Runs[0].Preview);
  // The 12 was set on the slider and no preview tick came in between, so the full run takes its
  // values from the sliders.
  EXPECT_EQ(rig.host.Runs[0].Values, (std::array<int, 5>{40, 80, 60, 12, 60}));
  EXPECT_EQ(rig.host.Recent, std::vector<int>{204});

  // A full run is exclusive: a second click is refused and records nothing.
  rig.panel->Button1->click();
  EXPECT_EQ(rig.host.Runs.size(), 1u);
  EXPECT_EQ(rig.host.Messages.back(), "Please wait for the current effect to finish.");
  EXPECT_EQ(rig.host.Recent.size(), 1u);

  // -1 means that nothing runs. With the run out of the way, the missing selection alone must stop
  // the click.
  rig.host.Running = -1;
  rig.host.Selected = -1;
  rig.panel->Button1->click();
  EXPECT_EQ(rig.host.Runs.size(), 1u);
}

// The title bar with the progress display, 1000 wide.
struct TProgressRig {
  TProgressRig() {
    titleBar = std::make_unique<QWidget>();
    titleBar->resize(1000, 56);
    bar = new QWidget(titleBar.get());
    bar->setGeometry(12, 5, 0, 25);
    percent = new QLabel(titleBar.get());
    name = new QLabel(titleBar.get());
    progress = new TProgressPanel(bar, percent, name, host, false);
    // Fixed neighbours make the widths predictable: the bar starts at 12, the panel on the right
    // at 690, and the pause button ends at 900.
    progress->PauseRightEdge = [] { return 900; };
    progress->RightPanelLeft = [] { return 690; };
  }
  TFakeHost host;
  std::unique_ptr<QWidget> titleBar;
  QWidget* bar;
  QLabel* percent;
  QLabel* name;
  TProgressPanel* progress;
};

TEST(ProgressDisplay, AFullRunFillsTheBarUpToThePauseButton) {
  TProgressRig rig;
  rig.host.Running = 100;
  rig.progress->UpdateProgressBar(0);
  EXPECT_TRUE(rig.progress->BarShown());
  EXPECT_TRUE(rig.progress->PauseShown());
  EXPECT_EQ(rig.bar->width(), 0);
  // The pause button spans from the right-hand panel to 21 px before the theme icon.
  EXPECT_EQ(rig.progress->PauseRect()->x(), 690);
  EXPECT_EQ(rig.progress->PauseRect()->width(), 210);
  // The bar ends 8 px before the pause button: 690 - 8 - 12 = 670 at 100%. So 5% is 33.5 and 10%
  // is 67.
  const double span = 690 - 8 - 12;
  EXPECT_EQ(rig.progress->TargetWidth(), 0);
  EXPECT_FALSE(rig.progress->PercentShown());
  EXPECT_FALSE(rig.progress->NameShown());

  rig.progress->UpdateProgressBar(5);
  EXPECT_DOUBLE_EQ(rig.progress->TargetWidth(), span * 0.05);  // 33.5: no percentage yet
  EXPECT_FALSE(rig.progress->PercentShown());
  rig.progress->UpdateProgressBar(10);
  EXPECT_DOUBLE_EQ(rig.progress->TargetWidth(), span * 0.10);
  EXPECT_TRUE(rig.progress->PercentShown());
  EXPECT_EQ(rig.percent->text(), "10%");
  const int nameWidth = rig.name->width();
  EXPECT_EQ(rig.name->text(), "Pencil Sketch 1");
  // The name needs its own width plus 66 px of bar. The text width depends on the font, so the
  // condition is computed rather than fixed; at 10% the bar's 67 px leave room for 1 px of text.
  EXPECT_EQ(rig.progress->NameShown(), span * 0.10 >= nameWidth + 66);

  // The marker text would be overwritten by "10%" if the repeated value were processed again.
  rig.percent->setText("x");
  rig.progress->UpdateProgressBar(10);  // repeated: nothing happens
  EXPECT_EQ(rig.percent->text(), "x");

  for (int p = 20; p <= 100; p += 10) {
    rig.progress->UpdateProgressBar(p);
    EXPECT_EQ(rig.progress->NameShown(), span * p / 100.0 >= nameWidth + 66) << p;
    EXPECT_EQ(rig.percent->text().toStdString(), std::to_string(p) + "%");
  }
  EXPECT_TRUE(rig.progress->NameShown());

  // 101 is the end signal, not a percentage: it hides the display and resets its state, with -1
  // for the last percentage and the name.
  rig.progress->UpdateProgressBar(101);
  EXPECT_FALSE(rig.progress->BarShown());
  EXPECT_FALSE(rig.progress->PercentShown());
  EXPECT_FALSE(rig.progress->NameShown());
  EXPECT_FALSE(rig.progress->PauseShown());
  EXPECT_EQ(rig.progress->LastPercent(), -1);
  EXPECT_EQ(rig.progress->ProgressNameOf(), -1);
  EXPECT_EQ(rig.bar->width(), 0);
  EXPECT_TRUE(rig.percent->text().isEmpty());
}

TEST(ProgressDisplay, APreviewShowsNeitherPauseButtonNorName) {
  TProgressRig rig;
  // No full run is set in the host, so this counts as a preview. The bar's full length is then 900
  // - 12 = 888, and 60% of it is 532.8.
  rig.progress->UpdateProgressBar(60);
  EXPECT_TRUE(rig.progress->BarShown());
  EXPECT_FALSE(rig.progress->PauseShown());
  EXPECT_FALSE(rig.progress->NameShown());
  // Without the pause button the bar still ends where that button's right edge is, so it
  // never runs under the controls right of it.
  EXPECT_DOUBLE_EQ(rig.progress->TargetWidth(), (900 - rig.bar->x()) * 0.6);
  // The housekeeping tick hides it: no full run goes.
  rig.progress->CleanUpTimerTimer();
  // The tick doesn't hide the bar itself but sends 101 through the host. During a full run it
  // sends nothing, so the count below stays at one.
  EXPECT_EQ(rig.host.Progress, std::vector<int>{101});
  rig.host.Running = 100;
  rig.progress->CleanUpTimerTimer();
  EXPECT_EQ(rig.host.Progress.size(), 1u);
}

TEST(ProgressDisplay, NoPauseButtonInABatchOrWithTheMaskBrush) {
  // Variant 0 sets the batch flag, variant 1 the mask brush flag; either one must keep the button
  // away although a full run goes.
  for (int variant = 0; variant < 2; ++variant) {
    TProgressRig rig;
    rig.host.Running = 100;
    (variant == 0 ? rig.host.Batch : rig.host.MaskOpen) = true;
    rig.progress->UpdateProgressBar(50);
    EXPECT_FALSE(rig.progress->PauseShown());
    rig.progress->PauseRectClick();  // does nothing
    EXPECT_FALSE(rig.host.Cancel);
  }
}

TEST(ProgressDisplay, AScriptRunLeavesTheTitleBarAlone) {
  TProgressRig rig;
  rig.host.Running = 100;
  rig.progress->UpdateProgressBar(40);
  // From here on updates are ignored, the end signal included, so the bar stays up and the last
  // percentage remains 40.
  rig.host.Script = true;
  rig.progress->UpdateProgressBar(101);
  rig.progress->UpdateProgressBar(70);
  EXPECT_TRUE(rig.progress->BarShown());
  EXPECT_EQ(rig.progress->LastPercent(), 40);
}

TEST(PauseDialog, AnswersAndTheirEffects) {
  struct TStep {
    TPauseAnswer Answer;
    uint64_t After;  // ms between showing and answering
  };
  // Steps are the answers in order; the dialog has to be shown as often as there are steps, since
  // it takes one from the front each time.
  struct TCase {
    std::vector<TStep> Steps;
    int RunningAtEnd;
    int Shown, Saves;
    bool Cancel;
  };
  const TCase cases[] = {
      {{{TPauseAnswer::Interrupt, 10}}, 100, 1, 0, true},
      {{{TPauseAnswer::Save, 900}, {TPauseAnswer::Interrupt, 900}}, 100, 2, 1, true},
      // Esc within 500 ms of the showing does not resume.
      {{{TPauseAnswer::Resume, 100}, {TPauseAnswer::Resume, 700}}, 100, 2, 0, false},
      // The run ended on its own meanwhile: the cancel flag stays.
      {{{TPauseAnswer::Interrupt, 10}}, -1, 1, 0, false},
  };
  for (const TCase& c : cases) {
    TProgressRig rig;
    rig.host.Running = 100;
    uint64_t now = 1000;
    // The clock moves only when the dialog adds a step's After, so the 500 ms rule is tested
    // without waiting.
    rig.progress->Ticks = [&] { return now; };
    std::deque<TStep> steps(c.Steps.begin(), c.Steps.end());
    int shown = 0;
    // Stands in for the dialog. The workers must be paused whenever it is up, also when it is
    // shown again after a save or an early Esc.
    rig.progress->PauseDialog = [&] {
      ++shown;
      EXPECT_TRUE(EffectPaused());
      const TStep s = steps.front();
      steps.pop_front();
      now += s.After;
      // The running state changes before the last answer is returned, as if the run had ended
      // while the dialog was open.
      if (steps.empty()) rig.host.Running = c.RunningAtEnd;
      return s.Answer;
    };
    // Resume after 100 ms is below the 500 ms limit and brings the dialog back; the next one,
    // after 700 ms, is accepted, so it is shown twice. Save also leads back to the dialog after
    // saving.
    rig.progress->AskInterruptProcessing();
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(rig.host.Saves, c.Saves);
    EXPECT_EQ(rig.host.Cancel, c.Cancel);
    EXPECT_FALSE(EffectPaused());
  }
}

TEST(PauseDialog, WorkersResumeWhenTheDialogThrows) {
  TProgressRig rig;
  rig.host.Running = 100;
  rig.progress->PauseDialog = []() -> TPauseAnswer { throw std::runtime_error("dialog"); };
  // The exception reaches the caller, but the pause has to be lifted on the way out, or the
  // workers would stay stopped.
  EXPECT_THROW(rig.progress->AskInterruptProcessing(), std::runtime_error);
  EXPECT_FALSE(EffectPaused());
}

}  // namespace
