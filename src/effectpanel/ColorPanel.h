#pragma once
// A colour panel: a saturation and brightness area, a hue strip at its right and an
// alpha track bar below. The user's changes call Changed; SetColor does not.
#include <QWidget>
#include <cstdint>
#include <functional>

class QSlider;

class TColorPanel : public QWidget {
 public:
  static constexpr int kWidth = 153, kHeight = 161;
  static constexpr int kHueWidth = 16, kAreaHeight = 137, kGap = 6, kAlphaRange = 1000;

  explicit TColorPanel(QWidget* parent);
  // ARGB: the area's colour with the track bar's alpha.
  uint32_t Color() const;
  void SetColor(uint32_t argb);
  // The alpha track bar's value, 0..1.
  double AlphaValue() const;
  QSlider* AlphaTrackBar() const { return FAlpha; }
  // Picks the colour at a point of the area or of the hue strip, as a click there does.
  void PickAt(QPoint p);

  std::function<void()> Changed;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  // Follows a press that began in the area or the hue strip.
  void DragTo(QPoint p);
  int AreaWidth() const { return kWidth - kHueWidth - kGap; }
  void Notify();

  double FHue = 0, FSat = 0, FVal = 0;  // 0..1
  QSlider* FAlpha;
  bool FSetting = false;
  enum class TDrag { None, Area, Hue } FDrag = TDrag::None;
};
