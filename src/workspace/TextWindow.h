#pragma once
// The "Add text/watermark" window: a floating panel over the workspace that lays a
// line of text and a watermark picture over the result and renders both into it as one
// history step. While it shows, the canvas shows the result with the overlays. Main
// thread.
#include <QPointF>
#include <QWidget>
#include <functional>

#include "platform/gfx/Image.h"
#include "workspace/FloatingPanel.h"
#include "workspace/TextWatermark.h"

class IWorkspaceHost;
class QCheckBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TPipetteButton;

class TTextWindow : public TFloatingPanel {
 public:
  TTextWindow(QWidget* parent, IWorkspaceHost& host, TTextTool& tool);

  // The picture the canvas shows while the window is open (empty: the result itself).
  std::function<void(const gfx::Image&)> ShowPreview;
  // Asks for a colour; false when cancelled. Tests install their own.
  std::function<bool(uint32_t&)> ChooseColor;

  // "Add text/watermark": opens the window, or cancels it when it shows.
  void Label9Click();
  void ApplyTextButtonClick();
  void CancelTextButtonClick();
  void LoadWatermarkBtnClick();
  void Retranslate();
  // The canvas's mouse while the window shows (kind 0 down, 1 move, 2 up; paint-box
  // coordinates): a drag on the text or the watermark moves it. True when taken.
  bool CanvasMouse(int kind, QPointF pos);

  QLineEdit* TextToolEdit = nullptr;
  QFontComboBox* FontListBox = nullptr;
  QSpinBox* NumberBox1 = nullptr;
  QToolButton* Bold = nullptr;
  QToolButton* Italic = nullptr;
  QPushButton* FontColor = nullptr;
  TPipetteButton* FTextPipette = nullptr;
  QCheckBox* ShadowCheckBox = nullptr;
  QPushButton* LoadWatermarkBtn = nullptr;
  QPushButton* CancelTextButton = nullptr;
  QPushButton* ApplyTextButton = nullptr;
  QPushButton* CloseBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void ReadControls();  // the overlay takes the window's settings
  void Refresh();       // the canvas shows the overlays
  void Close();
  void ShowColour();
  IWorkspaceHost& host_;
  TTextTool& tool_;
  int dragWhat_ = 0;  // 1 the text, 2 the watermark
  gfx::Point dragLast_{0, 0};
};
