#pragma once
// The base of the effect panel's code-built modal windows: a borderless, transparent
// dialog whose visible body is a dark rounded panel with a drop shadow, a title, a
// thin divider and a close button. The panel drags the window. Results are the modal
// results below; the close button and Esc give Cancel.
#include <QDialog>
#include <QFont>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class IAdvWindowHost;

enum TModalResult { mrNone = 0, mrOK = 1, mrCancel = 2, mrAbort = 3, mrYes = 6 };

// A rectangle with fill, optional stroke and rounded corners; its mouse events go to
// the handlers. Recoloured by the window's theme pass.
class TAdvRect : public QWidget {
  Q_OBJECT

 public:
  explicit TAdvRect(QWidget* parent, uint32_t fill = 0);
  uint32_t Fill() const { return FFill; }
  void SetFill(uint32_t argb);
  // 0: no stroke.
  uint32_t Stroke() const { return FStroke; }
  void SetStroke(uint32_t argb, double thickness = 1.0);
  double StrokeThickness() const { return FThickness; }
  void SetRadius(double r);
  // Not hit-testable: the mouse passes through to what lies below.
  void SetHitTest(bool on);

  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;
  std::function<void()> OnClick, OnEnter, OnLeave;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  uint32_t FFill;
  uint32_t FStroke = 0;
  double FThickness = 1.0;
  double FRadius = 0;
  bool FPressed = false;
};

// One line of text in the default layout at a pixel size and style.
double TextWidthAt(const QString& text, double size, bool bold = false);
void SetPixelFont(QWidget* w, double size, bool bold = false);
void SetTextColour(QWidget* w, uint32_t argb);
uint32_t TextColour(const QWidget* w);

class TAdvWindow : public QDialog {
  Q_OBJECT

 public:
  // owner: the main window (may be null).
  explicit TAdvWindow(QWidget* owner);

  void BuildChrome(const QString& caption, double width);
  void FinishWindow(double contentHeight);
  // The family's drop shadow.
  static void AddShadow(QWidget* target);

  TAdvRect* Back() const { return FBack; }
  TAdvRect* CloseButton() const { return FCloseButton; }
  QLabel* Title() const { return FTitle; }
  double BackOpacity() const { return FBackOpacity; }
  // Ends the modal showing with the result.
  void SetModalResult(int result) { done(result); }
  int ShowModal() { return exec(); }
  // The host the window was made with.
  IAdvWindowHost& Host() const { return FHost; }

  virtual void BackMouseDown(QMouseEvent* e);
  void BackMouseMove(QMouseEvent* e);
  void BackMouseUp();
  void CloseButtonClick() { SetModalResult(mrCancel); }

  // Esc: Cancel (2), not the dialog's own 0.
  void reject() override { done(mrCancel); }

 protected:
  // A push button of the family: style lookup, hand cursor, caption and modal result;
  // the default button takes Enter, the cancel button Esc.
  QPushButton* AddModalButton(QWidget* parent, const QString& caption, int result,
                              const char* style, bool isDefault, bool isCancel);
  void mouseReleaseEvent(QMouseEvent* e) override;
  void SetBackOpacity(double o);

  TAdvRect* FBack = nullptr;
  TAdvRect* FCloseButton = nullptr;
  QLabel* FTitle = nullptr;
  QPushButton* FCancelButton = nullptr;

 private:
  void CloseButtonHover(bool on);
  IAdvWindowHost& FHost;
  double FBackOpacity = 1.0;
};
