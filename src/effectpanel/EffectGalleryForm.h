#pragma once
// The effect gallery: every effect of the six lists as a cell under its category's
// heading, with its name, a star that pins or unpins it and a frame around the
// current effect. A click on a cell picks it; Esc, the close button and a click on
// the veil around the panel cancel.
#include <vector>

#include "effectpanel/AdvWindow.h"

class QImage;
class QScrollArea;
class TGalleryPopup;

class TEffectGalleryForm : public TAdvWindow {
  Q_OBJECT

 public:
  static constexpr int kWidth = 932;
  using TAdvWindow::TAdvWindow;
  void Build(int current);

  // The panel never dims or drags.
  void BackMouseDown(QMouseEvent*) override {}
  void CellClick(TAdvRect* cell);
  void CellMouseEnter(TAdvRect* cell);
  void CellMouseLeave(TAdvRect* cell);
  void ResetCell(TAdvRect* cell);
  void StarClick(TAdvRect* star);
  void UpdateStar(TAdvRect* star, bool hovered);
  // The example picture of the effect code; false when the program has none.
  static bool LoadExample(int code, QImage& bitmap);

  const std::vector<TAdvRect*>& Cells() const { return FCells; }
  TAdvRect* FrameOf(const TAdvRect* cell) const;
  TAdvRect* StarOf(const TAdvRect* cell) const;
  QScrollArea* Scroll() const { return FScroll; }
  TAdvRect* HoverCell() const { return FHoverCell; }
  TAdvRect* Veil() const { return FVeil; }
  TGalleryPopup* Popup() const { return FPopup; }

  // The effect code picked, -1 until a cell is clicked.
  int Picked = -1;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  static int CodeOf(const QWidget* w);
  QScrollArea* FScroll = nullptr;
  std::vector<TAdvRect*> FCells;
  TAdvRect* FHoverCell = nullptr;
  TAdvRect* FVeil = nullptr;
  TGalleryPopup* FPopup = nullptr;
  int FCurrent = -1;
};

// Shows the gallery on the current effect; the code picked, or -1.
int PickEffectFromGallery(int current);
