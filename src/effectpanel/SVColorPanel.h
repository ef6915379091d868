#pragma once
// A colour panel without alpha: a saturation and brightness square with a hue strip at
// its right. Changed follows every new colour, set in code or by the mouse.
#include <QWidget>
#include <cstdint>
#include <functional>

class TSVColorPanel : public QWidget {
 public:
  static constexpr int kHueWidth = 16, kGap = 6;

  explicit TSVColorPanel(QWidget* parent);
  // Opaque ARGB.
  uint32_t Color() const;
  void SetColor(uint32_t argb);
  // A press at a point of the square or the strip.
  void PickAt(QPoint p);

  std::function<void()> Changed;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  int AreaWidth() const { return std::max(1, width() - kHueWidth - kGap); }
  enum class TDrag { None, Area, Hue } FDrag = TDrag::None;
  void DragTo(QPoint p);
  double FHue = 0, FSat = 0, FVal = 0;  // 0..1
};
