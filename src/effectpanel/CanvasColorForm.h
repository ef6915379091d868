#pragma once
// "Clear the canvas": the plain colour the result becomes, from a colour panel, eight
// preset swatches or a hexadecimal field; the last colour is remembered.
#include <array>
#include <cstdint>

#include "effectpanel/AdvWindow.h"

class QLineEdit;
class TSVColorPanel;

class TCanvasColorForm : public TAdvWindow {
 public:
  static constexpr std::array<uint32_t, 8> kPresets = {0xFFFFFFFF, 0xFFF5EEDC, 0xFFC8A97E,
                                                       0xFFD6E0EA, 0xFFD9D9D9, 0xFF808080,
                                                       0xFF3A3A3A, 0xFF000000};
  using TAdvWindow::TAdvWindow;
  void Build();
  void ApplyColor(uint32_t argb);

  void SwatchClick(TAdvRect* swatch);
  void ColorPanelChange();
  void HexEditChange();

  TSVColorPanel* ColorPanel() const { return FColorPanel; }
  QLineEdit* HexEdit() const { return FHexEdit; }
  TAdvRect* Preview() const { return FPreview; }
  // Place 0 is the preview, 1..8 the presets.
  TAdvRect* Swatch(int place) const { return FSwatches[place]; }

  // The chosen colour, always opaque.
  uint32_t Color = 0xFFFFFFFF;

 private:
  TSVColorPanel* FColorPanel = nullptr;
  QLineEdit* FHexEdit = nullptr;
  TAdvRect* FPreview = nullptr;
  std::array<TAdvRect*, 9> FSwatches{};
  bool FSyncing = false;
};

// Shows the window on the remembered canvas colour; with "Clear" the choice becomes
// the remembered one (key "canvascolor"). color is the remembered colour either way;
// true exactly after "Clear".
bool ChooseCanvasColor(uint32_t& color);
