#pragma once
// The title bar's progress display of an effect run: the growing bar with its
// percentage and the effect's name, the pause button and the pause dialog loop, and
// the housekeeping tick that hides a bar a preview left behind.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IEffectPanelHost;
class QLabel;
class QTimer;
class QVariantAnimation;
class QWidget;

// Results of the pause dialog.
enum class TPauseAnswer { Interrupt = 3, Save = 6, Resume = 2 };

class TProgressPanel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCleanUpInterval = 2000;

  // bar, percent and name live in the title bar; the pause button is made beside them.
  TProgressPanel(QWidget* bar, QLabel* percent, QLabel* name, IEffectPanelHost& host,
                 bool liveTimers = true);
  ~TProgressPanel() override;

  // 0..100 shows the running effect's progress; any other value ends the display.
  // Main thread (the window's UpdateProgressBar queues calls of other threads).
  void UpdateProgressBar(int percent);
  void UpdateProgressName(double targetWidth);
  void ShowPauseButton(bool show);
  void PlacePauseButton();
  void PauseRectClick();
  // Pauses the workers and asks: interrupt, save the picture so far, or resume.
  void AskInterruptProcessing();
  void CleanUpTimerTimer();

  // The pause dialog; empty: the pause window.
  std::function<TPauseAnswer()> PauseDialog;
  // Milliseconds; empty: the monotonic clock.
  std::function<uint64_t()> Ticks;
  // The right end the pause button reaches (title bar coordinates) and where the
  // right-hand panel begins.
  std::function<int()> PauseRightEdge;
  std::function<int()> RightPanelLeft;
  // The effect names shown in the bar.
  std::function<std::string(int code)> EffectName;

  // --- what the display shows ---
  int LastPercent() const { return FLastPercent; }
  double TargetWidth() const { return FTarget; }
  bool BarShown() const;
  bool PercentShown() const;
  bool NameShown() const;
  bool PauseShown() const;
  int ProgressNameOf() const { return FProgressNameOf; }
  QWidget* PauseRect() const { return FPause; }
  QLabel* PauseLabel() const { return FPauseLabel; }

 private:
  uint64_t Now() const;

  QWidget* FBar;
  QLabel* FPercent;
  QLabel* FName;
  IEffectPanelHost& FHost;
  QWidget* FPause = nullptr;
  QWidget* FPauseSvg = nullptr;
  QLabel* FPauseLabel = nullptr;
  int FLastPercent = -1;
  int FProgressNameOf = -1;
  double FTarget = 0;
  QVariantAnimation* FWidthAnim;
  QVariantAnimation* FPercentAnim;
  QVariantAnimation* FNameAnim;
  QVariantAnimation* FPercentFade;
  QVariantAnimation* FNameFade;
  std::unique_ptr<QTimer> FCleanUp;
};
