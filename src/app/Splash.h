#pragma once
// The splash shown while the program starts, and the about view shown on a click on
// the main window's logo.
#include <QImage>
#include <QTimer>
#include <QWidget>

class QLabel;

// One animated value of the splash: from -> to after delay, over duration (seconds).
struct TSplashAnimation {
  double Delay, Duration, From, To;
  double At(double t) const;
};

// The splash's animations.
struct TSplashAnimations {
  static constexpr TSplashAnimation Logo{0.1, 2.6, 0, 1};
  static constexpr TSplashAnimation VersionShadow{0.8, 1.9, 0, 0.85};
  static constexpr TSplashAnimation Version{0.8, 1.9, 0, 1};
  static constexpr TSplashAnimation BackSwirl{0.4, 1.5, 0.4, 1};
  static constexpr TSplashAnimation BackSwirlShadow{0.4, 1.5, 0, 0.8};
  static constexpr TSplashAnimation TopSwirlGlow{0, 1.9, 2, 0};
  static constexpr TSplashAnimation Content{4.2, 1, 1, 0};
};

constexpr int kSplashDelayMs = 5200;
extern const char* const kVersionText;

class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  // The timer hands over to the main window splashDelayMs after creation.
  explicit TSplashForm(int splashDelayMs = kSplashDelayMs, QWidget* parent = nullptr);
  ~TSplashForm() override;

  void FormCreate();
  void Timer1Timer();
  // The artwork's opacity now (its fade-out).
  double ContentOpacity() const;
  void FormDeactivate();
  // About view: the content opaque again, centred over the main window.
  void ShowAbout(QWidget* over);

  QTimer* Timer1() const { return FTimer1; }
  QLabel* VersionLabel() const { return FVersionLabel; }
  QLabel* VersionShadowLabel() const { return FVersionShadow; }
  const QImage& LogoImage() const { return FLogo; }
  // Seconds since the splash was shown, as its animations see them.
  double AnimationTime() const { return FAnimTime; }
  void SetAnimationTime(double seconds);
  bool AboutMode() const { return FAbout; }

  static constexpr int kLogoX = 142, kLogoY = 355, kLogoW = 234, kLogoH = 50;
  static constexpr int kSwirlX = 135, kSwirlY = 87, kSwirlW = 234, kSwirlH = 213;
  // The artwork's rounded panel inside its shadow margin.
  static constexpr int kPanelInset = 12, kPanelRadius = 28;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void changeEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void ApplyLabelOpacities();
  void SkPaintBox2Draw(class QPainter& p);

  QTimer* FTimer1;
  QTimer* FAnimTicker;
  qint64 FShownAt = 0;
  double FAnimTime = 0;
  bool FAbout = false;
  QImage FSplashPicture;
  QImage FLogo;
  QImage FEdition;
  QImage FSwirl;
  QImage FSwirlShadow;
  QImage FSwirlGlowMask;
  QLabel* FVersionShadow;
  QLabel* FVersionLabel;
};

extern TSplashForm* TheSplash;

// Registers "Inter-Regular.ttf" beside the program when present and gives every
// form's texts the family "Inter" (the splash's version labels keep theirs).
void ApplyInterFontToAllForms();
