#pragma once
// The brush panel under the parameters of the brush-painting effects: "Load custom
// brushes" and, while custom brushes are in use, "Reset brushes".
#include <QWidget>
#include <functional>

class QPushButton;

// The effects that paint with loadable brushes.
bool OffersCustomBrushes(int code);

class TBrushPanel : public QWidget {
 public:
  explicit TBrushPanel(QWidget* parent);
  // 120 high with the reset button while custom brushes are in use, else 64.
  void SetCustom(bool custom);
  void Retranslate();

  QPushButton* TestBrushButton = nullptr;
  QPushButton* ResetBrushesButton = nullptr;
  std::function<void()> OnLoad;
  std::function<void()> OnReset;

 protected:
  void paintEvent(QPaintEvent*) override;
};
