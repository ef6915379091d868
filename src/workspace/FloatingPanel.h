#pragma once
// A floating tool window over the main window: a rounded panel in the theme's colour
// that the user drags by its background.
#include <QPoint>
#include <QWidget>
#include <functional>

class TFloatingPanel : public QWidget {
 public:
  explicit TFloatingPanel(QWidget* parent);
  // Colours of the theme (dark colour in, shown colour out).
  std::function<uint32_t(uint32_t)> ThemeColor;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool dragging_ = false;
  QPoint lastPos_;
};
