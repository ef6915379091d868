/*
 * Turns slider changes, pans and button clicks into effect runs on the host. Preview requests
 * share one path: advance the host's preview generation, arm its preview timer, and let that
 * timer's tick read the sliders and start the run. Pan and zoom reach the same path later, through
 * a debounce that each restart puts off. "Apply effect" and "Update preview" skip the timers and
 * run at once.
 */
#include "effectpanel/PreviewControl.h"

#include <QTimer>

#include "core/TParameters.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/ParamPanel.h"

TPreviewControl::TPreviewControl(IEffectPanelHost& host, TParamPanel& panel, bool liveTimers)
    : FHost(host), FPanel(panel) {
  // Without a QTimer only FDebounceOn records whether the debounce is armed; the tick must then be
  // called by hand.
  if (liveTimers) {
    FDebounce = std::make_unique<QTimer>();
    FDebounce->setObjectName(QStringLiteral("PreviewDebounceTimer"));
    FDebounce->setInterval(kDebounceInterval);
    connect(FDebounce.get(), &QTimer::timeout, this, [this] { PreviewDebounceTimerTimer(); });
  }
  // Both callbacks capture this, so the panel has to outlive this object, whose destructor takes
  // them out again.
  FPanel.RequestPreview = [this] { RequestEffectPreview(); };
  FPanel.ApplyClicked = [this] { Button1Click(); };
}

TPreviewControl::~TPreviewControl() {
  FPanel.RequestPreview = nullptr;
  FPanel.ApplyClicked = nullptr;
}

void TPreviewControl::RequestEffectPreview() {
  if (!FHost.PanelHasPicture() || FHost.PanelSelectedEffect() == -1) return;
  FHost.PanelAdvancePreviewGeneration();
  FHost.PanelSetPreviewTimer(true);
}

void TPreviewControl::UpdatePreviewTimerTimer() {
  if (!FHost.PanelHasSourcePicture() || FHost.PanelMaskBrushApplying()) {
    FHost.PanelSetPreviewTimer(false);
    return;
  }
  // Wait until the user lets go of the slider; the timer stays armed.
  if (FPanel.AnySliderDragged()) return;
  // Disarmed before the run, so one request gives one preview instead of one per tick.
  FHost.PanelSetPreviewTimer(false);
  const int code = FHost.PanelSelectedEffect();
  if (code < 0) return;
  const std::array<int, 5> v = FPanel.SliderValues();
  if (HasParameterSlot(code)) {
    TParameters r = FHost.PanelParams(ParameterSlot(code));
    // Value counts from 1 and the slider array from 0: v[0] goes to Value(1), v[4] to Value(5).
    for (int i = 0; i < 5; ++i) r.Value(i + 1) = v[i];
    FHost.PanelSetParams(ParameterSlot(code), r);
  }
  FHost.PanelRecordParamHistory();
  FHost.PanelRunEffect(code, v, true);
}

void TPreviewControl::UpdatePreviewButtonClick() {
  FHost.PanelRunEffect(FHost.PanelSelectedEffect(), FPanel.SliderValues(), true);
}

void TPreviewControl::Button1Click() {
  if (FHost.PanelContourColorWindowVisible()) FHost.PanelHideContourColorWindow();
  const int code = FHost.PanelSelectedEffect();
  if (code < 0) return;
  // A click refused because this very effect is still running records nothing either.
  const bool idle = FHost.PanelRunningEffect() == -1;
  FHost.PanelRunEffect(code, FPanel.SliderValues(), false);
  // Noted only if the run went from idle to this effect. With effect 7 selected, -1 before and 7
  // after the call counts; a second click while 7 runs finds idle false.
  if (idle && FHost.PanelSelectedEffect() == FHost.PanelRunningEffect())
    FHost.PanelNoteRecentEffect(code);
}

void TPreviewControl::SetPreviewDebounceEnabled(bool on) {
  // Set ahead of the null check so PreviewDebounceEnabled answers correctly without a live timer.
  FDebounceOn = on;
  if (!FDebounce) return;
  if (on)
    FDebounce->start();
  else
    FDebounce->stop();
}

void TPreviewControl::RestartPreviewDebounce() {
  SetPreviewDebounceEnabled(false);
  SetPreviewDebounceEnabled(true);
}

void TPreviewControl::PreviewDebounceTimerTimer() {
  // A QTimer repeats by default; stopping it here makes each restart fire once.
  SetPreviewDebounceEnabled(false);
  if (FHost.PanelMaskBrushApplying() || !FHost.PanelHasPicture() ||
      FHost.PanelSelectedEffect() == -1)
    return;
  FHost.PanelAdvancePreviewGeneration();
  FHost.PanelSetPreviewTimer(true);
}
