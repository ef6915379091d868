#pragma once
// The guided tour: a veil over the main window with a spotlight on the control each of
// seventeen steps talks about, a card with its text and Back, Next and Close, and an
// arrow from the card to the spotlight. Some steps act on the window when Next is
// pressed and undo that when they are left.
#include <QElapsedTimer>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

class MainWindow;
class QLabel;
class QTimer;
class QToolButton;
class TShape;
class TSvgIcon;

using TQSTarget = std::function<QWidget*()>;

struct TQSStep {
  TQSTarget Target;
  const char* Title = "";
  const char* Body = "";
  const char* Body2 = "";
  const char* Icon = "";
  bool OpenMenu = false;
  std::function<void()> Action, Undo, Action2;
  TQSTarget Target3;
  bool Once = false, Passing = false;
  TQSTarget Target2;
  bool Wait = false, Ghost = false;
};

struct TParticle {
  double X, Y, VX, VY, Rot, VRot, Life;
  uint32_t Color;
};

class TQuickStart : public QWidget {
 public:
  explicit TQuickStart(MainWindow& form);
  ~TQuickStart() override;

  void Finish();
  void NextClick();
  void BackClick();
  void CloseClick();
  // True when the key was the tour's (every key is while the tour runs).
  bool KeyDown(int key);

  int Index() const { return FIndex; }
  int StepCount() const { return int(FSteps.size()); }
  const TQSStep& Step(int i) const { return FSteps[size_t(i)]; }
  bool Active() const;
  QString TitleText() const;
  QString BodyText() const;
  QString CounterText() const;
  TShape* Card() const { return FCard; }
  QToolButton* NextButton() const { return FNext; }
  QToolButton* BackButton() const { return FBack; }
  bool NextEnabled() const { return FNextEnabled; }
  bool HasHole() const { return FHasHole; }
  QRectF Hole() const { return FHole; }
  QRectF HoleGoal() const { return FHoleGoal; }
  const std::vector<TParticle>& Particles() const { return FParticles; }
  // One frame of dt seconds (the 8 ms timer calls it with the clock's time).
  void Frame(double now);
  bool TargetRect(QRectF& r) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override {}

 private:
  void BuildSteps();
  void BuildCard();
  void GoToStep(int index, int dir);
  void LeaveStep();
  bool StepWantsAction() const;
  void SetMenuOpen(bool open);
  void SetBodyText(const QString& text);
  void PlaceCard();
  void StartConfetti();
  void RunGuarded(const std::function<void()>& fn);
  bool ArrowPoints(double t, QPointF& from, QPointF& to, QPointF& control) const;
  bool GhostPosition(double t, QPointF& target, QPointF& pos, double& phase) const;
  QWidget* RightmostThumbnail() const;
  double Clock() const;

  MainWindow& form_;
  std::vector<TQSStep> FSteps;
  int FIndex = -1, FDir = 1;
  bool FActed = false, FActed2 = false, FMenuOpened = false, FSplitOn = false;
  bool FCombineOpen = false, FHistoryOpened = false, FApplyPending = false, FBusy = false;
  bool FStill = false, FSawRun = false, FSnapped = false;
  double FStillT = 0, FSnapT = 0, FStepT = 0, FLast = 0, FFrameT = 0;
  bool FNextEnabled = true;
  bool FFinished = false;
  QTimer* FTimer = nullptr;
  QElapsedTimer FClock;
  QRectF FHole, FHoleGoal;
  bool FHasHole = false, FHoleShown = false;
  QPointF FCardPos, FCardGoal;
  double FCardIn = 0;
  std::vector<TParticle> FParticles;
  TShape* FCard = nullptr;
  TSvgIcon* FIcon = nullptr;
  QLabel *FTitle = nullptr, *FBody = nullptr, *FCount = nullptr;
  QToolButton *FBack = nullptr, *FNext = nullptr, *FClose = nullptr;
};

// The running tour, or nullptr.
TQuickStart* ActiveQuickStart();
// A tour when none runs (and the main window exists).
void StartQuickStart(MainWindow& form);
// A tour unless "QuickStartSeen" is "1".
void MaybeStartQuickStart(MainWindow& form);
// With a running tour: the key is the tour's (true).
bool QuickStartKeyDown(int key);
