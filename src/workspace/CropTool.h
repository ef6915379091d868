#pragma once
// The crop tool's state and geometry on the canvas: the selection in paint-box
// coordinates, its edge drags, where its toolbar and size pill go, and the cut of both
// pictures with one history step. The canvas's widgets draw what this holds.
#include <QPointF>
#include <QRectF>
#include <QString>

class IWorkspaceHost;

enum class TCropCursor { Default, SizeNWSE, SizeNESW, SizeAll };
enum class TCropEdge { Top = 1, Bottom = 2, Left = 3, Right = 4 };

class TCropTool {
 public:
  static constexpr double kToolbarW = 100, kToolbarH = 36, kPillH = 36, kMinEdge = 20;

  explicit TCropTool(IWorkspaceHost& host) : host_(host) {}

  bool Active() const { return active_; }
  // "Crop": starts the tool, or cancels it when it is active.
  void Label5Click();
  void Check1Click();   // confirm (Enter)
  void Cancel1Click();  // cancel (Escape)

  QRectF Selection() const { return selection_; }
  // The selection moved or resized by its own corner grips or by dragging inside it.
  void SetSelection(const QRectF& r) { selection_ = r; }
  // An edge handle dragged to the pointer (paint-box coordinates); refused below 20 px.
  void TrackEdge(TCropEdge edge, QPointF pointer);
  // Edge handle of size (w, h) relative to the selection.
  QPointF EdgeHandlePos(TCropEdge edge, double w, double h) const;
  QPointF ToolbarPos() const;
  QString SizePillText() const;
  // The pill's rectangle for a text of textWidth pixels.
  QRectF SizePillRect(double textWidth) const;
  // The pointer at (x, y) relative to the selection.
  TCropCursor SelectionCursor(double x, double y) const;
  // The selection in picture pixels, cut to the source's bounds (may be empty).
  QRect PictureRect() const;

 private:
  void Leave();
  IWorkspaceHost& host_;
  bool active_ = false;
  QRectF selection_;
};
