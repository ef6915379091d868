#pragma once
// The effect gallery's hover pop-up: a 400 x 400 picture with rounded corners over a
// soft shadow, faded in and slid into place. It lets the mouse through.
#include <QImage>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QVariantAnimation;

class TGalleryPopup : public QWidget {
 public:
  static constexpr int kSide = 400;
  // Room for the shadow on every side of the picture.
  static constexpr int kMargin = 48;

  explicit TGalleryPopup(QWidget* parent);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return FPicture; }

  // Shows the picture at (slide start, y) and slides it to (slide end, y), in the
  // coordinates of origin's parent offset by origin (the picture's own corner).
  void Start(QPoint origin, int slideStart, int slideEnd, int y);
  void Stop();
  int SlideStart() const { return FSlideStart; }
  int SlideEnd() const { return FSlideEnd; }
  int Top() const { return FTop; }
  double Opacity() const;
  // The picture's rectangle in the origin's coordinates, at its present place.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void PlaceAt(int x);
  QImage FPicture;
  QGraphicsOpacityEffect* FOpacity = nullptr;
  QPropertyAnimation* FPopupFade = nullptr;
  QVariantAnimation* FPopupSlide = nullptr;
  QPoint FOrigin;
  int FSlideStart = 0, FSlideEnd = 0, FTop = 0;
};
