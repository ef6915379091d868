#pragma once
// The panel's on/off switch: a rounded track 38 x 18 holding a circular thumb 18 x 16;
// on puts the thumb at the right on the accent track, off at x 1 on a faint track. The
// thumb slides in 0.05 s; the colours change at once.
#include <QWidget>
#include <cstdint>

class QVariantAnimation;

class TPanelSwitch : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTrackWidth = 38, kTrackHeight = 18;
  static constexpr int kThumbWidth = 18, kThumbHeight = 16;
  static constexpr uint32_t kOnTrack = 0xFF61B9D2, kOnThumb = 0xFFFFFFFF;
  static constexpr uint32_t kOffTrack = 0x2EFFFFFF, kOffThumb = 0xFF808080;

  explicit TPanelSwitch(QWidget* parent = nullptr);
  bool IsOn() const { return FOn; }
  // Draws the switch in the state (the thumb slides there).
  void SetOn(bool on);
  // Where the thumb goes, and where it is now.
  double ThumbTargetX() const;
  double ThumbX() const { return FThumbX; }
  // Off on a light theme: the white veil would not show, a dark one does.
  static constexpr uint32_t kOffTrackLight = 0x38000000;
  uint32_t TrackColor() const {
    if (FOn) return kOnTrack;
    return palette().color(QPalette::Window).lightness() > 128 ? kOffTrackLight : kOffTrack;
  }
  uint32_t ThumbColor() const { return FOn ? kOnThumb : kOffThumb; }

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool FOn = false;
  double FThumbX = 1;
  QVariantAnimation* FSlide;
};
