#pragma once
#include "platform/gfx/Color.h"

// The effect routine of "Truchet tiles" (504): a grid of the chosen tile over the
// picture, each cell in a variant for its darkness, inked from its colour and turned
// onto its dark structure.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void TruchetTiles(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);

// Enters 504 into the dispatch table; called once at start-up.
void RegisterTruchetEffects();

// Run settings derived once from the sliders.
struct TTruchetSettings {
  int Cell = 20;                  // cell side, 6..150 pixels
  float StrokeScale = 1;          // P2 / 50
  float ColorAmount = 0.7f;       // 0..1
  float InkDarkening = 0.425f;    // 0.1..0.75
  float DensityContrast = 1.25f;  // 0.5..2
  float LumCap = 140.25f;         // 76.5..204
  float Strength = 1;             // 0..1
};
TTruchetSettings TruchetSettingsFromSliders(int p1, int p2, int p3, int p4, int p5);
// The opaque ink of a cell from its mean premultiplied channels, its luminance 0..1
// and the ink coverage of its tile variant.
gfx::Color TruchetCellInk(float r, float g, float b, float l, float coverage,
                          const TTruchetSettings& st);
