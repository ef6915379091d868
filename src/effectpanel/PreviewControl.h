#pragma once
// Live preview scheduling and the "Apply effect" command: the preview timer's tick,
// the debounce timer of the preview box's pan and zoom, the preview requests and the
// full run of the selected effect.
#include <QObject>
#include <functional>
#include <memory>

class IEffectPanelHost;
class QTimer;
class TParamPanel;

class TPreviewControl : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDebounceInterval = 1000;

  // liveTimers false leaves the debounce timer a flag that tests fire themselves.
  TPreviewControl(IEffectPanelHost& host, TParamPanel& panel, bool liveTimers = true);
  ~TPreviewControl() override;

  // Advances the generation and arms the preview timer when a picture and an effect exist.
  void RequestEffectPreview();
  // The preview timer's tick.
  void UpdatePreviewTimerTimer();
  // "Update preview": a preview at once with the sliders' values.
  void UpdatePreviewButtonClick();
  // "Apply effect".
  void Button1Click();

  // The debounce timer (pan and zoom of the preview box).
  void RestartPreviewDebounce();
  bool PreviewDebounceEnabled() const { return FDebounceOn; }
  void SetPreviewDebounceEnabled(bool on);
  void PreviewDebounceTimerTimer();

 private:
  IEffectPanelHost& FHost;
  TParamPanel& FPanel;
  bool FDebounceOn = false;
  std::unique_ptr<QTimer> FDebounce;
};
