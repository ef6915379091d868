#pragma once
// The picker windows of the right-hand column below the parameter panel: "Select
// LUT..." for the LUTs effect, "Select tiles..." for the Truchet tiles, "Reference
// image..." with the reference's preview box for the palette transfer, "Object
// pack..." for "Haverlund 2" and "PaintLike test" for the PaintLike painter. Each is
// shown only while its effect is selected.
#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/Image.h"

class QPushButton;

// The reference thumbnail and the last palette (the palette transfer's box).
class TPaletteRefBox : public QWidget {
 public:
  explicit TPaletteRefBox(QWidget* parent);
  void SetContents(const gfx::Image& reference, const std::vector<uint32_t>& swatches);
  // The box as drawn, at its own size.
  QImage Render() const;
  std::function<void()> Clicked;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  gfx::Image FReference;
  std::vector<uint32_t> FSwatches;
};

class TPickerWindows : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWidth = 225, kHeight = 64, kPaletteHeightLoaded = 116;

  explicit TPickerWindows(QWidget* parent);

  // Shows the window of the selected effect (none for the others) at (x, top).
  void Sync(int selectedCode, int x, int top);
  void Retranslate();
  // A reference is loaded: the palette window grows and shows its box; an empty
  // reference shrinks it back and hides the box.
  void ShowPaletteReference(const gfx::Image& reference, const std::vector<uint32_t>& swatches);

  std::function<void()> SelectLUTClicked, SelectTruchetClicked, SelectPaletteRefClicked,
      SelectMCPackClicked, PaintLikeTestClicked;

  QWidget* LoadLUTsWindow = nullptr;
  QPushButton* SelectLUTButton = nullptr;
  QWidget* LoadTruchetWindow = nullptr;
  QPushButton* SelectTruchetButton = nullptr;
  QWidget* LoadPaletteWindow = nullptr;
  QPushButton* SelectPaletteRefButton = nullptr;
  TPaletteRefBox* PaletteRefBox = nullptr;
  QWidget* LoadMCPackWindow = nullptr;
  QPushButton* SelectMCPackButton = nullptr;
  QWidget* PaintLikeWindow = nullptr;
  QPushButton* PaintLikeTestButton = nullptr;
};
