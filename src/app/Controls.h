#pragma once
// The few drawn controls of the shell's forms: filled shapes, expanders and tinted
// SVG icons, and the font-colour and style-lookup conventions that the theme walk
// and the translation read.
#include <QByteArray>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>

class QSvgRenderer;

QColor ToQColor(uint32_t argb);
uint32_t FromQColor(const QColor& c);

// The font colour of a label, button, check box or expander (0xAARRGGBB).
uint32_t FontColor(const QWidget* w);
void SetFontColor(QWidget* w, uint32_t argb);
// Font size in device-independent units (pixels at 96 dpi).
double FontSize(const QWidget* w);
void SetFontSize(QWidget* w, double size);

// The style a button looks itself up by ("mybuttonstyle", "ghostbuttonstyle").
QString StyleLookup(const QWidget* w);
void SetStyleLookup(QWidget* w, const QString& lookup);

// Forms and frames own the components below them; the translation visits a form's
// own components and stops at owners nested in it.
void MarkAsOwner(QWidget* w);
bool IsOwner(const QObject* o);

// A rectangle with fill, optional stroke and rounded corners (a shape).
class TShape : public QWidget {
  Q_OBJECT
 public:
  explicit TShape(QWidget* parent = nullptr, uint32_t fill = 0xFF314158);
  uint32_t Fill() const { return FFill; }
  void SetFill(uint32_t argb);
  uint32_t Stroke() const { return FStroke; }
  void SetStroke(uint32_t argb);
  // False: the stroke kind is none.
  bool HasStroke() const { return FHasStroke; }
  void SetHasStroke(bool on);
  double StrokeThickness() const { return FStrokeThickness; }
  void SetStrokeThickness(double t);
  void SetRadius(double r);
  double Radius() const { return FRadius; }
  void SetOpacity(double o);
  double Opacity() const { return FOpacity; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  uint32_t FFill;
  uint32_t FStroke = 0xFF000000;
  bool FHasStroke = false;
  double FStrokeThickness = 1.0;
  double FRadius = 0;
  double FOpacity = 1.0;
};

// A category expander: a header with its text and an arrow over a content area.
class TExpander : public QWidget {
  Q_OBJECT
 public:
  explicit TExpander(QWidget* parent = nullptr);
  QString Text() const { return FText; }
  void SetText(const QString& t);
  bool IsExpanded() const { return FExpanded; }
  void SetExpanded(bool on);
  QWidget* Content() const { return FContent; }
  void SetContentHeight(int h);
  static constexpr int kHeaderHeight = 34;
  // Opacity of the header's "background" element (kept in step with the state).
  double HeaderBackgroundOpacity() const { return FHeaderBgOpacity; }
  void SetHeaderBackgroundOpacity(double o);

 signals:
  void ExpandedChanged(bool expanded);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void Relayout();
  QString FText;
  bool FExpanded = false;
  QWidget* FContent;
  int FContentHeight = 0;
  double FHeaderBgOpacity = 1.0;
};

// A push button whose caption wraps onto more lines, centred, once the fitting of
// translated captions turned wrapping on (property "mqWrapText").
class TButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A "mybuttonstyle" push button with the window's 14-unit grey caption and a hand cursor.
TButton* MakeStyledButton(QWidget* parent, const char* name, const QString& text);

// An SVG picture drawn in its own colours or, with an override colour, in that one.
class TSvgIcon : public QWidget {
  Q_OBJECT
 public:
  explicit TSvgIcon(const QByteArray& svg, QWidget* parent = nullptr);
  uint32_t OverrideColor() const { return FOverride; }
  // 0: no override.
  void SetOverrideColor(uint32_t argb);

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QSvgRenderer* FRenderer;
  uint32_t FOverride = 0;
};
