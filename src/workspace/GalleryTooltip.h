#pragma once
// The history gallery's thumbnail tooltip: a rounded panel with the picture's name,
// size and gestures that fades in when it appears and out four seconds later.
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

// Height of the tooltip for text (lines from its line feeds, one more when the first
// line is too wide for the label by the width estimate).
int GalleryTooltipHeight(const QString& text);
// Right of the pointer, or left of it near the right edge; kept inside the client area.
QPoint PlaceGalleryTooltip(QPoint pointer, QSize client, QSize tooltip);

class TGalleryTooltip : public QWidget {
 public:
  static constexpr int kWidth = 210;
  static constexpr double kOpacity = 0.9;

  // The theme's maps of a dark design colour and of a grey.
  TGalleryTooltip(QWidget* window, std::function<uint32_t(uint32_t)> themeColor,
                  std::function<uint32_t(uint32_t)> themeGrey);

  // Shows text beside the pointer (window coordinates); fades in when it was hidden.
  void ShowAt(const QString& text, QPoint pointer);
  QString Text() const { return text_; }
  double Opacity() const { return opacity_; }
  // The fades, for tests to advance by hand.
  QVariantAnimation& FadeIn() { return fadeIn_; }
  QSequentialAnimationGroup& FadeOut() { return fadeOut_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Place(QPoint pointer);
  std::function<uint32_t(uint32_t)> themeColor_, themeGrey_;
  QString text_;
  double opacity_ = 0;
  QVariantAnimation fadeIn_;
  QSequentialAnimationGroup fadeOut_;  // a 4 s pause, then the fade
};
